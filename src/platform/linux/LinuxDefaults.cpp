#include "platform/Defaults.h"

// The defaults of a Linux machine standing in for the Mac's: the property list itself, read
// on every get and written atomically on every set.

#include "platform/Backups.h"
#include "platform/Files.h"
#include "platform/ReadLimits.h"

namespace tandrel::Defaults {

namespace {

// The stored dictionary, or absent when a file is there but holds none (unreadable, not a
// property list, another type at the top): a set must not write over such a file.
std::optional<Plist::Dictionary> loadForChange() {
    auto value = Plist::readFile(file());
    if (value && value->dictionary()) return std::move(*value->dictionary());
    if (!Files::exists(file())) return Plist::Dictionary();
    return std::nullopt;
}

Plist::Dictionary load() {
    return loadForChange().value_or(Plist::Dictionary());
}

void store(Plist::Dictionary dictionary, bool keepOld) {
    try {
        Files::createFolders(file().parent_path());
        // A file we could not use may be the user's values in a form we do not read (or a
        // disk's bad day): keep it under a free name before starting afresh. An empty file
        // has nothing to keep.
        if (keepOld) {
            auto bytes = Files::read(file(), ReadLimits::propertyList);
            if (!bytes || !bytes->empty()) Backups::moveAside(file(), file());
        }
        Plist::writeFile(file(), Plist::Value(std::move(dictionary)), Plist::Format::binary);
    } catch (const std::exception&) {
        // Like the platform's store: a failed write leaves the old values, and a file that
        // could not be kept aside is not written over.
    }
}

} // namespace

std::optional<Plist::Value> value(std::string_view key) {
    auto dictionary = load();
    auto it = dictionary.find(std::string(key));
    if (it == dictionary.end()) return std::nullopt;
    return it->second;
}

void set(std::string_view key, const Plist::Value& newValue) {
    auto loaded = loadForChange();
    Plist::Dictionary dictionary = loaded.value_or(Plist::Dictionary());
    dictionary.insert_or_assign(std::string(key), newValue);
    store(std::move(dictionary), !loaded);
}

void remove(std::string_view key) {
    auto dictionary = loadForChange();
    if (dictionary && dictionary->erase(std::string(key)) > 0) store(std::move(*dictionary), false);
}

} // namespace tandrel::Defaults

#include "platform/Defaults.h"

#include "platform/Files.h"
#include "platform/System.h"

namespace tandrel::Defaults {

namespace {

Plist::Dictionary load() {
    auto value = Plist::readFile(file());
    if (!value || !value->dictionary()) return {};
    return std::move(*value->dictionary());
}

void store(Plist::Dictionary dictionary) {
    try {
        Files::createFolders(file().parent_path());
        Plist::writeFile(file(), Plist::Value(std::move(dictionary)), Plist::Format::binary);
    } catch (const std::exception&) {
        // Like the platform's store: a failed write leaves the old values.
    }
}

} // namespace

std::filesystem::path file() {
    return System::home() / "Library" / "Preferences" / (std::string(appIdentifier) + ".plist");
}

std::optional<Plist::Value> value(std::string_view key) {
    auto dictionary = load();
    auto it = dictionary.find(std::string(key));
    if (it == dictionary.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> string(std::string_view key) {
    auto v = value(key);
    if (!v || !v->string()) return std::nullopt;
    return *v->string();
}

std::optional<std::map<std::string, std::string>> stringDictionary(std::string_view key) {
    auto v = value(key);
    if (!v || !v->dictionary()) return std::nullopt;
    std::map<std::string, std::string> result;
    for (const auto& [k, item] : *v->dictionary()) {
        if (!item.string()) return std::nullopt;
        result.emplace(k, *item.string());
    }
    return result;
}

void set(std::string_view key, const Plist::Value& newValue) {
    auto dictionary = load();
    dictionary.insert_or_assign(std::string(key), newValue);
    store(std::move(dictionary));
}

void remove(std::string_view key) {
    auto dictionary = load();
    if (dictionary.erase(std::string(key)) > 0) store(std::move(dictionary));
}

} // namespace tandrel::Defaults

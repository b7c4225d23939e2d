/*
 * Carries the account detector's answers between memory and one JSON file. On the way out, save
 * takes known(), normalised filters and sorts it, and text writes it. On the way in, load has
 * decode check the shape of the entries before remember takes them in as unconfirmed. Both ways
 * leave the normalised form in cache.filed, which save compares with to skip a needless write.
 */
#include "discovery/AccountCacheFile.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "model/Paths.h"
#include "platform/FileTree.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/ReadLimits.h"
#include "platform/Text.h"

namespace tandrel::AccountCacheFile {

namespace {

namespace fs = std::filesystem;
using Known = AccountDetector::Cache::Known;

constexpr std::string_view fileName = "accounts.json";

// The numbers carry no names, so their order is the format: stampFrom reads them back by position,
// and a change here needs the same change there and a new version.
Json::Value stampJSON(const FileStamp& stamp) {
    Json::Value array = Json::Value::array();
    array.push_back(stamp.device);
    array.push_back(stamp.inode);
    array.push_back(stamp.size);
    array.push_back(stamp.seconds);
    array.push_back(stamp.nanoseconds);
    return array;
}

// Device and inode must be unsigned, while the other three may be negative, as the seconds of a
// date before 1970 are. A fraction or a string in any place refuses the whole stamp.
std::optional<FileStamp> stampFrom(const Json::Value& value) {
    if (!value.is_array() || value.size() != 5) return std::nullopt;
    for (std::size_t i = 0; i < 2; ++i)
        if (!value[i].is_number_unsigned()) return std::nullopt;
    for (std::size_t i = 2; i < 5; ++i)
        if (!value[i].is_number_integer()) return std::nullopt;
    FileStamp stamp;
    stamp.device = value[0].get<unsigned long long>();
    stamp.inode = value[1].get<unsigned long long>();
    stamp.size = value[2].get<long long>();
    stamp.seconds = value[3].get<long long>();
    stamp.nanoseconds = value[4].get<long long>();
    // The flag is not in the file and has to be set here, because remember() passes over entries
    // whose stamp lacks it.
    stamp.regularFile = true; // only regular files' answers are kept
    return stamp;
}

// Null is an answer in its own right: the file was read and gave nothing. An account that was not
// asked about has no entry at all, and only that one makes the detector read the file again.
Json::Value optionalString(const std::optional<std::string>& text) {
    return text ? Json::Value(*text) : Json::Value(nullptr);
}

/// A string or null; false for anything else.
bool readOptional(const Json::Value& value, std::optional<std::string>& out) {
    if (value.is_null()) {
        out.reset();
        return true;
    }
    if (!value.is_string()) return false;
    out = value.get<std::string>();
    return true;
}

/// The string under `key` of an object; absent when missing or not a string.
std::optional<std::string> member(const Json::Value& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// JSON text has to be UTF-8, while a path on Linux may hold nearly any bytes.
bool storable(const fs::path& path) {
    return Text::isValidUTF8(path.string());
}

/// `known` as the file keeps it: entries in the order of their paths, those whose paths
/// are not UTF-8 left out.
Known normalised(Known known) {
    std::erase_if(known.storage,
                  [](const auto& entry) { return !storable(entry.folder) || !storable(entry.file); });
    std::erase_if(known.configs, [](const auto& entry) { return !storable(entry.file); });
    // The detector keeps folders and configs in unordered maps, whose order can differ from one
    // process to the next. Without sorting, equal knowledge could compare as different in save and
    // be written again.
    std::sort(known.storage.begin(), known.storage.end(), [](const auto& a, const auto& b) {
        return std::tie(a.folder, a.file) < std::tie(b.folder, b.file);
    });
    std::sort(known.configs.begin(), known.configs.end(),
              [](const auto& a, const auto& b) { return a.file < b.file; });
    return known;
}

/// The text of what normalised() gave.
std::string text(const Known& known) {
    Json::Value storage = Json::Value::array();
    for (const auto& entry : known.storage) {
        // The answers need no sorting of their own, as known() copies them from a map ordered by
        // uuid.
        Json::Value answers = Json::Value::array();
        for (const auto& [uuid, email] : entry.answers)
            answers.push_back(Json::Value::array({Json::Value(uuid), optionalString(email)}));
        Json::Value o = Json::Value::object();
        o["folder"] = entry.folder.string();
        o["file"] = entry.file.string();
        o["stamp"] = stampJSON(entry.stamp);
        o["answers"] = std::move(answers);
        storage.push_back(std::move(o));
    }
    Json::Value configs = Json::Value::array();
    for (const auto& entry : known.configs) {
        Json::Value o = Json::Value::object();
        o["file"] = entry.file.string();
        o["stamp"] = stampJSON(entry.stamp);
        o["uuid"] = optionalString(entry.uuid);
        configs.push_back(std::move(o));
    }
    Json::Value whole = Json::Value::object();
    whole["version"] = version;
    whole["storage"] = std::move(storage);
    whole["configs"] = std::move(configs);
    return Json::format(whole, Json::Layout::compact);
}

} // namespace

fs::path file() {
    return Paths::caches() / fileName;
}

std::string encode(const Known& known) {
    return text(normalised(known));
}

// One malformed entry gives up the whole text, not just that entry, so callers get either
// everything the file held or nothing.
std::optional<Known> decode(std::string_view text) {
    auto whole = Json::parse(text);
    if (!whole || !whole->is_object()) return std::nullopt;
    auto v = whole->find("version");
    // Compared as long long so that a large number is not cut down to a matching one: 4294967297
    // would become 1 in a 32-bit int.
    if (v == whole->end() || !v->is_number_integer() || v->get<long long>() != version) return std::nullopt;
    auto storage = whole->find("storage");
    auto configs = whole->find("configs");
    if (storage == whole->end() || !storage->is_array() || configs == whole->end() || !configs->is_array())
        return std::nullopt;
    Known known;
    for (const auto& o : *storage) {
        if (!o.is_object()) return std::nullopt;
        auto folder = member(o, "folder"), path = member(o, "file");
        auto stamp = o.contains("stamp") ? stampFrom(o["stamp"]) : std::nullopt;
        auto answers = o.find("answers");
        if (!folder || !path || !stamp || answers == o.end() || !answers->is_array()) return std::nullopt;
        Known::Storage entry{*folder, *path, *stamp, {}};
        for (const auto& pair : *answers) {
            std::optional<std::string> email;
            // Each answer is a pair of the uuid and its email or null, so a pair with null is kept
            // as "no email found" and not refused.
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !readOptional(pair[1], email))
                return std::nullopt;
            entry.answers.emplace_back(pair[0].get<std::string>(), std::move(email));
        }
        known.storage.push_back(std::move(entry));
    }
    for (const auto& o : *configs) {
        if (!o.is_object()) return std::nullopt;
        auto path = member(o, "file");
        auto stamp = o.contains("stamp") ? stampFrom(o["stamp"]) : std::nullopt;
        std::optional<std::string> uuid;
        // A null uuid says that the config named no account, but a missing key means encode did
        // not write this entry, hence the separate test for its presence.
        if (!path || !stamp || !o.contains("uuid") || !readOptional(o["uuid"], uuid)) return std::nullopt;
        known.configs.push_back({*path, *stamp, std::move(uuid)});
    }
    return known;
}

// Entries already in the cache win over those from the file, since remember() only adds what is
// absent. When the file is missing or refused, filed stays as it was.
void load(AccountCache& cache) {
    auto text = Files::read(file(), ReadLimits::ownCache);
    if (!text) return;
    auto known = decode(*text);
    if (!known) return;
    // Each answer is used only while its file keeps the stamp it came with, and is written
    // back only then, so that gone files leave the file at the next save.
    cache.storage.remember(*known);
    // Normalised because save compares it with a normalised value. It comes after remember(), as
    // the move empties known.
    cache.filed = normalised(std::move(*known));
}

void save(AccountCache& cache) {
    // known() looks at the files behind answers still unconfirmed and drops those that changed, so
    // the result can differ from filed even when no account was looked up.
    Known known = normalised(cache.storage.known());
    // An absent filed equals no value, so after a load that found nothing the first save writes
    // the file even if there are no entries.
    if (known == cache.filed) return;
    try {
        const fs::path folder = Paths::caches();
        // A cache need not reach the disk before it replaces the last one: a file lost to a
        // crash is read as none.
        FileTree::Root::make(folder, Paths::writeBase(folder))
            .write(fs::path(fileName), text(known), Files::Flush::no);
        // Set only once the write has returned: if it throws, filed still describes the earlier
        // file and the next save tries again.
        cache.filed = std::move(known);
    } catch (...) {
        // Only a cache: the next process reads the account files themselves.
    }
}

} // namespace tandrel::AccountCacheFile

#include "sync/JsonFiles.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "model/Paths.h"
#include "platform/Backups.h"
#include "platform/FileTree.h"
#include "platform/Files.h"

namespace tandrel::Sync {

namespace {

// A path as text, without a trailing "/" (the root stays "/").
std::string plain(const fs::path& path) {
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

void replaceAll(std::string& text, const std::string& what, const std::string& with) {
    if (text.find(what) == std::string::npos) return;
    std::string result;
    result.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(what, from)) != std::string::npos; from = at + what.size()) {
        result.append(text, from, at - from);
        result += with;
    }
    result.append(text, from);
    text = std::move(result);
}

struct Rewriter {
    std::vector<std::string> prefixes;
    std::string target;
    std::string targetSlash;

    void fix(Json::Value& value) const {
        if (value.is_string()) {
            auto& s = value.get_ref<std::string&>();
            for (const auto& prefix : prefixes) {
                if (s == prefix) s = target;
                replaceAll(s, prefix + "/", targetSlash);
            }
        } else if (value.is_object()) {
            for (auto& [key, member] : value.items())
                fix(member);
        } else if (value.is_array()) {
            for (auto& element : value)
                fix(element);
        }
    }
};

} // namespace

fs::path code(const Profile& profile, std::string_view relative) {
    auto folder = profile.codeConfigURL();
    return (folder ? *folder : fs::path("/nonexistent")) / relative;
}

std::vector<fs::path> children(const fs::path& dir) {
    std::vector<fs::path> result;
    auto entries = Files::list(dir);
    if (!entries) return result;
    result.reserve(entries->size());
    for (auto& entry : *entries) {
        if (entry.path.filename().string().starts_with('.')) continue;
        result.push_back(std::move(entry.path));
    }
    return result;
}

Json::Value readObject(const fs::path& file, std::uintmax_t maxBytes) {
    return Json::readObject(file, maxBytes);
}

std::optional<Json::Value> readTarget(const fs::path& file, std::uintmax_t maxBytes) {
    std::optional<std::string> bytes;
    try {
        bytes = Files::readOrThrow(file, maxBytes);
    } catch (const FileError& error) {
        if (error.code() == std::errc::file_too_large) throw;
        return std::nullopt; // missing, or nothing we could read, as before: written afresh
    }
    if (auto value = Json::parse(*bytes); value && value->is_object()) return std::move(*value);
    if (bytes->find_first_not_of(" \t\r\n") != std::string::npos) Backups::keep(file, *bytes);
    return std::nullopt;
}

void write(const Json::Value& object, const fs::path& file) {
    Files::createFolders(file.parent_path());
    Json::writeFile(file, object);
}

void writeUnflushed(const Json::Value& object, const fs::path& file) {
    Files::writeAtomically(file, Json::format(object), Files::Flush::no);
}

fs::path stagingPath(const fs::path& target) {
    // A short name whatever the target's length, the same on every run for one target.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : target.filename().string()) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return target.parent_path() / (std::string(".tandrel-sync-") + hex);
}

namespace {

fs::path asidePath(const fs::path& staged) {
    fs::path aside = staged;
    aside += "-old";
    return aside;
}

// What a killed run may have left: its partial copy, or, where entries cannot be swapped in
// one step, the old entry moved aside an instant before the new one took its place.
void clearLeftovers(const fs::path& staged, const fs::path& target) {
    const fs::path aside = asidePath(staged);
    if (Files::exists(aside) && !Files::exists(target)) ::rename(aside.c_str(), target.c_str());
    Files::removeOrThrow(staged);
    Files::removeOrThrow(aside);
}

} // namespace

void replace(const fs::path& source, const fs::path& target) {
    struct stat from {
    }, to{};
    if (::lstat(source.c_str(), &from) != 0) return;
    // Replacing a thing by itself would only copy it for nothing.
    if (::lstat(target.c_str(), &to) == 0 && from.st_dev == to.st_dev && from.st_ino == to.st_ino) return;
    Files::createFolders(target.parent_path());
    const fs::path staged = stagingPath(target);
    clearLeftovers(staged, target);
    // Removes the partial copy after a failure, and the old entry after an exchange.
    Files::RemoveGuard stagedGuard(staged);
    Files::RemoveGuard asideGuard(asidePath(staged));
    FileTree::copy(source, staged);
    FileTree::swapIn(staged, target, asidePath(staged));
}

void keepBackup(const fs::path& item) {
    const fs::path staged = stagingPath(item);
    clearLeftovers(staged, item);
    Files::RemoveGuard guard(staged);
    FileTree::copy(item, staged);
    Backups::moveAside(staged, item);
}

void mergeChildren(const fs::path& source, const fs::path& target) {
    for (const auto& entry : children(source))
        replace(entry, target / entry.filename());
}

void mergeKey(std::string_view key, const fs::path& source, const fs::path& target, std::uintmax_t maxBytes) {
    Json::Value targetMap = readTarget(target, maxBytes).value_or(Json::Value::object());
    const std::string name(key);
    Json::Value entries = Json::Value::object();
    if (auto it = targetMap.find(name); it != targetMap.end() && it->is_object()) entries = std::move(*it);
    Json::Value sourceMap = readObject(source, maxBytes);
    if (auto it = sourceMap.find(name); it != sourceMap.end() && it->is_object())
        for (auto& [entry, value] : it->items())
            entries[entry] = std::move(value);
    targetMap[name] = std::move(entries);
    write(targetMap, target);
}

Json::Value rewrite(const Json::Value& value, const fs::path& from, const fs::path& to) {
    Rewriter rewriter;
    const std::string source = plain(from);
    rewriter.prefixes.push_back(source);
    const std::string home = plain(Paths::home()) + "/";
    if (source.starts_with(home)) {
        const std::string rel = source.substr(home.size());
        rewriter.prefixes.push_back("~/" + rel);
        rewriter.prefixes.push_back("$HOME/" + rel);
    }
    rewriter.target = plain(to);
    rewriter.targetSlash = rewriter.target + "/";
    Json::Value result = value;
    rewriter.fix(result);
    return result;
}

} // namespace tandrel::Sync

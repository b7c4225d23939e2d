/*
 * Reads, merges and rewrites JSON object files, and puts copied files or folders in the place of
 * existing ones. Merges go through readTarget, change the object in memory and finish with write,
 * so a target that does not parse is backed up before it is overwritten. Copies go through
 * replace, which builds the new entry under a hidden name in the target's own folder, swaps it in
 * and tidies up. Both routes open the destination through targetFolder. A staging name depends on
 * the target's name alone, which is how a later call finds what an earlier one left.
 */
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

// Builds the result in a separate string, so inserted text is not searched again even when `with`
// contains `what`. `what` must not be empty: `from` would stop advancing and the loop would not
// end.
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

    // Recurses through objects and arrays and edits strings in place; numbers, booleans and nulls
    // fall through unchanged.
    void fix(Json::Value& value) const {
        if (value.is_string()) {
            auto& s = value.get_ref<std::string&>();
            for (const auto& prefix : prefixes) {
                if (s == prefix) s = target;
                // The slash keeps longer names apart: with prefix /home/u/.claude and target
                // /home/u/work, /home/u/.claude/x becomes /home/u/work/x while /home/u/.claude2/x
                // stays. The search covers the whole string, so a path in the middle of a command
                // is rewritten too.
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
        // Taking an oversized file for an absent one would let the caller overwrite it, so this
        // error alone is passed on.
        if (error.code() == std::errc::file_too_large) throw;
        return std::nullopt; // missing, or nothing we could read, as before: written afresh
    }
    if (auto value = Json::parse(*bytes); value && value->is_object()) return std::move(*value);
    // A blank file has nothing to lose, so it gets no backup.
    if (bytes->find_first_not_of(" \t\r\n") != std::string::npos) Backups::keep(file, *bytes);
    return std::nullopt;
}

FileTree::Root targetFolder(const fs::path& folder) {
    return FileTree::Root::make(folder, Paths::writeBase(folder));
}

void write(const Json::Value& object, const fs::path& file) {
    targetFolder(file.parent_path()).write(file.filename(), Json::format(object));
}

void writeUnflushed(const Json::Value& object, const FileTree::Root& folder, const std::string& name) {
    folder.write(name, Json::format(object), Files::Flush::no);
}

fs::path stagingPath(const fs::path& target) {
    // A short name whatever the target's length, the same on every run for one target.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : target.filename().string()) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    // Sixteen digits and the terminating null. The finished name has 30 characters, or 34 with
    // "-old", so even a target name close to the file system's limit gets a usable one.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return target.parent_path() / (std::string(".tandrel-sync-") + hex);
}

namespace {

/// The names `replace` works with in the target's folder: the new entry while it is being
/// copied, and the old one moved aside where entries cannot be swapped in one step.
struct Staging {
    std::string target, staged, aside;

    explicit Staging(const fs::path& path)
        : target(path.filename().string()), staged(stagingPath(path).filename().string()),
          aside(staged + "-old") {}

    // What a killed run may have left: its partial copy, or the old entry moved aside an
    // instant before the new one took its place.
    void clearLeftovers(const FileTree::Root& folder) const {
        // The rename must come before the removals: when a run died after moving the target aside,
        // `aside` holds the only old entry and removing it first would lose it.
        if (folder.status(aside) && !folder.status(target)) folder.rename(aside, target);
        folder.remove(staged);
        folder.remove(aside);
    }

    // The partial copy after a failure, and the old entry after an exchange.
    void tidy(const FileTree::Root& folder) const noexcept {
        // A one-step exchange leaves the old entry under `staged`, a two-step move leaves it under
        // `aside`, so both are tried.
        for (const auto& name : {staged, aside})
            try {
                folder.remove(name);
            } catch (const FileError&) {
                // Found and cleared by the next replace of this target.
            }
    }
};

} // namespace

void replace(const fs::path& source, const fs::path& target) {
    struct stat from {};
    // lstat looks at a link itself, so a dangling link still counts as a source. Returning before
    // targetFolder means that a missing source creates no folder.
    if (::lstat(source.c_str(), &from) != 0) return;
    const FileTree::Root folder = targetFolder(target.parent_path());
    const Staging names(target);
    // Replacing a thing by itself would only copy it for nothing.
    if (auto to = folder.status(names.target); to && from.st_dev == to->st_dev && from.st_ino == to->st_ino)
        return;
    names.clearLeftovers(folder);
    try {
        folder.copyIn(source, names.staged);
        folder.swapIn(names.staged, names.target, names.aside);
    } catch (...) {
        names.tidy(folder);
        throw;
    }
    names.tidy(folder);
}

// Copies under the staging name before moveAside gives that copy its backup name, so a failed copy
// leaves no partial backup and `item` stays in place. The staging name is the one replace uses for
// the same path, so the two must run one after the other, as in copyMemory.
void keepBackup(const fs::path& item) {
    const FileTree::Root folder = targetFolder(item.parent_path());
    const Staging names(item);
    names.clearLeftovers(folder);
    try {
        folder.copyIn(item, names.staged);
        Backups::moveAside(folder.path() / names.staged, item);
    } catch (...) {
        names.tidy(folder);
        throw;
    }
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
    // Source entries win: {a:1, b:2} merged with {b:3, c:4} gives {a:1, b:3, c:4}. If the source
    // lacks the key, the target is still written, with its own entries.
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
    // With home /home/u, the source /home/u/.claude is also looked for as ~/.claude and
    // $HOME/.claude. All three spellings are replaced by the target's full path.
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

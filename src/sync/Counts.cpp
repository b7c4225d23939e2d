// How much of each kind of item a profile holds. Runs on every redraw of the item picker,
// so it only lists folders and reads the few small JSON files it needs.

#include "model/Claude.h"
#include "platform/Files.h"
#include "platform/ReadLimits.h"
#include "sync/JsonFiles.h"
#include "sync/Sync.h"
#include "sync/SyncPrivate.h"

namespace tandrel::Sync {

namespace {

// Zero covers both a missing key and a value that is not an object, so an array or a string under
// `key` counts as nothing. With {"mcpServers": {"a": {}, "b": {}}} and the key "mcpServers" the
// result is 2.
std::int64_t entriesOf(const Json::Value& object, std::string_view key) {
    auto it = object.find(std::string(key));
    if (it == object.end() || !it->is_object()) return 0;
    return static_cast<std::int64_t>(it->size());
}

} // namespace

// The entry named "synced" is left out here, and since count takes the size of this list, the
// number shown for skills leaves it out too.
std::vector<fs::path> localSkills(const Profile& profile) {
    std::vector<fs::path> skills;
    // Bound as a non-const reference so that each kept path can be moved into the result instead
    // of copied.
    for (auto& entry : children(code(profile, "skills")))
        if (entry.filename() != "synced") skills.push_back(std::move(entry));
    return skills;
}

std::vector<std::pair<std::string, std::int64_t>> sessionCounts(const Profile& profile) {
    std::vector<std::pair<std::string, std::int64_t>> counts;
    for (const auto& account : children(profile.dataURL / Claude::codeSessionsFolder)) {
        auto n = static_cast<std::int64_t>(sessionFiles(account).size());
        // An account folder without sessions gets no pair, so an empty result means no sessions at
        // all; the sum in count is the same either way.
        if (n > 0) counts.emplace_back(account.filename().string(), n);
    }
    return counts;
}

std::int64_t count(SyncItem item, const Profile& profile) {
    switch (item) {
    case SyncItem::mcpServers:
        return entriesOf(readObject(profile.dataURL / Claude::desktopConfig, ReadLimits::config),
                         "mcpServers");
    case SyncItem::extensions:
        return entriesOf(readObject(profile.dataURL / Claude::extensionsInstallations, ReadLimits::config),
                         "extensions");
    case SyncItem::codeSessions: {
        // The same sum as over sessionAccounts, without looking up every account's name.
        std::int64_t total = 0;
        for (const auto& [uuid, n] : sessionCounts(profile))
            total += n;
        return total;
    }
    case SyncItem::codeSettings:
        // A single file, so the count is only ever 0 or 1.
        return Files::existsThroughLinks(code(profile, "settings.json")) ? 1 : 0;
    case SyncItem::codeMemory:
        return Files::existsThroughLinks(code(profile, "CLAUDE.md")) ? 1 : 0;
    case SyncItem::codeSkills:
        return static_cast<std::int64_t>(localSkills(profile).size());
    case SyncItem::codeExtras: {
        std::int64_t total = 0;
        for (auto dir : extraDirs)
            total += static_cast<std::int64_t>(children(code(profile, dir)).size());
        return total;
    }
    case SyncItem::codePlugins:
        // The two files differ in shape: installed plugins sit under a "plugins" key, while each
        // top-level key of the other file counts as one marketplace. Three plugins and two
        // marketplaces give 5.
        return entriesOf(readObject(code(profile, "plugins/installed_plugins.json"), ReadLimits::config),
                         "plugins") +
               static_cast<std::int64_t>(
                   readObject(code(profile, "plugins/known_marketplaces.json"), ReadLimits::config).size());
    case SyncItem::codeMCP: {
        auto state = profile.codeStateURL();
        // Without a state path there is nothing to read, and the count is 0.
        return state ? entriesOf(readObject(*state, ReadLimits::codeState), "mcpServers") : 0;
    }
    }
    return 0;
}

// Gives the paths that count looks at for the same item, so a case that starts reading another
// file there needs it listed here as well.
std::vector<fs::path> countInputs(SyncItem item, const Profile& profile) {
    switch (item) {
    case SyncItem::mcpServers:
        return {profile.dataURL / Claude::desktopConfig};
    case SyncItem::extensions:
        return {profile.dataURL / Claude::extensionsInstallations};
    case SyncItem::codeSessions:
        // An empty list does not mean a count of zero here: sessionCounts walks one folder per
        // account, and none of those are named. For codeMCP, an empty list does go with a count of
        // 0.
        return {};
    case SyncItem::codeSettings:
        return {code(profile, "settings.json")};
    case SyncItem::codeMemory:
        return {code(profile, "CLAUDE.md")};
    case SyncItem::codeSkills:
        return {code(profile, "skills")};
    case SyncItem::codeExtras: {
        std::vector<fs::path> dirs;
        for (auto dir : extraDirs)
            dirs.push_back(code(profile, dir));
        return dirs;
    }
    case SyncItem::codePlugins:
        return {code(profile, "plugins/installed_plugins.json"),
                code(profile, "plugins/known_marketplaces.json")};
    case SyncItem::codeMCP: {
        auto state = profile.codeStateURL();
        return state ? std::vector<fs::path>{*state} : std::vector<fs::path>{};
    }
    }
    return {};
}

} // namespace tandrel::Sync

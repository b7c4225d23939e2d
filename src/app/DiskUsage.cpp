#include "app/DiskUsage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>
#include <system_error>

#include "model/Claude.h"
#include "model/Ownership.h"
#include "model/Paths.h"
#include "platform/FileStamp.h"
#include "platform/FileTree.h"
#include "platform/Files.h"

namespace tandrel::DiskUsage {

namespace {

namespace fs = std::filesystem;

/// The main install keeps Claude Code's state file beside its folder, in the home folder.
std::vector<fs::path> codePlaces(const Profile& profile) {
    std::vector<fs::path> places;
    if (auto folder = profile.codeConfigURL()) places.push_back(*folder);
    if (profile.source == ProfileSource::main)
        if (auto state = profile.codeStateURL()) places.push_back(*state);
    return places;
}

std::int64_t modified(const fs::path& path) {
    auto stamp = FileStamp::of(path, FileStamp::Links::notFollowed);
    if (!stamp) return -1;
    return static_cast<std::int64_t>(stamp->seconds) * 1'000'000'000 + stamp->nanoseconds;
}

} // namespace

std::vector<std::filesystem::path> existingCaches(const Profile& profile) {
    std::vector<fs::path> found;
    for (auto relative : cacheFolders) {
        // Every step below the data folder must be a real folder: a link could lead out of it.
        fs::path path = profile.dataURL;
        bool real = true;
        for (const auto& part : fs::path(relative)) {
            path /= part;
            std::error_code ec;
            if (!fs::is_directory(fs::symlink_status(path, ec))) {
                real = false;
                break;
            }
        }
        if (real) found.push_back(path);
    }
    return found;
}

std::uint64_t removeCaches(const Profile& profile) {
    // Clearing writes the data folder: the rule that lets a launch write it holds here too.
    Ownership::requireDataInHome(profile);
    // The data folder is held open once, and each cache removed from it, so nothing that
    // changes meanwhile (the folder swapped for a link, a volume mounted in a cache) leads
    // the removal elsewhere.
    auto data = FileTree::Root::openIfPresent(profile.dataURL, Paths::writeBase(profile.dataURL));
    if (!data) return 0;
    FileTree::Counter counter;
    std::uint64_t freed = 0;
    for (auto relative : cacheFolders) {
        auto status = data->status(relative);
        if (!status || !S_ISDIR(status->st_mode)) continue;
        const std::uint64_t bytes = counter.add(data->path() / relative);
        data->remove(relative);
        freed += bytes;
    }
    return freed;
}

ProfileUsage measure(const Profile& profile) {
    // One counter for the whole profile, so a file linked into two of its parts counts
    // once. The caches go first, so the data folder's walk skips what they hold.
    FileTree::Counter counter;
    ProfileUsage usage;
    for (const auto& cache : existingCaches(profile))
        usage.caches += counter.add(cache);
    usage.data = usage.caches + counter.add(profile.dataURL);
    usage.app = counter.add(profile.bundleURL);
    for (const auto& place : codePlaces(profile))
        usage.code += counter.add(place);
    return usage;
}

std::vector<std::int64_t> stamp(const Profile& profile) {
    std::vector<fs::path> roots = {profile.bundleURL, profile.dataURL};
    for (const auto& place : codePlaces(profile))
        roots.push_back(place);
    std::vector<std::int64_t> result;
    for (const auto& root : roots) {
        result.push_back(modified(root));
        std::error_code ec;
        fs::directory_iterator it(root, ec), end;
        std::vector<std::int64_t> inner;
        for (; !ec && it != end; it.increment(ec))
            inner.push_back(modified(it->path()));
        // Listing order is the file system's; the fingerprint must not depend on it.
        std::sort(inner.begin(), inner.end());
        result.push_back(static_cast<std::int64_t>(inner.size()));
        result.insert(result.end(), inner.begin(), inner.end());
    }
    return result;
}

std::string format(std::uint64_t bytes) {
    if (bytes == 0) return "0 KB";
    if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000;
    std::size_t unit = 0;
    // Move up a unit once the rounded figure would read 1000 or more.
    while (unit + 1 < std::size(units) && std::round(value) >= 1000) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    if (value < 9.95)
        std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    else
        std::snprintf(text, sizeof text, "%.0f %s", value, units[unit]);
    return text;
}

std::string describe(const ProfileUsage& usage, const Profile& profile) {
    std::string text = format(usage.total()) + " (app " + format(usage.app) + ", data " + format(usage.data);
    if (profile.codeConfigURL()) text += ", Code tab " + format(usage.code);
    return text + ")";
}

} // namespace tandrel::DiskUsage

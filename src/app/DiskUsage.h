#pragma once
// How much disk a profile takes: its app copy, its data folder (and the caches inside
// it), its Code-tab folder. Counted by FileTree::Counter as du counts: allocated blocks,
// every hard-linked file once, symbolic links not followed.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Profile.h"

namespace tandrel::DiskUsage {

/// The cache folders Claude's browser engine keeps inside a data folder, safe to remove
/// while the copy is not running: it fills them again.
inline constexpr std::array<std::string_view, 5> cacheFolders = {"Cache", "Code Cache", "GPUCache",
                                                                 "DawnCache", "Service Worker/CacheStorage"};

struct ProfileUsage {
    std::uint64_t app = 0;
    std::uint64_t data = 0;   // caches included
    std::uint64_t caches = 0; // the part of data that `clean` removes
    std::uint64_t code = 0;
    std::uint64_t total() const noexcept { return app + data + code; }
    bool operator==(const ProfileUsage&) const = default;
};

/// The existing cache folders inside the profile's data folder (real folders only,
/// never through a link).
std::vector<std::filesystem::path> existingCaches(const Profile& profile);

/// Removes the existing cache folders of the profile's data folder and gives the bytes
/// freed. Only real folders strictly inside a data folder the profile may write
/// (Ownership::requireDataInHome, which throws OwnershipError otherwise) are touched;
/// whether the copy runs is the caller's to check. Throws FileError naming the first
/// folder that could not be removed.
std::uint64_t removeCaches(const Profile& profile);

/// Measures a profile. Slow for a large copy: run it off the main thread.
ProfileUsage measure(const Profile& profile);

/// A cheap fingerprint of the profile's folders (modification times of the folders and
/// of the entries right inside them): a measurement stays good while it is unchanged.
std::vector<std::int64_t> stamp(const Profile& profile);

/// Bytes for people, in decimal units as the Finder shows them: "612 MB", "1.5 GB",
/// "0 KB".
std::string format(std::uint64_t bytes);

/// "612 MB (app 498 MB, data 102 MB, Code tab 12 MB)"; the Code tab is left out when the
/// profile has none.
std::string describe(const ProfileUsage& usage, const Profile& profile);

} // namespace tandrel::DiskUsage

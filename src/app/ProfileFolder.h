#pragma once
// A managed profile's folder as whole: what it held before a creation began, whether it is
// on disk as a profile now, and removing it so that a failure never orphans what stays.

#include <filesystem>
#include <string>
#include <vector>

namespace tandrel::ProfileFolder {

/// What a folder held before a creation started, so a failed one removes only its own work.
struct Snapshot {
    bool existed = false;
    std::vector<std::filesystem::path> entries; // the names right inside it

    static Snapshot of(const std::filesystem::path& folder);
    /// Removes what `folder` holds now and did not then (the folder itself when it did not
    /// exist); failures are ignored.
    void removeAddedTo(const std::filesystem::path& folder) const;
};

/// Whether the slug is on disk as a profile now: another process may have made or
/// removed it since the list was read.
bool listedOnDisk(const std::string& slug);

/// Removes a managed profile's folder (the slug checked by Ownership::ownFolder) so that a
/// failure never orphans what stays: the data goes first and profile.conf last, so whatever
/// cannot be removed is still listed and can be deleted again. Folders that could not be
/// emptied are found before anything is removed. `bundle`, when not empty, is the copy to
/// remove just before profile.conf. Throws FileError naming the path that could not be
/// removed.
void remove(const std::string& slug, const std::filesystem::path& bundle);

} // namespace tandrel::ProfileFolder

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

/// Removes a managed profile's own copy `bundle` (inside its folder) as `remove` removes
/// the folder: from a handle on the folder, after checking that all of it can go.
void removeCopy(const std::string& slug, const std::filesystem::path& bundle);

/// Whether a delete of the profile began and did not finish (ProfileLayout::deletionMark).
bool partlyDeleted(const std::string& slug);

/// Removes a managed profile's folder (the slug checked by Ownership::ownFolder) so that a
/// failure never orphans what stays: the folder is held open and everything removed from
/// that handle (FileTree::Root), never through a link or into a mounted volume. What would
/// stop it half-way (a locked entry, a mount, a folder that can't be changed) is found
/// before anything is removed. The profile is then marked partly deleted, its data goes
/// first and profile.conf last, so whatever cannot be removed is still listed, says so, and
/// can be deleted again. `bundle`, when not empty, is the copy inside the folder to remove
/// just before profile.conf. Throws FileError naming the path that could not be removed.
void remove(const std::string& slug, const std::filesystem::path& bundle);

} // namespace tandrel::ProfileFolder

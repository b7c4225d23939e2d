#pragma once
// What a creation or a build cut short leaves behind, found and removed:
//
//   ~/.tandrel/<slug>/.Claude-<slug>.app.build.XXXXXX   a half-built copy (its staging folder)
//   ~/.tandrel/<slug>/ without profile.conf              a creation killed before its record
//   ~/.tandrel/.import.XXXXXX/                           an import killed while it unpacked
//   $TMPDIR/tandrel-build.XXXXXX, tandrel-<UUID>.iconset a build's or an icon's temporary folder
//
// Only what is Tandrel's by its name and place is a leftover (the names are ProfileLayout's),
// and nothing in use: the first two are in use while a writing operation holds the home's
// lock (HomeLock); a temporary folder, which another home's Tandrel may share, while it is
// younger than a day. A folder that has a profile.conf is never a leftover.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "model/Profile.h"

namespace tandrel::Leftovers {

enum class Kind { halfBuiltCopy, folderWithoutRecord, temporaryFolder };

struct Leftover {
    Kind kind = Kind::halfBuiltCopy;
    std::filesystem::path path;
    /// The profile whose folder (with its profile.conf) holds it; empty for one that
    /// belongs to no profile.
    std::string slug;
    /// Allocated bytes, as DiskUsage counts them: a link counts itself, never its target.
    std::uint64_t bytes = 0;
    bool operator==(const Leftover&) const = default;
};

/// How old a temporary folder must be before it counts as left behind.
inline constexpr std::chrono::hours temporaryFolderAge{24};

/// Whether the caller holds the home's lock while it looks.
enum class Lock { notHeld, held };

/// Every leftover, sorted by path, each file counted once over all of them. Without the
/// lock, while another holder has it, the half-built copies and folders without
/// profile.conf belong to the operation that holds it and none is found. Only reads.
std::vector<Leftover> find(Lock lock);

/// Removes one leftover `find` found, for a caller holding the home's lock: checked again
/// first (a folder that has a profile.conf or holds more than a creation makes now, or a
/// temporary folder that is in use again, is left alone), then removed through a handle on
/// the folder that holds it (FileTree::Root), so a link is removed as a link and a volume
/// mounted inside is refused. Gone already is not a failure. Throws FileError naming what
/// could not be removed.
void remove(const Leftover& leftover);

/// Whether the leftover lies in the folder of one of `profiles` (and is mended with it) rather
/// than belonging to none of them.
bool belongsToListed(const Leftover& leftover, const std::vector<Profile>& profiles);

/// The bytes of all of them.
std::uint64_t totalBytes(const std::vector<Leftover>& leftovers);

} // namespace tandrel::Leftovers

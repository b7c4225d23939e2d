#pragma once
// Copying one file, link or folder tree the way sync needs it: links stay links and are
// never followed, files keep their mode and dates, and a failure names the exact path.

#include <filesystem>

namespace tandrel::Sync {

/// Copies `from` (a file, a symbolic link, a FIFO or a folder with everything below it)
/// to `to`, which must not exist yet; its parent folder must. File contents move inside
/// the kernel where the file system allows it. Throws FileError whose sentence names the
/// path that could not be read or written; what was copied before the failure stays.
void copyTree(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace tandrel::Sync

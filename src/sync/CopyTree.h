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

/// Puts the whole entry `staged` in the place of `target` (which may be missing, or of
/// another kind) so that a reader sees the old entry or the new one, never neither: one
/// rename where that can replace the old entry, else one atomic exchange of the two, after
/// which the old entry sits at `staged` for the caller to remove. Where the file system
/// cannot exchange, the old entry is moved to `aside` first and moved back when the second
/// step fails; the caller removes it after success. Throws FileError naming `target`.
void swapIn(const std::filesystem::path& staged, const std::filesystem::path& target,
            const std::filesystem::path& aside);

} // namespace tandrel::Sync

#pragma once
// Whole file trees: copying one, putting a new one in the place of an old one, and adding
// up the disk a tree takes. Links stay links and are never followed.

#include <cstdint>
#include <filesystem>
#include <set>
#include <utility>

namespace tandrel::FileTree {

/// Copies `from` (a file, a symbolic link, a FIFO or a folder with everything below it)
/// to `to`, which must not exist yet; its parent folder must. Files keep their mode and
/// dates; their contents move inside the kernel where the file system allows it. Throws
/// FileError whose sentence names the path that could not be read or written; what was
/// copied before the failure stays.
void copy(const std::filesystem::path& from, const std::filesystem::path& to);

/// Puts the whole entry `staged` in the place of `target` (which may be missing, or of
/// another kind) so that a reader sees the old entry or the new one, never neither: one
/// rename where that can replace the old entry, else one atomic exchange of the two, after
/// which the old entry sits at `staged` for the caller to remove. Where the file system
/// cannot exchange, the old entry is moved to `aside` first and moved back when the second
/// step fails; the caller removes it after success. All three lie on one volume. Throws
/// FileError naming `target`; `staged` missing is a failure that leaves `target` as it was.
void swapIn(const std::filesystem::path& staged, const std::filesystem::path& target,
            const std::filesystem::path& aside);

/// Adds up allocated bytes over several trees, counting each file (by device and inode)
/// once even when it is reached through several hard links or trees.
class Counter final {
  public:
    /// Bytes of `root` and everything below it not counted before (st_blocks × 512, as
    /// `du` counts them). A missing or unreadable entry counts nothing; a link counts
    /// itself, never what it points to.
    std::uint64_t add(const std::filesystem::path& root);

  private:
    std::set<std::pair<unsigned long long, unsigned long long>> seen_;
};

/// Allocated bytes of one tree (st_blocks × 512 summed, as `du -sk` × 1024 rounds it).
std::uint64_t allocated(const std::filesystem::path& root);

} // namespace tandrel::FileTree

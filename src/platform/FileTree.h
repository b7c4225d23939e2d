#pragma once
// Whole file trees: a folder of ours held by a handle (Root) and everything done below it
// from that handle; copying a tree, putting a new one in the place of an old one, removing
// one, and adding up the disk a tree takes.
//
// Below a Root no link is ever followed and no other mounted volume is entered, at any
// component, so nothing that changes while an operation runs (a folder swapped for a link,
// a volume mounted inside) can lead it outside the tree. The free functions do the same
// below the folder that holds the path they are given.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>

#include "platform/FileDescriptor.h"
#include "platform/Files.h"

namespace tandrel::FileTree {

/// Which mounted volume a folder lies on: the device, and where the system can tell two
/// mounts of one device apart (a bind mount), the mount.
struct Volume {
    unsigned long long device = 0;
    std::optional<std::uint64_t> mount;
    bool operator==(const Volume&) const = default;
};

/// A folder of ours, opened once. Every path given to its members is relative to it, made
/// of plain names (no "..", ".", or leading "/"); the empty path is the folder itself.
/// Members throw FileError with a sentence naming the full path.
class Root final {
  public:
    /// Opens `folder`, which lies inside `within` (normally the home folder). `within` is
    /// taken as the user has it; below it each folder is opened without following links,
    /// except a link whose target stays inside `within`, which is followed. A link leading
    /// out of `within` is refused: "“~/x” is a link to “/y”, outside “~”; Tandrel doesn’t
    /// write through it." So is a `folder` outside `within`.
    static Root open(const std::filesystem::path& folder, const std::filesystem::path& within);
    /// The same, making any missing folder on the way (`within` too).
    static Root make(const std::filesystem::path& folder, const std::filesystem::path& within);
    /// The same as open, absent when `folder` or a folder on the way is missing.
    static std::optional<Root> openIfPresent(const std::filesystem::path& folder,
                                             const std::filesystem::path& within);

    Root(Root&&) noexcept = default;
    Root& operator=(Root&&) noexcept = default;

    const std::filesystem::path& path() const noexcept { return path_; }
    const Volume& volume() const noexcept { return volume_; }

    /// What lies at `relative`, not following a link there; absent when nothing does, or
    /// when a folder on the way is missing, a link, not a folder or another volume.
    std::optional<struct stat> status(const std::filesystem::path& relative) const;
    /// The folder at `relative`, itself a Root; refused when it or a folder on the way is a
    /// link, not a folder, or another volume.
    Root folder(const std::filesystem::path& relative) const;
    /// The same, making the folders that are missing.
    Root makeFolders(const std::filesystem::path& relative) const;

    /// A file made new below a Root and written in pieces: see create.
    class NewFile final {
      public:
        /// Appends `bytes`. Throws FileError naming the file.
        void write(std::string_view bytes);
        /// Gives the file the permissions `mode` and closes it. Throws FileError.
        void finish(mode_t mode);

      private:
        friend class Root;
        NewFile(FileDescriptor fd, std::filesystem::path shown)
            : fd_(std::move(fd)), shown_(std::move(shown)) {}
        FileDescriptor fd_;
        std::filesystem::path shown_;
    };
    /// Makes the file `relative`, which must not exist yet (not even as a link), open for
    /// writing and readable by its owner alone until finished.
    NewFile create(const std::filesystem::path& relative) const;
    /// Makes the symbolic link `relative`, which must not exist yet, leading to `target` as
    /// written; nothing is followed.
    void makeLink(const std::filesystem::path& relative, const std::string& target) const;
    /// Gives this folder itself the permissions `mode`.
    void setMode(mode_t mode) const;

    /// Replaces the file at `relative` atomically (a temporary file beside it, renamed over
    /// it), keeping an existing file's mode; a link there is replaced, never written through.
    void write(const std::filesystem::path& relative, std::string_view bytes,
               Files::Flush flush = Files::Flush::beforeReplacing) const;
    /// Copies `from` (outside the tree, links in it copied as links) to `relative`, which
    /// must not exist yet. What was copied before a failure stays.
    void copyIn(const std::filesystem::path& from, const std::filesystem::path& relative) const;
    /// Renames `from` to `to`, both below this folder, replacing a file at `to`.
    void rename(const std::filesystem::path& from, const std::filesystem::path& to) const;
    /// Renames `from` to `to`, both below this folder, never replacing anything: false when
    /// something is at `to`. Where the file system cannot be asked so, a file goes by a hard
    /// link (refused for a taken name), a folder once `to` is seen free.
    bool renameIfFree(const std::filesystem::path& from, const std::filesystem::path& to) const;
    /// Puts `staged` in the place of `target` as FileTree::swapIn does, all three below
    /// this folder.
    void swapIn(const std::filesystem::path& staged, const std::filesystem::path& target,
                const std::filesystem::path& aside) const;
    /// Refuses, with the sentence a write would give, a `relative` that is a link or lies
    /// below one or below another volume: what a tool working by path would write through.
    void requirePlain(const std::filesystem::path& relative) const;
    /// Removes `relative` and everything below it; nothing there is not a failure. Refused
    /// (before anything in it is removed) for a folder that is another volume mounted here.
    void remove(const std::filesystem::path& relative) const;
    /// Checks, removing nothing, that `relative` and everything below it can be removed:
    /// no other volume mounted in it, nothing marked immutable or append-only, and every
    /// folder writable. Throws naming the first that cannot.
    void checkRemovable(const std::filesystem::path& relative) const;

  private:
    Root(FileDescriptor fd, std::filesystem::path path, Volume volume)
        : fd_(std::move(fd)), path_(std::move(path)), volume_(volume) {}
    static std::optional<Root> resolve(const std::filesystem::path& folder,
                                       const std::filesystem::path& within, bool make, bool mayBeMissing);
    /// The folder holding `relative` and the last name of it.
    std::pair<Root, std::string> parentOf(const std::filesystem::path& relative, bool make = false) const;
    std::optional<Root> descend(const std::filesystem::path& relative, bool make, bool mayBeMissing) const;

    FileDescriptor fd_;
    std::filesystem::path path_;
    Volume volume_;
};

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

/// Removes `path` and everything below it, as Root::remove does below the folder holding
/// it (that folder's own path is taken as given). Nothing there is not a failure.
void remove(const std::filesystem::path& path);

/// Checks that `path` can be removed, as Root::checkRemovable does.
void checkRemovable(const std::filesystem::path& path);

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

#pragma once
// Files and folders one at a time, with readable failures: reading, atomic writing,
// listing, removing, temporary folders. Whole trees are FileTree's. Every whole-file
// write is atomic.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tandrel {

/// A file-system failure; what() is a sentence for the user, for example
/// "Couldn't create the folder “/x”: Permission denied."
class FileError : public std::runtime_error {
  public:
    FileError(std::string message, std::error_code code)
        : std::runtime_error(std::move(message)), code_(code) {}
    std::error_code code() const noexcept { return code_; }

  private:
    std::error_code code_;
};

namespace Files {

namespace fs = std::filesystem;

struct Entry {
    fs::path path;
    /// Content-modification date; absent when it could not be read.
    std::optional<fs::file_time_type> modified;
};

/// Lists a folder's entries (hidden ones included), in the file system's own order,
/// not following links for the dates. Absent when the folder cannot be listed.
std::optional<std::vector<Entry>> list(const fs::path& folder, bool withDates = false);

/// True when anything (file, folder, link, even a dangling one) occupies `path`: what
/// must be removed before something else can be put there.
bool exists(const fs::path& path) noexcept;
/// True when `path` leads to a file or folder, following links: whether something exists
/// in the sense of "is there a CLAUDE.md, a Claude.app, a copy". A dangling link does not.
bool existsThroughLinks(const fs::path& path) noexcept;
/// True when `path` itself is a symbolic link (dangling or not).
bool isLink(const fs::path& path) noexcept;
bool isDirectory(const fs::path& path) noexcept;

/// Reads a whole regular file. Absent when it cannot be opened or read, or when it holds
/// `maxBytes` bytes or more: the size is taken from the opened file before anything is
/// read, so a larger file costs no memory. Files from outside take their cap from
/// ReadLimits.h.
std::optional<std::string> read(const fs::path& path, std::uintmax_t maxBytes);

/// The same read for a caller that reports its failures: throws FileError with a sentence
/// naming the file, the system's reason, or for a file of `maxBytes` bytes or more
/// "Couldn't read “p”: it is too large (20 MB; only files below 16 MB are read)." (code
/// `std::errc::file_too_large`).
std::string readOrThrow(const fs::path& path, std::uintmax_t maxBytes);

/// The same read into a buffer of the caller's, for buffers that need not be filled with
/// zeros first: `resize(n)` makes it n bytes long, keeping what it holds, and returns its
/// start. The number of bytes read, which the buffer holds at its start; absent as above.
std::optional<std::size_t> readInto(const fs::path& path, std::uintmax_t maxBytes,
                                    const std::function<char*(std::size_t)>& resize);

/// Creates `folder` with every missing intermediate folder. Throws FileError.
void createFolders(const fs::path& folder);

/// Whether an atomic write waits for the disk before it replaces the file.
enum class Flush { beforeReplacing, no };

/// Replaces `path` with `bytes` atomically: a temporary file beside it, flushed (unless
/// told not to), then renamed over it. Readers see the old or the new file, never a
/// partial one; on failure the old file is untouched and the temporary file removed.
/// Keeps an existing file's mode. Throws FileError. Does not create missing folders.
void writeAtomically(const fs::path& path, std::string_view bytes, Flush flush = Flush::beforeReplacing);

/// Removes `path` (recursively for folders, never following links nor entering another
/// volume mounted below it: FileTree::remove). Returns false on failure.
bool remove(const fs::path& path) noexcept;

/// Removes `path` and throws FileError on failure (a missing path is not a failure).
void removeOrThrow(const fs::path& path);

/// Checks, without removing anything, that `path` and everything below it (links not
/// followed) can be removed by this process, so that a removal that would stop half-way is
/// refused before it starts: FileTree::checkRemovable. Throws FileError naming the first
/// entry that cannot; a missing path passes.
void checkRemovable(const fs::path& path);

/// The sentence for a failed action, e.g. describe("create the folder", p, ec) gives
/// "Couldn't create the folder “p”: No such file or directory."
std::string describe(std::string_view action, const fs::path& path, std::error_code code);

/// The standardized path: "." and ".." components removed lexically, links not resolved.
fs::path standardized(const fs::path& path);

/// A private, freshly made folder, named `prefix` plus a random suffix, under the
/// temporary folder or under `parent`; removed with its contents by its destructor.
class TemporaryFolder final {
  public:
    explicit TemporaryFolder(std::string_view prefix = "tandrel");
    TemporaryFolder(std::string_view prefix, const fs::path& parent);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const fs::path& path() const noexcept { return path_; }

  private:
    fs::path path_;
};

/// Removes a path when it leaves scope unless dismissed.
class RemoveGuard final {
  public:
    explicit RemoveGuard(fs::path path) : path_(std::move(path)) {}
    ~RemoveGuard() {
        if (!path_.empty()) Files::remove(path_);
    }
    RemoveGuard(const RemoveGuard&) = delete;
    RemoveGuard& operator=(const RemoveGuard&) = delete;
    void dismiss() noexcept { path_.clear(); }

  private:
    fs::path path_;
};

} // namespace Files
} // namespace tandrel

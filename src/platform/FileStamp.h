#pragma once
// A file's identity and last modification as one `stat` sees them: enough to tell that a
// file (or a folder's list of entries) has not changed since it was last read, without
// reading it. The one such stamp: every cache keyed on a file's state keeps this.

#include <filesystem>
#include <optional>
#include <vector>

namespace tandrel {

struct FileStamp {
    unsigned long long device = 0, inode = 0;
    long long size = 0, seconds = 0, nanoseconds = 0;
    /// A regular file (not a folder, link, pipe or device).
    bool regularFile = false;
    bool operator==(const FileStamp&) const = default;

    enum class Links { followed, notFollowed };
    /// The stamp of `path` (of what a link leads to, unless told not to follow it), or
    /// absent when it cannot be looked at.
    static std::optional<FileStamp> of(const std::filesystem::path& path, Links links = Links::followed);
    /// The stamps of several paths, in order; absent entries stand for missing files.
    static std::vector<std::optional<FileStamp>> of(const std::vector<std::filesystem::path>& paths);

    /// Whether `a` and `b` lead to the same file, however each is spelled (a trailing "/",
    /// "." and "..", links on the way or at the end): the same device and inode when both
    /// can be looked at. When neither can, the same path once made absolute with the links
    /// of its existing part followed; when only one can, never.
    static bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);
};

} // namespace tandrel

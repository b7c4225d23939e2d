#include "platform/FileStamp.h"

#include <sys/stat.h>

#include "platform/Files.h"
#include "platform/Native.h"

namespace tandrel {

std::optional<FileStamp> FileStamp::of(const std::filesystem::path& path, Links links) {
    struct stat st {};
    if ((links == Links::followed ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
        return std::nullopt;
    const timespec modified = Native::modified(st);
    return FileStamp{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                     static_cast<long long>(st.st_size),         static_cast<long long>(modified.tv_sec),
                     static_cast<long long>(modified.tv_nsec),   S_ISREG(st.st_mode)};
}

std::vector<std::optional<FileStamp>> FileStamp::of(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::optional<FileStamp>> stamps;
    stamps.reserve(paths.size());
    for (const auto& path : paths)
        stamps.push_back(of(path));
    return stamps;
}

namespace {

/// `path` made absolute, with the links of its existing part followed and the rest
/// standardized (no ".", "..", nor trailing "/"), or absent.
std::optional<std::filesystem::path> place(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return std::nullopt;
    std::filesystem::path found = std::filesystem::weakly_canonical(absolute, ec);
    if (ec) return std::nullopt;
    return Files::standardized(found);
}

} // namespace

bool FileStamp::sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    const auto first = of(a), second = of(b);
    if (first && second) return first->device == second->device && first->inode == second->inode;
    if (first || second) return false;
    // Neither is there (an application whose bundle was removed while it ran, say): the
    // places they name are compared instead.
    const auto placeA = place(a), placeB = place(b);
    return placeA && placeB && !placeA->empty() && *placeA == *placeB;
}

} // namespace tandrel

#include "platform/FileStamp.h"

#include <sys/stat.h>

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

} // namespace tandrel

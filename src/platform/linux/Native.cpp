#include "platform/Native.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/close_range.h>
#include <linux/fs.h>
#include <stdio.h> // renameat2, beside rename
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tandrel::Native {

timespec modified(const struct stat& st) noexcept {
    return st.st_mtim;
}

timespec accessed(const struct stat& st) noexcept {
    return st.st_atim;
}

bool copyInKernel(int in, int out, off_t size) noexcept {
    off_t left = size;
    for (;;) {
        const std::size_t chunk = left > 0 ? static_cast<std::size_t>(left) : std::size_t{1} << 20;
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, chunk, 0);
        if (n > 0) {
            left -= n;
            continue;
        }
        if (n == 0) return true;
        if (errno == EINTR) continue;
        return false;
    }
}

bool makePipe(int fds[2], bool nonBlocking) noexcept {
    return ::pipe2(fds, O_CLOEXEC | (nonBlocking ? O_NONBLOCK : 0)) == 0;
}

int renameIfFree(int fromDir, const char* from, int toDir, const char* to) noexcept {
    if (::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0) return 0;
    // EINVAL: a file system without the flag; ENOSYS: a kernel without the call.
    if (errno == EINVAL || errno == ENOSYS) errno = ENOTSUP;
    return -1;
}

bool closeOnExecFrom(int first) noexcept {
    // Through syscall: the C library's wrapper is younger than the call.
    return ::syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, CLOSE_RANGE_CLOEXEC) == 0;
}

std::optional<std::filesystem::path> executablePath() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return self;
}

bool cloneFile(int, int, const char*) noexcept {
    // copy_file_range already shares blocks where the file system can (reflinks).
    return false;
}

std::optional<std::uint64_t> mountOf(int fd) noexcept {
    // A bind mount keeps the device number of what it shows; only the mount's own
    // identifier tells it from the folder it sits in.
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) != 0) return std::nullopt;
    if (!(sx.stx_mask & STATX_MNT_ID)) return std::nullopt;
    return sx.stx_mnt_id;
}

bool exchange(int fromDir, const char* from, int toDir, const char* to) noexcept {
    return ::renameat2(fromDir, from, toDir, to, RENAME_EXCHANGE) == 0;
}

bool isLocked(int dir, const char* name, const struct stat& st) noexcept {
    // The flags are read from an open file, so only files and folders are asked; links,
    // devices and pipes cannot carry them here (or are not opened for fear of side effects).
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
    const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    int flags = 0;
    const bool read = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    return read && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

} // namespace tandrel::Native

#include "platform/Native.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/close_range.h>
#include <stdio.h> // renameat2, beside rename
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

int renameIfFree(const char* from, const char* to) noexcept {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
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

} // namespace tandrel::Native

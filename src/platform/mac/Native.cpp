#include "platform/Native.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <mach-o/dyld.h>
#include <stdio.h> // renamex_np, beside rename
#include <sys/clonefile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tandrel::Native {

timespec modified(const struct stat& st) noexcept {
    return st.st_mtimespec;
}

timespec accessed(const struct stat& st) noexcept {
    return st.st_atimespec;
}

bool copyInKernel(int, int, off_t) noexcept {
    // Copies on the Mac are cloned by the file system where they can be (copyfile); a
    // descriptor-to-descriptor copy has no kernel shortcut here.
    return false;
}

bool makePipe(int fds[2], bool nonBlocking) noexcept {
    // The Mac has no call that makes a pipe with its flags: they follow at once. A program Tandrel starts
    // gets only its standard streams whatever the flags (Process closes the rest in the child), so the moment
    // between the calls lets nothing leak.
    if (::pipe(fds) != 0) return false;
    for (int i = 0; i < 2; ++i) {
        if (::fcntl(fds[i], F_SETFD, FD_CLOEXEC) != 0 ||
            (nonBlocking && ::fcntl(fds[i], F_SETFL, ::fcntl(fds[i], F_GETFL) | O_NONBLOCK) != 0)) {
            const int error = errno;
            ::close(fds[0]);
            ::close(fds[1]);
            errno = error;
            return false;
        }
    }
    return true;
}

int renameIfFree(int fromDir, const char* from, int toDir, const char* to) noexcept {
    if (::renameatx_np(fromDir, from, toDir, to, RENAME_EXCL) == 0) return 0;
    // EINVAL: a file system that does not take the flag (ENOTSUP already says so).
    if (errno == EINVAL) errno = ENOTSUP;
    return -1;
}

bool closeOnExecFrom(int) noexcept {
    // No close_range here.
    return false;
}

std::optional<std::filesystem::path> executablePath() {
    std::uint32_t size = 0;
    ::_NSGetExecutablePath(nullptr, &size);
    std::vector<char> buffer(size + 1, '\0');
    if (::_NSGetExecutablePath(buffer.data(), &size) != 0) return std::nullopt;
    char resolved[PATH_MAX];
    if (!::realpath(buffer.data(), resolved)) return std::nullopt;
    return std::filesystem::path(resolved);
}

bool cloneFile(int in, int dir, const char* name) noexcept {
    // An APFS clone: the copy of Claude.app shares its blocks with the original until
    // signing changes a file. Other volumes refuse (ENOTSUP, EXDEV) and the bytes are copied.
    return ::fclonefileat(in, dir, name, CLONE_NOFOLLOW) == 0;
}

std::optional<std::uint64_t> mountOf(int) noexcept {
    // Every mount on the Mac has a device number of its own.
    return std::nullopt;
}

bool exchange(int fromDir, const char* from, int toDir, const char* to) noexcept {
    return ::renameatx_np(fromDir, from, toDir, to, RENAME_SWAP) == 0;
}

bool isLocked(int, const char*, const struct stat& st) noexcept {
    return (st.st_flags & (UF_IMMUTABLE | SF_IMMUTABLE | UF_APPEND | SF_APPEND)) != 0;
}

} // namespace tandrel::Native

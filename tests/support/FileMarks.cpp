/*
 * Hides the system calls that differ between Linux and the Mac; setImmutable and bindMount report
 * failure as false, so a test can tell when it lacks the feature.
 */
#include "FileMarks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#endif

namespace tandrel::test {

bool setImmutable(const std::filesystem::path& path, bool on) {
#if defined(__linux__)
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    // The flags are read first because setting replaces the whole set; the file's other flags must
    // survive.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
#else
    struct stat st {};
    // Both calls here act on a symbolic link itself, whereas the Linux branch follows it.
    if (::lstat(path.c_str(), &st) != 0) return false;
    const auto flags = on ? (st.st_flags | UF_IMMUTABLE) : (st.st_flags & ~UF_IMMUTABLE);
    return ::lchflags(path.c_str(), flags) == 0;
#endif
}

bool bindMount(const std::filesystem::path& from, const std::filesystem::path& at) {
#if defined(__linux__)
    std::error_code ignored;
    std::filesystem::create_directories(at, ignored);
    return ::mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0;
#else
    (void)from;
    (void)at;
    return false;
#endif
}

void unmount(const std::filesystem::path& at) {
#if defined(__linux__)
    ::umount2(at.c_str(), MNT_DETACH);
#else
    (void)at;
#endif
}

} // namespace tandrel::test

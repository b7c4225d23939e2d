#pragma once
// The few calls whose spelling differs between Linux and the Mac, behind one header: the
// Linux form is in platform/linux/Native.cpp, the Mac form in platform/mac/Native.cpp, and
// the build takes one of them. Everything else in platform/ is plain POSIX.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>

namespace tandrel::Native {

/// The modification and access dates of a stat result.
timespec modified(const struct stat& st) noexcept;
timespec accessed(const struct stat& st) noexcept;

/// Copies what is left of `in` (about `size` bytes) to `out` inside the kernel, from and
/// advancing both descriptors' offsets. True when it reached the end of `in`; false when
/// the kernel cannot do it here, having copied some or nothing: the caller goes on with
/// plain reads and writes from the offsets as they are.
bool copyInKernel(int in, int out, off_t size) noexcept;

/// Makes `name` in folder `dir` a clone of the open file `in` (sharing its blocks until
/// either is changed, with its mode and dates) where the file system can. False, having made
/// nothing, where it cannot: the caller copies the bytes instead.
bool cloneFile(int in, int dir, const char* name) noexcept;

/// A pipe whose ends are close-on-exec, and non-blocking when asked. False, with errno
/// set, when none can be made.
bool makePipe(int fds[2], bool nonBlocking) noexcept;

/// Which mounted file system the open file `fd` lies on, where the system can tell one
/// mount from another on the same device (Linux's bind mounts); absent where the device
/// number alone tells volumes apart.
std::optional<std::uint64_t> mountOf(int fd) noexcept;

/// Exchanges the entries `from` (in folder `fromDir`) and `to` (in folder `toDir`) in one
/// step. False with errno set when it could not; errno is ENOTSUP or EINVAL where the file
/// system cannot exchange at all.
bool exchange(int fromDir, const char* from, int toDir, const char* to) noexcept;

/// Whether the entry `name` of folder `dir` (whose lstat is `st`) is marked immutable or
/// append-only, which even root cannot remove or empty without clearing the mark first.
bool isLocked(int dir, const char* name, const struct stat& st) noexcept;

/// renameat(2) that refuses to replace an entry already at `to`: 0 when renamed, else -1
/// with errno set (EEXIST for a taken name). ENOTSUP stands for every way of saying that
/// this file system, or this system, cannot be asked so: the caller then goes another way.
int renameIfFree(int fromDir, const char* from, int toDir, const char* to) noexcept;

/// Marks every descriptor from `first` up close-on-exec in one call. False when the system
/// has no such call; the caller then marks them one by one. Async-signal-safe: it runs in
/// a forked child.
bool closeOnExecFrom(int first) noexcept;

/// The running program's own file, links resolved; absent when the system won't say.
std::optional<std::filesystem::path> executablePath();

} // namespace tandrel::Native

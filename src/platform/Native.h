#pragma once
// The few calls whose spelling differs between Linux and the Mac, behind one header: the
// Linux form is in platform/linux/Native.cpp, the Mac form in platform/mac/Native.cpp, and
// the build takes one of them. Everything else in platform/ is plain POSIX.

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

/// A pipe whose ends are close-on-exec, and non-blocking when asked. False, with errno
/// set, when none can be made.
bool makePipe(int fds[2], bool nonBlocking) noexcept;

/// rename(2) that refuses to replace an entry already at `to`: 0 when renamed, else -1 with
/// errno set (EEXIST for a taken name). ENOTSUP stands for every way of saying that this
/// file system, or this system, cannot be asked so: the caller then goes another way.
int renameIfFree(const char* from, const char* to) noexcept;

/// Marks every descriptor from `first` up close-on-exec in one call. False when the system
/// has no such call; the caller then marks them one by one. Async-signal-safe: it runs in
/// a forked child.
bool closeOnExecFrom(int first) noexcept;

/// The running program's own file, links resolved; absent when the system won't say.
std::optional<std::filesystem::path> executablePath();

} // namespace tandrel::Native

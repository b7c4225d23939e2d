#include "platform/FileTree.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/Files.h"
#include "platform/Native.h"

namespace tandrel::FileTree {

namespace {

namespace fs = std::filesystem;

std::error_code lastError(int error = errno) {
    return std::error_code(error, std::generic_category());
}

[[noreturn]] void fail(std::string_view action, const fs::path& path, int error = errno) {
    auto code = lastError(error);
    throw FileError(Files::describe(action, path, code), code);
}

struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

// The access and modification dates, as utimensat and futimens take them.
struct FileTimes {
    struct timespec times[2];
};

FileTimes timesOf(const struct stat& st) {
    return FileTimes{{Native::accessed(st), Native::modified(st)}};
}

void setTimes(const fs::path& path, const struct stat& st) {
    // Dates are kept as a courtesy, like a Finder copy; failing to set them is not worth
    // failing the copy for.
    const FileTimes dates = timesOf(st);
    ::utimensat(AT_FDCWD, path.c_str(), dates.times, AT_SYMLINK_NOFOLLOW);
}

// Contents move inside the kernel when it can; on any refusal the plain loop below takes
// over from the current offsets, and it also tells a failed read from a failed write, so
// the sentence names the right file.
void copyBytes(int in, int out, const fs::path& from, const fs::path& to, off_t size) {
    if (Native::copyInKernel(in, out, size)) return;
    std::vector<char> buffer(1 << 17);
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("read", from);
        }
        if (n == 0) return;
        ssize_t done = 0;
        while (done < n) {
            ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                fail("write", to);
            }
            done += w;
        }
    }
}

void copyFile(const fs::path& from, const fs::path& to, const struct stat& st) {
    FileDescriptor in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.get() < 0) fail("read", from);
    mode_t mode = st.st_mode & 07777;
    FileDescriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode | S_IWUSR));
    if (out.get() < 0) fail("create the file", to);
    copyBytes(in.get(), out.get(), from, to, st.st_size);
    // The umask may have narrowed the mode given to open.
    if (::fchmod(out.get(), mode) != 0) fail("write", to);
    const FileTimes dates = timesOf(st);
    ::futimens(out.get(), dates.times);
    if (out.close() != 0) fail("write", to);
}

void copyLink(const fs::path& from, const fs::path& to, const struct stat& st) {
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    for (;;) {
        ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
        if (n < 0) fail("read the link", from);
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            break;
        }
        target.resize(target.size() * 2); // the link changed under us; try again larger
    }
    if (::symlink(target.c_str(), to.c_str()) != 0) fail("create the link", to);
    setTimes(to, st);
}

void copyEntry(const fs::path& from, const fs::path& to);

void copyFolder(const fs::path& from, const fs::path& to, const struct stat& st) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(from.c_str()));
    if (!dir) fail("read the folder", from);
    if (::mkdir(to.c_str(), 0700) != 0) fail("create the folder", to);
    for (;;) {
        errno = 0;
        const struct dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0) fail("read the folder", from);
            break;
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        copyEntry(from / name, to / name);
    }
    if (::chmod(to.c_str(), st.st_mode & 07777) != 0) fail("create the folder", to);
    setTimes(to, st);
}

void copyEntry(const fs::path& from, const fs::path& to) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) fail("read", from);
    switch (st.st_mode & S_IFMT) {
    case S_IFREG:
        return copyFile(from, to, st);
    case S_IFLNK:
        return copyLink(from, to, st);
    case S_IFDIR:
        return copyFolder(from, to, st);
    case S_IFIFO:
        if (::mkfifo(to.c_str(), st.st_mode & 07777) != 0) fail("create", to);
        return;
    default:
        // Sockets and devices have no contents to carry over.
        fail("copy", from, ENOTSUP);
    }
}

} // namespace

void copy(const fs::path& from, const fs::path& to) {
    copyEntry(from, to);
}

void swapIn(const fs::path& staged, const fs::path& target, const fs::path& aside) {
    struct stat newer {
    }, older{};
    if (::lstat(staged.c_str(), &newer) != 0) fail("replace", target);
    const bool hasOld = ::lstat(target.c_str(), &older) == 0;
    // rename(2) replaces a file by a file, and takes a free name, in one step.
    if (!hasOld || (!S_ISDIR(newer.st_mode) && !S_ISDIR(older.st_mode))) {
        if (::rename(staged.c_str(), target.c_str()) != 0) fail("replace", target);
        return;
    }
#if defined(__linux__)
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) return;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) fail("replace", target);
#elif defined(__APPLE__)
    if (::renamex_np(staged.c_str(), target.c_str(), RENAME_SWAP) == 0) return;
    if (errno != ENOTSUP && errno != EINVAL) fail("replace", target);
#endif
    if (::rename(target.c_str(), aside.c_str()) != 0) fail("replace", target);
    if (::rename(staged.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::rename(aside.c_str(), target.c_str());
        fail("replace", target, error);
    }
}

std::uint64_t Counter::add(const fs::path& root) {
    auto blocksOf = [](const struct stat& st) { return static_cast<std::uint64_t>(st.st_blocks) * 512; };
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0) return 0;
    if (!seen_.insert({st.st_dev, st.st_ino}).second) return 0;
    std::uint64_t total = blocksOf(st);
    // Folders still to read, each read whole and closed before the next: depth costs
    // neither recursion nor open files. A folder seen before (a bind mount looping back)
    // was counted with everything in it.
    std::vector<fs::path> pending;
    if (S_ISDIR(st.st_mode)) pending.push_back(root);
    while (!pending.empty()) {
        const fs::path folder = std::move(pending.back());
        pending.pop_back();
        FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) continue;
        std::unique_ptr<DIR, DirCloser> listing(::fdopendir(fd.get()));
        if (!listing) continue;
        const int dirFd = fd.release(); // the listing owns it now
        while (struct dirent* entry = ::readdir(listing.get())) {
            std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            struct stat child {};
            if (::fstatat(dirFd, entry->d_name, &child, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (!seen_.insert({child.st_dev, child.st_ino}).second) continue;
            total += blocksOf(child);
            if (S_ISDIR(child.st_mode)) pending.push_back(folder / name);
        }
    }
    return total;
}

std::uint64_t allocated(const fs::path& root) {
    Counter counter;
    return counter.add(root);
}

} // namespace tandrel::FileTree

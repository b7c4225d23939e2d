#include "sync/CopyTree.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/Files.h"
#include "platform/Interruption.h"

namespace tandrel::Sync {

namespace {

namespace fs = std::filesystem;

std::error_code lastError(int error = errno) {
    return std::error_code(error, std::generic_category());
}

[[noreturn]] void fail(std::string_view action, const fs::path& path, int error = errno) {
    auto code = lastError(error);
    throw FileError(Files::describe(action, path, code), code);
}

class FileDescriptor final {
  public:
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const noexcept { return fd_; }
    /// Closes now so that a late write error is seen.
    int close() noexcept {
        int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

  private:
    int fd_;
};

struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

void setTimes(const fs::path& path, const struct stat& st) {
    // Dates are kept as a courtesy, like a Finder copy; failing to set them is not worth
    // failing the copy for.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Contents move inside the kernel when it can; on any refusal the plain loop below takes
// over from the current offsets, and it also tells a failed read from a failed write, so
// the sentence names the right file.
void copyBytes(int in, int out, const fs::path& from, const fs::path& to, off_t size) {
    off_t left = size;
    for (;;) {
        std::size_t chunk = left > 0 ? static_cast<std::size_t>(left) : std::size_t{1} << 20;
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, chunk, 0);
        if (n > 0) {
            left -= n;
            continue;
        }
        if (n == 0) return;
        if (errno == EINTR) continue;
        break;
    }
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
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.get(), times);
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
    // A long copy stops between entries when asked to; its caller removes the partial tree.
    Interruption::check();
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

void copyTree(const fs::path& from, const fs::path& to) {
    copyEntry(from, to);
}

} // namespace tandrel::Sync

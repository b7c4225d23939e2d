/*
 * Copies file trees and reads or strips extended attributes through direct Linux calls, treating a
 * symbolic link as an entry of its own. A copy checks the source, creates the missing parents,
 * then recurses entry by entry, putting metadata on after the content because writing would
 * disturb it. Failures to read or create content throw with the path and the system's reason;
 * attributes, owners, modes and times are best effort.
 */
#include "Tree.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace macsim {

namespace fs = std::filesystem;

namespace {

// Takes the error as an argument because cleanup such as close() may overwrite errno before the
// message is built.
[[noreturn]] void fail(const fs::path& path, int error) {
    throw std::runtime_error(path.string() + ": " + std::strerror(error));
}

void copyAttributes(const fs::path& from, const fs::path& to) {
    for (const auto& name : attributeNames(from)) {
        ssize_t size = ::lgetxattr(from.c_str(), name.c_str(), nullptr, 0);
        if (size < 0) continue;
        // The spare byte keeps the buffer non-empty for an empty value; a size of 0 would make
        // lgetxattr report the length again without reading.
        std::vector<char> value(std::size_t(size) + 1);
        size = ::lgetxattr(from.c_str(), name.c_str(), value.data(), value.size());
        if (size < 0) continue;
        ::lsetxattr(to.c_str(), name.c_str(), value.data(), std::size_t(size), 0); // best effort, like ditto
    }
}

// `st` must be the lstat result of `from`. The file is created with mode 0600 and gets its real
// mode at the end, after the owner, since changing the owner can clear the set-user-ID and
// set-group-ID bits.
void copyFile(const fs::path& from, const fs::path& to, const struct stat& st) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) fail(from, errno);
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
        int e = errno;
        ::close(in);
        fail(to, e);
    }
    off_t left = st.st_size;
    bool plain = false;
    while (left > 0 && !plain) {
        // Null offsets make the call advance both descriptors' own positions, which lets the read
        // loop below take over mid-file.
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t(left), 0);
        if (n < 0 && errno == EINTR) continue;
        // These errors mean the kernel or file system cannot do this kind of copy, not that the
        // data is bad, so plain reads and writes take over.
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
            plain = true;
            break;
        }
        if (n < 0) {
            int e = errno;
            ::close(in);
            ::close(out);
            fail(to, e);
        }
        if (n == 0) break;
        left -= n;
    }
    // Also reached when the fast copy stopped early: with 100 bytes expected and 60 copied, `left`
    // is 40 and reading resumes at byte 60.
    if (plain || left > 0) {
        std::vector<char> buffer(1 << 20);
        for (;;) {
            ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                int e = errno;
                ::close(in);
                ::close(out);
                fail(from, e);
            }
            if (n == 0) break;
            // write() may accept only part of the piece, so the rest is offered again from `done`.
            for (ssize_t done = 0; done < n;) {
                ssize_t w = ::write(out, buffer.data() + done, std::size_t(n - done));
                if (w < 0 && errno == EINTR) continue;
                if (w < 0) {
                    int e = errno;
                    ::close(in);
                    ::close(out);
                    fail(to, e);
                }
                done += w;
            }
        }
    }
    (void)::fchown(out, st.st_uid, st.st_gid);
    ::fchmod(out, st.st_mode & 07777);
    // Set after the last write, which would otherwise move the modification time.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
    ::close(in);
    // Some file systems report a failed write only on close, so its result counts too.
    if (::close(out) != 0) fail(to, errno);
}

void copyEntry(const fs::path& from, const fs::path& to) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) fail(from, errno);
    if (S_ISDIR(st.st_mode)) {
        // An existing folder is merged into: entries found only there stay. A new one starts as
        // 0700 so that children can be created even when the source folder is read-only.
        if (::mkdir(to.c_str(), 0700) != 0 && errno != EEXIST) fail(to, errno);
        std::error_code ec;
        for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec))
            copyEntry(it->path(), to / it->path().filename());
        if (ec) fail(from, ec.value());
        // Folder metadata waits for the children, because each new entry changes the folder's
        // modification time and the source mode may forbid adding any.
        copyAttributes(from, to);
        (void)::lchown(to.c_str(), st.st_uid, st.st_gid);
        ::chmod(to.c_str(), st.st_mode & 07777);
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
    } else if (S_ISLNK(st.st_mode)) {
        std::vector<char> target(std::size_t(st.st_size) + 1);
        ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
        if (n < 0) fail(from, errno);
        ::unlink(to.c_str());
        // readlink adds no terminating null, so the length `n` bounds the target. symlink does not
        // overwrite, hence the unlink before it.
        if (::symlink(std::string(target.data(), std::size_t(n)).c_str(), to.c_str()) != 0) fail(to, errno);
        (void)::lchown(to.c_str(), st.st_uid, st.st_gid);
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
    } else if (S_ISREG(st.st_mode)) {
        // Replace rather than write through whatever sits at the destination.
        struct stat existing {};
        // A link here would make copyFile's O_NOFOLLOW open fail, and a folder cannot be opened
        // for writing. A regular file stays and is truncated.
        if (::lstat(to.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
            std::error_code ec;
            fs::remove_all(to, ec);
        }
        copyFile(from, to, st);
        copyAttributes(from, to);
    }
    // Sockets, devices and fifos do not occur in application bundles; ditto skips them too.
}

void clearOne(const fs::path& path) {
    for (const auto& name : attributeNames(path))
        ::lremovexattr(path.c_str(), name.c_str());
}

} // namespace

// The kernel returns the names back to back, each ended by a null: "user.a" and "user.bc" take 15
// bytes, and `at` moves 0, 7, 15. An error gives an empty list, like a path without attributes.
std::vector<std::string> attributeNames(const fs::path& path) {
    ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
    if (size <= 0) return {};
    std::vector<char> names(static_cast<std::size_t>(size));
    size = ::llistxattr(path.c_str(), names.data(), names.size());
    std::vector<std::string> result;
    for (ssize_t at = 0; at < size;) {
        std::string name(names.data() + at);
        at += ssize_t(name.size()) + 1;
        if (!name.empty()) result.push_back(name);
    }
    return result;
}

void copyTree(const fs::path& from, const fs::path& to) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) fail(from, errno);
    // A bare relative name has no parent part, so there is nothing to create.
    if (!to.parent_path().empty()) {
        std::error_code ec;
        fs::create_directories(to.parent_path(), ec);
        if (ec) fail(to.parent_path(), ec.value());
    }
    copyEntry(from, to);
}

void clearAttributes(const fs::path& path, bool recursive) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("No such file: " + path.string());
    // The walk below yields only entries under `path`, so `path` itself is cleared here.
    clearOne(path);
    if (!recursive || !S_ISDIR(st.st_mode)) return;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        clearOne(it->path());
}

} // namespace macsim

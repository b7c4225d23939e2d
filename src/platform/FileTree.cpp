#include "platform/FileTree.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "platform/Native.h"
#include "platform/Uuid.h"

namespace tandrel::FileTree {

namespace {

namespace fs = std::filesystem;

// Deeper than any tree Tandrel makes or Claude keeps; a deeper one is refused rather than
// walked with one open folder per level.
constexpr int maxDepth = 256;
constexpr int maxLinks = 40;

std::error_code lastError(int error = errno) {
    return std::error_code(error, std::generic_category());
}

[[noreturn]] void fail(std::string_view action, const fs::path& path, int error = errno) {
    auto code = lastError(error);
    throw FileError(Files::describe(action, path, code), code);
}

std::string inQuotes(const fs::path& path) {
    return "\u201C" + path.string() + "\u201D";
}

[[noreturn]] void refuseVolume(const fs::path& path) {
    throw FileError(inQuotes(path) +
                        " is another volume mounted inside Tandrel\u2019s folders; Tandrel leaves "
                        "it and what it holds alone.",
                    lastError(EXDEV));
}

[[noreturn]] void refuseLink(const fs::path& path) {
    throw FileError(inQuotes(path) +
                        " is a symbolic link inside Tandrel\u2019s folders; Tandrel doesn\u2019t write "
                        "through it.",
                    lastError(ELOOP));
}

[[noreturn]] void refuseTooDeep(const fs::path& path) {
    throw FileError("Couldn\u2019t go through " + inQuotes(path) + ": its folders are nested too deeply.",
                    lastError(ELOOP));
}

struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

Volume volumeOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    return Volume{static_cast<unsigned long long>(st.st_dev), Native::mountOf(fd)};
}

int openFolderAt(int dir, const char* name) {
    return ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

/// The names in an open folder, read whole before anything in it changes.
std::vector<std::string> namesIn(int folder, const fs::path& shown) {
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) fail("read the folder", shown);
    std::unique_ptr<DIR, DirCloser> listing(::fdopendir(copy));
    if (!listing) {
        const int error = errno;
        ::close(copy);
        fail("read the folder", shown, error);
    }
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const struct dirent* entry = ::readdir(listing.get());
        if (!entry) {
            if (errno != 0) fail("read the folder", shown);
            break;
        }
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    return names;
}

/// The plain names of a path below a folder; anything else is a caller's mistake.
std::vector<std::string> namesOf(const fs::path& relative, const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& part : relative) {
        const std::string name = part.string();
        if (name.empty()) continue; // a trailing "/"
        if (name == "." || name == ".." || part.has_root_directory() || name.find('/') != std::string::npos)
            throw FileError(Files::describe("reach", root / relative, lastError(EINVAL)), lastError(EINVAL));
        names.push_back(name);
    }
    return names;
}

// --- removing

void removeAt(int dir, const std::string& name, const fs::path& shown, const Volume& volume, int depth) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return;
        fail("remove", shown);
    }
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) fail("remove", shown);
        return;
    }
    FileDescriptor folder(openFolderAt(dir, name.c_str()));
    if (!folder) {
        if (errno == ENOENT) return;
        // Replaced by a link or a file since it was looked at: that goes, not what it leads to.
        if (errno == ELOOP || errno == ENOTDIR) {
            if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) fail("remove", shown);
            return;
        }
        fail("remove", shown);
    }
    if (volumeOf(folder.get()) != volume) refuseVolume(shown);
    if (depth >= maxDepth) refuseTooDeep(shown);
    for (const auto& child : namesIn(folder.get(), shown))
        removeAt(folder.get(), child, shown / child, volume, depth + 1);
    if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) fail("remove", shown);
}

[[noreturn]] void refuseLocked(const fs::path& path) {
    throw FileError("Couldn\u2019t remove " + inQuotes(path) +
                        ": it is locked (marked immutable or append-only). Unlock it in its Get Info "
                        "window, then try again.",
                    lastError(EPERM));
}

void checkAt(int dir, const std::string& name, const fs::path& shown, const Volume& volume, int depth) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return;
        fail("remove", shown);
    }
    if (Native::isLocked(dir, name.c_str(), st)) refuseLocked(shown);
    if (!S_ISDIR(st.st_mode)) return;
    FileDescriptor folder(openFolderAt(dir, name.c_str()));
    if (!folder) {
        if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) return; // gone, or now a link
        fail("remove", shown);
    }
    if (volumeOf(folder.get()) != volume) refuseVolume(shown);
    if (depth >= maxDepth) refuseTooDeep(shown);
    // Write and search permission on a folder are what removing its entries takes.
    if (::faccessat(folder.get(), ".", W_OK | X_OK, 0) != 0) fail("remove", shown);
    for (const auto& child : namesIn(folder.get(), shown))
        checkAt(folder.get(), child, shown / child, volume, depth + 1);
}

void checkContainer(int dir, const fs::path& shown) {
    struct stat st {};
    if (::fstat(dir, &st) != 0) fail("remove", shown);
    if (Native::isLocked(dir, ".", st)) refuseLocked(shown);
    if (::faccessat(dir, ".", W_OK | X_OK, 0) != 0) fail("remove", shown);
}

// --- copying

// The access and modification dates, as utimensat and futimens take them.
struct FileTimes {
    struct timespec times[2];
};

FileTimes timesOf(const struct stat& st) {
    return FileTimes{{Native::accessed(st), Native::modified(st)}};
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

struct Place {
    int dir;
    const std::string& name;
    const fs::path& shown;
};

void copyFile(const Place& from, const Place& to, const struct stat& st) {
    FileDescriptor in(::openat(from.dir, from.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in) fail("read", from.shown);
    if (Native::cloneFile(in.get(), to.dir, to.name.c_str())) return;
    const mode_t mode = st.st_mode & 07777;
    FileDescriptor out(::openat(to.dir, to.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                mode | S_IWUSR));
    if (!out) fail("create the file", to.shown);
    copyBytes(in.get(), out.get(), from.shown, to.shown, st.st_size);
    // The umask may have narrowed the mode given to open.
    if (::fchmod(out.get(), mode) != 0) fail("write", to.shown);
    const FileTimes dates = timesOf(st);
    // Dates are kept as a courtesy, like a Finder copy; failing to set them is not worth
    // failing the copy for.
    ::futimens(out.get(), dates.times);
    if (out.close() != 0) fail("write", to.shown);
}

void copyLink(const Place& from, const Place& to, const struct stat& st) {
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    for (;;) {
        ssize_t n = ::readlinkat(from.dir, from.name.c_str(), target.data(), target.size());
        if (n < 0) fail("read the link", from.shown);
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            break;
        }
        target.resize(target.size() * 2); // the link changed under us; try again larger
    }
    if (::symlinkat(target.c_str(), to.dir, to.name.c_str()) != 0) fail("create the link", to.shown);
    const FileTimes dates = timesOf(st);
    ::utimensat(to.dir, to.name.c_str(), dates.times, AT_SYMLINK_NOFOLLOW);
}

void copyAt(const Place& from, const Place& to, int depth);

void copyFolder(const Place& from, const Place& to, const struct stat& st, int depth) {
    FileDescriptor source(openFolderAt(from.dir, from.name.c_str()));
    if (!source) fail("read the folder", from.shown);
    if (depth >= maxDepth) refuseTooDeep(from.shown);
    if (::mkdirat(to.dir, to.name.c_str(), 0700) != 0) fail("create the folder", to.shown);
    FileDescriptor target(openFolderAt(to.dir, to.name.c_str()));
    if (!target) fail("create the folder", to.shown);
    for (const auto& name : namesIn(source.get(), from.shown)) {
        const fs::path fromShown = from.shown / name, toShown = to.shown / name;
        copyAt({source.get(), name, fromShown}, {target.get(), name, toShown}, depth + 1);
    }
    if (::fchmod(target.get(), st.st_mode & 07777) != 0) fail("create the folder", to.shown);
    const FileTimes dates = timesOf(st);
    ::futimens(target.get(), dates.times);
}

void copyAt(const Place& from, const Place& to, int depth) {
    struct stat st {};
    if (::fstatat(from.dir, from.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) fail("read", from.shown);
    switch (st.st_mode & S_IFMT) {
    case S_IFREG:
        return copyFile(from, to, st);
    case S_IFLNK:
        return copyLink(from, to, st);
    case S_IFDIR:
        return copyFolder(from, to, st, depth);
    case S_IFIFO:
        if (::mkfifoat(to.dir, to.name.c_str(), st.st_mode & 07777) != 0) fail("create", to.shown);
        return;
    default:
        // Sockets and devices have no contents to carry over.
        fail("copy", from.shown, ENOTSUP);
    }
}

// --- replacing

void swapAt(const Place& staged, const Place& target, const Place& aside) {
    struct stat newer {
    }, older{};
    if (::fstatat(staged.dir, staged.name.c_str(), &newer, AT_SYMLINK_NOFOLLOW) != 0)
        fail("replace", target.shown);
    const bool hasOld = ::fstatat(target.dir, target.name.c_str(), &older, AT_SYMLINK_NOFOLLOW) == 0;
    // rename(2) replaces a file by a file, and takes a free name, in one step.
    if (!hasOld || (!S_ISDIR(newer.st_mode) && !S_ISDIR(older.st_mode))) {
        if (::renameat(staged.dir, staged.name.c_str(), target.dir, target.name.c_str()) != 0)
            fail("replace", target.shown);
        return;
    }
    if (Native::exchange(staged.dir, staged.name.c_str(), target.dir, target.name.c_str())) return;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) fail("replace", target.shown);
    if (::renameat(target.dir, target.name.c_str(), aside.dir, aside.name.c_str()) != 0)
        fail("replace", target.shown);
    if (::renameat(staged.dir, staged.name.c_str(), target.dir, target.name.c_str()) != 0) {
        const int error = errno;
        ::renameat(aside.dir, aside.name.c_str(), target.dir, target.name.c_str());
        fail("replace", target.shown, error);
    }
}

/// The folder holding `path`, opened as the caller spells it, and the last name of it.
std::pair<FileDescriptor, std::string> containerOf(const fs::path& path, std::string_view action) {
    fs::path clean = path;
    if (!clean.has_filename()) clean = clean.parent_path(); // a trailing "/"
    const std::string name = clean.filename().string();
    if (name.empty() || name == "." || name == "..")
        throw FileError(Files::describe(action, path, lastError(EINVAL)), lastError(EINVAL));
    const fs::path parent = clean.has_parent_path() ? clean.parent_path() : fs::path(".");
    FileDescriptor dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) fail(action, path);
    return {std::move(dir), name};
}

bool isInside(const fs::path& path, const fs::path& folder) {
    auto [end, at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

} // namespace

// --- Root

std::optional<Root> Root::resolve(const fs::path& folder, const fs::path& within, bool make,
                                  bool mayBeMissing) {
    FileDescriptor top(::open(within.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top && errno == ENOENT && make) {
        Files::createFolders(within);
        top = FileDescriptor(::open(within.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (!top) {
        if (mayBeMissing && errno == ENOENT) return std::nullopt;
        fail("open the folder", within);
    }
    const fs::path start = Files::standardized(within);
    const fs::path wanted = Files::standardized(folder);
    if (!isInside(wanted, start))
        throw FileError(inQuotes(folder) + " lies outside " + inQuotes(within) +
                            "; Tandrel changes nothing there.",
                        lastError(EXDEV));
    std::error_code ec;
    const fs::path realStart = fs::canonical(within, ec);
    if (ec) throw FileError(Files::describe("open the folder", within, ec), ec);

    std::deque<std::string> pending;
    // `within` itself is "." from itself: no step to take.
    if (const fs::path relative = wanted.lexically_relative(start); relative != ".")
        for (const auto& name : namesOf(relative, within))
            pending.push_back(name);
    FileDescriptor current(::fcntl(top.get(), F_DUPFD_CLOEXEC, 0));
    fs::path reached; // below `within`
    int links = 0;
    while (!pending.empty()) {
        const std::string name = pending.front();
        FileDescriptor next(openFolderAt(current.get(), name.c_str()));
        if (next) {
            current = std::move(next);
            reached /= name;
            pending.pop_front();
            continue;
        }
        const int error = errno;
        const fs::path shown = within / reached / name;
        if (error == ENOENT) {
            if (make) {
                if (::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
                    fail("create the folder", shown);
                continue;
            }
            if (mayBeMissing) return std::nullopt;
            fail("open the folder", shown, error);
        }
        struct stat st {};
        if ((error != ELOOP && error != ENOTDIR) ||
            ::fstatat(current.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
            if (make) fail("create the folder", folder, error);
            fail("open the folder", shown, error);
        }
        // A link: followed only when where it leads stays inside `within`, and then walked
        // again from `within` itself, one plain folder at a time.
        if (++links > maxLinks) fail("open the folder", shown, ELOOP);
        const fs::path resolved = fs::weakly_canonical(realStart / reached / name, ec);
        if (ec || !isInside(resolved, realStart)) {
            std::string target(PATH_MAX, '\0');
            const ssize_t n = ::readlinkat(current.get(), name.c_str(), target.data(), target.size());
            target.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            throw FileError(inQuotes(shown) + " is a link to " + inQuotes(target) + ", outside " +
                                inQuotes(within) + "; Tandrel doesn\u2019t write through it.",
                            lastError(ELOOP));
        }
        pending.pop_front();
        std::deque<std::string> restart;
        for (const auto& part : resolved.lexically_relative(realStart))
            if (!part.empty() && part != ".") restart.push_back(part.string());
        pending.insert(pending.begin(), restart.begin(), restart.end());
        current = FileDescriptor(::fcntl(top.get(), F_DUPFD_CLOEXEC, 0));
        reached.clear();
    }
    const Volume volume = volumeOf(current.get());
    return Root(std::move(current), folder, volume);
}

Root Root::open(const fs::path& folder, const fs::path& within) {
    return *resolve(folder, within, false, false);
}

Root Root::make(const fs::path& folder, const fs::path& within) {
    return *resolve(folder, within, true, false);
}

std::optional<Root> Root::openIfPresent(const fs::path& folder, const fs::path& within) {
    return resolve(folder, within, false, true);
}

std::optional<Root> Root::descend(const fs::path& relative, bool make, bool mayBeMissing) const {
    FileDescriptor current(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
    if (!current) fail("open the folder", path_);
    fs::path shown = path_;
    for (const auto& name : namesOf(relative, path_)) {
        shown /= name;
        FileDescriptor next(openFolderAt(current.get(), name.c_str()));
        if (!next && errno == ENOENT && make) {
            if (::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
                fail("create the folder", shown);
            next = FileDescriptor(openFolderAt(current.get(), name.c_str()));
        }
        if (!next) {
            const int error = errno;
            if (mayBeMissing) return std::nullopt;
            struct stat st {};
            if ((error == ELOOP || error == ENOTDIR) &&
                ::fstatat(current.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                refuseLink(shown);
            fail("open the folder", shown, error);
        }
        if (volumeOf(next.get()) != volume_) {
            if (mayBeMissing) return std::nullopt;
            refuseVolume(shown);
        }
        current = std::move(next);
    }
    return Root(std::move(current), path_ / relative, volume_);
}

std::pair<Root, std::string> Root::parentOf(const fs::path& relative, bool make) const {
    auto names = namesOf(relative, path_);
    if (names.empty()) throw FileError(Files::describe("reach", path_, lastError(EINVAL)), lastError(EINVAL));
    std::string name = names.back();
    names.pop_back();
    fs::path parent;
    for (const auto& part : names)
        parent /= part;
    return {*descend(parent, make, false), std::move(name)};
}

std::optional<struct stat> Root::status(const fs::path& relative) const {
    auto names = namesOf(relative, path_);
    struct stat st {};
    if (names.empty()) {
        if (::fstat(fd_.get(), &st) != 0) return std::nullopt;
        return st;
    }
    const std::string name = names.back();
    auto parent = descend(relative.parent_path(), false, true);
    if (!parent || ::fstatat(parent->fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return st;
}

Root Root::folder(const fs::path& relative) const {
    return *descend(relative, false, false);
}

Root Root::makeFolders(const fs::path& relative) const {
    return *descend(relative, true, false);
}

void Root::write(const fs::path& relative, std::string_view bytes, Files::Flush flush) const {
    auto [parent, name] = parentOf(relative);
    const fs::path shown = path_ / relative;
    const int dir = parent.fd_.get();
    std::string temporary;
    FileDescriptor out;
    for (int attempt = 0; attempt < 8 && !out; ++attempt) {
        temporary = "." + name + "." + Uuid::random().substr(0, 8);
        out = FileDescriptor(
            ::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out && errno != EEXIST) fail("write", shown);
    }
    if (!out) fail("write", shown, EEXIST);
    auto failWith = [&, dir = dir](int error) {
        out.close();
        ::unlinkat(dir, temporary.c_str(), 0);
        fail("write", shown, error);
    };
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(out.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            failWith(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    // Keep the mode an existing file had; new files get the usual 0644.
    struct stat st {};
    const bool existing = ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    if (::fchmod(out.get(), existing ? (st.st_mode & 07777) : 0644) != 0) failWith(errno);
    if (flush == Files::Flush::beforeReplacing && ::fsync(out.get()) != 0) failWith(errno);
    if (out.close() != 0) failWith(errno);
    if (::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) failWith(errno);
}

Root::NewFile Root::create(const fs::path& relative) const {
    auto [parent, name] = parentOf(relative);
    const fs::path shown = path_ / relative;
    FileDescriptor out(
        ::openat(parent.fd_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) fail("create the file", shown);
    return NewFile(std::move(out), shown);
}

void Root::NewFile::write(std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd_.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("write", shown_);
        }
        written += static_cast<std::size_t>(n);
    }
}

void Root::NewFile::finish(mode_t mode) {
    if (::fchmod(fd_.get(), mode) != 0) fail("write", shown_);
    if (fd_.close() != 0) fail("write", shown_);
}

void Root::makeLink(const fs::path& relative, const std::string& target) const {
    auto [parent, name] = parentOf(relative);
    if (::symlinkat(target.c_str(), parent.fd_.get(), name.c_str()) != 0)
        fail("create the link", path_ / relative);
}

void Root::setMode(mode_t mode) const {
    if (::fchmod(fd_.get(), mode) != 0) fail("change the permissions of", path_);
}

void Root::copyIn(const fs::path& from, const fs::path& relative) const {
    auto [source, sourceName] = containerOf(from, "read");
    auto [parent, name] = parentOf(relative);
    const fs::path shown = path_ / relative;
    copyAt({source.get(), sourceName, from}, {parent.fd_.get(), name, shown}, 0);
}

void Root::rename(const fs::path& from, const fs::path& to) const {
    auto [fromParent, fromName] = parentOf(from);
    auto [toParent, toName] = parentOf(to);
    if (::renameat(fromParent.fd_.get(), fromName.c_str(), toParent.fd_.get(), toName.c_str()) != 0)
        fail("move", path_ / from);
}

bool Root::renameIfFree(const fs::path& from, const fs::path& to) const {
    auto [fromParent, fromName] = parentOf(from);
    auto [toParent, toName] = parentOf(to);
    const int fromDir = fromParent.fd_.get(), toDir = toParent.fd_.get();
    if (Native::renameIfFree(fromDir, fromName.c_str(), toDir, toName.c_str()) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != ENOTSUP) fail("move", path_ / from);
    struct stat st;
    if (::fstatat(toDir, toName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return false;
    if (::fstatat(fromDir, fromName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) fail("move", path_ / from);
    if (S_ISDIR(st.st_mode)) {
        if (::renameat(fromDir, fromName.c_str(), toDir, toName.c_str()) != 0) fail("move", path_ / from);
        return true;
    }
    if (::linkat(fromDir, fromName.c_str(), toDir, toName.c_str(), 0) != 0) {
        if (errno == EEXIST) return false;
        fail("move", path_ / from);
    }
    ::unlinkat(fromDir, fromName.c_str(), 0);
    return true;
}

void Root::swapIn(const fs::path& staged, const fs::path& target, const fs::path& aside) const {
    auto [stagedParent, stagedName] = parentOf(staged);
    auto [targetParent, targetName] = parentOf(target);
    auto [asideParent, asideName] = parentOf(aside);
    const fs::path stagedShown = path_ / staged, targetShown = path_ / target, asideShown = path_ / aside;
    swapAt({stagedParent.fd_.get(), stagedName, stagedShown},
           {targetParent.fd_.get(), targetName, targetShown}, {asideParent.fd_.get(), asideName, asideShown});
}

void Root::remove(const fs::path& relative) const {
    auto names = namesOf(relative, path_);
    if (names.empty()) {
        // The folder itself: everything in it, then the folder from the one holding it.
        for (const auto& child : namesIn(fd_.get(), path_))
            removeAt(fd_.get(), child, path_ / child, volume_, 1);
        FileTree::remove(path_);
        return;
    }
    auto parent = descend(relative.parent_path(), false, true);
    if (!parent) {
        // Missing on the way is nothing to remove; a link or a mount on the way is refused.
        if (!status(relative.parent_path())) return;
        parentOf(relative); // throws the sentence
        return;
    }
    removeAt(parent->fd_.get(), names.back(), path_ / relative, volume_, 0);
}

void Root::requirePlain(const fs::path& relative) const {
    auto names = namesOf(relative, path_);
    if (names.empty()) return;
    auto [parent, name] = parentOf(relative);
    struct stat st {};
    if (::fstatat(parent.fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        refuseLink(path_ / relative);
}

void Root::checkRemovable(const fs::path& relative) const {
    auto names = namesOf(relative, path_);
    if (names.empty()) {
        // The folder itself, from the folder holding it.
        FileTree::checkRemovable(path_);
        return;
    }
    auto [parent, name] = parentOf(relative);
    checkContainer(parent.fd_.get(), parent.path_);
    checkAt(parent.fd_.get(), name, path_ / relative, volume_, 0);
}

// --- by path

void copy(const fs::path& from, const fs::path& to) {
    auto [source, sourceName] = containerOf(from, "read");
    auto [target, targetName] = containerOf(to, "create");
    copyAt({source.get(), sourceName, from}, {target.get(), targetName, to}, 0);
}

void swapIn(const fs::path& staged, const fs::path& target, const fs::path& aside) {
    auto [stagedDir, stagedName] = containerOf(staged, "replace");
    auto [targetDir, targetName] = containerOf(target, "replace");
    auto [asideDir, asideName] = containerOf(aside, "replace");
    swapAt({stagedDir.get(), stagedName, staged}, {targetDir.get(), targetName, target},
           {asideDir.get(), asideName, aside});
}

namespace {

/// containerOf for a removal, absent when the folder holding `path` is missing: then there
/// is nothing to remove.
std::optional<std::pair<FileDescriptor, std::string>> containerToRemoveFrom(const fs::path& path) {
    try {
        return containerOf(path, "remove");
    } catch (const FileError& error) {
        if (error.code() == std::errc::no_such_file_or_directory) return std::nullopt;
        throw;
    }
}

} // namespace

void remove(const fs::path& path) {
    auto container = containerToRemoveFrom(path);
    if (!container) return;
    const auto& [dir, name] = *container;
    removeAt(dir.get(), name, path, volumeOf(dir.get()), 0);
}

void checkRemovable(const fs::path& path) {
    auto container = containerToRemoveFrom(path);
    if (!container) return;
    const auto& [dir, name] = *container;
    struct stat st {};
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    checkContainer(dir.get(), path.parent_path());
    checkAt(dir.get(), name, path, volumeOf(dir.get()), 0);
}

// --- counting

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

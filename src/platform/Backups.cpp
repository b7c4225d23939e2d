#include "platform/Backups.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Files.h"
#include "platform/Native.h"

namespace tandrel::Backups {

namespace fs = std::filesystem;

namespace {

// Backups of one file beyond this many mean something keeps failing; stop looking.
constexpr unsigned mostBackups = 10000;

[[noreturn]] void fail(const fs::path& of, int error) {
    std::error_code code(error, std::generic_category());
    throw FileError(Files::describe("keep a copy of", of, code), code);
}

// rename(2) that refuses to replace an existing entry (errno EEXIST).
int renameIfFree(const fs::path& from, const fs::path& to) {
    if (Native::renameIfFree(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str()) == 0) return 0;
    if (errno != ENOTSUP) return -1;
    // A file system that cannot be asked: a hard link is refused for a taken name.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST) return -1;
    // No links either (or a folder): look first; only a writer racing us in that instant
    // could still lose its backup.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.c_str(), to.c_str());
}

} // namespace

fs::path name(const fs::path& file, unsigned n) {
    fs::path result = file;
    result += n == 0 ? std::string(".bak") : ".bak." + std::to_string(n);
    return result;
}

fs::path moveAside(const fs::path& entry, const fs::path& of) {
    for (unsigned n = 0; n < mostBackups; ++n) {
        fs::path candidate = name(of, n);
        if (renameIfFree(entry, candidate) == 0) return candidate;
        if (errno != EEXIST) fail(of, errno);
    }
    fail(of, EEXIST);
}

fs::path keep(const fs::path& file, std::string_view bytes) {
    fs::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    // Appended piece by piece: gcc 12 warns, wrongly, about "literal" + std::string&& when optimising.
    std::string name = ".";
    name += file.filename().string();
    name += ".bak.XXXXXX";
    std::string pattern = (folder / name).string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) fail(file, errno);
    const fs::path temporary = pattern;
    auto failHere = [&](int error) {
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        fail(file, error);
    };
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            failHere(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) failHere(errno);
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0) failHere(errno);
    try {
        return moveAside(temporary, file);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
}

} // namespace tandrel::Backups

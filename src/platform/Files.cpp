/*
 * Turns system calls into operations on single files that either finish or report one readable
 * failure. Reads funnel through one bounded loop, and its callers differ only in who owns the
 * buffer and whether the error code becomes an absent value or a thrown sentence. Writes build a
 * temporary sibling and rename it into place as the last step, so a failure earlier on leaves the
 * target as it was. Removal is handed to FileTree, with a non-throwing form that destructors can
 * call. No state is shared between calls except errno, which has to be captured before another
 * system call replaces it.
 */
#include "platform/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileDescriptor.h"
#include "platform/FileTree.h"
#include "platform/System.h"

namespace tandrel {

namespace {

std::string quoted(const std::filesystem::path& path) {
    return "\u201C" + path.string() + "\u201D";
}

// Call this straight after the failing call, before any cleanup, since close or unlink may set
// errno anew. The generic category lets the result compare equal to std::errc values.
std::error_code lastError() {
    return std::error_code(errno, std::generic_category());
}

std::string reason(std::error_code code) {
    std::string text = code.message();
    // The cast to unsigned char matters: toupper is undefined for negative values, which a plain
    // char can hold for non-ASCII bytes.
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

} // namespace

std::string Files::describe(std::string_view action, const fs::path& path, std::error_code code) {
    return "Couldn\u2019t " + std::string(action) + " " + quoted(path) + ": " + reason(code) + ".";
}

// Listing is all or nothing: a failure part-way discards the entries gathered so far. A date that
// cannot be read costs only that date, and the entry stays.
std::optional<std::vector<Files::Entry>> Files::list(const fs::path& folder, bool withDates) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::vector<Entry> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::nullopt;
        Entry entry{it->path(), std::nullopt};
        if (withDates) {
            std::error_code dateError;
            auto time = it->last_write_time(dateError);
            if (!dateError) entry.modified = time;
        }
        entries.push_back(std::move(entry));
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops as if the
    // folder were finished. This check tells the two apart.
    if (ec) return std::nullopt;
    return entries;
}

// Asks for the status of the link itself, so a dangling link counts. The error code overload keeps
// a failed query from throwing out of a noexcept function; an undetermined status gives false.
bool Files::exists(const fs::path& path) noexcept {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool Files::existsThroughLinks(const fs::path& path) noexcept {
    std::error_code ec;
    return fs::exists(fs::status(path, ec));
}

bool Files::isLink(const fs::path& path) noexcept {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

bool Files::isDirectory(const fs::path& path) noexcept {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

namespace {

// A whole regular file of fewer than `maxBytes` bytes into the buffer `resize` gives:
// the number of bytes read, or why there are none (file_too_large for a file at the cap).
std::error_code readBounded(const std::filesystem::path& path, std::uintmax_t maxBytes,
                            const std::function<char*(std::size_t)>& resize, std::size_t& filled,
                            std::uintmax_t& sizeFound) {
    // Non-blocking open, so a named pipe or device where a file should be cannot hang us;
    // only regular files are read. Owned, so a buffer that cannot grow lets it go too.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return lastError();
    struct stat st {};
    // Type and size come from the open descriptor, not the path, so they describe the very file
    // being read even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0) return lastError();
    if (S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::invalid_argument);
    sizeFound = static_cast<std::uintmax_t>(st.st_size);
    // Measured before reading: a file at the cap costs nothing.
    if (sizeFound >= maxBytes) return std::make_error_code(std::errc::file_too_large);
    // Read straight into the result; the size is a hint, a file that grows meanwhile is
    // still read to its end (up to the cap).
    std::size_t size = static_cast<std::size_t>(st.st_size) + 1;
    // The extra byte leaves room for the read that reports the end: a 10-byte file gets an 11-byte
    // buffer, the first read can fill 10, and the next returns 0 without growing it.
    char* bytes = resize(size);
    filled = 0;
    for (;;) {
        // Reached only when the file grew after it was measured. With a cap of 16 and 4 bytes
        // measured, the buffer goes 5, 10, 16; once 16 bytes are filled the file is refused.
        if (filled == size) {
            sizeFound = size;
            if (size >= maxBytes) return std::make_error_code(std::errc::file_too_large);
            size = static_cast<std::size_t>(std::min<std::uintmax_t>(size * 2, maxBytes));
            // Growing may move the buffer, so the old pointer must not be used after this call.
            bytes = resize(size);
        }
        ssize_t n = ::read(fd.get(), bytes + filled, size - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    sizeFound = filled;
    if (filled >= maxBytes) return std::make_error_code(std::errc::file_too_large);
    return {};
}

// Whole megabytes are rounded down: 1572864 bytes gives "1 MB", while 1048575 is still shown in
// bytes.
std::string megabytes(std::uintmax_t bytes) {
    if (bytes < (1u << 20)) return std::to_string(bytes) + " bytes";
    return std::to_string(bytes >> 20) + " MB";
}

} // namespace

// After an absent result the caller's buffer may already have been resized and partly filled, so
// its contents mean nothing.
std::optional<std::size_t> Files::readInto(const fs::path& path, std::uintmax_t maxBytes,
                                           const std::function<char*(std::size_t)>& resize) {
    std::size_t filled = 0;
    std::uintmax_t size = 0;
    if (readBounded(path, maxBytes, resize, filled, size)) return std::nullopt;
    return filled;
}

std::optional<std::string> Files::read(const fs::path& path, std::uintmax_t maxBytes) {
    std::string bytes;
    auto filled = readInto(path, maxBytes, [&](std::size_t n) {
        bytes.resize(n);
        return bytes.data();
    });
    if (!filled) return std::nullopt;
    // Cuts off the spare room beyond what was read. An empty file therefore gives an empty string,
    // not an absent value.
    bytes.resize(*filled);
    return bytes;
}

std::string Files::readOrThrow(const fs::path& path, std::uintmax_t maxBytes) {
    std::string bytes;
    std::size_t filled = 0;
    std::uintmax_t size = 0;
    const auto resize = [&](std::size_t n) {
        bytes.resize(n);
        return bytes.data();
    };
    if (auto code = readBounded(path, maxBytes, resize, filled, size)) {
        if (code == std::errc::file_too_large)
            throw FileError("Couldn\u2019t read " + quoted(path) + ": it is too large (" + megabytes(size) +
                                "; only files below " + megabytes(maxBytes) + " are read).",
                            code);
        throw FileError(describe("read", path, code), code);
    }
    bytes.resize(filled);
    return bytes;
}

void Files::createFolders(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw FileError(describe("create the folder", folder, ec), ec);
    // Looks at what is really there afterwards, so returning normally means `folder` is a
    // directory or a link to one.
    if (!fs::is_directory(folder, ec)) {
        auto code = std::make_error_code(std::errc::not_a_directory);
        throw FileError(describe("create the folder", folder, code), code);
    }
}

void Files::writeAtomically(const fs::path& path, std::string_view bytes, Flush flush) {
    fs::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    // Appended piece by piece: gcc 12 at -O3 takes the chain of + for an overflow.
    std::string pattern = folder.string();
    // The temporary file has to lie in the target's own folder, because rename cannot move a file
    // across file systems. For "a/b.txt" the pattern is "a/.b.txt.XXXXXX", whose last six
    // characters mkostemp fills in to get an unused name.
    pattern += "/.";
    pattern += path.filename().native();
    pattern += ".XXXXXX";
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        auto code = lastError();
        throw FileError(describe("write", path, code), code);
    }
    fs::path temporary = pattern;
    // Always ends by throwing, so code after a call to it runs only on success. The error code is
    // passed in already captured, before close and unlink can disturb errno.
    auto fail = [&](std::error_code code) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw FileError(describe("write", path, code), code);
    };
    std::size_t written = 0;
    // A single write may accept only part of the bytes, so each round continues from what was
    // taken.
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(lastError());
        }
        written += static_cast<std::size_t>(n);
    }
    // Keep the mode an existing file had; new files get the usual 0644.
    struct stat st {};
    mode_t mode = (::stat(path.c_str(), &st) == 0) ? (st.st_mode & 07777) : 0644;
    // mkostemp creates the file for its owner alone, and fchmod is not subject to the umask. Doing
    // it before the rename means the new file never appears under `path` with the wrong mode.
    if (::fchmod(fd, mode) != 0) fail(lastError());
    // Flushing has to precede the rename, or a crash could leave the new name pointing at contents
    // that never reached the disk.
    if (flush == Flush::beforeReplacing && ::fsync(fd) != 0) fail(lastError());
    // Handled without `fail`, which would close the descriptor a second time.
    if (::close(fd) != 0) {
        auto code = lastError();
        ::unlink(temporary.c_str());
        throw FileError(describe("write", path, code), code);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        auto code = lastError();
        ::unlink(temporary.c_str());
        throw FileError(describe("write", path, code), code);
    }
}

bool Files::remove(const fs::path& path) noexcept {
    // Swallows every exception, since one leaving a noexcept function would end the program.
    try {
        FileTree::remove(path);
        return true;
    } catch (...) {
        return false;
    }
}

void Files::removeOrThrow(const fs::path& path) {
    FileTree::remove(path);
}

void Files::checkRemovable(const fs::path& path) {
    FileTree::checkRemovable(path);
}

// Works on the text alone: "a/./b/../c" gives "a/c", "a/.." gives an empty path, and a trailing
// slash is dropped.
Files::fs::path Files::standardized(const fs::path& path) {
    fs::path result;
    for (const auto& part : path) {
        if (part == ".") continue;
        if (part == "..") {
            // A ".." cancels the last plain name. At the root it is dropped ("/../x" gives "/x"),
            // and with nothing left to cancel it is kept, so "../../x" stays unchanged.
            if (!result.empty() && result.filename() != ".." && result != result.root_path())
                result = result.parent_path();
            else if (result.empty() || result.filename() == "..")
                result /= part;
            continue;
        }
        if (part.empty()) continue;
        result /= part;
    }
    return result;
}

Files::TemporaryFolder::TemporaryFolder(std::string_view prefix) {
    std::string pattern = (System::temporaryFolder() / (std::string(prefix) + ".XXXXXX")).string();
    // mkdtemp writes the chosen name into `pattern`, which is why the path is stored only
    // afterwards. If it fails the constructor throws and the destructor does not run.
    if (::mkdtemp(pattern.data()) == nullptr) {
        auto code = lastError();
        throw FileError(describe("create a temporary folder in", System::temporaryFolder(), code), code);
    }
    path_ = pattern;
}

Files::TemporaryFolder::TemporaryFolder(std::string_view prefix, const fs::path& parent) {
    std::string pattern = (parent / (std::string(prefix) + ".XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        auto code = lastError();
        throw FileError(describe("create a folder in", parent, code), code);
    }
    path_ = pattern;
}

// Uses the form that reports failure by its return value, so a folder that cannot be removed is
// left behind without an exception leaving the destructor.
Files::TemporaryFolder::~TemporaryFolder() {
    Files::remove(path_);
}

} // namespace tandrel

#pragma once
// A profile in one file, to move it to another Mac or keep it aside, and back again: a tar
// stream compressed with zstd, written and read by libarchive, holding
//
//   manifest.json   first: the format's version, Tandrel's, the profile's name, colour and
//                   the Claude version its copy was built from, then every entry below with
//                   its path, kind, mode, and a file's size and SHA-256 or a link's target
//   data/...        the user-data folder, without the cache folders clean removes
//   claude/...      the Claude Code folder; for the main install ~/.claude, with
//                   ~/.claude.json as claude/.claude.json, where a managed profile keeps it
//
// The copy of Claude is not in it: an import builds a new one. Reading trusts nothing in the
// file: the manifest is checked whole first, and every entry against it while it unpacks.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/Profile.h"
#include "platform/FileTree.h"

namespace tandrel::ProfileArchive {

namespace fs = std::filesystem;

/// The version of the layout above; a reader refuses a newer one.
inline constexpr int formatVersion = 1;
/// ".tandrel"
inline constexpr std::string_view extension = ".tandrel";
/// The most entries a manifest may list, far above a long-used profile's few tens of thousands.
inline constexpr std::size_t maxEntries = 1'000'000;

/// A failure to write or read an archive; what() is the sentence for the user.
class ArchiveError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Entry {
    enum class Kind { file, folder, link };
    /// "data/Local Storage/leveldb/000003.log": plain names below data or claude.
    std::string path;
    Kind kind = Kind::file;
    /// Permission bits (at most 0777 are restored).
    std::uint32_t mode = 0;
    /// A file's bytes and their SHA-256 in lower-case hexadecimal.
    std::uint64_t size = 0;
    std::string sha256;
    /// A link's target, as written.
    std::string target;
    bool operator==(const Entry&) const = default;
};

struct Manifest {
    int format = formatVersion;
    std::string tandrelVersion;
    std::string name;
    std::string color;
    std::string claudeVersion;
    std::vector<Entry> entries;

    /// The bytes of all files.
    std::uint64_t bytes() const;
};

/// Progress texts, "Exporting Work (45%)", sent at most once per five percent.
using Progress = std::function<void(const std::string&)>;

/// Whether a link at `path` (below data or claude) leading to `target` stays inside the
/// profile's folder however it is followed: a relative target whose ".." all come first,
/// climbing no higher than the profile's folder, and whose other parts are plain names. An
/// export leaves out the links that don't (Claude's lock links into the temporary folder).
bool linkStaysInside(std::string_view path, std::string_view target);

/// ~/Desktop: where an export goes unless told.
fs::path defaultFolder();
/// The first of "<name>.tandrel", "<name> 2.tandrel", ... that is free in `folder`; a "/"
/// or ":" in the name becomes "-", and a leading "." is dropped.
fs::path freeFile(const fs::path& folder, std::string_view name);

/// "“file” already exists; Tandrel doesn’t replace it.": why an export refuses `file`.
std::string alreadyExists(const fs::path& file);

/// Writes the archive of `profile` (its copy built from `claudeVersion`) to `file`, which
/// must not exist: into a temporary file beside it, removed on every failure or interruption
/// (Interruption, looked at between files), and renamed into place, never over anything.
/// Throws ArchiveError or FileError with the sentence.
void write(const Profile& profile, const std::string& claudeVersion, const fs::path& file,
           const Progress& progress);

/// Reads the manifest alone and checks it whole (see unpack). Throws ArchiveError.
Manifest readManifest(const fs::path& file);

/// Checks the whole archive against its manifest while unpacking it into `into`, an empty
/// folder, and returns the manifest; the progress texts start with `label`. Refused, with a sentence naming
/// the file and the entry: another format; a manifest that is not first, too large, malformed or of a newer
/// format; an absolute path, a ".." or anything but plain names below data or claude; an entry below a link;
/// a link that leaves the profile's folder; a hard link, device, FIFO or socket; an entry missing from or
/// extra to the manifest, or repeated; a size or checksum other than the manifest's; a cut-short or damaged
/// stream; more unpacked bytes than the manifest accounts for (a decompression bomb stops there); and, before
/// a file is written, less free space than the files need. Interruption is looked at between entries. What
/// was unpacked before a failure stays for the caller to remove.
Manifest unpack(const fs::path& file, const FileTree::Root& into, std::string_view label,
                const Progress& progress);

} // namespace tandrel::ProfileArchive

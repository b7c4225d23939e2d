/*
 * Turns a profile's data and Claude Code folders into one zstd-compressed tar with a JSON manifest
 * as its first entry, and turns such a file back into folders. Exporting lists the tree as
 * Sources, hashes each file, writes the manifest and then copies the files, so the bytes are
 * compared with checksums already written. Importing runs through Reader: the manifest is parsed
 * and checked as a whole, then each tar entry must agree with it before anything is created for
 * that entry. Both directions depend on one order, a folder before what lies in it, which the
 * listing produces and the parser and unpacker insist on. What the checks here refuse is thrown as
 * ArchiveError, with a sentence naming the file concerned.
 */
#include "app/ProfileArchive.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <system_error>

#include "app/DiskUsage.h"
#include "model/Claude.h"
#include "model/Paths.h"
#include "model/ProfileLayout.h"
#include "platform/FileTree.h"
#include "platform/Files.h"
#include "platform/Interruption.h"
#include "platform/Json.h"
#include "platform/Sha256.h"
#include "platform/System.h"
#include "platform/Text.h"
#include "platform/Uuid.h"

namespace tandrel::ProfileArchive {

namespace {

// Lies outside both top folders, so it can't clash with a profile's file. checkPath refuses it as
// an ordinary path, and with it a second manifest later in the stream.
constexpr std::string_view manifestName = "manifest.json";
// The two folders of a managed profile, so an archive unpacks into a profile's folder as it is.
constexpr std::string_view dataTop = ProfileLayout::dataName;
constexpr std::string_view codeTop = ProfileLayout::codeConfigName;
/// The largest manifest read: some hundred thousand entries.
constexpr std::uint64_t maxManifestBytes = std::uint64_t{64} << 20;
/// What the tar stream may hold beyond the files' own bytes, per entry: its header, a pax
/// header for a long name, padding. More unpacked bytes than this are a bomb, not an archive.
constexpr std::uint64_t overheadPerEntry = 16 << 10;
// Size of one read while hashing, copying and unpacking: 1 MiB, so the 16 MiB between two looks at
// an interruption are sixteen full chunks.
constexpr std::size_t chunk = 1 << 20;
/// How many bytes pass between two looks at an interruption.
constexpr std::uint64_t interruptionStep = std::uint64_t{16} << 20;

std::string inQuotes(std::string_view text) {
    return "\u201C" + std::string(text) + "\u201D";
}

// These words are part of the archive format as well as of messages: manifestJSON writes them as
// "type" and parseManifest compares against the same spellings. Changing one makes existing
// archives unreadable. The return after the switch serves just a value outside the enum.
std::string kindName(Entry::Kind kind) {
    switch (kind) {
    case Entry::Kind::file:
        return "file";
    case Entry::Kind::folder:
        return "folder";
    case Entry::Kind::link:
        return "link";
    }
    return "";
}

// Keeps empty parts: "data//x" gives "data", "" and "x", and a "/" at the end gives a last empty
// part, which isPlainName then refuses. Even an empty path yields one part, so callers may read
// the first without asking.
std::vector<std::string> split(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        parts.emplace_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) return parts;
        start = slash + 1;
    }
}

// Expects one part from split, so a "/" isn't looked for. A NUL is refused because the C functions
// that take the name later would stop there and see a different one.
bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('\0') == std::string_view::npos;
}

// "data/x/l" gives "data/x"; "data" gives an empty string, by which callers recognise a top
// folder.
std::string parentOf(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

/// Counts percents of `total` and says each fifth one.
class Percent final {
  public:
    // Keeps a reference to `progress`, which must outlive this object. A total of 0, as for a
    // profile of empty files, is raised to 1 so that add() has something to divide by.
    Percent(const Progress& progress, std::string prefix, std::uint64_t total)
        : progress_(progress), prefix_(std::move(prefix)), total_(std::max<std::uint64_t>(total, 1)) {
        say(0);
    }
    // Integer division rounds down to a multiple of five: 37 of 100 bytes gives 37 / 5 * 5 = 35.
    // The callback runs just when that figure changes, however small the pieces are, and bytes
    // beyond the total stay at 100.
    void add(std::uint64_t bytes) {
        done_ += bytes;
        const int now = static_cast<int>(std::min<std::uint64_t>(done_ * 100 / total_, 100)) / 5 * 5;
        if (now != shown_) say(now);
    }

  private:
    void say(int percent) {
        shown_ = percent;
        if (progress_) progress_(prefix_ + " (" + std::to_string(percent) + "%)");
    }
    const Progress& progress_;
    std::string prefix_;
    std::uint64_t total_, done_ = 0;
    int shown_ = -1;
};

// --- the manifest

Json::Value manifestJSON(const Manifest& manifest) {
    // The list keeps the order of `entries`, which is also the order of the tar stream. Size and
    // checksum are written for files alone and the target for links alone; parseManifest demands
    // them for the same kinds, so the two functions must change together.
    Json::Value files = Json::Value::array();
    for (const auto& entry : manifest.entries) {
        Json::Value o = Json::Value::object();
        o["path"] = entry.path;
        o["type"] = kindName(entry.kind);
        o["mode"] = entry.mode;
        if (entry.kind == Entry::Kind::file) {
            o["size"] = entry.size;
            o["sha256"] = entry.sha256;
        }
        if (entry.kind == Entry::Kind::link) o["target"] = entry.target;
        files.push_back(std::move(o));
    }
    Json::Value o = Json::Value::object();
    o["format"] = manifest.format;
    o["tandrel"] = manifest.tandrelVersion;
    o["name"] = manifest.name;
    o["color"] = manifest.color;
    o["claudeVersion"] = manifest.claudeVersion;
    o["files"] = std::move(files);
    return o;
}

/// The refusal of a path in the archive that is not plain names below data or claude.
void checkPath(std::string_view path, const std::string& file) {
    // The general check below would refuse this too, since "/data/x" splits into an empty first
    // part. Testing it first gives the reader the more exact sentence; the same goes for "..".
    if (path.starts_with('/'))
        throw ArchiveError(inQuotes(path) + " in " + file +
                           " is an absolute path; a profile archive holds only paths inside the "
                           "profile\u2019s folder.");
    // Compares whole parts, so "data/../x" is refused wherever the ".." stands, while a name such
    // as "a..b" passes.
    const auto parts = split(path);
    if (std::find(parts.begin(), parts.end(), "..") != parts.end())
        throw ArchiveError(inQuotes(path) + " in " + file + " leads outside the profile\u2019s folder.");
    // "data" by itself passes, as the entry of the top folder. "data//x", "data/./x" and "other/x"
    // don't.
    if (!Text::isValidUTF8(path) || path.size() > 4096 ||
        !std::all_of(parts.begin(), parts.end(), isPlainName) || (parts[0] != dataTop && parts[0] != codeTop))
        throw ArchiveError(inQuotes(path) + " in " + file +
                           " is not a path a profile archive holds (only plain names below \u201Cdata\u201D "
                           "and \u201Cclaude\u201D).");
}

// Gives the text back when it is a SHA-256 in lowercase hex, 64 digits for 32 bytes, and an empty
// string otherwise, which the caller treats as damage. Uppercase is refused because the checksum
// is later compared as plain text with what Sha256::hex returns.
std::string hexOnly(const Json::Value& value) {
    if (!value.is_string()) return "";
    const auto& text = value.get_ref<const std::string&>();
    const bool hex = text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
                         return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                     });
    return hex ? text : "";
}

// Returns a manifest only when every entry in it passes. unpack builds on what is settled here:
// paths are plain and unique, each parent is listed before its children and is no link, link
// targets stay inside, and the sizes add up without overflow. Dropping a check here means adding
// it there.
Manifest parseManifest(std::string_view text, const std::string& file) {
    const std::string malformed = "The manifest of " + file + " is damaged.";
    auto json = Json::parse(text);
    if (!json || !json->is_object()) throw ArchiveError(malformed);
    const auto& o = *json;
    auto string = [&](const char* key) {
        auto it = o.find(key);
        if (it == o.end() || !it->is_string()) throw ArchiveError(malformed);
        return it->get<std::string>();
    };
    // Looked at before the other keys, so an archive in a newer format gets the advice to update
    // even if its remaining keys have changed. The number is compared at 64 bits, since narrowing
    // it first could turn a huge value into a valid one.
    auto format = o.find("format");
    if (format == o.end() || !format->is_number_unsigned()) throw ArchiveError(malformed);
    if (format->get<std::uint64_t>() > static_cast<std::uint64_t>(formatVersion))
        throw ArchiveError(file + " was made by a newer Tandrel (archive format " +
                           std::to_string(format->get<std::uint64_t>()) + "); update Tandrel to import it.");
    // Any lower format number ends here and is reported as damage, so raising formatVersion makes
    // earlier archives unreadable unless this branch learns about them.
    if (format->get<std::uint64_t>() != static_cast<std::uint64_t>(formatVersion))
        throw ArchiveError(malformed);
    Manifest manifest;
    manifest.tandrelVersion = string("tandrel");
    manifest.name = string("name");
    manifest.color = string("color");
    manifest.claudeVersion = string("claudeVersion");
    auto files = o.find("files");
    // The count is checked before the loop, which keeps the map and the entry list below within
    // maxEntries.
    if (files == o.end() || !files->is_array() || files->size() > maxEntries) throw ArchiveError(malformed);

    // Every path accepted so far with its kind. It answers both questions asked at the end of each
    // round: whether the parent has come already, and whether the path itself has.
    std::map<std::string, Entry::Kind> kinds;
    std::uint64_t total = 0;
    for (const auto& f : *files) {
        if (!f.is_object()) throw ArchiveError(malformed);
        auto path = f.find("path"), type = f.find("type"), mode = f.find("mode");
        // Modes up to 07777 are accepted, yet unpacking applies `& 0777`, so set-user-ID,
        // set-group-ID and sticky bits in a manifest have no effect on the files made.
        if (path == f.end() || !path->is_string() || type == f.end() || !type->is_string() ||
            mode == f.end() || !mode->is_number_unsigned() || mode->get<std::uint64_t>() > 07777)
            throw ArchiveError(malformed);
        Entry entry;
        entry.path = path->get<std::string>();
        entry.mode = static_cast<std::uint32_t>(mode->get<std::uint64_t>());
        const std::string& kind = type->get_ref<const std::string&>();
        checkPath(entry.path, file);
        if (kind == "file") {
            auto size = f.find("size");
            // A missing checksum becomes a null value here, which hexOnly turns into an empty
            // string; the check below then handles missing, mistyped and malformed checksums
            // alike.
            entry.sha256 = hexOnly(f.contains("sha256") ? f["sha256"] : Json::Value());
            // A size beyond any disk is a lie told to overflow the sum.
            if (size == f.end() || !size->is_number_unsigned() || entry.sha256.empty() ||
                size->get<std::uint64_t>() > (std::uint64_t{1} << 50))
                throw ArchiveError(malformed);
            entry.size = size->get<std::uint64_t>();
            total += entry.size;
            // Tested after every addition, so the sum can't wrap: it is at most 2^60 before adding
            // at most 2^50, far below 2^64. The space and size limits in unpack are computed from
            // this sum.
            if (total > (std::uint64_t{1} << 60)) throw ArchiveError(malformed);
        } else if (kind == "folder") {
            entry.kind = Entry::Kind::folder;
        } else if (kind == "link") {
            entry.kind = Entry::Kind::link;
            auto target = f.find("target");
            if (target == f.end() || !target->is_string()) throw ArchiveError(malformed);
            entry.target = target->get<std::string>();
            // The same function decides in collect which links are exported, so an archive made
            // here isn't refused on import for its links. Loosen or tighten the rule for both at
            // once.
            if (!linkStaysInside(entry.path, entry.target))
                throw ArchiveError(inQuotes(entry.path) + " in " + file + " is a link to " +
                                   inQuotes(entry.target) + ", outside the profile\u2019s folder.");
        } else {
            throw ArchiveError(malformed);
        }
        // An entry without a parent is "data" or "claude" itself, and that has to be a folder. All
        // others need their parent in `kinds` already: with "data/l" a link, "data/l/x" is refused
        // by name, and "data/a/x" without an earlier "data/a" counts as damage.
        const std::string parent = parentOf(entry.path);
        if (parent.empty()) {
            if (entry.kind != Entry::Kind::folder) throw ArchiveError(malformed);
        } else {
            auto holder = kinds.find(parent);
            if (holder != kinds.end() && holder->second == Entry::Kind::link)
                throw ArchiveError(inQuotes(entry.path) + " in " + file + " lies below the link " +
                                   inQuotes(parent) + "; Tandrel doesn\u2019t write through links.");
            if (holder == kinds.end()) throw ArchiveError(malformed);
        }
        if (!kinds.emplace(entry.path, entry.kind).second)
            throw ArchiveError(inQuotes(entry.path) + " appears twice in the manifest of " + file + ".");
        manifest.entries.push_back(std::move(entry));
    }
    return manifest;
}

// --- reading

struct ReadCloser {
    // archive_read_free also closes an archive that is still open, so a Reader given up halfway by
    // an exception needs no further step.
    void operator()(struct archive* a) const noexcept { archive_read_free(a); }
};

/// An archive being read, entry by entry; every failure of libarchive becomes a sentence.
class Reader final {
  public:
    // Uses status, which follows links, so a link to an archive can be imported. Anything but a
    // regular file is turned away before libarchive opens it; opening a FIFO, for one, would wait
    // for a writer.
    explicit Reader(const fs::path& path) : path_(path), shown_(inQuotes(path.string())) {
        std::error_code ec;
        const auto status = fs::status(path, ec);
        if (ec) throw ArchiveError(Files::describe("open", path, ec));
        if (!fs::is_regular_file(status)) throw ArchiveError(shown_ + " is not a profile archive.");
        a_.reset(archive_read_new());
        if (!a_)
            throw ArchiveError(
                Files::describe("open", path, std::make_error_code(std::errc::not_enough_memory)));
        // Enables one filter and one format, so libarchive doesn't try its other decoders on the
        // file.
        archive_read_support_filter_zstd(a_.get());
        archive_read_support_format_tar(a_.get());
        // Opening already looks at the first bytes for a format it knows.
        if (archive_read_open_filename(a_.get(), path.c_str(), 1 << 16) != ARCHIVE_OK) notOurs();
    }

    const std::string& shown() const { return shown_; }

    /// The next entry, or null at the end.
    struct archive_entry* next() {
        // The entry belongs to libarchive and is reused by the next call, so names and targets
        // taken from it must be copied or used before then.
        struct archive_entry* entry = nullptr;
        const int r = archive_read_next_header(a_.get(), &entry);
        if (r == ARCHIVE_EOF) return nullptr;
        // Warnings pass; results below ARCHIVE_WARN are failures. On the first header such a
        // failure means some other sort of file, later on it means a broken archive, and both
        // calls throw. The format and filter can be asked for only once a header has been read,
        // hence the check after this line.
        if (r < ARCHIVE_WARN) first_ ? notOurs() : damaged();
        if (first_) {
            first_ = false;
            // Only tar compressed with zstd: libarchive would also take a bare tar.
            if ((archive_format(a_.get()) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_TAR ||
                archive_filter_code(a_.get(), 0) != ARCHIVE_FILTER_ZSTD)
                notOurs();
        }
        return entry;
    }

    /// Up to `size` bytes of the entry's data; empty at its end.
    std::string_view read(std::size_t size) {
        // The view points into buffer_ and holds until the next read(), which overwrites it. A
        // negative count is an error and throws; zero is the end of the entry and gives an empty
        // view, on which the callers' loops stop.
        buffer_.resize(size);
        const la_ssize_t n = archive_read_data(a_.get(), buffer_.data(), size);
        if (n < 0) damaged();
        return {buffer_.data(), static_cast<std::size_t>(n)};
    }

    /// Bytes the format has taken from the decompressed stream so far.
    std::uint64_t unpacked() const { return static_cast<std::uint64_t>(archive_filter_bytes(a_.get(), 0)); }

    // libarchive's own reason is added in brackets when it has one. There may be none when the
    // caller noticed the trouble itself, for example by counting fewer bytes than the manifest
    // promises.
    [[noreturn]] void damaged() const {
        const char* why = archive_error_string(a_.get());
        throw ArchiveError(shown_ + " is damaged or cut short" + (why ? std::string(" (") + why + ")" : "") +
                           ".");
    }
    [[noreturn]] void notOurs() const { throw ArchiveError(shown_ + " is not a profile archive."); }

  private:
    fs::path path_;
    std::string shown_;
    std::unique_ptr<struct archive, ReadCloser> a_;
    std::string buffer_;
    bool first_ = true;
};

/// Reads the first entry, which must be the manifest, and checks it.
Manifest readManifestFrom(Reader& reader) {
    // Needs a Reader from which nothing has been taken yet, and leaves it after the manifest, so
    // that next() gives the first real entry.
    struct archive_entry* entry = reader.next();
    if (!entry) reader.notOurs();
    const char* name = archive_entry_pathname(entry);
    if (!name || name != manifestName || archive_entry_filetype(entry) != AE_IFREG ||
        !archive_entry_size_is_set(entry))
        reader.notOurs();
    // Checked before the reserve below, so a header that announces a huge size doesn't cause a
    // huge allocation.
    if (archive_entry_size(entry) < 0 ||
        static_cast<std::uint64_t>(archive_entry_size(entry)) > maxManifestBytes)
        throw ArchiveError("The manifest of " + reader.shown() + " is too large to read.");
    const auto size = static_cast<std::size_t>(archive_entry_size(entry));
    std::string text;
    text.reserve(size);
    // Stops as soon as there is more text than the header announced; less is caught after the
    // loop. Either way the parser gets exactly the announced number of bytes.
    for (std::string_view piece; !(piece = reader.read(chunk)).empty();) {
        text += piece;
        if (text.size() > size) reader.damaged();
    }
    if (text.size() != size) reader.damaged();
    return parseManifest(text, reader.shown());
}

// `size` is what the listing recorded. The file is read to its real end, so one that has grown or
// shrunk since then gives a different count and ends the export. The last, partial read fails the
// stream yet its bytes are still hashed, because gcount is taken before the loop looks again.
std::string sha256Of(const fs::path& path, std::uint64_t size, Percent* percent) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ArchiveError(Files::describe("read", path, std::make_error_code(std::errc::io_error)));
    Sha256 sha;
    std::string buffer(chunk, '\0');
    std::uint64_t done = 0;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        sha.update(buffer.data(), n);
        done += n;
        if (percent) percent->add(n);
    }
    if (in.bad() || done != size)
        throw ArchiveError(inQuotes(path.string()) + " changed while Tandrel exported it; export again.");
    return Sha256::hex(sha.finish());
}

// --- writing

struct WriteCloser {
    void operator()(struct archive* a) const noexcept { archive_write_free(a); }
};

/// An entry to export and the file it comes from.
struct Source {
    Entry entry;
    // Usually the place that matches entry.path, but not for the main install's state file, which
    // is read from beside the folder it is stored under.
    fs::path from;
};

// Compares the whole path, so a cache folder is recognised at its place below "data" alone; one of
// the same name deeper down is exported. collect doesn't enter a folder that matches.
bool isCache(std::string_view path) {
    for (auto cache : DiskUsage::cacheFolders)
        if (path == std::string(dataTop) + "/" + std::string(cache)) return true;
    return false;
}

// Keeps the nine read, write and execute bits: 04755 becomes 0755.
std::uint32_t modeOf(const fs::file_status& status) {
    return static_cast<std::uint32_t>(status.permissions() & fs::perms::mask) & 0777;
}

/// Adds the folder `from` as `path` and everything below it, names in order; caches,
/// sockets, devices and links leading out are left out. `skip` (a path) is left out too.
void collect(const fs::path& from, const std::string& path, std::vector<Source>& out, const std::string& skip,
             int depth) {
    // collectTop starts at depth 1. The limit ends the recursion with a sentence before a very
    // deep tree can use up the stack.
    if (depth > 256)
        throw ArchiveError("Couldn\u2019t export " + inQuotes(from.string()) +
                           ": its folders are nested too deeply.");
    std::error_code ec;
    // The folder is listed completely before any child is visited, so no directory handle stays
    // open during the recursion. An error while listing also ends the loop, which is why `ec` is
    // looked at after it.
    std::vector<fs::path> children;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec))
        children.push_back(it->path());
    if (ec) throw ArchiveError(Files::describe("read the folder", from, ec));
    // Directory order is up to the file system; sorting makes the same tree give the same order of
    // entries.
    std::sort(children.begin(), children.end());
    for (const auto& child : children) {
        const std::string name = child.filename().string();
        const std::string inside = path + "/" + name;
        // Both tests use the path inside the archive, not the one on disk. An empty `skip` matches
        // nothing, since `inside` contains at least a "/".
        if (inside == skip || isCache(inside)) continue;
        // checkPath refuses such a name on import, so the export stops here and names it instead
        // of producing an archive that can't be read back.
        if (!Text::isValidUTF8(name))
            throw ArchiveError("Couldn\u2019t export " + inQuotes(child.string()) +
                               ": its name is not valid UTF-8 text.");
        // Describes a link itself, not its target, so a link to a folder is recorded as a link and
        // isn't walked into. That also keeps a link to a parent folder from causing an endless
        // descent.
        const auto status = fs::symlink_status(child, ec);
        if (ec) throw ArchiveError(Files::describe("read", child, ec));
        Entry entry;
        entry.path = inside;
        entry.mode = modeOf(status);
        if (fs::is_symlink(status)) {
            entry.kind = Entry::Kind::link;
            entry.target = fs::read_symlink(child, ec).string();
            if (ec) throw ArchiveError(Files::describe("read the link", child, ec));
            // Claude's lock links point into the temporary folder; nothing outside comes along.
            if (!linkStaysInside(entry.path, entry.target)) continue;
            // A fixed value, because the permissions of a link differ between systems and unpack
            // doesn't apply them.
            entry.mode = 0777;
            out.push_back({std::move(entry), child});
        } else if (fs::is_directory(status)) {
            entry.kind = Entry::Kind::folder;
            // The folder goes in before its contents. parseManifest and unpack both refuse a child
            // that comes ahead of its folder.
            out.push_back({entry, child});
            collect(child, inside, out, skip, depth + 1);
        } else if (fs::is_regular_file(status)) {
            // From here on the size is a promise: it goes into the manifest and the tar header,
            // and both sha256Of and writeFile stop if the file no longer has it.
            entry.size = fs::file_size(child, ec);
            if (ec) throw ArchiveError(Files::describe("read", child, ec));
            out.push_back({std::move(entry), child});
        }
        // Sockets, FIFOs and devices hold nothing to carry over.
    }
}

/// Adds a top folder (data, claude) that may be missing.
void collectTop(const std::optional<fs::path>& folder, std::string_view top, std::vector<Source>& out,
                const std::string& skip = "") {
    // An absent folder adds nothing, not even an entry for itself, so a profile with neither
    // folder gives an empty list, which write() reports.
    if (!folder || !Files::isDirectory(*folder)) return;
    std::error_code ec;
    Entry entry;
    entry.path = std::string(top);
    entry.kind = Entry::Kind::folder;
    entry.mode = modeOf(fs::status(*folder, ec));
    out.push_back({entry, *folder});
    collect(*folder, entry.path, out, skip, 1);
}

/// What the profile's archive holds, in the order written.
std::vector<Source> sourcesOf(const Profile& profile) {
    std::vector<Source> out;
    collectTop(profile.dataURL, dataTop, out);
    const std::string state = std::string(codeTop) + "/" + std::string(Claude::codeState);
    if (profile.source == ProfileSource::main) {
        // The main install keeps Claude Code's state beside its folder: it goes where a
        // managed profile keeps it, in place of any stray one inside.
        const fs::path code = ProfileLayout::mainCodeConfig(), codeState = ProfileLayout::mainCodeState();
        // A link in the state file's place doesn't count, only a regular file; then nothing is
        // skipped inside the folder either.
        const bool hasState = fs::is_regular_file(fs::symlink_status(codeState));
        // Without the skip, a file of the same name inside the folder would give the archive two
        // entries with one path, and parseManifest refuses duplicates.
        collectTop(code, codeTop, out, hasState ? state : "");
        if (hasState) {
            // The state file needs its parent in the list even if the main install has no such
            // folder, so an entry is made up. Its `from` may not exist, which does no harm as a
            // folder's source isn't opened when writing.
            if (!Files::isDirectory(code)) {
                Entry folder;
                folder.path = std::string(codeTop);
                folder.kind = Entry::Kind::folder;
                folder.mode = 0755;
                out.push_back({std::move(folder), code});
            }
            std::error_code ec;
            Entry entry;
            entry.path = state;
            entry.mode = modeOf(fs::symlink_status(codeState));
            entry.size = fs::file_size(codeState, ec);
            if (ec) throw ArchiveError(Files::describe("read", codeState, ec));
            out.push_back({std::move(entry), codeState});
        }
    } else {
        collectTop(profile.codeConfigURL(), codeTop, out);
    }
    return out;
}

class Writer final {
  public:
    // libarchive keeps `this` for its callbacks, so a Writer must stay at its address once built.
    // The chain of conditions stops at the first failing call, and failed() copes with an archive
    // that couldn't even be allocated.
    Writer(FileTree::Root::NewFile& out, const fs::path& shown) : out_(out), shown_(shown) {
        a_.reset(archive_write_new());
        if (!a_ || archive_write_add_filter_zstd(a_.get()) != ARCHIVE_OK ||
            archive_write_set_format_pax_restricted(a_.get()) != ARCHIVE_OK ||
            // No padding after the compressed stream, which zstd itself would take for damage.
            archive_write_set_bytes_in_last_block(a_.get(), 1) != ARCHIVE_OK ||
            archive_write_open(a_.get(), this, nullptr, &Writer::writeOut, nullptr) != ARCHIVE_OK)
            failed();
    }

    // Writes a header. For a file, exactly entry.size bytes must follow through data() before the
    // next add(), because the size is already in the stream.
    void add(const Entry& entry) {
        std::unique_ptr<struct archive_entry, decltype(&archive_entry_free)> e(archive_entry_new(),
                                                                               archive_entry_free);
        archive_entry_set_pathname_utf8(e.get(), entry.path.c_str());
        archive_entry_set_perm(e.get(), entry.mode);
        switch (entry.kind) {
        case Entry::Kind::file:
            archive_entry_set_filetype(e.get(), AE_IFREG);
            archive_entry_set_size(e.get(), static_cast<la_int64_t>(entry.size));
            break;
        case Entry::Kind::folder:
            archive_entry_set_filetype(e.get(), AE_IFDIR);
            break;
        case Entry::Kind::link:
            archive_entry_set_filetype(e.get(), AE_IFLNK);
            archive_entry_set_symlink_utf8(e.get(), entry.target.c_str());
            break;
        }
        // Even a warning counts as failure, since it can mean that a name or attribute was not
        // stored as given and the entry would no longer match the manifest.
        if (archive_write_header(a_.get(), e.get()) != ARCHIVE_OK) failed();
    }

    // libarchive takes no more bytes than the entry's header announced, so a count lower than
    // asked for is an error here, not a reason to try again.
    void data(std::string_view bytes) {
        if (archive_write_data(a_.get(), bytes.data(), bytes.size()) != static_cast<la_ssize_t>(bytes.size()))
            failed();
    }

    // Writes the end of the tar and what the compressor still holds. It has to be called before
    // the output file is finished: freeing the archive would close it as well, but without
    // reporting a failure.
    void close() {
        if (archive_write_close(a_.get()) != ARCHIVE_OK) failed();
    }

  private:
    // libarchive's sink: no exception may cross its C code, so a failure waits in `error_`.
    static la_ssize_t writeOut(struct archive*, void* self, const void* bytes, size_t length) {
        auto& writer = *static_cast<Writer*>(self);
        try {
            writer.out_.write(std::string_view(static_cast<const char*>(bytes), length));
            return static_cast<la_ssize_t>(length);
        } catch (const FileError& error) {
            // The -1 below makes the libarchive call in progress fail; its caller then reaches
            // failed(), which finds the code stored here.
            writer.error_ = error.code();
            return -1;
        }
    }

    // The stored code comes first because it is the actual cause, such as a full disk, where
    // libarchive knows just that its callback failed.
    [[noreturn]] void failed() const {
        if (error_) throw ArchiveError(Files::describe("write", shown_, error_));
        const char* why = a_ ? archive_error_string(a_.get()) : nullptr;
        throw ArchiveError("Couldn\u2019t write " + inQuotes(shown_.string()) +
                           (why ? std::string(": ") + why : "") + ".");
    }
    // Members are destroyed from last to first, so a_ goes before the others. Freeing an unclosed
    // archive may still call writeOut, which uses out_ and error_; keep a_ the last member.
    FileTree::Root::NewFile& out_;
    std::error_code error_;
    fs::path shown_;
    std::unique_ptr<struct archive, WriteCloser> a_;
};

/// Removes what a failed export left beside the file asked for; the failure told is the
/// export's own.
void removeQuietly(const FileTree::Root& folder, const fs::path& name) noexcept {
    // Called while another failure is being handled. An exception leaving this noexcept function
    // would end the program.
    try {
        folder.remove(name);
    } catch (...) {
    }
}

/// Copies a file's bytes into the archive, checking them against what the manifest says.
void writeFile(Writer& writer, const Source& source, Percent& percent) {
    // By now the checksum stands in the manifest at the front of the archive and can't be
    // corrected, so any difference ends the whole export.
    std::ifstream in(source.from, std::ios::binary);
    if (!in)
        throw ArchiveError(Files::describe("read", source.from, std::make_error_code(std::errc::io_error)));
    Sha256 sha;
    std::string buffer(chunk, '\0');
    std::uint64_t done = 0, sinceCheck = 0;
    // Reads no further than the recorded size, so a file that has grown can't overrun its tar
    // entry; the peek after the loop notices the extra bytes. A file that has shrunk gives a read
    // of 0 bytes and leaves the loop early with `done` too small.
    while (in && done < source.entry.size) {
        const auto want =
            static_cast<std::streamsize>(std::min<std::uint64_t>(chunk, source.entry.size - done));
        in.read(buffer.data(), want);
        const auto n = static_cast<std::size_t>(in.gcount());
        if (n == 0) break;
        sha.update(buffer.data(), n);
        writer.data({buffer.data(), n});
        done += n;
        percent.add(n);
        if ((sinceCheck += n) >= interruptionStep) {
            sinceCheck = 0;
            Interruption::check();
        }
    }
    // Shorter, longer or other bytes than a moment ago: the archive would lie.
    if (done != source.entry.size || in.peek() != std::ifstream::traits_type::eof() ||
        Sha256::hex(sha.finish()) != source.entry.sha256)
        throw ArchiveError(inQuotes(source.from.string()) +
                           " changed while Tandrel exported it; export again.");
}

} // namespace

// For a manifest from parseManifest the sum is at most 2^60.
std::uint64_t Manifest::bytes() const {
    std::uint64_t total = 0;
    for (const auto& entry : entries)
        total += entry.size;
    return total;
}

// Works on the text alone, without touching the disk, which is sound because the folders above a
// link are real folders: collect doesn't walk through links and parseManifest refuses entries
// below one. For the link data/x/l, "../../claude/y" climbs from depth 2 to 0 and goes down again,
// so it passes; "../../.." reaches -1 and is refused.
bool linkStaysInside(std::string_view path, std::string_view target) {
    if (target.empty() || target.starts_with('/') || target.find('\0') != std::string_view::npos)
        return false;
    // The link's own folder, counted from the profile's folder: data/x/l sits two deep.
    auto depth = static_cast<std::ptrdiff_t>(split(path).size()) - 1;
    bool climbing = true, named = false;
    for (const auto& part : split(target)) {
        if (part == ".." && climbing) {
            if (--depth < 0) return false;
            continue;
        }
        // After the first name, a further ".." is refused, as in "a/../b": if "a" were itself a
        // link, going up from it would lead somewhere this count doesn't know. "." and empty parts
        // are refused as well.
        climbing = false;
        if (!isPlainName(part)) return false;
        named = true;
    }
    // Up to the profile's folder itself, or into it again.
    return named || depth > 0;
}

std::string alreadyExists(const fs::path& file) {
    return inQuotes(file.string()) + " already exists; Tandrel doesn\u2019t replace it.";
}

fs::path defaultFolder() {
    return Paths::home() / "Desktop";
}

// "Work/Home" becomes "Work-Home", and leading dots go so that the file isn't hidden; a name of
// dots alone becomes "Profile". If the name is taken, " 2", " 3" and so on are tried. The result
// is free only at this moment, so write() checks again.
fs::path freeFile(const fs::path& folder, std::string_view name) {
    std::string base(name);
    std::replace(base.begin(), base.end(), '/', '-');
    std::replace(base.begin(), base.end(), ':', '-');
    while (base.starts_with('.'))
        base.erase(0, 1);
    if (base.empty()) base = "Profile";
    for (int n = 1;; ++n) {
        const fs::path file =
            folder / (base + (n == 1 ? std::string() : " " + std::to_string(n)) + std::string(extension));
        if (!Files::exists(file)) return file;
    }
}

void write(const Profile& profile, const std::string& claudeVersion, const fs::path& file,
           const Progress& progress) {
    // An early answer that saves reading the whole profile for nothing. It isn't what protects an
    // existing file: one may appear during the export, and the rename at the end deals with that.
    if (Files::exists(file)) throw ArchiveError(alreadyExists(file));
    std::vector<Source> sources = sourcesOf(profile);
    if (sources.empty())
        throw ArchiveError(profile.name + " has neither a data folder nor a Claude Code folder to export.");
    Manifest manifest;
    manifest.tandrelVersion = TANDREL_VERSION;
    manifest.name = profile.name;
    manifest.color = profile.colorHex;
    manifest.claudeVersion = claudeVersion;
    // Entry i of the manifest now belongs to source i. The hashing loop relies on this, and
    // nothing may be sorted or removed in one list alone.
    for (const auto& source : sources)
        manifest.entries.push_back(source.entry);
    // Read twice, to checksum and to copy: the manifest comes first.
    Percent percent(progress, "Exporting " + profile.name, manifest.bytes() * 2);
    // The first of the two passes: with 300 MB of files the total is 600 MB, so hashing ends at
    // 50%. The checksum is stored in both lists, since the manifest is written from one and
    // writeFile compares with the other.
    for (std::size_t i = 0; i < sources.size(); ++i) {
        Interruption::check();
        if (sources[i].entry.kind != Entry::Kind::file) continue;
        manifest.entries[i].sha256 = sha256Of(sources[i].from, sources[i].entry.size, &percent);
        sources[i].entry.sha256 = manifest.entries[i].sha256;
    }

    // Written beside the file, in the folder the user chose held by a handle; the temporary
    // file is made new (never one someone made meanwhile) and put in place without replacing
    // anything. A failure names the file asked for, not the temporary one.
    const fs::path temporary = "." + file.filename().string() + "." + Uuid::random().substr(0, 8) + ".part";
    // Declared outside the try blocks so that creating, renaming and removing the temporary file
    // all go through the same open folder, even if its path comes to mean another place meanwhile.
    std::optional<FileTree::Root> folder;
    try {
        folder.emplace(FileTree::Root::open(file.parent_path(), file.parent_path()));
    } catch (const FileError& error) {
        throw ArchiveError(Files::describe("write", file, error.code()));
    }
    bool placed = false;
    try {
        // Must be declared before the Writer, which refers to it and may still write to it while
        // being destroyed.
        FileTree::Root::NewFile out = folder->create(temporary);
        Writer writer(out, file);
        const std::string text = Json::format(manifestJSON(manifest));
        Entry manifestEntry;
        manifestEntry.path = std::string(manifestName);
        manifestEntry.mode = 0644;
        manifestEntry.size = text.size();
        writer.add(manifestEntry);
        writer.data(text);
        // The same order as in the manifest, so folders again come before their contents.
        for (const auto& source : sources) {
            Interruption::check();
            writer.add(source.entry);
            if (source.entry.kind == Entry::Kind::file) writeFile(writer, source, percent);
        }
        // The order matters: closing the archive sends its last bytes to `out`, finishing
        // completes the file, and only a complete file gets the final name. The last look at an
        // interruption comes before the rename, so a stopped export doesn't leave a file under the
        // name asked for.
        writer.close();
        out.finish(0644);
        Interruption::check();
        placed = folder->renameIfFree(temporary, file.filename());
    } catch (...) {
        // The temporary file is removed first, then the exception is thrown again just to sort it
        // by type: a FileError is reworded to name `file`, anything else, an interruption
        // included, passes on unchanged.
        removeQuietly(*folder, temporary);
        try {
            throw;
        } catch (const FileError& error) {
            throw ArchiveError(Files::describe("write", file, error.code()));
        }
    }
    // The name was taken while the export ran. The finished archive is dropped and the other file
    // stays as it is.
    if (!placed) {
        removeQuietly(*folder, temporary);
        throw ArchiveError(alreadyExists(file));
    }
}

// Reads no further than the first entry, so success says nothing about whether the files after it
// are complete or match their checksums.
Manifest readManifest(const fs::path& file) {
    Reader reader(file);
    return readManifestFrom(reader);
}

// Everything is created through the handle `into`, by paths relative to it. A failure leaves there
// whatever was unpacked before it.
Manifest unpack(const fs::path& file, const FileTree::Root& into, std::string_view label,
                const Progress& progress) {
    Reader reader(file);
    Manifest manifest = readManifestFrom(reader);
    const std::uint64_t bytes = manifest.bytes();
    // Blocks round every file up; a folder takes one.
    const std::uint64_t needed = bytes + manifest.entries.size() * 4096;
    // Counts 4096 bytes per entry on top of the contents: three entries with 10,000 bytes need
    // 22,288. If the free space can't be found out, the import goes ahead, and a full disk shows
    // up as a failed write.
    if (auto free = System::availableCapacity(into.path()); free && *free < needed)
        throw ArchiveError("There isn\u2019t enough free space to import " + reader.shown() +
                           ": it unpacks to " + DiskUsage::format(needed) + " and " +
                           DiskUsage::format(*free) + " is free.");
    // For 10 entries holding 1 MiB the limit is 64 MiB + 1 MiB + 12 * 16 KiB. What is measured
    // against it is the decompressed stream itself, so headers and padding count too, not just the
    // contents handed out by read().
    const std::uint64_t allowed = maxManifestBytes + bytes + (manifest.entries.size() + 2) * overheadPerEntry;
    auto bounded = [&] {
        if (reader.unpacked() > allowed)
            throw ArchiveError(reader.shown() +
                               " unpacks to more than its manifest accounts for; Tandrel stopped "
                               "reading it.");
    };

    // From path to position in the manifest; `seen` uses the same positions. Together they show an
    // entry that is unlisted, repeated, too early or missing without relying on the order of the
    // tar.
    std::map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < manifest.entries.size(); ++i)
        index.emplace(manifest.entries[i].path, i);
    std::vector<bool> seen(manifest.entries.size(), false);
    Percent percent(progress, std::string(label), bytes);
    const std::string& shown = reader.shown();

    while (struct archive_entry* e = reader.next()) {
        bounded();
        Interruption::check();
        // The first call gives null when the name can't be converted to UTF-8. The raw bytes are
        // then taken instead, and checkPath decides whether they are valid.
        const char* name = archive_entry_pathname_utf8(e);
        if (!name) name = archive_entry_pathname(e);
        if (!name) reader.damaged();
        std::string path = name;
        // Folders come with a "/" at the end.
        if (archive_entry_filetype(e) == AE_IFDIR && path.size() > 1 && path.ends_with('/')) path.pop_back();
        checkPath(path, shown);
        // Asked separately because a tar entry for a hard link can carry the type of a regular
        // file, and the type check below wouldn't notice it.
        if (archive_entry_hardlink(e))
            throw ArchiveError(inQuotes(path) + " in " + shown +
                               " is a hard link; a profile archive holds only files, folders and links.");
        const auto type = archive_entry_filetype(e);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            throw ArchiveError(
                inQuotes(path) + " in " + shown +
                " is a device, FIFO or socket; a profile archive holds only files, folders and "
                "links.");
        auto found = index.find(path);
        if (found == index.end())
            throw ArchiveError(inQuotes(path) + " in " + shown + " is not in its manifest.");
        // Marked before the contents are read, so a second entry of the same path is refused
        // before it touches the first one's file.
        if (seen[found->second]) throw ArchiveError(inQuotes(path) + " appears twice in " + shown + ".");
        seen[found->second] = true;
        const Entry& entry = manifest.entries[found->second];
        const Entry::Kind kind = type == AE_IFREG   ? Entry::Kind::file
                                 : type == AE_IFDIR ? Entry::Kind::folder
                                                    : Entry::Kind::link;
        if (kind != entry.kind)
            throw ArchiveError(inQuotes(path) + " in " + shown + " is a " + kindName(kind) +
                               "; its manifest says a " + kindName(entry.kind) + ".");
        // The lookup can't fail: parseManifest accepts no entry whose parent isn't listed.
        // Requiring the parent to have been seen means it was checked and created before anything
        // is put into it.
        const std::string parent = parentOf(path);
        if (!parent.empty() && !seen[index.at(parent)])
            throw ArchiveError(inQuotes(path) + " in " + shown + " comes before its folder.");

        if (kind == Entry::Kind::folder) {
            // No mode is given yet, since a folder with 0555 would refuse the files still to come.
            // The modes follow at the end in reverse manifest order, so that a parent closed to
            // its owner doesn't block the way to its children.
            into.makeFolders(path);
        } else if (kind == Entry::Kind::link) {
            // The tar's target has to equal the manifest's, which has passed linkStaysInside.
            // Without the comparison, the target actually stored in the tar would go unchecked.
            const char* target = archive_entry_symlink_utf8(e);
            if (!target) target = archive_entry_symlink(e);
            if (!target || target != entry.target)
                throw ArchiveError(inQuotes(path) + " in " + shown +
                                   " leads elsewhere than its manifest says.");
            into.makeLink(path, entry.target);
        } else {
            // Compared before the file is created, so a header that disagrees leaves no empty file
            // behind.
            if (!archive_entry_size_is_set(e) || archive_entry_size(e) < 0 ||
                static_cast<std::uint64_t>(archive_entry_size(e)) != entry.size)
                throw ArchiveError(inQuotes(path) + " in " + shown + " holds " +
                                   std::to_string(archive_entry_size(e)) + " bytes; its manifest says " +
                                   std::to_string(entry.size) + ".");
            auto out = into.create(path);
            Sha256 sha;
            std::uint64_t done = 0, sinceCheck = 0;
            for (std::string_view piece; !(piece = reader.read(chunk)).empty();) {
                done += piece.size();
                // Tested before the write, so no more than the promised number of bytes reaches
                // the disk.
                if (done > entry.size) reader.damaged();
                sha.update(piece.data(), piece.size());
                out.write(piece);
                percent.add(piece.size());
                // A single large file can take long to unpack, so the limit and the interruption
                // are looked at every 16 MiB here as well as at each header.
                if ((sinceCheck += piece.size()) >= interruptionStep) {
                    sinceCheck = 0;
                    bounded();
                    Interruption::check();
                }
            }
            if (done != entry.size) reader.damaged();
            // The checksum is known only after all bytes have been written, so a mismatch is found
            // with the contents already on disk. finish() is then not reached, and the import
            // ends.
            if (Sha256::hex(sha.finish()) != entry.sha256)
                throw ArchiveError(
                    inQuotes(path) + " in " + shown +
                    " doesn\u2019t match its checksum in the manifest; the archive is damaged.");
            out.finish(entry.mode & 0777);
        }
    }
    // A tar that ends between two entries can look complete to libarchive. Going through `seen` is
    // what notices the files that never came.
    for (std::size_t i = 0; i < manifest.entries.size(); ++i)
        if (!seen[i])
            throw ArchiveError(shown + " lacks " + inQuotes(manifest.entries[i].path) +
                               ", which its manifest lists; it may be cut short.");
    // Folders get their modes last, deepest first, once nothing more goes into them.
    for (auto it = manifest.entries.rbegin(); it != manifest.entries.rend(); ++it)
        if (it->kind == Entry::Kind::folder) into.folder(it->path).setMode(it->mode & 0777);
    return manifest;
}

} // namespace tandrel::ProfileArchive

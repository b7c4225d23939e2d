#pragma once
// profile.conf: the small KEY=value file that records a managed or imported profile, and
// the one place its keys are spelled.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel::ProfileConf {

using Values = std::map<std::string, std::string>;

/// The largest file `read` reads. The file holds a few short lines; anything near this size
/// is not one of ours, and reading it whole would cost every listing its time and memory.
inline constexpr std::size_t maxBytes = std::size_t{1} << 20;

/// Reads the entries; a missing, unreadable or non-UTF-8 file, or one larger than
/// `maxBytes`, gives an empty map.
/// The key is everything before the first "=", the value everything after; lines
/// without "=" are skipped; a later line wins.
Values read(const std::filesystem::path& file);

/// The entries of profile.conf text already read (the rules of `read`, without the UTF-8 check).
Values parse(std::string_view text);

/// The entries Tandrel gives a meaning to, each absent when the file has no such line, and
/// every other entry, kept as read so that a read-modify-write loses nothing.
struct Record {
    std::optional<std::string> name;    // NAME: the display name
    std::optional<std::string> version; // VERSION: Claude's version the copy was built from
    std::optional<std::string> created; // CREATED: when the file was first written, ISO 8601
    std::optional<std::string> color;   // COLOR: #RRGGBB
    std::optional<std::string> source;  // SOURCE: a ProfileSource raw value, as written
    std::optional<std::string> bundle;  // BUNDLE: the copy's path, when not the default
    std::optional<std::string> data;    // DATA: the user-data folder's path, when not the default
    std::optional<std::string> icon;    // ICON: the icon key the copy's icon was drawn for
    Values others;
    bool operator==(const Record&) const = default;
};

/// The record creating a managed profile writes: NAME, VERSION (Claude's, `version`), COLOR,
/// SOURCE managed, the ICON key of the name and colour its copy's icon is drawn for, and
/// CREATED now.
Record managedRecord(const std::string& name, const std::string& colorHex, const std::string& version);

/// The record of entries already read: each known key to its field, the rest to `others`.
Record record(Values values);
/// The entries of a record, for `write`.
Values values(const Record& record);
/// `read`, as a record.
Record readRecord(const std::filesystem::path& file);
/// `readRecord` for a read-modify-write, which writes back only the entries it read: a
/// missing file gives an empty record, and one that exists but can't be read as profile.conf
/// (unreadable, larger than `maxBytes`, not valid UTF-8) throws FileError, so that its
/// entries are never dropped by writing it again. Such a file is left for the user to mend.
Record readRecordToRewrite(const std::filesystem::path& file);
/// `write` of the record's entries.
void writeRecord(const Record& record, const std::filesystem::path& file);

/// Whether `value` can be stored: it holds no CR, LF or NUL, any of which would end the
/// entry early and could slip other keys into the file.
bool isStorableValue(std::string_view value) noexcept;
/// Whether `key` can be stored: a storable value that also holds no "=".
bool isStorableKey(std::string_view key) noexcept;

/// Replaces the file with `values`: NAME, VERSION, CREATED, COLOR, SOURCE, BUNDLE, DATA
/// first in that order, then every other key; one entry per line, a final LF.
/// Refuses, writing nothing, a key or value that is not storable or not valid UTF-8 (which
/// `read` would refuse, losing every entry). Creates the folder
/// first; writes atomically. Throws FileError.
void write(const Values& values, const std::filesystem::path& file);

} // namespace tandrel::ProfileConf

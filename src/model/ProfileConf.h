#pragma once
// profile.conf: the small KEY=value file that records a managed or imported profile.

#include <cstddef>
#include <filesystem>
#include <map>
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

/// Whether `value` can be stored: it holds no CR, LF or NUL, any of which would end the
/// entry early and could slip other keys into the file.
bool isStorableValue(std::string_view value) noexcept;
/// Whether `key` can be stored: a storable value that also holds no "=".
bool isStorableKey(std::string_view key) noexcept;

/// Replaces the file with `values`: NAME, VERSION, CREATED, COLOR, SOURCE, BUNDLE, DATA
/// first in that order, then every other key; one entry per line, a final LF.
/// Refuses, writing nothing, a key or value that is not storable. Creates the folder
/// first; writes atomically. Throws FileError.
void write(const Values& values, const std::filesystem::path& file);

} // namespace tandrel::ProfileConf

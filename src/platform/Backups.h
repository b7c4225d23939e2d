#pragma once
// Keeping what the program is about to rewrite because it could not use it. A backup never
// replaces another one: it takes the first free name of "<name>.bak", "<name>.bak.1",
// "<name>.bak.2", ..., and takes it in one step, so two writers never pick the same name.

#include <filesystem>
#include <string_view>

namespace tandrel::Backups {

/// The backup names of `file` in the order they are tried: "<file>.bak" for 0, else
/// "<file>.bak.<n>".
std::filesystem::path name(const std::filesystem::path& file, unsigned n);

/// Moves `entry` (a file, link or folder; it need not be readable) to the first free backup
/// name of `of`, in the same folder, and returns that name. Throws FileError naming `of`.
std::filesystem::path moveAside(const std::filesystem::path& entry, const std::filesystem::path& of);

/// Writes `bytes`, in full and flushed, under the first free backup name of `file` and
/// returns that name. Throws FileError naming `file`; nothing is left behind then.
std::filesystem::path keep(const std::filesystem::path& file, std::string_view bytes);

} // namespace tandrel::Backups

#pragma once
// File-tree work of the stand-in tools: copying like ditto, clearing extended attributes.

#include <filesystem>
#include <string>
#include <vector>

namespace macsim {

/// Copies `from` to `to` like ditto: a folder's contents go into `to` (created with its
/// missing parents), keeping modes, times, owners, symbolic links and extended
/// attributes. Throws std::runtime_error with ditto's kind of message.
void copyTree(const std::filesystem::path& from, const std::filesystem::path& to);

/// Removes every extended attribute of `path` (and, when `recursive`, of everything
/// below it, not following links). Throws std::runtime_error when `path` is missing.
void clearAttributes(const std::filesystem::path& path, bool recursive);

/// The names of `path`'s extended attributes, without following a link.
std::vector<std::string> attributeNames(const std::filesystem::path& path);

} // namespace macsim

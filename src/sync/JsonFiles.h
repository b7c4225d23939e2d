#pragma once
// The file operations every sync item is built from: listing a folder, copying a file or
// folder over a target, copying a folder's entries into another, reading and writing JSON
// object files, merging one key of two such files, and moving profile paths inside JSON
// values. Internal to sync; declared here so the engine's parts and their tests share them.
//
// The rules they fix: an entry of the target is replaced only by the source's entry of the
// same name, and nothing else in the target is ever deleted.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/FileTree.h"

#include "model/Profile.h"
#include "platform/Json.h"

namespace tandrel::Sync {

namespace fs = std::filesystem;

/// The Claude Code folders whose entries are copied one by one.
inline constexpr std::array<std::string_view, 4> extraDirs = {"agents", "commands", "output-styles", "hooks"};

/// `relative` inside the profile's Claude Code folder; for a profile without one, inside
/// "/nonexistent", so that reads through it find nothing.
fs::path code(const Profile& profile, std::string_view relative);

/// The folder's entries in the file system's order, without hidden ones (names starting
/// with "."). Empty when the folder is missing or cannot be listed.
std::vector<fs::path> children(const fs::path& dir);

/// Reads a JSON object file of fewer than `maxBytes` bytes (`ReadLimits::config`, or
/// `ReadLimits::codeState` for Claude Code's state); anything unusable, a larger file
/// included, reads as an empty object.
Json::Value readObject(const fs::path& file, std::uintmax_t maxBytes);

/// Reads a JSON object file that is about to be merged into and written back, as
/// `readObject` does. Its bytes would be lost by that write when they are there but are no
/// JSON object (a hand edit gone wrong), so they are first kept beside it under a free
/// backup name ("<name>.bak", "<name>.bak.1", ...; never over an earlier backup). Absent
/// when the file is missing or was not usable. Throws FileError when the copy cannot be kept,
/// and, before anything is written, when the file holds `maxBytes` bytes or more: a file
/// too large to read is not one to write over.
std::optional<Json::Value> readTarget(const fs::path& file, std::uintmax_t maxBytes);

/// The folder of a target that sync writes into, held open (FileTree::Root) and made where
/// missing. Refused with a sentence naming it when a link on the way leads out of the home
/// folder: sync never writes through one.
FileTree::Root targetFolder(const fs::path& folder);

/// Writes an object to `file` pretty-printed and atomically, creating its folder first.
/// Throws FileError.
void write(const Json::Value& object, const fs::path& file);

/// Copies `source` over `target`: nothing happens when the source is missing; otherwise the
/// source is copied whole beside the target, at `stagingPath(target)`, and only then put in
/// the target's place (a link itself is replaced, never what it points to). A failure or an
/// interruption at any point leaves the target exactly as it was; the partial copy is removed
/// on the way out, or by the next `replace` of the same target when the process died.
/// Throws FileError. A source and target that are one and the same entry are left alone.
void replace(const fs::path& source, const fs::path& target);

/// Where `replace` builds the new entry for `target`: a hidden name in the same folder (so
/// that no listing of sync sees it, and the final step is a rename), fixed for each target
/// so that a copy left by a killed run is found again. An operation that stops a sync on a
/// signal needs do nothing for these: the guard in `replace` removes them as it unwinds.
fs::path stagingPath(const fs::path& target);

/// Keeps a copy of `item` (a file, link or folder) under its first free backup name, as
/// `readTarget` does for the bytes of a file. Throws FileError.
void keepBackup(const fs::path& item);

/// Writes an object to the file `name` of `folder` atomically like `write`, but without
/// waiting for the disk. For the thousands of small files one sync of sessions
/// writes beside the trees it copies, where a flush per file would cost more than all the
/// copying; a reader still sees the old file or the new one, never a part. Throws FileError.
void writeUnflushed(const Json::Value& object, const FileTree::Root& folder, const std::string& name);

/// `replace`s every non-hidden entry of `source` into `target`, keeping the target's other
/// entries. A missing source copies nothing and does not create the target.
void mergeChildren(const fs::path& source, const fs::path& target);

/// Sets every entry of the source file's object under `key` into the target file's object
/// under `key` (a missing or non-object value counts as empty, and is made an object in the
/// target), keeping the target's other keys, their order and values. Throws FileError.
/// An unusable target file is read as empty (and kept aside, see `readTarget`); both files
/// are read with the cap `maxBytes`, and a target at it is refused.
void mergeKey(std::string_view key, const fs::path& source, const fs::path& target, std::uintmax_t maxBytes);

/// Every string inside `value` that is `from`'s path, or starts with it followed by "/",
/// gets `to`'s path instead; a `from` inside the home folder is also found spelled with
/// "~/" or "$HOME/". Object keys are left alone.
Json::Value rewrite(const Json::Value& value, const fs::path& from, const fs::path& to);

} // namespace tandrel::Sync

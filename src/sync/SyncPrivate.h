#pragma once
// The engine's inner steps, behind Sync::run and Sync::count. Not for callers outside
// sync; declared here so that the parts of the engine and their tests can reach them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/Profile.h"
#include "sync/SyncItem.h"

namespace tandrel::Sync {

/// Copies one kind of item from `source` into `target` (nothing for codeSessions, which
/// has its own copier). Throws FileError.
void copy(SyncItem item, const Profile& source, const Profile& target);

/// Copies the Code-tab session records of `account` (every account when absent) with their
/// transcripts, per-session folders and project memory. Returns how many records were
/// written; 0 without touching anything when either profile has no Claude Code folder.
/// Throws FileError.
std::int64_t copySessions(const Profile& source, const Profile& target,
                          const std::optional<std::string>& account);

/// The session records of one account folder: local_*.json files one level below it.
std::vector<std::filesystem::path> sessionFiles(const std::filesystem::path& accountDir);

/// The profile's local skills: the entries of its Claude Code skills folder except "synced".
std::vector<std::filesystem::path> localSkills(const Profile& profile);

/// Each account folder of the profile's Code-tab sessions that holds records, in listing
/// order, with its record count.
std::vector<std::pair<std::string, std::int64_t>> sessionCounts(const Profile& profile);

} // namespace tandrel::Sync

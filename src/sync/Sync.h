#pragma once
// Copying chosen kinds of items from one profile into another, and counting what a
// profile holds.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "discovery/AccountCache.h"
#include "model/Profile.h"
#include "sync/SyncItem.h"

namespace tandrel::Sync {

/// Copies the selected items from `source` into `target`; one result line per kind of
/// item copied ("MCP servers: 3", "Code tab Sessions: 12", ...), in a fixed order, empty
/// when nothing was copied. Throws FileError whose what() is the user's sentence; what
/// was copied before the failure stays copied. A target whose data folders may not be
/// written (Ownership::requireDataInHome) is refused before anything is copied.
std::vector<std::string> run(const SyncSelection& selection, const Profile& source, const Profile& target);

/// How many items of a kind the profile holds. Never fails, changes nothing.
std::int64_t count(SyncItem item, const Profile& profile);

/// The files and folders whose contents `count(item, profile)` reads, besides the
/// session records: while none of them changes on disk (same identity, size and
/// modification time), neither does the count. Empty for codeSessions, whose records lie
/// deeper than any one folder shows.
std::vector<std::filesystem::path> countInputs(SyncItem item, const Profile& profile);

/// The accounts owning Code-tab sessions in the profile, named and ordered. The names are
/// looked up through `accounts`, which keeps what it read (each storage file is read at
/// most once for all the accounts); without it every account file is read afresh.
std::vector<SessionAccount> sessionAccounts(const Profile& profile, AccountCache& accounts);
std::vector<SessionAccount> sessionAccounts(const Profile& profile);

} // namespace tandrel::Sync

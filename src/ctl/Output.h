#pragma once
// tandrelctl's output: tables and JSON for the listing commands, and the two streams.

#include <string>
#include <vector>

#include "platform/Json.h"

namespace tandrel {
class AppState;
struct Account;
struct Profile;
} // namespace tandrel

namespace tandrel::Ctl {

using Rows = std::vector<std::vector<std::string>>;

/// Columns padded to their widest cell (in graphemes), two spaces apart; the last column is
/// not padded. Every row ends with a line break.
std::string table(const Rows& rows);

/// The profile as `list --json` and `show --json` print it.
Json::Value profileJSON(const AppState& state, const Profile& profile);
/// `list`'s table, with its heading row.
Rows profileRows(const AppState& state);
/// `show`'s table: one "Label:" and value per row.
Rows profileDetailRows(const AppState& state, const Profile& profile);

/// `counts`: each item's count, then the accounts owning the profile's Code sessions.
std::string countsText(const Profile& profile);
Json::Value countsJSON(const Profile& profile);

/// Writes to standard output or standard error and flushes it.
void print(const std::string& text);
void printError(const std::string& text);

} // namespace tandrel::Ctl

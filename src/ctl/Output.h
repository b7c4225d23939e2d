#pragma once
// tandrelctl's output: tables and JSON for the listing commands, and the two streams.

#include <string>
#include <vector>

#include "app/DiskUsage.h"
#include "app/Doctor.h"
#include "app/Leftovers.h"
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
std::string countsText(const AppState& state, const Profile& profile);
Json::Value countsJSON(const AppState& state, const Profile& profile);

/// The `size` object of `du --json` and `list --json --sizes`: bytes of the app copy, the
/// data folder (caches included), the caches, the Code-tab folder and their total.
Json::Value usageJSON(const DiskUsage::ProfileUsage& usage);
/// `du`'s table; a row for the leftovers when there are any (their size in the total
/// column), and a total row when there is more than one row.
Rows usageRows(const std::vector<std::pair<Profile, DiskUsage::ProfileUsage>>& usages,
               const std::vector<Leftovers::Leftover>& leftovers = {});
/// `du --json`'s element for the leftovers, after the profiles': no slug, the name
/// "Leftovers", a `size` object with their total, and each one's kind (as `doctor --json`
/// names it), path and size.
Json::Value leftoversJSON(const std::vector<Leftovers::Leftover>& leftovers);

/// `doctor --json`: one object per finding.
Json::Value findingJSON(const Doctor::Finding& finding);
/// `doctor`: one line per finding, "slug: problem fix".
std::string findingLine(const Doctor::Finding& finding);

/// Writes to standard output or standard error and flushes it.
void print(const std::string& text);
void printError(const std::string& text);
/// A command's failure: "tandrelctl: ", the sentence and a line break on standard error.
void printFailure(const std::string& sentence);

} // namespace tandrel::Ctl

/*
 * Turns profiles, disk usage, sync counts and doctor's findings into the tables and JSON that
 * tandrelctl prints. Text listings are first built as rows of strings and then laid out by one
 * function that works out the column widths, while the JSON builders return values that the caller
 * can extend or gather in an array before formatting. A missing icon key or Code folder shows as a
 * dash in the profile details and as null in the JSON. Only the small writers at the end touch the
 * output streams, and nothing is kept between calls.
 */
#include "ctl/Output.h"

#include <algorithm>
#include <cstdio>

#include "app/AppState.h"
#include "launcher/Launcher.h"
#include "platform/Text.h"
#include "sync/Sync.h"

namespace tandrel::Ctl {

namespace {

// Writes null rather than leaving the key out, so a reader of the JSON finds the same keys for
// each profile.
Json::Value optionalJSON(const std::optional<std::string>& value) {
    return value ? Json::Value(*value) : Json::Value(nullptr);
}

// Counts graphemes because bytes would misalign names outside ASCII: “é” takes two bytes or more
// in UTF-8 but has to be padded as one character.
std::size_t width(std::string_view text) {
    return Text::graphemes(text).size();
}

// Without a uuid the answer is a dash, even if an email or a label is set. Otherwise the email
// stands for the account, or the uuid when there is no email, and a label follows in parentheses.
std::string accountText(const Account& account) {
    if (!account.uuid) return "-";
    std::string text = account.email.value_or(*account.uuid);
    if (account.label) text += " (" + *account.label + ")";
    return text;
}

// A needed rebuild hides a needed icon update: a profile that needs both shows only “rebuild on
// launch”.
std::string notes(const AppState& state, const Profile& p) {
    std::vector<std::string> parts;
    if (state.needsRebuild(p))
        parts.push_back("rebuild on launch");
    else if (state.needsIconUpdate(p))
        parts.push_back("new icon on launch");
    std::string text;
    for (const auto& part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text.empty() ? "-" : text;
}

} // namespace

std::string table(const Rows& rows) {
    // Widths need a first pass over all the rows, because the first line can't be padded before
    // the widest cell is known. Rows may differ in length: the list of widths grows to the longest
    // row.
    std::vector<std::size_t> widths;
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (widths.size() <= i) widths.push_back(0);
            widths[i] = std::max(widths[i], width(row[i]));
        }
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // The unsigned subtraction can't wrap, as widths[i] is the maximum over this very
            // column. A cell of 2 graphemes in a column 5 wide gets 5 - 2 + 2 = 5 spaces, which
            // leaves two between the widest cell and the next column.
            if (i + 1 < row.size()) line += std::string(widths[i] - width(row[i]) + 2, ' ');
        }
        text += line + "\n";
    }
    return text;
}

Json::Value profileJSON(const AppState& state, const Profile& p) {
    Json::Value o = Json::Value::object();
    o["slug"] = p.slug;
    o["name"] = p.name;
    o["source"] = std::string(rawValue(p.source));
    o["bundle"] = p.bundleURL.string();
    o["data"] = p.dataURL.string();
    auto code = p.codeConfigURL();
    o["codeConfig"] = code ? Json::Value(code->string()) : Json::Value(nullptr);
    o["builtFromVersion"] = p.builtFromVersion;
    o["color"] = p.colorHex;
    o["iconKey"] = optionalJSON(p.iconKey);
    o["bundleId"] = Launcher::bundleID(p);
    Json::Value account = Json::Value::object();
    account["uuid"] = optionalJSON(p.account.uuid);
    account["email"] = optionalJSON(p.account.email);
    account["label"] = optionalJSON(p.account.label);
    o["account"] = account;
    o["running"] = state.isRunning(p);
    // Both needs are reported independently here, unlike in the NOTES column, where the rebuild
    // hides the icon update.
    o["needsRebuild"] = state.needsRebuild(p);
    o["needsIconUpdate"] = state.needsIconUpdate(p);
    return o;
}

Json::Value usageJSON(const DiskUsage::ProfileUsage& usage) {
    Json::Value o = Json::Value::object();
    o["app"] = usage.app;
    o["data"] = usage.data;
    // Already part of the data figure, so adding up the four sizes would count the caches twice;
    // readers should take the total instead.
    o["caches"] = usage.caches;
    o["code"] = usage.code;
    o["total"] = usage.total();
    return o;
}

Rows usageRows(const std::vector<std::pair<Profile, DiskUsage::ProfileUsage>>& usages,
               const std::vector<Leftovers::Leftover>& leftovers) {
    Rows rows = {{"SLUG", "NAME", "APP", "DATA", "CACHES", "CODE TAB", "TOTAL"}};
    std::uint64_t total = 0;
    for (const auto& [p, usage] : usages) {
        // A dash under CODE TAB means the profile has no Code folder, which keeps it apart from a
        // folder of size zero.
        rows.push_back({p.slug, p.name, DiskUsage::format(usage.app), DiskUsage::format(usage.data),
                        DiskUsage::format(usage.caches),
                        p.codeConfigURL() ? DiskUsage::format(usage.code) : "-",
                        DiskUsage::format(usage.total())});
        total += usage.total();
    }
    if (!leftovers.empty()) {
        const std::uint64_t bytes = Leftovers::totalBytes(leftovers);
        // Seven cells, as in the heading, so that the size lands under TOTAL; a shorter row would
        // put it in the wrong column.
        rows.push_back({"-", "Leftovers", "-", "-", "-", "-", DiskUsage::format(bytes)});
        total += bytes;
    }
    // The heading counts as a row: one profile alone makes 2 rows and gets no total, while one
    // profile with leftovers makes 3 and gets one.
    if (rows.size() > 2) rows.push_back({"total", "", "", "", "", "", DiskUsage::format(total)});
    return rows;
}

Json::Value leftoversJSON(const std::vector<Leftovers::Leftover>& leftovers) {
    Json::Value o = Json::Value::object();
    // The null slug tells this element from the profiles in the same array. Its size object holds
    // only a total, so a reader must not expect the app, data, caches and code keys here.
    o["slug"] = nullptr;
    o["name"] = "Leftovers";
    Json::Value size = Json::Value::object();
    size["total"] = Leftovers::totalBytes(leftovers);
    o["size"] = size;
    Json::Value each = Json::Value::array();
    for (const auto& leftover : leftovers) {
        Json::Value item = Json::Value::object();
        item["kind"] = std::string(Doctor::rawValue(Doctor::kindOf(leftover.kind)));
        item["path"] = leftover.path.string();
        item["size"] = leftover.bytes;
        each.push_back(item);
    }
    o["leftovers"] = each;
    return o;
}

Json::Value findingJSON(const Doctor::Finding& finding) {
    Json::Value o = Json::Value::object();
    // A finding that belongs to no profile has an empty slug, which becomes null here and drops
    // the “slug: ” prefix in the text form.
    o["slug"] = finding.slug.empty() ? Json::Value(nullptr) : Json::Value(finding.slug);
    o["kind"] = std::string(Doctor::rawValue(finding.kind));
    o["problem"] = finding.problem;
    o["fix"] = finding.fix;
    o["repair"] = std::string(Doctor::rawValue(finding.remedy));
    return o;
}

std::string findingLine(const Doctor::Finding& finding) {
    return (finding.slug.empty() ? "" : finding.slug + ": ") + finding.problem + " " + finding.fix + "\n";
}

// The list command appends its SIZE cells by position, so the heading must stay first and be
// followed by exactly one row per profile, in the order of state.profiles().
Rows profileRows(const AppState& state) {
    Rows rows = {{"SLUG", "NAME", "SOURCE", "VERSION", "RUNNING", "ACCOUNT", "NOTES"}};
    for (const auto& p : state.profiles())
        rows.push_back({p.slug, p.name, std::string(rawValue(p.source)), p.builtFromVersion,
                        state.isRunning(p) ? "yes" : "no", accountText(p.account), notes(state, p)});
    return rows;
}

Rows profileDetailRows(const AppState& state, const Profile& p) {
    auto code = p.codeConfigURL();
    return {
        {"Slug:", p.slug},
        {"Name:", p.name},
        {"Source:", std::string(rawValue(p.source))},
        {"Bundle:", p.bundleURL.string()},
        {"Bundle ID:", Launcher::bundleID(p)},
        {"Data:", p.dataURL.string()},
        {"Code config:", code ? code->string() : "-"},
        {"Built from:", p.builtFromVersion},
        {"Colour:", p.colorHex},
        {"Icon key:", p.iconKey.value_or("-")},
        {"Account:", accountText(p.account)},
        {"Running:", state.isRunning(p) ? "yes" : "no"},
        {"Needs rebuild:", state.needsRebuild(p) ? "yes" : "no"},
        {"Needs icon update:", state.needsIconUpdate(p) ? "yes" : "no"},
    };
}

Json::Value countsJSON(const AppState& state, const Profile& profile) {
    Json::Value items = Json::Value::object();
    // Goes through SyncItems::allCases, as the text form does, so an item added there appears in
    // both without a change here.
    for (SyncItem item : SyncItems::allCases)
        items[std::string(rawValue(item))] = Sync::count(item, profile);
    Json::Value owners = Json::Value::array();
    for (const auto& a : state.sessionAccounts(profile)) {
        Json::Value o = Json::Value::object();
        o["uuid"] = a.uuid;
        o["count"] = a.count;
        o["name"] = a.name;
        owners.push_back(o);
    }
    Json::Value result = Json::Value::object();
    result["items"] = items;
    result["sessionAccounts"] = owners;
    return result;
}

std::string countsText(const AppState& state, const Profile& profile) {
    Rows rows = {{"ITEM", "COUNT", "TITLE"}};
    for (SyncItem item : SyncItems::allCases)
        rows.push_back({std::string(rawValue(item)), std::to_string(Sync::count(item, profile)),
                        std::string(title(item))});
    std::string text = table(rows);
    const auto accounts = state.sessionAccounts(profile);
    if (!accounts.empty()) {
        Rows owners = {{"SESSION ACCOUNT", "SESSIONS", "NAME"}};
        for (const auto& a : accounts)
            owners.push_back({a.uuid, std::to_string(a.count), a.name});
        // The first table already ends with a line break, so this one makes an empty line. The
        // tables are laid out separately, and the long account ids don't widen the item column.
        text += '\n';
        text += table(owners);
    }
    return text;
}

// Writes by length, so percent signs and null bytes in the text go out as they are. The flush
// keeps this output in step with standard error when both lead to the same place.
void print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void printError(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void printFailure(const std::string& sentence) {
    printError("tandrelctl: " + sentence + "\n");
}

} // namespace tandrel::Ctl

/*
 * Checks how many things of each kind a profile holds, and how its session accounts are named and
 * ordered. The tests lay out real files below a temporary home, then compare what Sync reports
 * with numbers known from that layout. Damaged files, hidden entries and imported profiles get
 * their own cases. The last test checks the condition that reusing a count rests on: whatever
 * changes a count also changes the stamps of the paths named as its inputs.
 */
#include <functional>

#include <gtest/gtest.h>

#include "SyncFixtures.h"
#include "model/AccountLabels.h"
#include "platform/FileStamp.h"
#include "sync/Sync.h"
#include "sync/SyncPrivate.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using test::writeFile;
using test::writeJson;

// Members initialise in the order they are declared, and that order matters: env redirects HOME
// first, the profile is then made with its paths below that home, and codeDir is read from the
// profile.
class CountsTest : public ::testing::Test {
  protected:
    test::TestEnvironment env;
    Profile profile = test::makeProfile("work");
    fs::path codeDir = *profile.codeConfigURL();

    // Spreads `n` session files over two group folders by turns: 3 gives g0/local_0.json,
    // g1/local_1.json and g0/local_2.json. With 0 nothing is created, not even the account's
    // folder.
    void sessions(const Profile& p, const std::string& account, int n) {
        for (int i = 0; i < n; ++i)
            writeJson(p.dataURL / "claude-code-sessions" / account / ("g" + std::to_string(i % 2)) /
                          ("local_" + std::to_string(i) + ".json"),
                      {{"i", i}});
    }
};

TEST_F(CountsTest, EmptyProfileCountsNothing) {
    for (auto item : SyncItems::allCases)
        EXPECT_EQ(Sync::count(item, profile), 0) << rawValue(item);
}

TEST_F(CountsTest, EveryItemOfAFilledProfile) {
    writeJson(profile.dataURL / "claude_desktop_config.json",
              {{"mcpServers", {{"a", {}}, {"b", {}}, {"c", {}}}}});
    // Only the members of "extensions" count, so "other" must not raise the result above 1.
    writeJson(profile.dataURL / "extensions-installations.json",
              {{"extensions", {{"e1", {}}}}, {"other", {{"x", 1}}}});
    sessions(profile, "acct-1", 3);
    sessions(profile, "acct-2", 2);
    // Settings and memory count by being there: text that is no JSON and an empty file each give
    // 1.
    writeFile(codeDir / "settings.json", "not json at all");
    writeFile(codeDir / "CLAUDE.md", "");
    // Two of these four count, the folder `a` and the file b.md; `synced` and the hidden entry are
    // left out.
    writeFile(codeDir / "skills/a/SKILL.md", "");
    writeFile(codeDir / "skills/b.md", "");
    writeFile(codeDir / "skills/synced/x", "");
    writeFile(codeDir / "skills/.hidden", "");
    // Agents, commands and hooks are added up under codeExtras: a.md, c.md, d.md and h.sh make 4,
    // with the hidden .DS_Store left out.
    writeFile(codeDir / "agents/a.md", "");
    writeFile(codeDir / "agents/.DS_Store", "");
    writeFile(codeDir / "commands/c.md", "");
    writeFile(codeDir / "commands/d.md", "");
    writeFile(codeDir / "hooks/h.sh", "");
    // codePlugins adds installed plugins and known marketplaces: 2 + 3 = 5. The "version" member
    // adds nothing.
    writeJson(codeDir / "plugins/installed_plugins.json",
              {{"version", 2}, {"plugins", {{"p@m", {}}, {"q@m", {}}}}});
    writeJson(codeDir / "plugins/known_marketplaces.json", {{"m", {}}, {"n", {}}, {"o", {}}});
    writeJson(codeDir / ".claude.json", {{"mcpServers", {{"x", {}}}}, {"numStartups", 3}});

    const std::vector<std::pair<SyncItem, std::int64_t>> expected = {
        {SyncItem::mcpServers, 3},   {SyncItem::extensions, 1},  {SyncItem::codeSessions, 5},
        {SyncItem::codeSettings, 1}, {SyncItem::codeMemory, 1},  {SyncItem::codeSkills, 2},
        {SyncItem::codeExtras, 4},   {SyncItem::codePlugins, 5}, {SyncItem::codeMCP, 1},
    };
    for (auto [item, n] : expected)
        EXPECT_EQ(Sync::count(item, profile), n) << rawValue(item);
}

// Each file is wrong in a different way: an array where an object belongs, an array around the
// whole document, a string in place of the plugins object, and JSON cut off half-way. The count
// must come back as 0 rather than fail.
TEST_F(CountsTest, OddlyShapedFilesCountZero) {
    writeJson(profile.dataURL / "claude_desktop_config.json", {{"mcpServers", {1, 2, 3}}});
    writeFile(profile.dataURL / "extensions-installations.json", "[{\"extensions\": {\"a\": 1}}]");
    writeJson(codeDir / "plugins/installed_plugins.json", {{"plugins", "p@m"}});
    writeFile(codeDir / ".claude.json", "{\"mcpServers\": {\"x\": ");
    for (auto item : {SyncItem::mcpServers, SyncItem::extensions, SyncItem::codePlugins, SyncItem::codeMCP})
        EXPECT_EQ(Sync::count(item, profile), 0) << rawValue(item);
    // A folder named like the settings file still counts: anything there does.
    fs::create_directories(codeDir / "settings.json");
    EXPECT_EQ(Sync::count(SyncItem::codeSettings, profile), 1);
}

TEST_F(CountsTest, LocalSkillsLeaveOutSyncedAndHidden) {
    writeFile(codeDir / "skills/synced/a", "");
    writeFile(codeDir / "skills/a/SKILL.md", "");
    writeFile(codeDir / "skills/.hidden", "");
    auto skills = Sync::localSkills(profile);
    ASSERT_EQ(skills.size(), 1u);
    EXPECT_EQ(skills[0], codeDir / "skills/a");
}

TEST_F(CountsTest, AnImportedProfileCountsOnlyItsDesktopItems) {
    Profile imported = test::makeProfile("old", ProfileSource::imported);
    writeJson(imported.dataURL / "claude_desktop_config.json", {{"mcpServers", {{"a", {}}}}});
    sessions(imported, "acct", 4);
    EXPECT_EQ(Sync::count(SyncItem::mcpServers, imported), 1);
    EXPECT_EQ(Sync::count(SyncItem::codeSessions, imported), 4);
    // codeSessions is in this list but its files lie below dataURL, which an imported profile has,
    // so it is the one item here that is not expected to be 0.
    for (auto item : SyncItems::code) {
        if (item != SyncItem::codeSessions) {
            EXPECT_EQ(Sync::count(item, imported), 0) << rawValue(item);
        }
    }
}

// The signed-in account comes first although it has only 1 session; the others follow by falling
// count, 7, 5, 3, 2. A name comes from the login's address in lower case if there is one, then
// from the label, and otherwise from the first eight characters of the identifier.
TEST_F(CountsTest, SessionAccountsAreNamedAndOrdered) {
    const std::string signedIn = "11111111-aaaa-bbbb-cccc-000000000001";
    const std::string labelled = "22222222-aaaa-bbbb-cccc-000000000002";
    const std::string codeLogin = "33333333-aaaa-bbbb-cccc-000000000003";
    const std::string plain = "44444444-aaaa-bbbb-cccc-000000000004";
    const std::string shortId = "abc";
    sessions(profile, signedIn, 1);
    sessions(profile, labelled, 7);
    sessions(profile, codeLogin, 3);
    sessions(profile, plain, 5);
    sessions(profile, shortId, 2);
    // Neither of the next two accounts may be listed: "empty" has a group folder without sessions,
    // made by hand because a count of 0 creates nothing, and "direct" has its file outside any
    // group folder.
    sessions(profile, "empty", 0);
    fs::create_directories(profile.dataURL / "claude-code-sessions/empty/g");
    writeJson(profile.dataURL / "claude-code-sessions/direct/local_1.json", {{"a", 1}});
    AccountLabels::set("Work", labelled);
    AccountLabels::set("Label loses to the login", codeLogin);
    writeJson(env.home() / ".claude.json",
              {{"oauthAccount", {{"accountUuid", codeLogin}, {"emailAddress", "Me@Example.com"}}}});
    profile.account.uuid = signedIn;

    auto accounts = Sync::sessionAccounts(profile);
    const std::vector<SessionAccount> expected = {
        {signedIn, 1, "Signed-in account (signed in now)"},
        {labelled, 7, "Work"},
        {plain, 5, "Account 44444444"},
        {codeLogin, 3, "me@example.com"},
        {shortId, 2, "Account abc"},
    };
    EXPECT_EQ(accounts, expected);

    // A label on the signed-in account shows both; the count of sessions is their sum.
    AccountLabels::set("Home", signedIn);
    accounts = Sync::sessionAccounts(profile);
    ASSERT_FALSE(accounts.empty());
    EXPECT_EQ(accounts[0].name, "Home (signed in now)");
    // 1 + 7 + 3 + 5 + 2 = 18.
    EXPECT_EQ(Sync::count(SyncItem::codeSessions, profile), 18);
}

// Three sources name the same account here. The address in .claude.json wins over the label, and
// once the Desktop app's log holds an address, that one wins over both.
TEST_F(CountsTest, TheDesktopAppsOwnRecordOfTheAddressComesFirst) {
    const std::string uuid = "55555555-aaaa-bbbb-cccc-000000000005";
    sessions(profile, uuid, 1);
    AccountLabels::set("My label", uuid);
    writeJson(env.home() / ".claude.json",
              {{"oauthAccount", {{"accountUuid", uuid}, {"emailAddress", "code@example.com"}}}});
    ASSERT_EQ(Sync::sessionAccounts(profile).at(0).name, "code@example.com");
    // Local storage as the Desktop app leaves it: the log is searched as plain text.
    writeFile(profile.dataURL / "Local Storage/leveldb/000003.log",
              "junk{\"account\":{\"account_uuid\":\"" + uuid +
                  "\",\"email_address\":\"Desk@Example.com\"}}junk");
    EXPECT_EQ(Sync::sessionAccounts(profile).at(0).name, "desk@example.com");
}

// Sorting by count must be stable. The expected order is taken from sessionCounts instead of being
// written out, because the order in which a folder lists its entries is not fixed.
TEST_F(CountsTest, EqualCountsKeepListingOrder) {
    sessions(profile, "a-account", 2);
    sessions(profile, "b-account", 2);
    sessions(profile, "c-account", 2);
    std::vector<std::string> listed;
    for (const auto& [uuid, n] : Sync::sessionCounts(profile))
        listed.push_back(uuid);
    std::vector<std::string> named;
    for (const auto& account : Sync::sessionAccounts(profile))
        named.push_back(account.uuid);
    EXPECT_EQ(named, listed);
    EXPECT_EQ(named.size(), 3u);
}

// A count is kept while the stamps of its inputs stay the same, so every change that alters
// a count must show in those stamps.
TEST_F(CountsTest, EveryChangeOfACountShowsInTheStampsOfItsInputs) {
    writeJson(profile.dataURL / "claude_desktop_config.json", {{"mcpServers", {{"a", {}}}}});
    writeJson(profile.dataURL / "extensions-installations.json", {{"extensions", {{"e1", {}}}}});
    writeFile(codeDir / "skills/a/SKILL.md", "");
    writeFile(codeDir / "agents/a.md", "");
    writeJson(codeDir / "plugins/installed_plugins.json", {{"plugins", {{"p@m", {}}}}});
    writeJson(codeDir / ".claude.json", {{"mcpServers", {{"x", {}}}}});

    // The changes run one after another on the same profile, so each starts from what the earlier
    // ones left. Some alter a file that exists, others create a file or a whole folder, which has
    // to show in the stamps as well.
    const std::vector<std::pair<SyncItem, std::function<void()>>> changes = {
        {SyncItem::mcpServers,
         [&] {
             writeJson(profile.dataURL / "claude_desktop_config.json",
                       {{"mcpServers", {{"a", {}}, {"b", {}}}}});
         }},
        {SyncItem::extensions, [&] { writeJson(profile.dataURL / "extensions-installations.json", {}); }},
        {SyncItem::codeSettings, [&] { writeFile(codeDir / "settings.json", "{}"); }},
        {SyncItem::codeMemory, [&] { writeFile(codeDir / "CLAUDE.md", ""); }},
        {SyncItem::codeSkills, [&] { writeFile(codeDir / "skills/b.md", ""); }},
        {SyncItem::codeExtras, [&] { writeFile(codeDir / "agents/b.md", ""); }},
        {SyncItem::codeExtras, [&] { writeFile(codeDir / "hooks/h.sh", ""); }},
        {SyncItem::codePlugins,
         [&] {
             writeJson(codeDir / "plugins/known_marketplaces.json", {{"m", {}}});
         }},
        {SyncItem::codeMCP,
         [&] {
             writeJson(codeDir / ".claude.json", {{"mcpServers", {}}});
         }},
    };
    for (const auto& [item, change] : changes) {
        const auto inputs = Sync::countInputs(item, profile);
        ASSERT_FALSE(inputs.empty()) << rawValue(item);
        // What exists was last changed a while ago, so a change now gives it a new time.
        for (const auto& input : inputs)
            if (fs::exists(input))
                fs::last_write_time(input, fs::last_write_time(input) - std::chrono::seconds(10));
        // Taken after the times were moved back; stamps from before that would differ even if the
        // change itself went unnoticed.
        const auto before = FileStamp::of(inputs);
        const auto countBefore = Sync::count(item, profile);
        change();
        ASSERT_NE(Sync::count(item, profile), countBefore) << rawValue(item);
        EXPECT_NE(FileStamp::of(inputs), before) << rawValue(item);
        // The list of inputs must not depend on what exists at the moment, or stamps from before
        // and after a change would describe different paths.
        EXPECT_EQ(Sync::countInputs(item, profile), inputs) << rawValue(item);
    }
    // Sessions name no inputs, so they have no row above, where an empty list fails the test.
    EXPECT_TRUE(Sync::countInputs(SyncItem::codeSessions, profile).empty());
}

} // namespace
} // namespace tandrel

// One pair of profiles, the main install as source and a managed profile as target, with
// something of every kind on both sides; each test syncs through Sync::run and looks at
// the result lines, what changed in the target and what stayed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "SyncFixtures.h"
#include "model/Ownership.h"
#include "platform/Files.h"
#include "platform/ReadLimits.h"
#include "sync/Sync.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::readJson;
using test::writeFile;
using test::writeJson;
using Lines = std::vector<std::string>;

// Exercises the sync on real files: SetUp fills both profiles anew for each test, a test may then
// change a few of them, and sync() passes the chosen items to Sync::run and hands back its lines.
// The assertions then read the target from disk. The values written here carry weight: names
// present on both sides show merging or replacement, names on one side show what is added or kept,
// and the counts in the expected lines come from these entries. Adding an entry to SetUp therefore
// changes expected lines and key lists in several tests.
class RunTest : public ::testing::Test {
  protected:
    // Members are initialised in the order of their declaration and destroyed in reverse. The
    // environment thus exists before the profiles and outlives them, and the profiles must stay
    // above the four paths derived from them.
    test::TestEnvironment env;
    Profile source = test::makeProfile("", ProfileSource::main);
    Profile target = test::makeProfile("work");
    fs::path from = source.dataURL, to = target.dataURL;
    fs::path fromCode = *source.codeConfigURL(), toCode = *target.codeConfigURL();

    void SetUp() override {
        const std::string data = from.string();
        // Three servers give the "3" in the result line. "files" also exists in the target, so it
        // shows replacement, and its first argument holds the source's data path, so a test can
        // tell whether server entries are rewritten.
        writeJson(from / "claude_desktop_config.json",
                  {{"globalShortcut", "Alt+Space"},
                   {"mcpServers",
                    {{"files", {{"command", "npx"}, {"args", {data + "/mcp", "~/.claude/x"}}}},
                     {"git", {{"command", "uvx"}}},
                     {"web", {{"url", "http://localhost"}}}}}});
        // The path holds the source's data folder as text, which lets a test see it change to the
        // target's. The schemaVersion of 3 is expected in a new index but must not displace one
        // the target already has.
        writeJson(from / "extensions-installations.json",
                  {{"schemaVersion", 3},
                   {"extensions",
                    {{"ext.pdf", {{"path", data + "/Claude Extensions/ext.pdf"}, {"version", "1.2"}}}}}});
        writeFile(from / "Claude Extensions/ext.pdf/manifest.json", "{\"name\":\"pdf\"}");
        writeFile(from / "Claude Extensions/ext.pdf/server/index.js", "js");
        writeFile(from / "Claude Extensions Settings/ext.pdf.json", "{\"on\":true}");
        // The folder name "acct" is what the account filter is tested against. The cliSessionId
        // "s1" matches the name of the transcript below, which lives in the Code folder and not
        // beside this file.
        writeJson(from / "claude-code-sessions/acct/g/local_1.json", {{"cliSessionId", "s1"}, {"cwd", data}});
        writeFile(fromCode / "projects/p/s1.jsonl", "transcript");

        // "model" and "enabledPlugins" clash with the target's settings while "statusLine" and
        // "permissions" are new there. The status command is written with "~/.claude", so
        // rewriting has to deal with the short form as well as with full paths.
        writeJson(fromCode / "settings.json", {{"model", "opus"},
                                               {"statusLine", {{"command", "~/.claude/status.sh"}}},
                                               {"permissions", {{"allow", {"Read"}}}},
                                               {"enabledPlugins", {{"fmt@market", true}}}});
        writeFile(fromCode / "CLAUDE.md", "# source memory\n");
        writeFile(fromCode / "skills/review/SKILL.md", "review");
        // A bare file directly under skills counts as a skill too: together with the review folder
        // it makes the 2 in "Code tab Skills: 2".
        writeFile(fromCode / "skills/note.md", "note");
        // Neither counted nor copied: skills/synced is left out of the sync, so the expected
        // number stays 2 and the target must not get this folder.
        writeFile(fromCode / "skills/synced/shared/SKILL.md", "shared");
        writeFile(fromCode / "agents/planner.md", "plan");
        writeFile(fromCode / "commands/ship.md", "ship");
        writeFile(fromCode / "output-styles/terse.md", "terse");
        writeFile(fromCode / "hooks/pre.sh", "#!/bin/sh");
        writeJson(fromCode / "plugins/known_marketplaces.json",
                  {{"market", {{"installLocation", fromCode.string() + "/plugins/marketplaces/market"}}}});
        writeJson(fromCode / "plugins/installed_plugins.json",
                  {{"version", 2},
                   {"plugins",
                    {{"fmt@market", {{"installPath", fromCode.string() + "/plugins/cache/market/fmt"}}}}}});
        writeFile(fromCode / "plugins/marketplaces/market/README.md", "market");
        writeFile(fromCode / "plugins/cache/market/fmt/plugin.json", "fmt");
        // The main install's state file is in the home folder itself, whereas the managed
        // profile's is inside its own Code folder. The startup counts differ, 40 here and 2 there,
        // so a test can tell a merge of the servers from a copy of the whole file.
        writeJson(env.home() / ".claude.json",
                  {{"numStartups", 40}, {"mcpServers", {{"db", {{"command", fromCode.string() + "/db"}}}}}});

        // The target has things of its own, some by the same names.
        writeJson(to / "claude_desktop_config.json",
                  {{"theme", "dark"},
                   {"mcpServers", {{"files", {{"command", "old"}}}, {"mine", {{"command", "keep"}}}}}});
        writeJson(toCode / "settings.json",
                  {{"theme", "light"}, {"model", "haiku"}, {"enabledPlugins", {{"own@x", false}}}});
        writeFile(toCode / "CLAUDE.md", "# target memory\n");
        // A file the source's review skill doesn't have. It disappears if the skill folder is
        // replaced as a whole and would survive if the two folders were merged.
        writeFile(toCode / "skills/review/OLD.md", "old");
        writeFile(toCode / "skills/mine/SKILL.md", "mine");
        writeFile(toCode / "agents/own.md", "own");
        writeFile(toCode / "plugins/cache/market/other/plugin.json", "other");
        writeJson(toCode / ".claude.json",
                  {{"numStartups", 2}, {"mcpServers", {{"local", {{"command", "x"}}}}}});
    }

    // Runs from the main install to the managed profile. Without an account the sessions aren't
    // limited to one. Exceptions from Sync::run pass through, which the failure tests rely on.
    Lines sync(std::set<SyncItem> items, std::optional<std::string> account = std::nullopt) {
        return Sync::run(SyncSelection{std::move(items), std::move(account)}, source, target);
    }
};

TEST_F(RunTest, EverythingAtOnceGivesOneLinePerItemInOrder) {
    std::set<SyncItem> all(SyncItems::allCases.begin(), SyncItems::allCases.end());
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. Plugins count as 2 for one marketplace and one installed plugin, and the last
    // line as 4 for planner.md, ship.md, terse.md and pre.sh.
    EXPECT_EQ(sync(all), (Lines{"MCP servers: 3", "Desktop extensions: 1", "Code tab Sessions: 1",
                                "Code tab Skills: 2", "Code tab Plugins and marketplaces: 2",
                                "Code tab MCP servers: 1", "Code tab CLAUDE.md: 1", "Code tab Settings: 1",
                                "Code tab Agents, commands, output styles, hooks: 4"}));
    // Running it again is safe and says the same.
    EXPECT_EQ(sync(all).size(), 9u);
}

TEST_F(RunTest, NothingSelectedOrNothingThereChangesNothing) {
    EXPECT_TRUE(sync({}).empty());
    Profile empty = test::makeProfile("empty");
    std::set<SyncItem> all(SyncItems::allCases.begin(), SyncItems::allCases.end());
    // An item for which the source has nothing gives no line at all, not a line with 0. The checks
    // below make sure that it creates no file and replaces none either.
    EXPECT_TRUE(Sync::run(SyncSelection{all, std::nullopt}, empty, target).empty());
    EXPECT_EQ(readFile(toCode / "CLAUDE.md"), "# target memory\n");
    EXPECT_FALSE(Files::exists(to / "extensions-installations.json"));
}

TEST_F(RunTest, McpServersMergeByNameWithoutRewriting) {
    EXPECT_EQ(sync({SyncItem::mcpServers}), Lines{"MCP servers: 3"});
    auto config = readJson(to / "claude_desktop_config.json");
    EXPECT_EQ(config["theme"], "dark");
    // Key order is part of the result: the target's keys keep their places and new ones are
    // appended. "files" is replaced where it stood, so the servers read files, mine, git, web and
    // not in the source's order.
    EXPECT_EQ(test::keysOf(config), (std::vector<std::string>{"theme", "mcpServers"}));
    EXPECT_EQ(test::keysOf(config["mcpServers"]), (std::vector<std::string>{"files", "mine", "git", "web"}));
    EXPECT_EQ(config["mcpServers"]["files"]["command"], "npx");
    // The argument still names the source's data folder. Server entries are copied as they are,
    // unlike extension paths and settings, which are turned towards the target.
    EXPECT_EQ(config["mcpServers"]["files"]["args"][0], from.string() + "/mcp");
    EXPECT_EQ(config["mcpServers"]["mine"]["command"], "keep");

    // Into a profile without a config file: the file holds only the servers.
    Profile fresh = test::makeProfile("fresh");
    Sync::run(SyncSelection{{SyncItem::mcpServers}, std::nullopt}, source, fresh);
    EXPECT_EQ(test::keysOf(readJson(fresh.dataURL / "claude_desktop_config.json")),
              std::vector<std::string>{"mcpServers"});
}

TEST_F(RunTest, ATargetFileOfItsKindsCapIsRefusedWithASentenceAndLeftAlone) {
    struct Case {
        SyncItem item;
        fs::path file;
        std::uintmax_t cap;
    };
    // Each file is paired with the cap for its kind and then padded to exactly that size. Being
    // refused at this size means the cap itself is already too large: only smaller files are read.
    const Case cases[] = {
        {SyncItem::mcpServers, to / "claude_desktop_config.json", ReadLimits::config},
        {SyncItem::codeSettings, toCode / "settings.json", ReadLimits::config},
        {SyncItem::codeMCP, toCode / ".claude.json", ReadLimits::codeState},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        // Parses whole, as JSON takes trailing white space: a read without a cap would
        // merge into it and write it back.
        const std::string start = R"({"mcpServers": {"mine": {"command": "keep"}}})";
        test::writePadded(c.file, start, c.cap);
        try {
            sync({c.item});
            // ADD_FAILURE records the failure and goes on, where FAIL would leave the test and
            // skip the remaining cases.
            ADD_FAILURE() << "synced";
        } catch (const FileError& error) {
            // rfind with position 0 can only match at the start, so 0 means the message begins
            // with this text. The size after the parenthesis is left open.
            EXPECT_EQ(
                std::string(error.what())
                    .rfind("Couldn\u2019t read \u201C" + c.file.string() + "\u201D: it is too large (", 0),
                0u)
                << error.what();
        }
        // An unchanged size together with an unchanged beginning shows that the file wasn't
        // written back. A merge would have put the source's servers into it.
        EXPECT_EQ(fs::file_size(c.file), c.cap);
        std::string head(start.size(), '\0');
        std::ifstream(c.file, std::ios::binary).read(head.data(), static_cast<std::streamsize>(head.size()));
        EXPECT_EQ(head, start);
        fs::remove(c.file);
    }
    // Claude Code's state file is of another kind: one above the configs' cap is merged.
    test::writePadded(toCode / ".claude.json", R"({"mcpServers": {"mine": {"command": "keep"}}})",
                      ReadLimits::config);
    EXPECT_EQ(sync({SyncItem::codeMCP}), Lines{"Code tab MCP servers: 1"});
    EXPECT_EQ(test::keysOf(readJson(toCode / ".claude.json")["mcpServers"]),
              (std::vector<std::string>{"mine", "db"}));
}

TEST_F(RunTest, ExtensionsBringTheirFoldersAndRewriteTheirPaths) {
    // Only the target has this file, so its absence after the sync proves that the extension's
    // folder was replaced and not copied over the old one.
    writeFile(to / "Claude Extensions/ext.pdf/stale.js", "stale");
    EXPECT_EQ(sync({SyncItem::extensions}), Lines{"Desktop extensions: 1"});
    auto index = readJson(to / "extensions-installations.json");
    EXPECT_EQ(index["schemaVersion"], 3);
    EXPECT_EQ(index["extensions"]["ext.pdf"]["path"], to.string() + "/Claude Extensions/ext.pdf");
    EXPECT_EQ(readFile(to / "Claude Extensions/ext.pdf/server/index.js"), "js");
    EXPECT_FALSE(Files::exists(to / "Claude Extensions/ext.pdf/stale.js"));
    EXPECT_EQ(readFile(to / "Claude Extensions Settings/ext.pdf.json"), "{\"on\":true}");

    // An existing index keeps its own keys and entries.
    writeJson(to / "extensions-installations.json",
              {{"schemaVersion", 9}, {"extensions", {{"own", {{"v", 1}}}}}});
    sync({SyncItem::extensions});
    index = readJson(to / "extensions-installations.json");
    // The source says 3, but 9 stays: only the entries under "extensions" are merged into an index
    // that already exists.
    EXPECT_EQ(index["schemaVersion"], 9);
    EXPECT_EQ(test::keysOf(index["extensions"]), (std::vector<std::string>{"own", "ext.pdf"}));
}

TEST_F(RunTest, AnExtensionIdThatLeavesItsFolderCopiesNoFiles) {
    // Seen from "Claude Extensions", "../outside" leads to the outside folder next to it. Files
    // are therefore placed at exactly that spot on both sides: the payload would arrive and
    // keep.txt could be lost if the id were followed as a path.
    writeJson(from / "extensions-installations.json",
              {{"extensions", {{"../outside", {{"v", 1}}}, {"/abs", {{"v", 2}}}, {"ok", {{"v", 3}}}}}});
    writeFile(from / "outside/payload.txt", "payload");
    writeFile(from / "Claude Extensions/ok/m.json", "ok");
    writeFile(to / "outside/keep.txt", "keep");
    // The line counts index entries, not copied folders. All three entries are merged, but only
    // "ok" brings files along.
    EXPECT_EQ(sync({SyncItem::extensions}), Lines{"Desktop extensions: 3"});
    EXPECT_EQ(readFile(to / "outside/keep.txt"), "keep");
    EXPECT_FALSE(Files::exists(to / "outside/payload.txt"));
    EXPECT_EQ(readFile(to / "Claude Extensions/ok/m.json"), "ok");
    EXPECT_EQ(test::keysOf(readJson(to / "extensions-installations.json")["extensions"]),
              (std::vector<std::string>{"../outside", "/abs", "ok"}));
}

TEST_F(RunTest, SessionsOfOneAccountOrNone) {
    // The account without sessions comes first, while the target has no sessions folder yet. After
    // a successful sync the folder would exist and the next check would say nothing.
    EXPECT_TRUE(sync({SyncItem::codeSessions}, "someone-else").empty());
    EXPECT_FALSE(Files::exists(to / "claude-code-sessions"));
    EXPECT_EQ(sync({SyncItem::codeSessions}, "acct"), Lines{"Code tab Sessions: 1"});
    // The session's working folder was the source's data folder and now names the target's, so the
    // path inside the file is rewritten as well.
    EXPECT_EQ(readJson(to / "claude-code-sessions/acct/g/local_1.json")["cwd"], to.string());
    EXPECT_EQ(readFile(toCode / "projects/p/s1.jsonl"), "transcript");
}

TEST_F(RunTest, SettingsMergeAtTheTopLevelWithPathsRewritten) {
    EXPECT_EQ(sync({SyncItem::codeSettings}), Lines{"Code tab Settings: 1"});
    auto settings = readJson(toCode / "settings.json");
    // The target's three keys come first in their old order, with "model" and "enabledPlugins"
    // replaced in place, and the two keys it lacked follow.
    EXPECT_EQ(test::keysOf(settings),
              (std::vector<std::string>{"theme", "model", "enabledPlugins", "statusLine", "permissions"}));
    EXPECT_EQ(settings["theme"], "light");
    EXPECT_EQ(settings["model"], "opus");
    // "~/.claude" stands for the main Code folder, so "~/.claude/status.sh" becomes the same file
    // name under the target's Code folder, written out in full.
    EXPECT_EQ(settings["statusLine"]["command"], toCode.string() + "/status.sh");
    // A nested object is taken whole.
    EXPECT_EQ(settings["enabledPlugins"].dump(), R"({"fmt@market":true})");
}

TEST_F(RunTest, SettingsFidelityTable) {
    // Values that a careless round trip would alter: the ends of the signed 64-bit range, the
    // largest unsigned 64-bit number, which fits no signed one, doubles that need all their digits
    // or an exponent, text beyond ASCII with an escape, and an object whose keys aren't in
    // alphabetical order.
    const char* rows[] = {R"(9223372036854775807)",
                          R"(-9223372036854775808)",
                          R"(18446744073709551615)",
                          R"(0.30000000000000004)",
                          R"(2.5e-10)",
                          R"("ünï 🎉 \u0007")",
                          R"({"b": 1, "a": [1.5, "x"]})"};
    Json::Value targetSettings = Json::Value::object();
    Json::Value sourceSettings = Json::Value::object();
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        // Each row is parsed as the sole element of an array and taken out again, so bare numbers
        // and strings go through the same path as objects.
        auto v = (*Json::parse(std::string("[") + rows[i] + "]"))[0];
        // The same value travels two ways: under "t" it is merely read from the target and written
        // back, under "s" it is merged in from the source. Both must come out alike.
        targetSettings["t" + std::to_string(i)] = v;
        sourceSettings["s" + std::to_string(i)] = v;
    }
    writeJson(toCode / "settings.json", targetSettings);
    writeJson(fromCode / "settings.json", sourceSettings);
    sync({SyncItem::codeSettings});
    auto written = readJson(toCode / "settings.json");
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i]);
        auto v = (*Json::parse(std::string("[") + rows[i] + "]"))[0];
        EXPECT_EQ(written["t" + std::to_string(i)].dump(), v.dump());
        EXPECT_EQ(written["s" + std::to_string(i)].dump(), v.dump());
        // The type is compared besides the text, so a number that came back as another kind fails
        // even if it prints the same.
        EXPECT_EQ(written["s" + std::to_string(i)].type(), v.type());
    }
    EXPECT_EQ(test::keysOf(written).front(), "t0");
}

TEST_F(RunTest, MemoryKeepsTheOldTargetAsBackup) {
    EXPECT_EQ(sync({SyncItem::codeMemory}), Lines{"Code tab CLAUDE.md: 1"});
    EXPECT_EQ(readFile(toCode / "CLAUDE.md"), "# source memory\n");
    EXPECT_EQ(readFile(toCode / "CLAUDE.md.bak"), "# target memory\n");
    // Same contents now: the backup is left as it was.
    writeFile(toCode / "CLAUDE.md.bak", "older");
    // The marker "older" makes a needless backup visible: had the sync saved the identical
    // CLAUDE.md again, the marker would be overwritten or a numbered backup would appear.
    sync({SyncItem::codeMemory});
    EXPECT_EQ(readFile(toCode / "CLAUDE.md.bak"), "older");
    // A differing target again: kept under the next free name, the earlier backup stays.
    writeFile(toCode / "CLAUDE.md", "# edited since\n");
    sync({SyncItem::codeMemory});
    EXPECT_EQ(readFile(toCode / "CLAUDE.md"), "# source memory\n");
    EXPECT_EQ(readFile(toCode / "CLAUDE.md.bak"), "older");
    EXPECT_EQ(readFile(toCode / "CLAUDE.md.bak.1"), "# edited since\n");
    // No target file: no backup.
    Profile fresh = test::makeProfile("fresh");
    Sync::run(SyncSelection{{SyncItem::codeMemory}, std::nullopt}, source, fresh);
    EXPECT_TRUE(Files::exists(*fresh.codeConfigURL() / "CLAUDE.md"));
    EXPECT_FALSE(Files::exists(*fresh.codeConfigURL() / "CLAUDE.md.bak"));
}

TEST_F(RunTest, SkillsAndExtrasReplaceByNameAndKeepTheRest) {
    EXPECT_EQ(sync({SyncItem::codeSkills, SyncItem::codeExtras}),
              (Lines{"Code tab Skills: 2", "Code tab Agents, commands, output styles, hooks: 4"}));
    // Replacement is by top-level name: review gets the source's contents and loses OLD.md, while
    // mine, which the source doesn't have, stays.
    EXPECT_EQ(readFile(toCode / "skills/review/SKILL.md"), "review");
    EXPECT_FALSE(Files::exists(toCode / "skills/review/OLD.md"));
    EXPECT_EQ(readFile(toCode / "skills/note.md"), "note");
    EXPECT_EQ(readFile(toCode / "skills/mine/SKILL.md"), "mine");
    EXPECT_FALSE(Files::exists(toCode / "skills/synced"));
    EXPECT_EQ(readFile(toCode / "agents/planner.md"), "plan");
    EXPECT_EQ(readFile(toCode / "agents/own.md"), "own");
    EXPECT_EQ(readFile(toCode / "output-styles/terse.md"), "terse");
    EXPECT_EQ(readFile(toCode / "hooks/pre.sh"), "#!/bin/sh");
}

TEST_F(RunTest, ASkillThatCannotBeCopiedLeavesTheTargetsSkillAsItWas) {
    // A socket inside the source's skill: the copy fails part-way through that skill.
    const fs::path skill = fromCode / "skills/review";
    writeFile(skill / "big.md", std::string(1 << 20, 'x'));
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (skill / "s").string();
    // sun_path is a short fixed array. Strictly less leaves room for the terminating zero that
    // strcpy writes after the path, and a temporary folder with a long name stops the test here
    // instead of overrunning the array.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    // Binding creates the socket's entry in the file system. It remains after the descriptor is
    // closed, so the copy still meets it.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);

    // Lists a folder as "path=contents" for regular files and as the bare path for the rest.
    // Sorting is needed because directory iteration has no fixed order.
    auto entries = [](const fs::path& folder) {
        std::vector<std::string> all;
        for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
             ++it)
            all.push_back(fs::relative(it->path(), folder).string() +
                          (it->is_regular_file() ? "=" + readFile(it->path()) : ""));
        std::sort(all.begin(), all.end());
        return all;
    };
    const auto before = entries(toCode / "skills");
    try {
        sync({SyncItem::codeSkills});
        FAIL() << "expected a failure";
    } catch (const FileError& error) {
        EXPECT_EQ(std::string(error.what()), "Couldn’t copy “" + socketPath + "”: Operation not supported.");
    }
    // Comparing the whole listing also catches half-copied or temporary entries left under skills,
    // and shows that note.md wasn't left there either.
    EXPECT_EQ(entries(toCode / "skills"), before);
    EXPECT_EQ(readFile(toCode / "skills/review/OLD.md"), "old");
}

TEST_F(RunTest, ASourceNestedTooDeepCopiesNothing) {
    // The array alone is maxDepth levels deep, and the two objects around it in the file take the
    // nesting past the limit.
    const std::string deep = std::string(Json::maxDepth, '[') + std::string(Json::maxDepth, ']');
    writeFile(from / "claude_desktop_config.json", "{\"mcpServers\":{\"x\":" + deep + "}}");
    // A source that can't be parsed counts as having nothing, so the sync gives no line and throws
    // nothing. A target that is too large, by contrast, raises a FileError.
    EXPECT_EQ(Sync::count(SyncItem::mcpServers, source), 0);
    const std::string before = readFile(to / "claude_desktop_config.json");
    EXPECT_TRUE(sync({SyncItem::mcpServers}).empty());
    EXPECT_EQ(readFile(to / "claude_desktop_config.json"), before);
}

TEST_F(RunTest, PluginsInFiveSteps) {
    EXPECT_EQ(sync({SyncItem::codePlugins}), Lines{"Code tab Plugins and marketplaces: 2"});
    EXPECT_EQ(readJson(toCode / "plugins/known_marketplaces.json")["market"]["installLocation"],
              toCode.string() + "/plugins/marketplaces/market");
    auto installed = readJson(toCode / "plugins/installed_plugins.json");
    EXPECT_EQ(installed["version"], 2);
    EXPECT_EQ(installed["plugins"]["fmt@market"]["installPath"],
              toCode.string() + "/plugins/cache/market/fmt");
    EXPECT_EQ(readFile(toCode / "plugins/marketplaces/market/README.md"), "market");
    EXPECT_EQ(readFile(toCode / "plugins/cache/market/fmt/plugin.json"), "fmt");
    // Shares the cache/market folder with the copied plugin, so the copy must replace at the level
    // of the single plugin and not of the marketplace.
    EXPECT_EQ(readFile(toCode / "plugins/cache/market/other/plugin.json"), "other");
    auto settings = readJson(toCode / "settings.json");
    // Here the entries of enabledPlugins are merged one by one and own@x stays. The settings item
    // instead takes the source's object whole and drops it.
    EXPECT_EQ(settings["enabledPlugins"].dump(), R"({"own@x":false,"fmt@market":true})");
    EXPECT_EQ(settings["model"], "haiku"); // nothing else of the settings moves

    // Without installed_plugins.json the other steps still run.
    fs::remove(fromCode / "plugins/installed_plugins.json");
    // Clears what the first sync brought, so the files found below can only come from the second
    // one.
    fs::remove_all(toCode / "plugins");
    // One fewer than before: the marketplace is still counted, the installed plugin no longer is.
    // The cached plugin files are copied all the same.
    EXPECT_EQ(sync({SyncItem::codePlugins}), Lines{"Code tab Plugins and marketplaces: 1"});
    EXPECT_FALSE(Files::exists(toCode / "plugins/installed_plugins.json"));
    EXPECT_TRUE(Files::exists(toCode / "plugins/cache/market/fmt/plugin.json"));
    EXPECT_TRUE(Files::exists(toCode / "plugins/known_marketplaces.json"));
}

TEST_F(RunTest, CodeMcpServersGoIntoTheStateFileUnchanged) {
    EXPECT_EQ(sync({SyncItem::codeMCP}), Lines{"Code tab MCP servers: 1"});
    auto state = readJson(toCode / ".claude.json");
    EXPECT_EQ(state["numStartups"], 2);
    EXPECT_EQ(test::keysOf(state["mcpServers"]), (std::vector<std::string>{"local", "db"}));
    // The command keeps pointing into the source's Code folder, as Code servers aren't rewritten.
    // "local" and the target's own startup count of 2 stay untouched.
    EXPECT_EQ(state["mcpServers"]["db"]["command"], fromCode.string() + "/db");
}

TEST_F(RunTest, ImportedProfilesGetOnlyDesktopItems) {
    Profile imported = test::makeProfile("old", ProfileSource::imported);
    std::set<SyncItem> all(SyncItems::allCases.begin(), SyncItems::allCases.end());
    // Code items are passed over without an error or a line when the target is an imported
    // profile, so selecting everything is allowed.
    EXPECT_EQ(Sync::run(SyncSelection{all, std::nullopt}, source, imported),
              (Lines{"MCP servers: 3", "Desktop extensions: 1"}));
    EXPECT_FALSE(Files::exists(imported.dataURL / "claude-code-sessions"));

    // With a session file present, the missing sessions line below is due to the kind of profile
    // and not to an empty folder. The servers and the extension it passes on came from the sync
    // above.
    writeJson(imported.dataURL / "claude-code-sessions/a/g/local_1.json", {{"x", 1}});
    EXPECT_EQ(Sync::run(SyncSelection{all, std::nullopt}, imported, target),
              (Lines{"MCP servers: 3", "Desktop extensions: 1"}));
    EXPECT_FALSE(Files::exists(to / "claude-code-sessions"));
}

TEST_F(RunTest, AFailureHalfWayKeepsTheFirstItemsAndReadsWell) {
    // A regular file stands where the target's skills folder must go.
    fs::remove_all(toCode / "skills");
    writeFile(toCode / "skills", "not a folder");
    try {
        // The order in which the items are written here has no effect, since they go into a set.
        // Desktop servers are synced before skills and CLAUDE.md after them.
        sync({SyncItem::mcpServers, SyncItem::codeSkills, SyncItem::codeMemory});
        FAIL() << "expected a failure";
    } catch (const FileError& error) {
        const std::string text = error.what();
        EXPECT_TRUE(text.starts_with("Couldn\u2019t ")) << text;
        // The closing quote is left out of the search, so the message may name the skills path
        // itself or something below it.
        EXPECT_NE(text.find("\u201C" + (toCode / "skills").string()), std::string::npos) << text;
        EXPECT_TRUE(text.ends_with(".")) << text;
    }
    // The first item was copied; the one after the failure was not.
    EXPECT_TRUE(readJson(to / "claude_desktop_config.json")["mcpServers"].contains("git"));
    // A failure isn't rolled back: items finished earlier stay in the target, and the remaining
    // ones aren't begun.
    EXPECT_EQ(readFile(toCode / "CLAUDE.md"), "# target memory\n");
    EXPECT_EQ(readFile(toCode / "skills"), "not a folder");
}

// A target's data folders must lie inside the home folder and must not be the main
// install's own; the check comes before anything is written.
TEST_F(RunTest, ATargetWhoseDataMayNotBeWrittenIsRefusedWholly) {
    std::set<SyncItem> all(SyncItems::allCases.begin(), SyncItems::allCases.end());
    const fs::path outside = env.base() / "outside";
    fs::create_directories(outside);
    struct Case {
        const char* what;
        fs::path data;
    };
    const Case cases[] = {
        {"the root", "/"}, {"outside the home", outside}, {"the main data", source.dataURL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The profile is made normally and its data folder then swapped for the one under test.
        // The sync runs from the managed profile, which has items to copy, so a refusal can't be
        // mistaken for having nothing to do.
        Profile odd = test::makeProfile("odd", ProfileSource::imported);
        odd.dataURL = c.data;
        EXPECT_THROW(Sync::run(SyncSelection{all, std::nullopt}, target, odd), OwnershipError);
    }
    EXPECT_TRUE(fs::is_empty(outside));
    // "mine" exists only in the managed profile's config, so finding it here would mean that the
    // main install's config had been written.
    EXPECT_FALSE(readJson(from / "claude_desktop_config.json")["mcpServers"].contains("mine"));

    // A managed profile whose Code folder is a link to the main one writes nothing there either.
    Profile linked = test::makeProfile("linked");
    fs::create_directories(linked.dataURL);
    // The link's own path belongs to the profile and looks proper, so the ownership check has to
    // follow it to the main Code folder to refuse.
    fs::create_directory_symlink(fromCode, *linked.codeConfigURL());
    EXPECT_THROW(Sync::run(SyncSelection{all, std::nullopt}, target, linked), OwnershipError);
    EXPECT_EQ(readFile(fromCode / "CLAUDE.md"), "# source memory\n");
}

// Whether CLAUDE.md exists is asked through links: a dangling one is not there.
TEST_F(RunTest, ADanglingMemoryLinkIsNeitherCountedNorCopied) {
    fs::remove(fromCode / "CLAUDE.md");
    // gone.md is never created, so the link has an entry in the folder but leads nowhere. The
    // source then counts as having no CLAUDE.md and the target's file is neither replaced nor
    // backed up.
    fs::create_symlink(env.base() / "gone.md", fromCode / "CLAUDE.md");
    EXPECT_EQ(Sync::count(SyncItem::codeMemory, source), 0);
    EXPECT_EQ(sync({SyncItem::codeMemory}), Lines{});
    EXPECT_EQ(readFile(toCode / "CLAUDE.md"), "# target memory\n");
    EXPECT_FALSE(fs::exists(toCode / "CLAUDE.md.bak"));

    // A dangling target link is nothing to back up: it is replaced by the real file.
    writeFile(fromCode / "CLAUDE.md.real", "# source memory\n");
    // The link has to go and the real file take its name, so that the source has contents to copy
    // again and the second half tests only the link on the target's side.
    fs::remove(fromCode / "CLAUDE.md");
    fs::rename(fromCode / "CLAUDE.md.real", fromCode / "CLAUDE.md");
    fs::remove(toCode / "CLAUDE.md");
    fs::create_symlink(env.base() / "gone.md", toCode / "CLAUDE.md");
    EXPECT_EQ(sync({SyncItem::codeMemory}), Lines{"Code tab CLAUDE.md: 1"});
    // Reading alone couldn't tell the cases apart: writing through the link would create gone.md
    // and give the same contents. The entry itself must have become a file.
    EXPECT_FALSE(fs::is_symlink(toCode / "CLAUDE.md"));
    EXPECT_EQ(readFile(toCode / "CLAUDE.md"), "# source memory\n");
    // symlink_status looks at the entry without following it. A plain exists would answer no for a
    // dangling link moved to the backup name and so miss it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(toCode / "CLAUDE.md.bak")));
}

} // namespace
} // namespace tandrel

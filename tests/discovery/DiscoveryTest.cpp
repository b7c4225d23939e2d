// The profile list built from a temporary home and Mac root.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <regex>

#include "TestEnvironment.h"
#include "discovery/AccountDetector.h"
#include "discovery/Discovery.h"
#include "model/AccountLabels.h"
#include "model/MainProfile.h"
#include "model/ProfileConf.h"
#include "platform/Files.h"
#include "platform/HomeLock.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using test::TestEnvironment;
using test::writeFile;

// The helpers write what a Mac would hold into the temporary folders, and the tests then call
// Discovery::scan(), which takes no paths and finds them through the environment.
class DiscoveryTest : public ::testing::Test {
  protected:
    // Declared before root, whose initializer calls env.home(): members are initialized in the
    // order of their declaration.
    TestEnvironment env;
    fs::path root = env.home() / ".tandrel";

    void installClaude(const std::string& version = "1.2.3") {
        test::writeBundle(env.applications() / "Claude.app",
                          {{"CFBundleShortVersionString", version},
                           {"CFBundleIdentifier", "com.anthropic.claudefordesktop"}});
    }
    // The text is written as given, so a test can leave keys out or pass an empty file.
    void folder(const std::string& name, const std::string& conf) {
        writeFile(root / name / "profile.conf", conf);
    }
    // appName is the whole file name with its extension, so that tests can also pass names that
    // must be refused. A version of nullopt leaves the key out of the property list.
    void copy(const std::string& appName, std::optional<std::string> version = "0.9.1") {
        Plist::Dictionary info{{"CFBundleIdentifier", "com.example." + appName}};
        if (version) info.emplace("CFBundleShortVersionString", *version);
        test::writeBundle(env.applications() / appName, info, /*binary=*/true);
    }
    // The other tool's own list, from which a copy's display name is looked up by slug.
    void profilesJSON(const std::string& text) {
        writeFile(env.home() / "Library/Application Support/ClaudeProfileManager/profiles.json", text);
    }
    // Keeps the order of the list, so comparing the result checks the sorting as well as the
    // contents.
    static std::vector<std::string> slugs(const std::vector<Profile>& profiles) {
        std::vector<std::string> out;
        for (const auto& p : profiles)
            out.push_back(p.slug);
        return out;
    }
    // The pointer leads into the vector passed in, so pass a named vector that outlives it, not
    // the result of a scan directly. Null when no slug matches.
    static const Profile* find(const std::vector<Profile>& profiles, std::string_view slug) {
        for (const auto& p : profiles)
            if (p.slug == slug) return &p;
        return nullptr;
    }
};

TEST_F(DiscoveryTest, mainInstallWithItsStoredNameAndColour) {
    fs::create_directories(env.home() / "Library/Application Support/Claude");
    EXPECT_TRUE(Discovery::scan().empty()) << "no Claude.app, no main profile, even with its data folder";

    installClaude("1.2.3");
    auto profiles = Discovery::scan();
    ASSERT_EQ(profiles.size(), 1u);
    const Profile& main = profiles[0];
    EXPECT_EQ(main.slug, "default");
    EXPECT_EQ(main.name, "Claude");
    EXPECT_EQ(main.colorHex, "#D97757");
    EXPECT_EQ(main.source, ProfileSource::main);
    EXPECT_EQ(main.bundleURL, env.applications() / "Claude.app");
    EXPECT_EQ(main.dataURL, env.home() / "Library/Application Support/Claude");
    EXPECT_EQ(main.builtFromVersion, "1.2.3");
    EXPECT_EQ(main.iconKey, std::nullopt);
    // No config.json was written, so there is no account id, address or label.
    EXPECT_EQ(main.account, Account{});

    // Only the colour is stored; the name given as nullopt leaves the default "Claude" in place.
    MainProfile::set(std::nullopt, "#112233");
    profiles = Discovery::scan();
    EXPECT_EQ(profiles[0].name, "Claude");
    EXPECT_EQ(profiles[0].colorHex, "#112233");
}

// Code point order puts capitals before small letters: "." is 0x2E, "A" 0x41, "Z" 0x5A and "a"
// 0x61, hence ".hidden", "A", "Zed", "a". The main install stays first whatever the folders are
// called.
TEST_F(DiscoveryTest, profileFoldersInCodePointOrderAfterTheMainInstall) {
    installClaude();
    // Compared byte by byte, the accented name would start with a plain "e" and land between "b"
    // and "f". Only the comparison uses the composed form: the slug expected below keeps its
    // decomposed bytes.
    for (const char* name : {"b", "A", "a", "Zed", "alpha", "f", "e\xCC\x81x" /* e + combining acute */})
        folder(name, "NAME=n\n");
    // A folder without profile.conf and a plain file are both left out, while a hidden folder with
    // an empty profile.conf is a profile.
    fs::create_directories(root / "noconf");
    writeFile(root / "plainfile", "x");
    writeFile(root / ".hidden" / "profile.conf", "");
    auto profiles = Discovery::scan();
    // Composed, the accented name starts with U+00E9 and sorts after every ASCII name.
    EXPECT_EQ(slugs(profiles), (std::vector<std::string>{"default", ".hidden", "A", "Zed", "a", "alpha", "b",
                                                         "f", "e\xCC\x81x"}));
}

TEST_F(DiscoveryTest, folderValuesAndTheirDefaults) {
    folder("work", "NAME=Work\n");
    folder("empty", "");
    folder("full", "NAME=Full\nVERSION=0.9.3\nCOLOR=#abcdef\nSOURCE=imported\nBUNDLE=/x/Claude-full.app\n"
                   "DATA=/y/data\nICON=Full|#ABCDEF\nCREATED=2025-01-31T09:15:00Z\n");
    auto profiles = Discovery::scan();
    // The list is sorted by slug and not by the order of creation, so the indexes below are 0 for
    // empty, 1 for full and 2 for work.
    ASSERT_EQ(slugs(profiles), (std::vector<std::string>{"empty", "full", "work"}));

    const Profile& work = profiles[2];
    EXPECT_EQ(work.name, "Work");
    EXPECT_EQ(work.source, ProfileSource::managed);
    // Without BUNDLE and DATA, both paths are derived from the slug inside the profile's own
    // folder.
    EXPECT_EQ(work.bundleURL, root / "work" / "Claude-work.app");
    EXPECT_EQ(work.dataURL, root / "work" / "data");
    EXPECT_EQ(work.builtFromVersion, "unknown");
    EXPECT_EQ(work.colorHex, "#2563EB");
    EXPECT_EQ(work.iconKey, std::nullopt);

    // Without NAME the slug is used as it stands, not capitalised as it is for a copy found in the
    // applications folder.
    EXPECT_EQ(profiles[0].name, "empty");

    const Profile& full = profiles[1];
    EXPECT_EQ(full.name, "Full");
    EXPECT_EQ(full.source, ProfileSource::imported);
    // BUNDLE and DATA are taken as written, although neither path exists here.
    EXPECT_EQ(full.bundleURL, fs::path("/x/Claude-full.app"));
    EXPECT_EQ(full.dataURL, fs::path("/y/data"));
    EXPECT_EQ(full.builtFromVersion, "0.9.3");
    // The colour keeps the letter case it has in the file.
    EXPECT_EQ(full.colorHex, "#abcdef");
    EXPECT_EQ(full.iconKey, "Full|#ABCDEF");
}

// Only the exact text "imported" gives an imported profile; other letter case, an empty value or
// "main" all end up as managed.
TEST_F(DiscoveryTest, sourceValues) {
    const std::vector<std::pair<std::string, ProfileSource>> cases{
        // Only /Applications/Claude.app is the main install: a folder saying so is not.
        {"SOURCE=main\n", ProfileSource::managed},     {"SOURCE=imported\n", ProfileSource::imported},
        {"SOURCE=managed\n", ProfileSource::managed},  {"SOURCE=Managed\n", ProfileSource::managed},
        {"SOURCE=Imported\n", ProfileSource::managed}, {"SOURCE=\n", ProfileSource::managed},
    };
    // The folders p0 to p5 sort in the order of the cases, which is what lets the second loop
    // compare by index. An eleventh case would break this, because "p10" sorts before "p2".
    for (std::size_t i = 0; i < cases.size(); ++i)
        folder("p" + std::to_string(i), cases[i].first);
    auto profiles = Discovery::scan();
    ASSERT_EQ(profiles.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(profiles[i].source, cases[i].second) << cases[i].first;
}

// The first scan both lists the copy and writes its profile.conf; the second one reads that file
// back. The two have to give the same profile.
TEST_F(DiscoveryTest, anOtherToolsCopyIsTakenOverAndRegistered) {
    installClaude();
    copy("Claude-work.app", "0.9.1");
    // The "home" entry has no app to go with it and so yields no profile. The "color" value is not
    // used either: the copy gets #9333EA.
    profilesJSON(
        R"({"version": 2, "profiles": [{"slug": "home", "name": "Home"}, {"slug": "work", "name": "Work Account", "color": "red"}]})");

    auto profiles = Discovery::scan();
    ASSERT_EQ(slugs(profiles), (std::vector<std::string>{"default", "work"}));
    const Profile imported = profiles[1];
    EXPECT_EQ(imported.name, "Work Account");
    EXPECT_EQ(imported.source, ProfileSource::imported);
    EXPECT_EQ(imported.colorHex, "#9333EA");
    EXPECT_EQ(imported.bundleURL, env.applications() / "Claude-work.app");
    // A copy keeps its data under a Library path in the profile folder, not in the "data" folder
    // that is the default for a profile.conf without DATA.
    EXPECT_EQ(imported.dataURL, root / "work" / "Library/Application Support/Claude");
    EXPECT_EQ(imported.builtFromVersion, "0.9.1");
    EXPECT_EQ(imported.iconKey, std::nullopt);

    auto conf = ProfileConf::read(root / "work" / "profile.conf");
    // The seven keys are NAME, VERSION, SOURCE, COLOR, BUNDLE, DATA and CREATED. There is no ICON,
    // as the profile has no icon key.
    ASSERT_EQ(conf.size(), 7u);
    EXPECT_EQ(conf["NAME"], "Work Account");
    EXPECT_EQ(conf["VERSION"], "0.9.1");
    EXPECT_EQ(conf["SOURCE"], "imported");
    EXPECT_EQ(conf["COLOR"], "#9333EA");
    EXPECT_EQ(conf["BUNDLE"], (env.applications() / "Claude-work.app").string());
    EXPECT_EQ(conf["DATA"], (root / "work" / "Library/Application Support/Claude").string());
    // A time in the form 2025-01-31T09:15:00Z. Its value depends on the clock, so only the shape
    // can be checked.
    EXPECT_TRUE(std::regex_match(conf["CREATED"], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
        << conf["CREATED"];

    // From now on it is a profile folder: listed once, with what its file holds, even
    // after the other tool renames it.
    profilesJSON(R"({"profiles": [{"slug": "work", "name": "Renamed"}]})");
    auto again = Discovery::scan();
    ASSERT_EQ(slugs(again), (std::vector<std::string>{"default", "work"}));
    // Compares whole profiles, so each value has to survive being written and read back, and the
    // name is still "Work Account".
    EXPECT_EQ(again[1], imported);
}

TEST_F(DiscoveryTest, aCopyIsRecordedOnlyWhileNoWritingOperationRuns) {
    installClaude();
    copy("Claude-work.app");
    {
        // A create (in this process or another) holds the lock: listing waits for nothing
        // and writes nothing, and the copy is listed all the same.
        HomeLock busy = HomeLock::acquire(root);
        // The lock is held by this very test, so a scan that waited for it would never return.
        auto profiles = Discovery::scan();
        ASSERT_EQ(slugs(profiles), (std::vector<std::string>{"default", "work"}));
        EXPECT_FALSE(fs::exists(root / "work" / "profile.conf"));
        // What that operation writes meanwhile is never overwritten by a later takeover.
        folder("work", "NAME=Made meanwhile\n");
    }
    // The lock was released at the end of the block, so it is the existing profile.conf, and no
    // longer the lock, that has to stop registration from writing.
    Discovery::registerProfile(Discovery::scan()[1]);
    EXPECT_EQ(test::readFile(root / "work" / "profile.conf"), "NAME=Made meanwhile\n");

    // The folder stays but no longer has a profile.conf, so it is not a profile and the copy in
    // the applications folder is taken over again, this time with the lock free.
    fs::remove(root / "work" / "profile.conf");
    auto profiles = Discovery::scan();
    EXPECT_EQ(ProfileConf::read(root / "work" / "profile.conf").at("SOURCE"), "imported");
}

TEST_F(DiscoveryTest, copiesComeLastInListingOrderWithCapitalisedNames) {
    folder("zzz", "NAME=Last folder\n");
    for (const char* app : {"Claude-my-team.app", "Claude-b.app", "Claude-a.app", "Claude-UPPER.app"})
        copy(app, std::nullopt);
    // Copies follow the order in which the directory is listed, which the test cannot know
    // beforehand. It therefore asks the same Files::list for it instead of sorting.
    std::vector<std::string> listed;
    auto listing = Files::list(env.applications());
    ASSERT_TRUE(listing);
    for (const auto& entry : *listing)
        listed.push_back(entry.path.filename().string());
    std::vector<std::string> expected{"zzz"};
    // Cuts off "Claude-" (7 characters) and ".app" (4), 11 in all: "Claude-my-team.app" has 18, so
    // 7 are kept from position 7, giving "my-team".
    for (const auto& name : listed)
        expected.push_back(name.substr(7, name.size() - 11));

    auto profiles = Discovery::scan();
    EXPECT_EQ(slugs(profiles), expected);
    // Each part between hyphens gets a capital first letter and small letters after it, so "UPPER"
    // becomes "Upper". The slug itself keeps its case.
    EXPECT_EQ(find(profiles, "my-team")->name, "My-Team");
    EXPECT_EQ(find(profiles, "UPPER")->name, "Upper");
    EXPECT_EQ(find(profiles, "a")->builtFromVersion, "unknown");
}

TEST_F(DiscoveryTest, appsThatAreNotTakenOver) {
    installClaude();
    // The first name has an empty slug, and "Claude-default.app" would claim the slug of the main
    // install. The others miss the exact, case-sensitive pattern of "Claude-", slug and ".app".
    for (const char* app : {"Claude-.app", "Claude-x.zip", "claude-x.app", "Claude-x.APP", "Claude-x.app.bak",
                            "Claude-default.app", "Claudex.app"})
        copy(app);
    // The slug alone keeps the copy out: the folder's DATA points elsewhere, yet Claude-work.app
    // is not listed beside it.
    folder("work", "NAME=Mine\nDATA=/elsewhere\n");
    copy("Claude-work.app");
    // A folder whose data path, once standardized, is the one a copy would use.
    folder("x",
           "DATA=" + (root / "gone" / ".." / "taken" / "." / "Library/Application Support/Claude").string() +
               "\n");
    // The path above reduces to taken/Library/Application Support/Claude below the root, just
    // where this copy would keep its data. Listing both would give two profiles one data folder.
    copy("Claude-taken.app");

    auto profiles = Discovery::scan();
    EXPECT_EQ(slugs(profiles), (std::vector<std::string>{"default", "work", "x"}));
    EXPECT_EQ(profiles[1].name, "Mine");
    // An app that is passed over must leave no folder behind either.
    EXPECT_FALSE(fs::exists(root / "taken"));
    EXPECT_FALSE(fs::exists(root / "default"));
}

// Used as a folder name, "." would put profile.conf into the root itself and ".." into the home
// folder, which is why both places are checked.
TEST_F(DiscoveryTest, dotSlugsNeverFormAPath) {
    copy("Claude-..app");  // slug "."
    copy("Claude-...app"); // slug ".."
    copy("Claude-ok.app");
    auto profiles = Discovery::scan();
    EXPECT_EQ(slugs(profiles), (std::vector<std::string>{"ok"}));
    EXPECT_FALSE(fs::exists(root / "profile.conf"));
    EXPECT_FALSE(fs::exists(env.home() / "profile.conf"));
    // The valid copy beside them is still registered, so the odd names do not stop the takeover of
    // the rest.
    EXPECT_TRUE(fs::exists(root / "ok" / "profile.conf"));

    // Asked directly, registration refuses such slugs too.
    for (const char* slug : {"", ".", "..", "a/b"}) {
        // An empty slug would also lead to the root itself, and "a/b" to a folder nested inside
        // another one.
        Profile p;
        p.slug = slug;
        Discovery::registerProfile(p);
    }
    EXPECT_FALSE(fs::exists(root / "profile.conf"));
    EXPECT_FALSE(fs::exists(env.home() / "profile.conf"));
    EXPECT_FALSE(fs::exists(root / "a"));
}

TEST_F(DiscoveryTest, aCopyIsListedEvenWhenItCannotBeRegistered) {
    // With a plain file in place of the root, no profile folder can be made below it, so recording
    // the copy has to fail.
    writeFile(root, "a file where the data root should be");
    copy("Claude-work.app");
    auto profiles = Discovery::scan();
    ASSERT_EQ(slugs(profiles), (std::vector<std::string>{"work"}));
    // The name comes from the capitalised slug, since there is no list from the other tool.
    EXPECT_EQ(profiles[0].name, "Work");
    // The failed registration must not replace or change what stands in the way.
    EXPECT_EQ(test::readFile(root), "a file where the data root should be");
}

// profile.conf holds one entry per line: nothing the other tool names may add entries.
TEST_F(DiscoveryTest, lineBreaksInTakenOverCopiesInjectNothing) {
    installClaude();
    // Here the line break is in the file name, and so in the slug and the bundle path as well.
    copy("Claude-a\nSOURCE=managed.app");
    copy("Claude-b.app");
    // In the raw string, \n and \r\n are JSON escapes; they become real line breaks only when the
    // JSON is parsed.
    profilesJSON(R"({"profiles": [{"slug": "b", "name": "Bee\nSOURCE=managed\r\nBUNDLE=/x"}]})");
    // The first scan takes b over and the second reads it back from its profile.conf, while a is
    // found in the applications folder both times. Neither may look different the second time.
    for (int scan = 1; scan <= 2; ++scan) {
        SCOPED_TRACE("scan " + std::to_string(scan));
        auto profiles = Discovery::scan();
        const Profile* a = find(profiles, "a\nSOURCE=managed");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->source, ProfileSource::imported);
        EXPECT_EQ(a->bundleURL, env.applications() / "Claude-a\nSOURCE=managed.app");
        const Profile* b = find(profiles, "b");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->source, ProfileSource::imported);
        // Each line break character becomes one space, so "\r\n" leaves two spaces before BUNDLE.
        EXPECT_EQ(b->name, "Bee SOURCE=managed  BUNDLE=/x");
        EXPECT_EQ(b->bundleURL, env.applications() / "Claude-b.app");
    }
    // A copy whose path holds a line break cannot be recorded: it is found afresh instead.
    EXPECT_FALSE(fs::exists(root / "a\nSOURCE=managed"));
    auto conf = ProfileConf::read(root / "b" / "profile.conf");
    // Still the seven entries of a normal takeover: the name added no line of its own.
    EXPECT_EQ(conf.size(), 7u);
    EXPECT_EQ(conf["SOURCE"], "imported");
    EXPECT_EQ(conf["NAME"], "Bee SOURCE=managed  BUNDLE=/x");
}

// Existence follows links: a dangling link is not Claude.app, nor a profile.conf.
TEST_F(DiscoveryTest, danglingLinksDoNotExist) {
    fs::create_directories(env.applications());
    // The targets of both links are never created. A check that looked at the link itself would
    // list a main install here, and the ghost folder as a profile.
    fs::create_symlink(env.base() / "gone.app", env.applications() / "Claude.app");
    fs::create_directories(root / "ghost");
    fs::create_symlink(env.base() / "gone.conf", root / "ghost" / "profile.conf");
    folder("real", "NAME=Real\n");
    EXPECT_EQ(slugs(Discovery::scan()), std::vector<std::string>{"real"});
}

TEST_F(DiscoveryTest, otherToolNames) {
    // A missing json means that no file is written. An expected value of nullopt means that the
    // lookup gives no name, which is not the same as an empty one.
    struct Case {
        const char* name;
        std::optional<std::string> json;
        std::optional<std::string> expected;
    };
    // One element that is not an object rejects the whole list, whereas an object without a usable
    // slug is merely skipped. The first entry with the right slug decides: if it has no name, a
    // later one with the same slug is not consulted.
    const std::vector<Case> cases{
        {"found", R"({"profiles": [{"slug": "work", "name": "Work Account"}]})", "Work Account"},
        {"noFile", std::nullopt, std::nullopt},
        {"notJSON", "profiles: work", std::nullopt},
        {"topLevelArray", R"([{"slug": "work", "name": "W"}])", std::nullopt},
        {"profilesMissing", R"({"items": [{"slug": "work", "name": "W"}]})", std::nullopt},
        {"profilesNotArray", R"({"profiles": {"slug": "work", "name": "W"}})", std::nullopt},
        {"oneElementNotObject", R"({"profiles": [{"slug": "work", "name": "W"}, 3]})", std::nullopt},
        {"slugNotString", R"({"profiles": [{"slug": 1, "name": "One"}, {"slug": "work", "name": "W"}]})",
         "W"},
        {"entryWithoutSlug", R"({"profiles": [{"name": "None"}, {"slug": "work", "name": "W"}]})", "W"},
        {"firstMatchHasNoName", R"({"profiles": [{"slug": "work"}, {"slug": "work", "name": "Later"}]})",
         std::nullopt},
        {"nameNotString", R"({"profiles": [{"slug": "work", "name": 7}]})", std::nullopt},
        {"slugComparedExactly", R"({"profiles": [{"slug": "Work", "name": "W"}]})", std::nullopt},
        {"emptyName", R"({"profiles": [{"slug": "work", "name": ""}]})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own environment, because the scan below registers the copy and a
        // later case would then read the name from that profile.conf.
        TestEnvironment local;
        if (c.json)
            writeFile(local.home() / "Library/Application Support/ClaudeProfileManager/profiles.json",
                      *c.json);
        EXPECT_EQ(Discovery::detail::otherToolName("work"), c.expected);
        // The property list is empty: a copy is recognised by its file name and needs neither a
        // version nor an identifier.
        test::writeBundle(local.applications() / "Claude-work.app", {});
        auto profiles = Discovery::scan();
        ASSERT_EQ(profiles.size(), 1u);
        // Only a missing name falls back to the capitalised slug; the empty name of the last case
        // is kept as it is.
        EXPECT_EQ(profiles[0].name, c.expected.value_or("Work"));
    }
}

// The four profiles cover the ways an account can end up: address from local storage, address from
// a Claude Code login, not signed in, and signed in with no known address.
TEST_F(DiscoveryTest, accountsFromStorageCodeLoginsAndLabels) {
    installClaude();
    const fs::path mainData = env.home() / "Library/Application Support/Claude";
    writeFile(mainData / "config.json", R"({"lastKnownAccountUuid": "u-main"})");
    writeFile(mainData / "Local Storage/leveldb/000003.log",
              R"({"account_uuid":"u-main","email_address":"Main@Example.com"})");
    // Labels belong to the account id and not to the profile, so any profile signed in to u-main
    // would show this one.
    AccountLabels::set("Personal", "u-main");

    // Signed in, but local storage does not know the address: Claude Code's login does.
    folder("work", "NAME=Work\n");
    writeFile(root / "work" / "data" / "config.json", R"({"lastKnownAccountUuid": "u-work"})");
    writeFile(root / "work" / "claude" / ".claude.json",
              R"({"oauthAccount": {"accountUuid": "u-work", "emailAddress": "Work@Example.com"}})");

    // Not signed in: no lookup, even though a login for its uuid-less data exists.
    folder("idle", "NAME=Idle\n");
    // The id is a number where a string is needed, which counts as not being signed in.
    writeFile(root / "idle" / "data" / "config.json", R"({"lastKnownAccountUuid": 5})");

    // Signed in to an account nobody knows the address of.
    folder("unknown", "NAME=Unknown\n");
    writeFile(root / "unknown" / "data" / "config.json", R"({"lastKnownAccountUuid": "u-none"})");

    auto profiles = Discovery::scan();
    ASSERT_EQ(slugs(profiles), (std::vector<std::string>{"default", "idle", "unknown", "work"}));
    EXPECT_EQ(profiles[0].account, (Account{"u-main", "main@example.com", "Personal"}));
    EXPECT_EQ(profiles[1].account, Account{});
    // An unknown address does not hide the id: the profile still counts as signed in.
    EXPECT_EQ(profiles[2].account, (Account{"u-none", std::nullopt, std::nullopt}));
    EXPECT_EQ(profiles[3].account, (Account{"u-work", "work@example.com", std::nullopt}));
}

// A rescan takes what each storage file gave from memory while the file is the same, and
// reads it again as soon as it is not: after every change below, the remembering scan
// gives exactly what a scan from nothing gives.
TEST_F(DiscoveryTest, rescansAgreeWithFreshScansAcrossStorageChanges) {
    installClaude();
    auto storage = [&](const std::string& slug) {
        return root / slug / "data" / "Local Storage" / "leveldb";
    };
    auto object = [](const std::string& id, const std::string& email) {
        return R"({"account_uuid":")" + id + R"(","email_address":")" + email + R"("})";
    };
    auto age = [](const fs::path& file, int secondsAgo) {
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
    };
    // Slug c gets a config.json but no storage folder, so it is signed in without an address until
    // a later step adds one.
    for (const std::string slug : {"a", "b", "c"}) {
        folder(slug, "NAME=" + slug + "\n");
        writeFile(root / slug / "data" / "config.json", R"({"lastKnownAccountUuid": "u-)" + slug + "\"}");
    }
    writeFile(storage("a") / "000003.log", object("u-a", "one@a.io"));
    // The newer file names two accounts, with u-x first. The address must be the one beside the id
    // asked for, not the first one in the file.
    writeFile(storage("b") / "000005.log", object("u-x", "x@b.io") + object("u-b", "five@b.io"));
    writeFile(storage("b") / "000004.log", object("u-b", "old@b.io"));
    // The dates are set explicitly, since files written in quick succession could have nearly the
    // same one. At 100 seconds old, 000005.log is searched before 000004.log at 200.
    age(storage("b") / "000005.log", 100);
    age(storage("b") / "000004.log", 200);

    auto emails = [&](const std::vector<Profile>& profiles) {
        std::vector<std::optional<std::string>> out;
        for (const auto& p : profiles)
            out.push_back(p.account.email);
        return out;
    };
    // Each change builds on the files the earlier steps left, so the steps cannot be reordered or
    // run alone.
    struct Step {
        const char* name;
        std::function<void()> change;
        std::vector<std::optional<std::string>> expected; // default, a, b, c
    };
    const std::vector<Step> steps{
        {"first", [] {}, {std::nullopt, "one@a.io", "five@b.io", std::nullopt}},
        {"unchanged", [] {}, {std::nullopt, "one@a.io", "five@b.io", std::nullopt}},
        // Same size, written in place: only the date tells.
        {"changedInPlace",
         [&] {
             writeFile(storage("a") / "000003.log", object("u-a", "two@a.io"));
             age(storage("a") / "000003.log", 50);
         },
         {std::nullopt, "two@a.io", "five@b.io", std::nullopt}},
        {"newerFileAdded",
         [&] { writeFile(storage("b") / "000009.log", object("u-b", "new@b.io")); },
         {std::nullopt, "two@a.io", "new@b.io", std::nullopt}},
        {"newerFileRemoved",
         [&] { fs::remove(storage("b") / "000009.log"); },
         {std::nullopt, "two@a.io", "five@b.io", std::nullopt}},
        {"olderFileMadeNewest",
         [&] { age(storage("b") / "000004.log", 10); },
         {std::nullopt, "two@a.io", "old@b.io", std::nullopt}},
        {"renamedAway",
         [&] { fs::rename(storage("a") / "000003.log", storage("a") / "000003.bak"); },
         {std::nullopt, std::nullopt, "old@b.io", std::nullopt}},
        {"renamedBack",
         [&] { fs::rename(storage("a") / "000003.bak", storage("a") / "000007.log"); },
         {std::nullopt, "two@a.io", "old@b.io", std::nullopt}},
        // Replaced by a new file of the same size and date: a new inode.
        {"replacedWithSameSizeAndDate",
         [&] {
             // The new file is prepared outside the storage folder and given the old date before
             // the rename, which keeps that date. Size, date and name then all match the old file,
             // and only the inode tells them apart.
             const fs::path file = storage("a") / "000007.log";
             const auto date = fs::last_write_time(file);
             writeFile(root / "a" / "new.tmp", object("u-a", "six@a.io"));
             fs::last_write_time(root / "a" / "new.tmp", date);
             fs::rename(root / "a" / "new.tmp", file);
         },
         {std::nullopt, "six@a.io", "old@b.io", std::nullopt}},
        {"storageAppears",
         [&] {
             // The file is the first one in a storage folder that did not exist at the earlier
             // scans, so its absence must not have been remembered for good.
             writeFile(storage("c") / "000002.log", object("u-c", "c@c.io"));
             writeFile(root / "c" / "data" / "config.json", R"({"lastKnownAccountUuid": "u-c"} )");
         },
         {std::nullopt, "six@a.io", "old@b.io", "c@c.io"}},
        {"accountChanged",
         [&] { writeFile(root / "b" / "data" / "config.json", R"({"lastKnownAccountUuid": "u-x"})"); },
         {std::nullopt, "six@a.io", "x@b.io", "c@c.io"}},
        {"storageFolderGone",
         [&] { fs::remove_all(storage("c")); },
         {std::nullopt, "six@a.io", "x@b.io", std::nullopt}},
    };
    // One cache serves all the steps, since only a cache that has seen the earlier state can give
    // an outdated answer.
    AccountCache cache;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        // The counter runs on across scans, so the reads of this step are the difference before
        // and after it.
        const std::size_t before = cache.storage.storageReads();
        const auto remembering = Discovery::scan(cache);
        const std::size_t read = cache.storage.storageReads() - before;
        // Scans without the cache and so leaves its counter alone.
        const auto fresh = Discovery::scan();
        EXPECT_EQ(remembering, fresh);
        // Checked as well as the comparison above, because both scans could agree on the same
        // wrong answer.
        EXPECT_EQ(emails(fresh), step.expected);
        // Only this step has an exact count. The others need just the right answers, however many
        // files are read for them.
        if (std::string_view(step.name) == "unchanged") {
            EXPECT_EQ(read, 0u) << "nothing changed, nothing read";
        }
    }
}

// Profiles whose local storage does not name their account fall back on Claude Code's
// login files: each is parsed once, whichever profiles and scans ask, until it changes.
TEST_F(DiscoveryTest, codeLoginsAreParsedOncePerChangeAcrossProfilesAndScans) {
    installClaude();
    auto login = [](const std::string& id, const std::string& email) {
        return R"({"oauthAccount": {"accountUuid": ")" + id + R"(", "emailAddress": ")" + email + R"("}})";
    };
    // None of the profiles here has a local storage folder, so each address has to come from the
    // login files.
    writeFile(env.home() / "Library/Application Support/Claude/config.json",
              R"({"lastKnownAccountUuid": "u-main"})");
    writeFile(env.home() / ".claude.json", login("u-main", "main@example.com"));
    for (const std::string slug : {"a", "b", "c"}) {
        folder(slug, "NAME=" + slug + "\n");
        writeFile(root / slug / "data" / "config.json", R"({"lastKnownAccountUuid": "u-)" + slug + "\"}");
        // Each login names only its own profile's account, so a mix-up between files would show as
        // a wrong address.
        writeFile(root / slug / "claude" / ".claude.json", login("u-" + slug, slug + "@example.com"));
    }
    auto emails = [](const std::vector<Profile>& profiles) {
        std::vector<std::optional<std::string>> out;
        for (const auto& p : profiles)
            out.push_back(p.account.email);
        return out;
    };
    const std::vector<std::optional<std::string>> expected{"main@example.com", "a@example.com",
                                                           "b@example.com", "c@example.com"};
    AccountCache cache;
    EXPECT_EQ(emails(Discovery::scan(cache)), expected);
    // Finding the account of c can mean going through the logins of the others. The cache shared
    // by the profiles keeps this at one parse per file.
    EXPECT_EQ(cache.codeLogins.reads(), 4u) << "four login files, four profiles asking";
    EXPECT_EQ(emails(Discovery::scan(cache)), expected);
    EXPECT_EQ(cache.codeLogins.reads(), 4u) << "nothing changed, nothing parsed";

    // The new address is longer than the old one, so the change shows in the size of the file too.
    writeFile(root / "b" / "claude" / ".claude.json", login("u-b", "b.new@example.com"));
    EXPECT_EQ(emails(Discovery::scan(cache)),
              (std::vector<std::optional<std::string>>{"main@example.com", "a@example.com",
                                                       "b.new@example.com", "c@example.com"}));
    EXPECT_EQ(cache.codeLogins.reads(), 5u) << "only the changed file parsed again";
    // After all the changes, the scan with the cache must still give the same whole profiles as
    // one without it, not just the same addresses.
    EXPECT_EQ(Discovery::scan(), Discovery::scan(cache));
}

} // namespace
} // namespace tandrel

/*
 * Exercises how Launcher starts, finds and stops copies of an application, against a fake
 * workspace that records opens, activations and quits. A typical test builds a Profile in memory,
 * writes as much of its bundle to disk as the case needs, seeds the running applications, calls
 * Launcher, then reads the fake's records and the texts gathered by the error callback. The thread
 * through the cases is that an application belongs to a profile by the folder it runs from, not by
 * its bundle identifier. Refusals surface in two ways: launch reports them through the callback,
 * stop throws OwnershipError.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "FakeWorkspace.h"
#include "TestEnvironment.h"
#include "launcher/Launcher.h"
#include "model/Ownership.h"
#include "model/Paths.h"

namespace tandrel::test {
namespace {

// Members are constructed in declaration order and destroyed in reverse, so the environment exists
// before the fake workspace is installed and outlives the fixture's pointer to it. Keep env first.
class LauncherTest : public ::testing::Test {
  protected:
    TestEnvironment env;
    std::shared_ptr<FakeWorkspace> workspace = FakeWorkspace::installed();

    // Only describes a profile; nothing is written to disk. For "work" the bundle path is
    // .tandrel/work/Claude-work.app under the test home and the data path is .tandrel/work/data,
    // so a test that needs the bundle must write it itself.
    Profile managed(const std::string& slug) {
        fs::path folder = env.home() / ".tandrel" / slug;
        return Profile{slug,
                       "Work",
                       ProfileSource::managed,
                       folder / ("Claude-" + slug + ".app"),
                       folder / "data",
                       "1.0",
                       "#2563eb",
                       {},
                       std::nullopt};
    }

    // The callback captures this, so an Errors object must outlive every launch that may still
    // report to it. The lock covers the appending only; tests read texts directly, once the report
    // they expect has been made.
    struct Errors {
        std::mutex mutex;
        std::vector<std::string> texts;
        Launcher::ErrorCallback callback() {
            return [this](const std::string& text) {
                std::lock_guard lock(mutex);
                texts.push_back(text);
            };
        }
    };
};

TEST_F(LauncherTest, ManagedCopyGetsItsOwnFoldersArgumentAndCodeConfig) {
    Profile work = managed("work");
    writeBundle(work.bundleURL, {{"CFBundleIdentifier", "com.anthropic.claudefordesktop-work"}});
    Errors errors;
    Launcher::launch(work, errors.callback());

    // The second folder is not a field of the profile: launch derives it as a sibling of the data
    // folder, creates both, and hands one over as an argument and the other through the
    // environment.
    const fs::path data = env.home() / ".tandrel/work/data", code = env.home() / ".tandrel/work/claude";
    EXPECT_TRUE(fs::is_directory(data));
    EXPECT_TRUE(fs::is_directory(code));
    auto opens = workspace->opens();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].bundle, work.bundleURL);
    EXPECT_TRUE(opens[0].configuration.createsNewApplicationInstance);
    EXPECT_EQ(opens[0].configuration.arguments, std::vector<std::string>{"--user-data-dir=" + data.string()});
    EXPECT_EQ(opens[0].configuration.environment,
              (std::map<std::string, std::string>{{"CLAUDE_CONFIG_DIR", code.string()}}));
    EXPECT_TRUE(errors.texts.empty());
}

TEST_F(LauncherTest, ImportedCopyGetsOneArgumentWithSpacesAndNoEnvironment) {
    // The data path contains a space ("Application Support"), and no bundle is written here:
    // launch still gets as far as asking the workspace to open it.
    Profile imported{"old",
                     "Old",
                     ProfileSource::imported,
                     env.applications() / "Claude-old.app",
                     env.home() / ".tandrel/old/Library/Application Support/Claude",
                     "1.0",
                     "#123456",
                     {},
                     std::nullopt};
    Errors errors;
    Launcher::launch(imported, errors.callback());
    EXPECT_TRUE(fs::is_directory(imported.dataURL));
    // The separate configuration folder goes with managed copies; for an imported one it is
    // neither created nor named in the environment.
    EXPECT_FALSE(fs::exists(env.home() / ".tandrel/old/claude"));
    auto opens = workspace->opens();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_TRUE(opens[0].configuration.createsNewApplicationInstance);
    // Flag and path must stay one element of the vector, with no quoting or splitting at the
    // space.
    EXPECT_EQ(opens[0].configuration.arguments,
              std::vector<std::string>{"--user-data-dir=" + imported.dataURL.string()});
    EXPECT_TRUE(opens[0].configuration.environment.empty());
}

TEST_F(LauncherTest, MainInstallOpensPlainly) {
    Profile main{"default", "Claude", ProfileSource::main, Paths::sourceApp(), Paths::mainData(), "1.0",
                 "#D97757", {},       std::nullopt};
    writeBundle(main.bundleURL, {{"CFBundleIdentifier", "com.anthropic.claudefordesktop"}});
    Errors errors;
    Launcher::launch(main, errors.callback());
    auto opens = workspace->opens();
    ASSERT_EQ(opens.size(), 1u);
    // Comparing with a default-constructed configuration covers all that equality looks at in one
    // go, so an extra argument or variable for the main install would fail here.
    EXPECT_EQ(opens[0].configuration, OpenConfiguration{});
    // Launch creates data folders for copies, but leaves the main install's alone.
    EXPECT_FALSE(fs::exists(main.dataURL));
}

TEST_F(LauncherTest, RunningCopyIsBroughtToFrontNotStartedAgain) {
    Profile work = managed("work");
    writeBundle(work.bundleURL, {{"CFBundleIdentifier", "com.example.copy"}});
    writeBundle(env.applications() / "Other.app", {{"CFBundleIdentifier", "com.example.copy"}});
    // Four candidates: 10 has neither identifier nor bundle, 11 shares the identifier but runs
    // from another place, 12 and 13 both run from the copy. Skipping the first two and taking the
    // first match gives 12, and 13 is left as it is.
    workspace->setRunning({{10, std::nullopt, std::nullopt},
                           {11, "com.example.copy", env.applications() / "Other.app"},
                           {12, "com.example.copy", work.bundleURL},
                           {13, "com.example.copy", work.bundleURL}});
    Errors errors;
    Launcher::launch(work, errors.callback());
    EXPECT_EQ(workspace->activated(), std::vector<int>{12});
    EXPECT_TRUE(workspace->opens().empty());
    EXPECT_TRUE(errors.texts.empty());
}

TEST_F(LauncherTest, FailureToOpenIsReportedOnceWithThePlatformsText) {
    Profile work = managed("work"); // no bundle on disk
    workspace->setOpenError("The application “Claude-work.app” can’t be opened.");
    Errors errors;
    Launcher::launch(work, errors.callback());
    // Exactly one text: the failed open must not be followed by a second report that nothing runs
    // from the copy.
    ASSERT_EQ(errors.texts.size(), 1u);
    EXPECT_EQ(errors.texts[0], "The application “Claude-work.app” can’t be opened.");
}

TEST_F(LauncherTest, BundleIdentifierFallsBackToTheDerivedOne) {
    Profile work = managed("work");
    // No bundle exists yet, so the identifier is derived from the slug. The next steps put an
    // unreadable plist there, which gives the same answer, and then a readable one, whose value
    // wins.
    EXPECT_EQ(Launcher::bundleID(work), "com.anthropic.claudefordesktop-work");
    writeFile(work.bundleURL / "Contents/Info.plist", "not a plist");
    EXPECT_EQ(Launcher::bundleID(work), "com.anthropic.claudefordesktop-work");
    writeBundle(work.bundleURL, {{"CFBundleIdentifier", "com.example.read"}}, true);
    // The same profile now gives a different answer, so the identifier has to be read from disk on
    // each call rather than remembered.
    EXPECT_EQ(Launcher::bundleID(work), "com.example.read");

    // What runs from a copy whose plist is unreadable is found by its place; another app
    // under the derived identifier is not the copy.
    writeFile(work.bundleURL / "Contents/Info.plist", "not a plist");
    workspace->setRunning({{19, "com.anthropic.claudefordesktop-work", env.applications() / "Other.app"},
                           {20, std::nullopt, work.bundleURL}});
    // A null callback is accepted here, where the running copy is brought forward and there is
    // nothing to report.
    Launcher::launch(work, nullptr);
    EXPECT_EQ(workspace->activated(), std::vector<int>{20});
}

TEST_F(LauncherTest, StopAsksEveryInstanceToQuit) {
    Profile work = managed("work");
    writeBundle(work.bundleURL, {{"CFBundleIdentifier", "com.anthropic.claudefordesktop-work"}});
    writeBundle(managed("other").bundleURL, {{"CFBundleIdentifier", "com.anthropic.claudefordesktop-work"}});
    // All three share one identifier. 30 and 32 run from the copy, the latter spelled with a
    // trailing slash, while 31 runs from another profile's folder and must survive.
    workspace->setRunning({{30, "com.anthropic.claudefordesktop-work", work.bundleURL},
                           {31, "com.anthropic.claudefordesktop-work", managed("other").bundleURL},
                           {32, "com.anthropic.claudefordesktop-work", work.bundleURL / ""}});
    Launcher::stop(work);
    EXPECT_EQ(workspace->terminated(), (std::vector<int>{30, 32}));

    // Stopping a profile with nothing running is no error; the count stays at the two quits
    // recorded above.
    Launcher::stop(managed("idle"));
    EXPECT_EQ(workspace->terminated().size(), 2u);
}

// Only the main profile acts on the main install's copy, and no launch points a Claude at
// data outside the home folder or at the main install's own.
TEST_F(LauncherTest, EntriesThatWouldReachTheMainInstallOrLeaveTheHomeAreRefused) {
    writeBundle(Paths::sourceApp(), {{"CFBundleIdentifier", "com.anthropic.claudefordesktop"}});
    fs::create_directories(env.home() / "alias");
    fs::create_symlink(Paths::sourceApp(), env.home() / "alias" / "Claude-x.app");
    // Starts from a valid managed profile and replaces just the three fields a case varies, so
    // slug and the rest stay the same across the table.
    auto entry = [&](ProfileSource source, fs::path bundle, fs::path data) {
        Profile p = managed("odd");
        p.source = source;
        p.bundleURL = std::move(bundle);
        p.dataURL = std::move(data);
        return p;
    };
    // An acceptable data folder, used by the first four cases so that only their bundle can cause
    // the refusal. The last two do the reverse: a proper bundle with forbidden data.
    const fs::path ownData = env.home() / ".tandrel/odd/data";
    struct Case {
        const char* what;
        Profile profile;
        // True where the bundle itself is the reason for refusal. Data paths matter to launch
        // alone in this table, so stop is not tried for the other rows.
        bool stopRefused;
    };
    const Case cases[] = {
        {"imported, Claude.app itself", entry(ProfileSource::imported, Paths::sourceApp(), ownData), true},
        {"managed, inside Claude.app",
         entry(ProfileSource::managed, Paths::sourceApp() / "Contents", ownData), true},
        {"imported, the folder holding it", entry(ProfileSource::imported, env.applications(), ownData),
         true},
        {"imported, a link to it",
         entry(ProfileSource::imported, env.home() / "alias" / "Claude-x.app", ownData), true},
        {"data at the root", entry(ProfileSource::imported, managed("odd").bundleURL, "/"), false},
        {"the main data", entry(ProfileSource::imported, managed("odd").bundleURL, Paths::mainData()), false},
    };
    // The main install is running, so a launch that wrongly accepted one of these bundles would
    // have something to bring forward, and a stop something to quit.
    workspace->setRunning({{40, "com.anthropic.claudefordesktop", Paths::sourceApp()}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Errors errors;
        Launcher::launch(c.profile, errors.callback());
        // A fatal assertion, because the lines below index the first text.
        ASSERT_EQ(errors.texts.size(), 1u);
        EXPECT_TRUE(workspace->opens().empty());
        EXPECT_TRUE(workspace->activated().empty());
        if (c.stopRefused) {
            EXPECT_NE(errors.texts[0].find("main Claude install"), std::string::npos) << errors.texts[0];
            EXPECT_THROW(Launcher::stop(c.profile), OwnershipError);
        }
        EXPECT_TRUE(workspace->terminated().empty());
    }
    EXPECT_FALSE(fs::exists(Paths::mainData()));
    EXPECT_FALSE(fs::exists(ownData)) << "nothing is made for a refused launch";

    // The main profile itself is the one that may.
    Profile main{"default", "Claude", ProfileSource::main, Paths::sourceApp(), Paths::mainData(), "1.0",
                 "#D97757", {},       std::nullopt};
    Launcher::stop(main);
    EXPECT_EQ(workspace->terminated(), std::vector<int>{40});
}

// An application is the copy's when it runs from the copy's folder, however either path
// is spelled; never for sharing the copy's identifier.
TEST_F(LauncherTest, AnApplicationRunsFromACopyByItsPlaceNotItsSpelling) {
    const Profile work = managed("work");
    writeBundle(work.bundleURL, {{"CFBundleIdentifier", "com.anthropic.claudefordesktop-work"}});
    const fs::path home = env.home(), copy = work.bundleURL;
    // The same bundle, byte for byte, in another place.
    fs::create_directories(env.base() / "elsewhere");
    // Keeps the file name and contents, identifier included, so only the location tells the two
    // apart.
    fs::copy(copy, env.base() / "elsewhere" / copy.filename(), fs::copy_options::recursive);
    fs::create_directory_symlink(home, env.base() / "home-link");
    fs::create_directory_symlink(copy, env.base() / "copy-link");
    struct Case {
        const char* what;
        std::optional<fs::path> bundle;
        bool runsFrom;
    };
    // The first seven rows are spellings that resolve to the copy's folder. The others must fail
    // although some come close: the parent folder, a folder inside the bundle, and a name
    // differing in the case of one letter. Being above or below the bundle is not a match.
    const Case cases[] = {
        {"as written", copy, true},
        {"with a trailing slash", copy / "", true},
        {"with \".\"", home / ".tandrel" / "." / "work" / copy.filename(), true},
        {"with \"..\"", home / ".tandrel" / "work" / ".." / "work" / copy.filename(), true},
        {"through a link to the home folder", env.base() / "home-link" / ".tandrel/work" / copy.filename(),
         true},
        {"through a link to the copy", env.base() / "copy-link", true},
        {"relative to the working folder", fs::relative(copy, fs::current_path()), true},
        {"a same copy elsewhere", env.base() / "elsewhere" / copy.filename(), false},
        {"the folder holding it", copy.parent_path(), false},
        {"a folder inside it", copy / "Contents", false},
        {"another name in its folder", copy.parent_path() / "Claude-Work.app", false},
        {"the main install", Paths::sourceApp(), false},
        {"no bundle", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The identifier is the copy's own in every row, "no bundle" included, so a match by
        // identifier would show up as a failure.
        const RunningApplication app{7, "com.anthropic.claudefordesktop-work", c.bundle};
        EXPECT_EQ(Launcher::runsFrom(app, copy), c.runsFrom);
        // The filter used to pick applications must agree with the single check above: one
        // instance where it holds, none where it does not.
        EXPECT_EQ(Launcher::instances(work, {app}).size(), c.runsFrom ? 1u : 0u);
    }

    // A copy removed while it ran: the places named are compared.
    const Profile gone = managed("gone");
    // Nothing was written for this profile, so there is no folder to resolve at the end of either
    // path.
    EXPECT_TRUE(Launcher::runsFrom({8, std::nullopt, gone.bundleURL / ""}, gone.bundleURL));
    // Mixes both kinds of resolution: home-link exists and leads to the home folder, while gone/x
    // does not exist and x/.. has to cancel out by name. What remains is
    // .tandrel/gone/Claude-gone.app.
    EXPECT_TRUE(Launcher::runsFrom(
        {8, std::nullopt, env.base() / "home-link/.tandrel/gone/x/.." / gone.bundleURL.filename()},
        gone.bundleURL));
    EXPECT_FALSE(Launcher::runsFrom({8, std::nullopt, managed("gone2").bundleURL}, gone.bundleURL));
}

// A copy is the profile's own only in its own folder: one its record borrows from another
// profile (named, or reached through a link) or from the main install is never found
// running for it, started or quit on its behalf, whatever identifier it goes by.
TEST_F(LauncherTest, OnlyWhatRunsFromTheProfilesOwnCopyIsItsToStartAndQuit) {
    const Profile victim = managed("victim");
    writeBundle(victim.bundleURL, {{"CFBundleIdentifier", "com.anthropic.claudefordesktop-victim"}});
    writeBundle(Paths::sourceApp(), {{"CFBundleIdentifier", "com.anthropic.claudefordesktop"}});
    fs::create_directories(env.home() / ".tandrel/thief");
    // The link sits exactly where the thief's own copy belongs, so its path looks right until the
    // link is followed.
    fs::create_directory_symlink(victim.bundleURL, env.home() / ".tandrel/thief/Claude-thief.app");
    fs::create_directory_symlink(env.home() / ".tandrel/victim", env.home() / "door");
    // Both targets are running, which gives the emptiness checks after the loop their meaning: a
    // wrongly accepted entry would have an application to act on.
    const int victimPid = workspace->addRunning(victim.bundleURL);
    const int mainPid = workspace->addRunning(Paths::sourceApp());
    auto entry = [&](ProfileSource source, fs::path bundle) {
        Profile p = managed("thief");
        p.source = source;
        p.bundleURL = std::move(bundle);
        return p;
    };
    struct Case {
        const char* what;
        Profile profile;
        // A fragment expected in both the exception from stop and the text from launch, so the two
        // must refuse for the same reason.
        const char* refusal;
    };
    // The reason depends on the source as well as the path. The same link in the thief's folder is
    // refused as a link when managed, and as another profile's copy when imported.
    const Case cases[] = {
        {"managed, naming another's copy", entry(ProfileSource::managed, victim.bundleURL),
         "must lie inside"},
        {"managed, its copy a link to another's", entry(ProfileSource::managed, managed("thief").bundleURL),
         "is a link"},
        {"imported, naming another's copy", entry(ProfileSource::imported, victim.bundleURL),
         "another profile"},
        {"imported, through a link to another's folder",
         entry(ProfileSource::imported, env.home() / "door" / victim.bundleURL.filename()),
         "another profile"},
        {"imported, a link in its own folder to another's copy",
         entry(ProfileSource::imported, managed("thief").bundleURL), "another profile"},
        {"managed, the main install", entry(ProfileSource::managed, Paths::sourceApp()),
         "main Claude install"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Ownership::isOwnApplication(c.profile));
        EXPECT_TRUE(Launcher::instances(c.profile, workspace->runningApplications()).empty());
        // Caught by hand rather than with EXPECT_THROW because the message is examined too.
        // Returning normally counts as a failure.
        try {
            Launcher::stop(c.profile);
            ADD_FAILURE() << "not refused";
        } catch (const OwnershipError& refusal) {
            EXPECT_NE(std::string(refusal.what()).find(c.refusal), std::string::npos) << refusal.what();
        }
        Errors errors;
        Launcher::launch(c.profile, errors.callback());
        ASSERT_EQ(errors.texts.size(), 1u);
        EXPECT_NE(errors.texts[0].find(c.refusal), std::string::npos) << errors.texts[0];
    }
    EXPECT_TRUE(workspace->terminated().empty());
    EXPECT_TRUE(workspace->activated().empty());
    EXPECT_TRUE(workspace->opens().empty());

    // Its own copies, and the victim's own, are theirs.
    Launcher::stop(victim);
    EXPECT_EQ(workspace->terminated(), std::vector<int>{victimPid});
    const fs::path imported = env.applications() / "Claude-thief.app";
    // The imported copy is the profile's own by its place, yet it carries the victim's identifier.
    // Owning it must not make applications running elsewhere count as its instances.
    writeBundle(imported, {{"CFBundleIdentifier", "com.anthropic.claudefordesktop-victim"}});
    EXPECT_TRUE(Ownership::isOwnApplication(entry(ProfileSource::imported, imported)));
    EXPECT_TRUE(
        Launcher::instances(entry(ProfileSource::imported, imported), workspace->runningApplications())
            .empty());
    (void)mainPid;
}

// A copy whose Info.plist names the main Claude's identifier is still only itself: stopping
// it leaves the main Claude running, and launching it starts it rather than bringing the
// main Claude forward.
TEST_F(LauncherTest, ACopyUnderTheMainIdentifierNeverActsOnTheMainClaude) {
    const Profile mimic = managed("mimic");
    writeBundle(mimic.bundleURL, {{"CFBundleIdentifier", "com.anthropic.claudefordesktop"}});
    writeBundle(Paths::sourceApp(), {{"CFBundleIdentifier", "com.anthropic.claudefordesktop"}});
    const int mainPid = workspace->addRunning(Paths::sourceApp());
    // Nothing runs from the mimic yet, so this stop must find no instance, even though the main
    // install is running under the identical identifier.
    Launcher::stop(mimic);
    EXPECT_TRUE(workspace->terminated().empty());

    Errors errors;
    Launcher::launch(mimic, errors.callback());
    EXPECT_TRUE(workspace->activated().empty());
    ASSERT_EQ(workspace->opens().size(), 1u);
    EXPECT_EQ(workspace->opens()[0].bundle, mimic.bundleURL);
    EXPECT_TRUE(errors.texts.empty());

    // Now it runs beside the main Claude; stopping it quits only itself.
    const auto running = Launcher::instances(mimic, workspace->runningApplications());
    // The open above left the copy running in the fake. One instance, not two, shows that the main
    // install is not counted; its pid is kept for comparison after the stop.
    ASSERT_EQ(running.size(), 1u);
    Launcher::stop(mimic);
    EXPECT_EQ(workspace->terminated(), std::vector<int>{running[0].pid});
    EXPECT_NE(running[0].pid, mainPid);
}

// The workspace's report that it opened the copy is not enough: the copy must run.
TEST_F(LauncherTest, ALaunchThatLeavesNothingRunningIsAFailure) {
    const Profile work = managed("work");
    writeBundle(work.bundleURL, {{"CFBundleIdentifier", "com.anthropic.claudefordesktop-work"}});
    struct Case {
        const char* what;
        // Whether the fake makes an opened bundle appear among the running applications.
        bool opensStart;
        /// Something else runs meanwhile under the copy's identifier.
        bool impostor;
        bool fails;
    };
    const Case cases[] = {
        {"started", true, false, false},
        {"started beside an impostor", true, true, false},
        {"started nothing", false, false, true},
        {"started nothing, an impostor runs", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Needed between rows: a copy left running by the first one would be brought forward by
        // the next launch instead of being opened.
        workspace->setRunning({});
        if (c.impostor)
            workspace->addRunning(env.applications() / "Other.app", "com.anthropic.claudefordesktop-work");
        workspace->setOpensStart(c.opensStart);
        Errors errors;
        Launcher::launch(work, errors.callback());
        if (c.fails) {
            ASSERT_EQ(errors.texts.size(), 1u);
            // This wording comes from the launcher itself, since the workspace reported success.
            // It names the full bundle path between curly quotation marks.
            EXPECT_EQ(errors.texts[0], "The application \u201C" + work.bundleURL.string() +
                                           "\u201D was opened, but nothing runs from it now.");
        } else {
            EXPECT_TRUE(errors.texts.empty()) << errors.texts[0];
        }
    }
    // The impostor shares the copy's identifier in two rows, and must not be brought forward in
    // either.
    EXPECT_TRUE(workspace->activated().empty());

    // Checked once the workspace reports, not before.
    workspace->setRunning({});
    workspace->setOpensStart(false);
    // Holds back the workspace's report until completePending. With opensStart off, the copy is
    // added by hand in between: a check made right after the launch would find nothing and report
    // an error, while one made at completion finds it running.
    workspace->setDeferOpens(true);
    Errors errors;
    Launcher::launch(work, errors.callback());
    EXPECT_TRUE(errors.texts.empty());
    workspace->addRunning(work.bundleURL);
    EXPECT_EQ(workspace->completePending(), 1u);
    EXPECT_TRUE(errors.texts.empty());
}

TEST_F(LauncherTest, NonASCIISlugsFallBackToAnASCIIIdentifier) {
    // The accented letter is folded to plain "e" in the derived identifier. The prefix check ends
    // with a hyphen after "team", so the result differs from simply appending "cafe-team"; what
    // follows the hyphen is left to the comparison with Paths::copyBundleID.
    Profile cafe = managed("caf\u00E9-team");
    EXPECT_EQ(Launcher::bundleID(cafe), Paths::copyBundleID("caf\u00E9-team"));
    EXPECT_TRUE(Launcher::bundleID(cafe).starts_with("com.anthropic.claudefordesktop-cafe-team-"));
}

} // namespace
} // namespace tandrel::test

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

class LauncherTest : public ::testing::Test {
  protected:
    TestEnvironment env;
    std::shared_ptr<FakeWorkspace> workspace = FakeWorkspace::installed();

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
    EXPECT_FALSE(fs::exists(env.home() / ".tandrel/old/claude"));
    auto opens = workspace->opens();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_TRUE(opens[0].configuration.createsNewApplicationInstance);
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
    EXPECT_EQ(opens[0].configuration, OpenConfiguration{});
    EXPECT_FALSE(fs::exists(main.dataURL));
}

TEST_F(LauncherTest, RunningCopyIsBroughtToFrontNotStartedAgain) {
    Profile work = managed("work");
    writeBundle(work.bundleURL, {{"CFBundleIdentifier", "com.example.copy"}});
    workspace->setRunning({{10, std::nullopt, std::nullopt},
                           {11, "com.example.other", std::nullopt},
                           {12, "com.example.copy", std::nullopt},
                           {13, "com.example.copy", std::nullopt}});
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
    ASSERT_EQ(errors.texts.size(), 1u);
    EXPECT_EQ(errors.texts[0], "The application “Claude-work.app” can’t be opened.");
}

TEST_F(LauncherTest, BundleIdentifierFallsBackToTheDerivedOne) {
    Profile work = managed("work");
    EXPECT_EQ(Launcher::bundleID(work), "com.anthropic.claudefordesktop-work");
    writeFile(work.bundleURL / "Contents/Info.plist", "not a plist");
    EXPECT_EQ(Launcher::bundleID(work), "com.anthropic.claudefordesktop-work");
    writeBundle(work.bundleURL, {{"CFBundleIdentifier", "com.example.read"}}, true);
    EXPECT_EQ(Launcher::bundleID(work), "com.example.read");

    // A copy that reports the derived identifier is found although its plist is unreadable.
    writeFile(work.bundleURL / "Contents/Info.plist", "not a plist");
    workspace->setRunning({{20, "com.anthropic.claudefordesktop-work", std::nullopt}});
    Launcher::launch(work, nullptr);
    EXPECT_EQ(workspace->activated(), std::vector<int>{20});
}

TEST_F(LauncherTest, StopAsksEveryInstanceToQuit) {
    Profile work = managed("work");
    workspace->setRunning({{30, "com.anthropic.claudefordesktop-work", std::nullopt},
                           {31, "com.anthropic.claudefordesktop-other", std::nullopt},
                           {32, "com.anthropic.claudefordesktop-work", std::nullopt}});
    Launcher::stop(work);
    EXPECT_EQ(workspace->terminated(), (std::vector<int>{30, 32}));

    Launcher::stop(managed("idle"));
    EXPECT_EQ(workspace->terminated().size(), 2u);
}

// Only the main profile acts on the main install's copy, and no launch points a Claude at
// data outside the home folder or at the main install's own.
TEST_F(LauncherTest, EntriesThatWouldReachTheMainInstallOrLeaveTheHomeAreRefused) {
    writeBundle(Paths::sourceApp(), {{"CFBundleIdentifier", "com.anthropic.claudefordesktop"}});
    fs::create_directories(env.home() / "alias");
    fs::create_symlink(Paths::sourceApp(), env.home() / "alias" / "Claude-x.app");
    auto entry = [&](ProfileSource source, fs::path bundle, fs::path data) {
        Profile p = managed("odd");
        p.source = source;
        p.bundleURL = std::move(bundle);
        p.dataURL = std::move(data);
        return p;
    };
    const fs::path ownData = env.home() / ".tandrel/odd/data";
    struct Case {
        const char* what;
        Profile profile;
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
    workspace->setRunning({{40, "com.anthropic.claudefordesktop", std::nullopt}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Errors errors;
        Launcher::launch(c.profile, errors.callback());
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

TEST_F(LauncherTest, NonASCIISlugsFallBackToAnASCIIIdentifier) {
    Profile cafe = managed("caf\u00E9-team");
    EXPECT_EQ(Launcher::bundleID(cafe), Paths::copyBundleID("caf\u00E9-team"));
    EXPECT_TRUE(Launcher::bundleID(cafe).starts_with("com.anthropic.claudefordesktop-cafe-team-"));
}

} // namespace
} // namespace tandrel::test

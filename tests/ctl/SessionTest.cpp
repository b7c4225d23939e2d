/*
 * Runs launch and stop through Ctl::run against a fake workspace and compares what that workspace
 * recorded. The fixture lays out an installed application and one managed profile, whose copy is
 * the bundle the commands should act on.
 */
#include <gtest/gtest.h>

#include "FakeWorkspace.h"
#include "Profiles.h"
#include "TestEnvironment.h"
#include "ctl/Commands.h"

namespace tandrel::test {
namespace {

// A command's session asks the workspace in use, whichever the platform or a test put
// there, rather than making one of its own: what it starts, raises and quits is what
// that workspace was asked.
class CtlSessionTest : public ::testing::Test {
  protected:
    TestEnvironment env;
    ProfilePaths work;

    void SetUp() override {
        writeBundle(env.applications() / "Claude.app",
                    {{"CFBundleIdentifier", "com.anthropic.claudefordesktop"},
                     {"CFBundleShortVersionString", "1.0.0"},
                     {"CFBundleExecutable", "Claude"}});
        work = layOutManagedProfile(
            "work", managedRecord("Work"),
            Plist::Dictionary{{"CFBundleIdentifier", "com.anthropic.claudefordesktop-work"},
                              {"CFBundleExecutable", "Claude"}});
    }
};

TEST_F(CtlSessionTest, CommandsReachTheInstalledWorkspace) {
    struct Case {
        const char* name;
        std::vector<std::string> command;
        bool running;
        std::size_t opens, activated, terminated;
    };
    // The same launch command opens the copy or raises it, depending only on whether it already
    // runs.
    const Case cases[] = {
        {"launch starts the copy", {"launch", "work"}, false, 1, 0, 0},
        {"launch raises the running copy", {"launch", "work"}, true, 0, 1, 0},
        {"stop asks the running copy to quit", {"stop", "work"}, true, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Installed before the command runs, and anew for each case, so that one case's requests
        // don't count in the next.
        const std::shared_ptr<FakeWorkspace> workspace = FakeWorkspace::installed();
        // The 0 is never compared: the case without a running copy expects no activation and no
        // quit.
        const int pid = c.running ? workspace->addRunning(work.copy) : 0;

        EXPECT_EQ(Ctl::run(c.command, nullptr), 0);

        const auto opens = workspace->opens();
        // An assertion, because opens[0] is read next; a failure here also ends the remaining
        // cases.
        ASSERT_EQ(opens.size(), c.opens);
        if (c.opens) EXPECT_EQ(opens[0].bundle, work.copy);
        // The counts serve as yes or no: nonzero means a list holding just this pid.
        EXPECT_EQ(workspace->activated(), c.activated ? std::vector<int>{pid} : std::vector<int>{});
        EXPECT_EQ(workspace->terminated(), c.terminated ? std::vector<int>{pid} : std::vector<int>{});
    }
}

} // namespace
} // namespace tandrel::test

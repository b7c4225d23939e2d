// The Mac's workspace, on a Mac: what every workspace does (WorkspaceContract.cpp) and what
// only this one must, listing without a run loop.

#include <gtest/gtest.h>
#include <signal.h>

#include "Processes.h"
#include "TestEnvironment.h"
#include "WorkspaceContract.h"
#include "platform/mac/MacWorkspace.h"

namespace tandrel::test {
namespace {

// The waiting program is bash running a loop of its own: the bundle's process stays bash
// (a single command would be run in its place), and the children it starts are no
// applications, so the workspace never lists them. The programs are command-line ones:
// they cannot come to the front nor hear a polite quit.
INSTANTIATE_TEST_SUITE_P(Mac, WorkspaceContract,
                         ::testing::Values(WorkspacePlatform{"Mac",
                                                             makeMacWorkspace,
                                                             "/bin/sleep",
                                                             "/usr/bin/true",
                                                             "/bin/bash",
                                                             // bash takes the word after the script as $0.
                                                             {"-c", "while :; do sleep 1; done", "--"},
                                                             false}),
                         [](const auto& info) { return info.param.name; });

class MacWorkspaceTest : public ::testing::Test {
  protected:
    TestEnvironment env;
    ProcessReaper reaper{env.base()};
    std::shared_ptr<Workspace> workspace = makeMacWorkspace();
};

// This program turns no run loop, so NSWorkspace's own list stays as it was when first
// read: an instance opened or ended afterwards must still be seen at once.
TEST_F(MacWorkspaceTest, ListingsFollowStartsAndEndsWithoutARunLoop) {
    const fs::path bundle = env.home() / "Fresh.app";
    const std::string id = uniqueIdentifier("com.example.fresh");
    makeProgramBundle(bundle, id, "sleeper", "/bin/sleep");
    EXPECT_TRUE(withIdentifier(*workspace, id).empty());

    ASSERT_EQ(openAndWait(*workspace, bundle, OpenConfiguration{true, {"30"}, {}}).error, std::nullopt);
    std::vector<RunningApplication> apps;
    ASSERT_TRUE(eventually([&] { return (apps = withIdentifier(*workspace, id)).size() == 1; }));
    EXPECT_EQ(apps[0].bundleURL, fs::weakly_canonical(bundle));

    ASSERT_EQ(::kill(apps[0].pid, SIGKILL), 0);
    EXPECT_TRUE(eventually([&] { return withIdentifier(*workspace, id).empty(); }));
    EXPECT_FALSE(workspace->terminate(apps[0])) << "an ended instance is not asked to quit";
}

TEST_F(MacWorkspaceTest, AnInstanceIsKnownByItsBundleNotOnlyItsProcess) {
    const fs::path bundle = env.home() / "Mine.app";
    const std::string id = uniqueIdentifier("com.example.mine");
    makeProgramBundle(bundle, id, "sleeper", "/bin/sleep");
    ASSERT_EQ(openAndWait(*workspace, bundle, OpenConfiguration{true, {"30"}, {}}).error, std::nullopt);
    std::vector<RunningApplication> apps;
    ASSERT_TRUE(eventually([&] { return (apps = withIdentifier(*workspace, id)).size() == 1; }));

    // The same process named with another bundle is none of ours to quit.
    RunningApplication elsewhere = apps[0];
    elsewhere.bundleURL = env.home() / "Other.app";
    EXPECT_FALSE(workspace->terminate(elsewhere));
    EXPECT_FALSE(workspace->activate(elsewhere));
}

} // namespace
} // namespace tandrel::test

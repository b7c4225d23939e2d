#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "Processes.h"
#include "TestEnvironment.h"
#include "WorkspaceContract.h"
#include "platform/linux/LinuxWorkspace.h"

namespace tandrel::test {
namespace {

using namespace std::chrono_literals;

/// A bundle whose executable is a copy of sleep(1), so /proc shows it inside the bundle.
fs::path makeSleeperBundle(const fs::path& bundle, const std::string& identifier) {
    return makeProgramBundle(bundle, identifier, "sleeper", "/bin/sleep");
}

std::string id(const std::string& base) {
    return uniqueIdentifier(base);
}

// What every workspace does, done by this one. Its waiting program is perl, which takes
// any argument and waits without starting children (a shell's loop would fork copies of
// the bundle's binary, which /proc would show as more instances).
INSTANTIATE_TEST_SUITE_P(Linux, WorkspaceContract,
                         ::testing::Values(WorkspacePlatform{
                             "Linux",
                             makeLinuxWorkspace,
                             "/bin/sleep",
                             "/bin/true",
                             "/usr/bin/perl",
                             // After "--" perl hands every argument to the script, whatever it says.
                             {"-e", "sleep 1000", "--"},
                             true}),
                         [](const auto& info) { return info.param.name; });

class LinuxWorkspaceTest : public ::testing::Test {
  protected:
    TestEnvironment env;
    ProcessReaper reaper{env.base()};
    std::shared_ptr<Workspace> workspace = makeLinuxWorkspace();
};

TEST_F(LinuxWorkspaceTest, ListsOnlyTheApplicationsOfThisMac) {
    // Another simulated Mac on the same machine: its copies are not this one's, whatever
    // their identifiers.
    const fs::path theirs = env.base() / "other-mac" / "Applications" / "Claude-work.app";
    const fs::path ours = env.home() / ".tandrel" / "work" / "Claude-work.app";
    makeSleeperBundle(theirs, id("com.example.work"));
    makeSleeperBundle(ours, id("com.example.work"));
    for (const auto& bundle : {theirs, ours})
        ASSERT_EQ(openAndWait(*workspace, bundle, OpenConfiguration{true, {"30"}, {}}).error, std::nullopt);
    const auto apps = withIdentifier(*workspace, id("com.example.work"));
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].bundleURL, fs::weakly_canonical(ours));
}

TEST_F(LinuxWorkspaceTest, FollowsAnInfoPlistRewrittenWhileRunning) {
    fs::path bundle = env.home() / "Copy.app";
    makeSleeperBundle(bundle, id("com.example.before"));
    ASSERT_EQ(openAndWait(*workspace, bundle, OpenConfiguration{true, {"30"}, {}}).error, std::nullopt);
    ASSERT_TRUE(eventually([&] { return withIdentifier(*workspace, id("com.example.before")).size() == 1; }));

    writeBundle(bundle,
                {{"CFBundleIdentifier", id("com.example.after.rebuilt")}, {"CFBundleExecutable", "sleeper"}});
    EXPECT_EQ(withIdentifier(*workspace, id("com.example.after.rebuilt")).size(), 1u);
    EXPECT_TRUE(withIdentifier(*workspace, id("com.example.before")).empty());

    fs::remove(bundle / "Contents" / "Info.plist");
    auto apps = workspace->runningApplications();
    auto mine = std::find_if(apps.begin(), apps.end(),
                             [&](const auto& a) { return a.bundleURL == fs::weakly_canonical(bundle); });
    ASSERT_NE(mine, apps.end());
    EXPECT_EQ(mine->bundleIdentifier, std::nullopt);
}

bool listed(Workspace& workspace, pid_t pid) {
    auto apps = workspace.runningApplications();
    return std::any_of(apps.begin(), apps.end(), [pid](const auto& app) { return app.pid == pid; });
}

// The listing passes over processes it has already seen run from no bundle, yet a process
// that starts, runs its program after a while as a plain fork, or ends is seen on the very
// next listing.
TEST_F(LinuxWorkspaceTest, NextListingSeesProcessesStartAndEnd) {
    const fs::path exe = makeSleeperBundle(env.home() / "Fresh.app", id("com.example.fresh"));
    const std::string program = exe.string();
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("30"), nullptr};
    int go[2], started[2];
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0); // its write end closes when the program starts
    workspace->runningApplications();

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char c;
        if (::read(go[0], &c, 1) == 1) ::execv(argv[0], argv);
        ::_exit(127);
    }
    ::close(go[0]);
    ::close(started[1]);
    // Still a fork of this test program: no bundle, twice.
    EXPECT_FALSE(listed(*workspace, child));
    EXPECT_FALSE(listed(*workspace, child));

    ASSERT_EQ(::write(go[1], "x", 1), 1);
    char c;
    ASSERT_EQ(::read(started[0], &c, 1), 0) << "the bundle's program started";
    EXPECT_TRUE(listed(*workspace, child));
    EXPECT_EQ(withIdentifier(*workspace, id("com.example.fresh")).size(), 1u);

    // Ended but not yet reaped (a zombie), then gone.
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(listed(*workspace, child));
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_FALSE(listed(*workspace, child));
    ::close(go[1]);
    ::close(started[0]);
}

// Files and folders go to the desktop's opener; without one, the completion says so.
TEST_F(LinuxWorkspaceTest, OpeningAFileSaysWhenNothingCanOpenIt) {
    const fs::path withOpener = env.base() / "bin-with-opener";
    const fs::path record = env.base() / "opened";
    writeFile(withOpener / "xdg-open", "#!/bin/sh\necho \"$1\" >> " + record.string() + "\n");
    fs::permissions(withOpener / "xdg-open", fs::perms::owner_all);
    fs::create_directories(env.base() / "bin-empty");
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    const fs::path file = env.home() / "config.json";
    struct Case {
        const char* what;
        bool reveal;
        fs::path path;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"open", false, withOpener, std::nullopt},
        {"reveal", true, withOpener, std::nullopt},
        {"open without opener", false, env.base() / "bin-empty",
         "Couldn\u2019t open \u201C" + file.string() +
             "\u201D: no program to open it with is installed (xdg-open)."},
        {"reveal without opener", true, env.base() / "bin-empty",
         "Couldn\u2019t show \u201C" + file.string() +
             "\u201D in a file manager: no program to open it with is installed (xdg-open)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::setenv("PATH", c.path.c_str(), 1);
        std::promise<std::optional<std::string>> outcome;
        auto done = outcome.get_future();
        auto completion = [&outcome](std::optional<std::string> error) {
            outcome.set_value(std::move(error));
        };
        if (c.reveal)
            workspace->revealFile(file, completion);
        else
            workspace->openFile(file, completion);
        ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
        EXPECT_EQ(done.get(), c.error);
    }
    ::setenv("PATH", oldPath.c_str(), 1);
    // The opener was handed the file, then the folder holding it (file managers show folders).
    auto lines = [&record] {
        if (!fs::exists(record)) return std::ptrdiff_t{0};
        const std::string text = readFile(record);
        return std::count(text.begin(), text.end(), '\n');
    };
    for (int i = 0; i < 200 && lines() < 2; ++i)
        std::this_thread::sleep_for(50ms);
    // Both were started detached, so either may have written first.
    const std::string opened = readFile(record);
    EXPECT_TRUE(opened == file.string() + "\n" + env.home().string() + "\n" ||
                opened == env.home().string() + "\n" + file.string() + "\n")
        << opened;
}

} // namespace
} // namespace tandrel::test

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
#include "platform/linux/LinuxWorkspace.h"

namespace tandrel::test {
namespace {

using namespace std::chrono_literals;

/// A bundle whose executable is a copy of sleep(1), so /proc shows it inside the bundle.
fs::path makeSleeperBundle(const fs::path& bundle, const std::string& identifier) {
    writeBundle(bundle, {{"CFBundleIdentifier", identifier}, {"CFBundleExecutable", "sleeper"}});
    fs::path exe = bundle / "Contents" / "MacOS" / "sleeper";
    fs::create_directories(exe.parent_path());
    fs::copy_file("/bin/sleep", exe, fs::copy_options::overwrite_existing);
    fs::permissions(exe, fs::perms::owner_all);
    return exe;
}

/// A bundle whose executable is a copy of perl, for a program that takes any argument and
/// waits without starting children (a shell's loop would fork copies of the bundle's binary).
fs::path makeShellBundle(const fs::path& bundle, const std::string& identifier) {
    writeBundle(bundle, {{"CFBundleIdentifier", identifier}, {"CFBundleExecutable", "shell"}});
    fs::path exe = bundle / "Contents" / "MacOS" / "shell";
    fs::create_directories(exe.parent_path());
    fs::copy_file("/usr/bin/perl", exe, fs::copy_options::overwrite_existing);
    fs::permissions(exe, fs::perms::owner_all);
    return exe;
}

// Bundle identifiers are visible machine-wide; a suffix of our process id keeps test
// runs that overlap (another build tree, ctest -j) from seeing each other's processes.
std::string id(const std::string& base) {
    return base + "." + std::to_string(::getpid());
}

struct Outcome {
    std::optional<std::string> error;
    std::thread::id thread;
};

Outcome openAndWait(Workspace& workspace, const fs::path& bundle, const OpenConfiguration& configuration) {
    std::promise<Outcome> promise;
    auto future = promise.get_future();
    workspace.openApplication(bundle, configuration, [&promise](std::optional<std::string> error) {
        promise.set_value(Outcome{std::move(error), std::this_thread::get_id()});
    });
    EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
    return future.get();
}

std::vector<RunningApplication> withIdentifier(Workspace& workspace, const std::string& id) {
    std::vector<RunningApplication> found;
    for (auto& app : workspace.runningApplications())
        if (app.bundleIdentifier == id) found.push_back(app);
    return found;
}

class LinuxWorkspaceTest : public ::testing::Test {
  protected:
    TestEnvironment env;
    ProcessReaper reaper{env.base()};
    std::shared_ptr<Workspace> workspace = makeLinuxWorkspace();
};

TEST_F(LinuxWorkspaceTest, OpensDetachedInstanceWithArgumentsAndEnvironmentAndListsIt) {
    fs::path bundle = env.applications() / "Claude-work.app";
    makeShellBundle(bundle, id("com.example.work"));
    OpenConfiguration configuration;
    configuration.createsNewApplicationInstance = true;
    // After "--" perl hands every argument to the script, whatever it says.
    const std::string script = "sleep 1000";
    configuration.arguments = {"-e", script, "--", "--user-data-dir=/some where/data"};
    configuration.environment = {{"CLAUDE_CONFIG_DIR", "/some where/claude"}};

    auto outcome = openAndWait(*workspace, bundle, configuration);
    EXPECT_EQ(outcome.error, std::nullopt);
    EXPECT_NE(outcome.thread, std::this_thread::get_id());

    std::vector<RunningApplication> apps;
    ASSERT_TRUE(
        eventually([&] { return !(apps = withIdentifier(*workspace, id("com.example.work"))).empty(); }));
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].bundleURL, fs::weakly_canonical(bundle));
    const int pid = apps[0].pid;

    auto argv = commandLine(pid);
    EXPECT_EQ(argv, (std::vector<std::string>{(bundle / "Contents/MacOS/shell").string(), "-e", script, "--",
                                              "--user-data-dir=/some where/data"}));
    auto environ = environment(pid);
    EXPECT_EQ(std::count(environ.begin(), environ.end(), "CLAUDE_CONFIG_DIR=/some where/claude"), 1);
    EXPECT_NE(std::find(environ.begin(), environ.end(), "HOME=" + env.home().string()), environ.end());
    // Detached: in a session of its own and not our child, so it outlives us.
    EXPECT_NE(::getsid(pid), ::getsid(0));
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);

    EXPECT_TRUE(workspace->activate(apps[0]));
    EXPECT_TRUE(workspace->terminate(apps[0]));
    EXPECT_TRUE(eventually([&] { return withIdentifier(*workspace, id("com.example.work")).empty(); }));
}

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

TEST_F(LinuxWorkspaceTest, ReusesRunningInstanceUnlessANewOneIsAsked) {
    fs::path bundle = env.applications() / "Claude.app";
    makeSleeperBundle(bundle, id("com.example.main"));
    OpenConfiguration fresh;
    fresh.createsNewApplicationInstance = true;
    fresh.arguments = {"30"};
    ASSERT_EQ(openAndWait(*workspace, bundle, fresh).error, std::nullopt);
    ASSERT_TRUE(eventually([&] { return withIdentifier(*workspace, id("com.example.main")).size() == 1; }));

    OpenConfiguration plain;
    plain.arguments = {"30"};
    EXPECT_EQ(openAndWait(*workspace, bundle, plain).error, std::nullopt);
    // The completion comes only once a started program has been executed, so a second
    // instance would be listed already.
    EXPECT_EQ(withIdentifier(*workspace, id("com.example.main")).size(), 1u);

    ASSERT_EQ(openAndWait(*workspace, bundle, fresh).error, std::nullopt);
    EXPECT_TRUE(eventually([&] { return withIdentifier(*workspace, id("com.example.main")).size() == 2; }));
}

TEST_F(LinuxWorkspaceTest, ReusesOnlyAnInstanceOfTheSameBundle) {
    // A copy going by the main install's identifier is not the main install.
    const fs::path main = env.applications() / "Claude.app";
    const fs::path copy = env.home() / ".tandrel" / "mimic" / "Claude-mimic.app";
    makeSleeperBundle(main, id("com.example.main"));
    makeSleeperBundle(copy, id("com.example.main"));
    ASSERT_EQ(openAndWait(*workspace, copy, OpenConfiguration{true, {"30"}, {}}).error, std::nullopt);

    // Through another spelling of the same bundle, for the reuse to see past it.
    const fs::path spelled = env.applications() / ".." / "Applications" / "Claude.app" / "";
    ASSERT_EQ(openAndWait(*workspace, spelled, OpenConfiguration{false, {"30"}, {}}).error, std::nullopt);
    auto apps = withIdentifier(*workspace, id("com.example.main"));
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(std::count_if(apps.begin(), apps.end(),
                            [&](const auto& app) { return app.bundleURL == fs::weakly_canonical(main); }),
              1);

    // Now one of the main install runs, and is reused.
    ASSERT_EQ(openAndWait(*workspace, main, OpenConfiguration{false, {"30"}, {}}).error, std::nullopt);
    EXPECT_EQ(withIdentifier(*workspace, id("com.example.main")).size(), 2u);
}

TEST_F(LinuxWorkspaceTest, ReportsBundlesThatCannotBeOpened) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const std::vector<Case> cases = {
        {"Missing.app", [](const fs::path&) {}},
        {"NoPlist.app", [](const fs::path& b) { fs::create_directories(b / "Contents" / "MacOS"); }},
        {"NoExecutableKey.app",
         [](const fs::path& b) {
             writeBundle(b, {{"CFBundleIdentifier", "x.y"}});
         }},
        {"ExecutableGone.app",
         [](const fs::path& b) {
             writeBundle(b, {{"CFBundleIdentifier", "x.y"}, {"CFBundleExecutable", "gone"}});
         }},
        {"EscapingExecutable.app",
         [](const fs::path& b) {
             writeBundle(b, {{"CFBundleExecutable", "../../../../bin/sleep"}});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path bundle = env.base() / c.name;
        c.make(bundle);
        auto outcome = openAndWait(*workspace, bundle, OpenConfiguration{true, {"30"}, {}});
        ASSERT_TRUE(outcome.error.has_value());
        EXPECT_NE(outcome.error->find(std::string("“") + c.name + "”"), std::string::npos) << *outcome.error;
        EXPECT_NE(outcome.thread, std::this_thread::get_id());
    }
    EXPECT_TRUE(processesUnder(env.base()).empty());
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

TEST_F(LinuxWorkspaceTest, ListsOnlyProcessesRunningFromABundle) {
    for (const auto& app : workspace->runningApplications()) {
        ASSERT_TRUE(app.bundleURL.has_value());
        EXPECT_EQ(app.bundleURL->extension(), ".app");
    }
    // This test program does not run from a bundle.
    for (const auto& app : workspace->runningApplications())
        EXPECT_NE(app.pid, ::getpid());
    EXPECT_FALSE(workspace->terminate(RunningApplication{0, std::nullopt, std::nullopt}));
}

TEST_F(LinuxWorkspaceTest, AWorkspaceLetGoAtOnceHasReportedEveryOpeningFirst) {
    // Opened and released in a loop, as a command that launches and quits does: every
    // report must have come, from a thread that is gone, before the workspace is.
    const fs::path bundle = env.base() / "Quick.app";
    writeBundle(bundle, {{"CFBundleIdentifier", id("quick")}, {"CFBundleExecutable", "quick"}});
    fs::create_directories(bundle / "Contents" / "MacOS");
    fs::copy_file("/bin/true", bundle / "Contents" / "MacOS" / "quick");
    OpenConfiguration configuration;
    configuration.createsNewApplicationInstance = true;
    for (int round = 0; round < 20; ++round) {
        auto reports = std::make_shared<std::atomic<int>>(0);
        auto local = makeLinuxWorkspace();
        local->openApplication(bundle, configuration, [reports](std::optional<std::string> error) {
            EXPECT_EQ(error, std::nullopt);
            ++*reports;
        });
        local->openApplication(env.base() / "Missing.app", configuration,
                               [reports](std::optional<std::string> error) {
                                   EXPECT_TRUE(error);
                                   ++*reports;
                               });
        local.reset();
        ASSERT_EQ(reports->load(), 2) << "round " << round;
        EXPECT_EQ(reports.use_count(), 1) << "the completions were released with their threads";
    }
}

} // namespace
} // namespace tandrel::test

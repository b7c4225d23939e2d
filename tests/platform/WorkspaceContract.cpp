/*
 * Puts a Workspace through opening, listing, reusing and ending real processes, started from
 * bundles that are built in the test environment's folders. The helpers lay out a bundle around a
 * copied program, turn the asynchronous report of an opening into a returned Outcome, and narrow
 * the listing to one identifier. The parameterised tests take their workspace and programs from
 * platform(), so the same checks serve each platform. Listings may lag behind starts and ends, so
 * the tests poll with eventually where a process has yet to appear or go.
 */
#include "WorkspaceContract.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>

namespace tandrel::test {

using namespace std::chrono_literals;

fs::path makeProgramBundle(const fs::path& bundle, const std::string& identifier, const std::string& name,
                           const fs::path& program) {
    writeBundle(bundle, {{"CFBundleIdentifier", identifier}, {"CFBundleExecutable", name}});
    fs::path exe = bundle / "Contents" / "MacOS" / name;
    fs::create_directories(exe.parent_path());
    // Copied rather than linked, so that the running process's executable really lies inside the
    // bundle; a symbolic link would resolve to the program's own place outside it.
    fs::copy_file(program, exe, fs::copy_options::overwrite_existing);
    // Replaces whatever mode the copy received with 0700, so its owner can run it and overwrite it
    // later.
    fs::permissions(exe, fs::perms::owner_all);
    return exe;
}

std::string uniqueIdentifier(const std::string& base) {
    return base + "." + std::to_string(::getpid());
}

Outcome openAndWait(Workspace& workspace, const fs::path& bundle, const OpenConfiguration& configuration) {
    std::promise<Outcome> promise;
    auto future = promise.get_future();
    workspace.openApplication(bundle, configuration, [&promise](std::optional<std::string> error) {
        // Keeps the thread the report came on, so that a test can tell it from the caller's.
        promise.set_value(Outcome{std::move(error), std::this_thread::get_id()});
    });
    // A report later than ten seconds fails the test, but get() still waits for it: the completion
    // refers to the local promise, which must not go away before it is set.
    EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
    return future.get();
}

std::vector<RunningApplication> withIdentifier(Workspace& workspace, const std::string& id) {
    std::vector<RunningApplication> found;
    for (auto& app : workspace.runningApplications())
        if (app.bundleIdentifier == id) found.push_back(app);
    return found;
}

namespace {

TEST_P(WorkspaceContract, OpensDetachedInstanceWithArgumentsAndEnvironmentAndListsIt) {
    const fs::path bundle = env.applications() / "Claude-work.app";
    const std::string id = uniqueIdentifier("com.example.work");
    const fs::path exe = makeProgramBundle(bundle, id, "waiter", platform().waiter);
    OpenConfiguration configuration;
    configuration.createsNewApplicationInstance = true;
    configuration.arguments = platform().waiterArguments;
    // The spaces here and in the variable below would show up a launch that splits its arguments
    // or passes them through a shell unquoted.
    configuration.arguments.push_back("--user-data-dir=/some where/data");
    configuration.environment = {{"CLAUDE_CONFIG_DIR", "/some where/claude"}};

    auto outcome = openAndWait(*workspace, bundle, configuration);
    EXPECT_EQ(outcome.error, std::nullopt);
    EXPECT_NE(outcome.thread, std::this_thread::get_id());

    std::vector<RunningApplication> apps;
    // The lambda stores each listing in apps, so the checks below look at the very listing that
    // ended the wait.
    ASSERT_TRUE(eventually([&] { return !(apps = withIdentifier(*workspace, id)).empty(); }));
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].bundleURL, fs::weakly_canonical(bundle));
    const int pid = apps[0].pid;

    // The program must see the executable's full path as argv[0], then the given arguments
    // unchanged and in order.
    std::vector<std::string> argv = {exe.string()};
    argv.insert(argv.end(), configuration.arguments.begin(), configuration.arguments.end());
    EXPECT_EQ(commandLine(pid), argv);
    auto environ = environment(pid);
    // Counted rather than searched for, so that a variable passed twice fails as well.
    EXPECT_EQ(std::count(environ.begin(), environ.end(), "CLAUDE_CONFIG_DIR=/some where/claude"), 1);
    // HOME was not in the configuration: the added variables extend the environment and do not
    // replace it.
    EXPECT_NE(std::find(environ.begin(), environ.end(), "HOME=" + env.home().string()), environ.end());
    // Detached: in a session of its own and not our child, so it outlives us.
    EXPECT_NE(::getsid(pid), ::getsid(0));
    // With WNOHANG, a running child would give 0 and an ended one its pid; -1 means that the
    // process is no child of ours.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);

    if (platform().programsAnswerTheDesktop) {
        EXPECT_TRUE(workspace->activate(apps[0]));
        EXPECT_TRUE(workspace->terminate(apps[0]));
    } else {
        // Asked all the same; a program without an event loop never hears it.
        workspace->terminate(apps[0]);
        ::kill(pid, SIGKILL);
    }
    // Gone from the listings once it has ended, whatever the platform's own list says.
    EXPECT_TRUE(eventually([&] { return withIdentifier(*workspace, id).empty(); }));
}

TEST_P(WorkspaceContract, ReusesRunningInstanceUnlessANewOneIsAsked) {
    const fs::path bundle = env.applications() / "Claude.app";
    const std::string id = uniqueIdentifier("com.example.main");
    makeProgramBundle(bundle, id, "sleeper", platform().sleeper);
    OpenConfiguration fresh;
    fresh.createsNewApplicationInstance = true;
    fresh.arguments = {"30"};
    ASSERT_EQ(openAndWait(*workspace, bundle, fresh).error, std::nullopt);
    // The first instance has to be listed before the plain opening, so that there is one to reuse
    // and the count after it starts from a known 1.
    ASSERT_TRUE(eventually([&] { return withIdentifier(*workspace, id).size() == 1; }));

    OpenConfiguration plain;
    plain.arguments = {"30"};
    EXPECT_EQ(openAndWait(*workspace, bundle, plain).error, std::nullopt);
    // The completion comes only once a started program has been executed, so a second
    // instance would be listed already.
    EXPECT_EQ(withIdentifier(*workspace, id).size(), 1u);

    // The same bundle again, now with a new instance asked for: the count goes from 1 to 2,
    // although one could have been reused.
    ASSERT_EQ(openAndWait(*workspace, bundle, fresh).error, std::nullopt);
    EXPECT_TRUE(eventually([&] { return withIdentifier(*workspace, id).size() == 2; }));
}

TEST_P(WorkspaceContract, ReusesOnlyAnInstanceOfTheSameBundle) {
    // A copy going by the main install's identifier is not the main install.
    const fs::path main = env.applications() / "Claude.app";
    const fs::path copy = env.home() / ".tandrel" / "mimic" / "Claude-mimic.app";
    const std::string id = uniqueIdentifier("com.example.main");
    makeProgramBundle(main, id, "sleeper", platform().sleeper);
    makeProgramBundle(copy, id, "sleeper", platform().sleeper);
    // The copy is started first and alone. A workspace that matched by identifier only would then
    // take it for the main install, and the count would stay at 1 after the next opening.
    ASSERT_EQ(openAndWait(*workspace, copy, OpenConfiguration{true, {"30"}, {}}).error, std::nullopt);
    ASSERT_TRUE(eventually([&] { return withIdentifier(*workspace, id).size() == 1; }));

    // Through another spelling of the same bundle, for the reuse to see past it.
    const fs::path spelled = env.applications() / ".." / "Applications" / "Claude.app" / "";
    // The path goes through a parent folder and ends in a slash, from its empty last component. It
    // must start a second process, listed under the main install's canonical path.
    ASSERT_EQ(openAndWait(*workspace, spelled, OpenConfiguration{false, {"30"}, {}}).error, std::nullopt);
    std::vector<RunningApplication> apps;
    ASSERT_TRUE(eventually([&] { return (apps = withIdentifier(*workspace, id)).size() == 2; }));
    EXPECT_EQ(std::count_if(apps.begin(), apps.end(),
                            [&](const auto& app) { return app.bundleURL == fs::weakly_canonical(main); }),
              1);

    // Now one of the main install runs, and is reused.
    ASSERT_EQ(openAndWait(*workspace, main, OpenConfiguration{false, {"30"}, {}}).error, std::nullopt);
    // Still 2: the instance started through the other spelling is found again under the plain one.
    EXPECT_EQ(withIdentifier(*workspace, id).size(), 2u);
}

TEST_P(WorkspaceContract, ReportsBundlesThatCannotBeOpened) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    // A variable of its own because the last case's lambda holds a reference to it, so it has to
    // outlive the list.
    const fs::path sleeper = platform().sleeper;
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
        // The executable's name leads out of the bundle, to a program that would run.
        {"EscapingExecutable.app",
         [&sleeper](const fs::path& b) {
             writeBundle(b, {{"CFBundleExecutable", "../../../../" + fs::relative(sleeper, "/").string()}});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path bundle = env.base() / c.name;
        c.make(bundle);
        auto outcome = openAndWait(*workspace, bundle, OpenConfiguration{true, {"30"}, {}});
        ASSERT_TRUE(outcome.error.has_value());
        // The message must name the bundle with its extension in curly quotes, as in
        // “Missing.app”, so a general error text is not enough.
        EXPECT_NE(outcome.error->find(std::string("“") + c.name + "”"), std::string::npos) << *outcome.error;
        EXPECT_NE(outcome.thread, std::this_thread::get_id());
    }
    // A reported error must also mean that no process was left running under the test folder.
    EXPECT_TRUE(processesUnder(env.base()).empty());
}

TEST_P(WorkspaceContract, ListsOnlyProcessesRunningFromABundle) {
    for (const auto& app : workspace->runningApplications()) {
        // An assertion that stops the test, since the next line dereferences the optional.
        ASSERT_TRUE(app.bundleURL.has_value());
        EXPECT_EQ(app.bundleURL->extension(), ".app");
    }
    // This test program does not run from a bundle.
    for (const auto& app : workspace->runningApplications())
        EXPECT_NE(app.pid, ::getpid());
    // Process id 0 stands for no application. Passed on to kill() it would address the caller's
    // whole process group, this test program included, so the request has to be refused.
    EXPECT_FALSE(workspace->terminate(RunningApplication{0, std::nullopt, std::nullopt}));
    EXPECT_FALSE(workspace->activate(RunningApplication{0, std::nullopt, std::nullopt}));
}

TEST_P(WorkspaceContract, AWorkspaceLetGoAtOnceHasReportedEveryOpeningFirst) {
    // Opened and released in a loop, as a command that launches and quits does: every
    // report must have come, from a thread that is gone, before the workspace is.
    const fs::path bundle = env.base() / "Quick.app";
    makeProgramBundle(bundle, uniqueIdentifier("quick"), "quick", platform().quick);
    OpenConfiguration configuration;
    configuration.createsNewApplicationInstance = true;
    for (int round = 0; round < 20; ++round) {
        // Shared with the completions by value, so the counter lives as long as any of them does,
        // whichever thread lets go last.
        auto reports = std::make_shared<std::atomic<int>>(0);
        auto local = platform().make();
        local->openApplication(bundle, configuration, [reports](std::optional<std::string> error) {
            EXPECT_EQ(error, std::nullopt);
            ++*reports;
        });
        local->openApplication(env.base() / "Missing.app", configuration,
                               [reports](std::optional<std::string> error) {
                                   EXPECT_TRUE(error);
                                   ++*reports;
                               });
        // Gives up the only reference held here. The workspace's end has to wait for both
        // openings, the good and the failed one, or the count read next could be below 2.
        local.reset();
        ASSERT_EQ(reports->load(), 2) << "round " << round;
        // Each completion held a copy, which makes three owners with this one; a count of 1 shows
        // that both have been destroyed, not merely called.
        EXPECT_EQ(reports.use_count(), 1) << "the completions were released with their threads";
    }
}

TEST_P(WorkspaceContract, AWorkspaceLetGoFromItsOwnReportDoesNotWaitForItself) {
    // The last owner of a workspace may be the completion it is reporting to.
    std::promise<void> reported;
    auto future = reported.get_future();
    {
        auto local = platform().make();
        // The call goes through a plain pointer because local is moved into the completion and is
        // null afterwards.
        Workspace* opener = local.get();
        opener->openApplication(env.base() / "Missing.app", OpenConfiguration{true, {}, {}},
                                [owner = std::move(local), &reported](std::optional<std::string>) mutable {
                                    // This can destroy the workspace on the thread that is
                                    // delivering its report. A destructor that waited for that
                                    // thread would wait for itself, and the promise would never be
                                    // set.
                                    owner.reset();
                                    reported.set_value();
                                });
    }
    // Such a deadlock shows here as a failed wait after ten seconds.
    EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
}

} // namespace
} // namespace tandrel::test

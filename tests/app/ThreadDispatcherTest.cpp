/*
 * Exercises a dispatcher that runs jobs on a worker thread and hands results, failures and timers
 * back to the thread that runs its loop. A background job posts with onMain, and nothing posted is
 * seen until the test drives the loop with run or runUntilIdle, which return false on timeout.
 * Because the callbacks run on the test's own thread, the tests fill plain vectors and flags
 * without locks. The five-second limits only stop a broken dispatcher from hanging the run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/Failure.h"
#include "app/ThreadDispatcher.h"

namespace tandrel {
namespace {

using namespace std::chrono_literals;

// For jobs that must not fail.
const Dispatcher::Failed unexpected = [](std::exception_ptr failure) { ADD_FAILURE() << describe(failure); };

// Fifty posts from one job must arrive in the order they were made, all on the thread that calls
// runUntilIdle.
TEST(ThreadDispatcher, BackgroundWorkReportsToTheCallingThreadInOrder) {
    ThreadDispatcher dispatcher;
    const auto mainThread = std::this_thread::get_id();
    std::vector<int> seen;
    std::thread::id workerThread;
    bool onMainThread = true;
    dispatcher.inBackground(
        [&] {
            workerThread = std::this_thread::get_id();
            for (int i = 0; i < 50; ++i)
                dispatcher.onMain([&, i] {
                    // The flag is and-ed, so one callback on a wrong thread leaves it false for
                    // good.
                    onMainThread = onMainThread && std::this_thread::get_id() == mainThread;
                    seen.push_back(i);
                });
        },
        unexpected);
    ASSERT_TRUE(dispatcher.runUntilIdle(5s));
    EXPECT_NE(workerThread, mainThread);
    EXPECT_TRUE(onMainThread);
    ASSERT_EQ(seen.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
    EXPECT_TRUE(dispatcher.idle());
}

#ifdef __linux__
// A command with no background work (a listing) pays for no thread.
TEST(ThreadDispatcher, TheWorkerStartsWithTheFirstBackgroundJob) {
    // Linux lists one entry in this folder for each thread of the process, so the distance is the
    // thread count.
    auto threads = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                             std::filesystem::directory_iterator());
    };
    // Counted before the dispatcher exists, so a thread started by its constructor would show up
    // in the later comparison.
    const auto before = threads();
    ThreadDispatcher dispatcher;
    bool ran = false;
    dispatcher.onMain([&] { ran = true; });
    dispatcher.after(1ms, [] {});
    ASSERT_TRUE(dispatcher.runUntilIdle(5s));
    EXPECT_TRUE(ran);
    EXPECT_EQ(threads(), before);
    dispatcher.inBackground([] {}, unexpected);
    // Read before the loop runs again: inBackground itself must have started the one extra thread,
    // which stays after its job is done.
    EXPECT_EQ(threads(), before + 1);
    ASSERT_TRUE(dispatcher.runUntilIdle(5s));
}
#endif

// Records the thread it is destroyed on.
struct Released {
    explicit Released(std::thread::id* on) : on(on) {}
    ~Released() { *on = std::this_thread::get_id(); }
    std::thread::id* on;
};

TEST(ThreadDispatcher, WhatABackgroundJobCapturedIsReleasedOnTheCallingThread) {
    // A job may hold the last reference to the dispatcher's owner; the worker must never
    // be the one to let it go.
    ThreadDispatcher dispatcher;
    std::thread::id releasedOn, ranOn;
    {
        // The inner scope drops the test's own reference, so the job's copy is the last one and
        // the destructor runs wherever the job is destroyed.
        auto captured = std::make_shared<Released>(&releasedOn);
        dispatcher.inBackground([&ranOn, captured] { ranOn = std::this_thread::get_id(); }, unexpected);
    }
    ASSERT_TRUE(dispatcher.runUntilIdle(5s));
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_EQ(releasedOn, std::this_thread::get_id());
}

TEST(ThreadDispatcher, AFailedJobIsHandedToItsFailureOnTheCallingThreadAndWorkGoesOn) {
    ThreadDispatcher dispatcher;
    const auto mainThread = std::this_thread::get_id();
    std::vector<std::string> seen;
    bool failedOnMain = true;
    const Dispatcher::Failed failed = [&](std::exception_ptr failure) {
        failedOnMain = failedOnMain && std::this_thread::get_id() == mainThread;
        seen.push_back(describe(failure));
    };
    // The second job throws an int, which carries no message, so describe must fall back to its
    // general sentence.
    const std::vector<std::function<void()>> throws = {
        [] { throw std::runtime_error("Couldn\u2019t read \u201C/x\u201D."); },
        [] { throw 42; },
    };
    for (const auto& fail : throws) {
        dispatcher.inBackground(
            [&, fail] {
                // Posted before the throw, so it must still be delivered, and ahead of the
                // failure.
                dispatcher.onMain([&] { seen.push_back("posted"); });
                fail();
            },
            failed);
        // This job is queued behind the failing one and shows that the worker outlives an
        // exception.
        dispatcher.inBackground([&] { dispatcher.onMain([&] { seen.push_back("next"); }); }, unexpected);
    }
    ASSERT_TRUE(dispatcher.runUntilIdle(5s));
    EXPECT_TRUE(failedOnMain);
    EXPECT_EQ(seen,
              (std::vector<std::string>{"posted", "Couldn\u2019t read \u201C/x\u201D.", "next", "posted",
                                        "The operation couldn\u2019t be completed.", "next"}));
}

TEST(ThreadDispatcher, TimersFireOnTheCallingThread) {
    ThreadDispatcher dispatcher;
    int once = 0, repeated = 0;
    dispatcher.after(30ms, [&] { ++once; });
    dispatcher.every(10ms, [&] { ++repeated; });
    // Either timer alone cannot end the wait: the single one must have fired exactly once and the
    // repeating one at least three times.
    EXPECT_TRUE(dispatcher.run([&] { return once == 1 && repeated >= 3; }, 5s));
    // Timers do not count as pending work.
    EXPECT_TRUE(dispatcher.idle());
}

TEST(ThreadDispatcher, RunGivesUpAfterItsTimeout) {
    ThreadDispatcher dispatcher;
    std::atomic<bool> release{false};
    dispatcher.inBackground(
        [&] {
            while (!release)
                std::this_thread::sleep_for(1ms);
        },
        unexpected);
    EXPECT_FALSE(dispatcher.runUntilIdle(50ms));
    EXPECT_FALSE(dispatcher.idle());
    // The job loops until this is set; without it the second wait would time out too.
    release = true;
    EXPECT_TRUE(dispatcher.runUntilIdle(5s));
}

} // namespace
} // namespace tandrel

/*
 * Drives a QtDispatcher on a live Qt event loop and checks on which thread, and in what order, its
 * jobs, posted callbacks, failure handlers and timers run. The test body itself is on the main
 * thread, so nothing posted there can run until spinUntil turns the loop. That is why callbacks
 * may record into plain locals, while values written inside background jobs are atomic. The last
 * test uses the UiTest fixture instead, to check how StateAdapter folds several state changes into
 * one signal.
 */
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QElapsedTimer>
#include <QThread>

#include "UiFixture.h"
#include "app/Failure.h"
#include "ui/QtDispatcher.h"
#include "ui/StateAdapter.h"

namespace tandrel::test {
namespace {

// Turns the event loop until `done` holds (or a generous limit passes).
bool spinUntil(const std::function<bool()>& done) {
    // The limit is 10 seconds. processEvents returns early when nothing is pending, so the short
    // sleep keeps the wait from using a whole core.
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    // Asked once more so that running out of time gives false. `done` is called repeatedly and
    // should therefore have no side effects.
    return done();
}

// For jobs that must not fail.
const Dispatcher::Failed unexpected = [](std::exception_ptr failure) { ADD_FAILURE() << describe(failure); };

TEST(QtDispatcher, BackgroundJobsPostBackToTheMainThreadInOrder) {
    ensureApplication();
    QtDispatcher dispatcher;
    QThread* mainThread = QThread::currentThread();
    std::atomic<bool> ranOffMain{false};
    std::vector<int> order;
    bool allOnMain = true;
    dispatcher.inBackground(
        [&] {
            ranOffMain = QThread::currentThread() != mainThread;
            // `i` is captured by value because the loop may be over when a callback runs. All 50
            // posts come from one thread, so their order is well defined.
            for (int i = 0; i < 50; ++i)
                dispatcher.onMain([&, i] {
                    allOnMain = allOnMain && QThread::currentThread() == mainThread;
                    order.push_back(i);
                });
        },
        unexpected);
    // ranOffMain is written before the first post, so it is settled once all 50 callbacks have
    // run.
    ASSERT_TRUE(spinUntil([&] { return order.size() == 50; }));
    EXPECT_TRUE(ranOffMain);
    EXPECT_TRUE(allOnMain);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
    // The job can still be returning after its last callback has run. `order` and ranOffMain are
    // destroyed before `dispatcher`, so the wait belongs here, while they still exist.
    dispatcher.waitForBackground();
}

TEST(QtDispatcher, WhatABackgroundJobCapturedIsReleasedOnTheMainThread) {
    ensureApplication();
    QtDispatcher dispatcher;
    struct Released {
        explicit Released(QThread** on) : on(on) {}
        ~Released() { *on = QThread::currentThread(); }
        QThread** on;
    };
    QThread* releasedOn = nullptr;
    std::atomic<QThread*> ranOn{nullptr};
    {
        // The block drops the test's own reference, which leaves the job's copy as the last one.
        // Held any longer, it would keep releasedOn null and the wait below would time out.
        auto captured = std::make_shared<Released>(&releasedOn);
        dispatcher.inBackground([&ranOn, captured] { ranOn = QThread::currentThread(); }, unexpected);
    }
    ASSERT_TRUE(spinUntil([&] { return releasedOn != nullptr; }));
    dispatcher.waitForBackground();
    EXPECT_NE(ranOn.load(), QThread::currentThread());
    EXPECT_EQ(releasedOn, QThread::currentThread());
}

TEST(QtDispatcher, AFailedJobIsHandedToItsFailureOnTheMainThreadAndWorkGoesOn) {
    ensureApplication();
    QtDispatcher dispatcher;
    QThread* mainThread = QThread::currentThread();
    std::vector<std::string> seen;
    bool failedOnMain = true;
    const Dispatcher::Failed failed = [&](std::exception_ptr failure) {
        failedOnMain = failedOnMain && QThread::currentThread() == mainThread;
        seen.push_back(describe(failure));
    };
    // One after another: the pool runs jobs side by side.
    dispatcher.inBackground(
        [&] {
            // Posted before the throw, so "posted" has to arrive ahead of the failure's text.
            dispatcher.onMain([&] { seen.push_back("posted"); });
            throw std::runtime_error("Couldn\u2019t read \u201C/x\u201D.");
        },
        failed);
    ASSERT_TRUE(spinUntil([&] { return seen.size() == 2; }));
    // An int is no std::exception and carries no message, so the general sentence is expected for
    // it below.
    dispatcher.inBackground([] { throw 42; }, failed);
    ASSERT_TRUE(spinUntil([&] { return seen.size() == 3; }));
    dispatcher.inBackground([&] { dispatcher.onMain([&] { seen.push_back("next"); }); }, unexpected);
    ASSERT_TRUE(spinUntil([&] { return seen.size() == 4; }));
    dispatcher.waitForBackground();
    EXPECT_TRUE(failedOnMain);
    EXPECT_EQ(seen, (std::vector<std::string>{"posted", "Couldn\u2019t read \u201C/x\u201D.",
                                              "The operation couldn\u2019t be completed.", "next"}));
}

TEST(QtDispatcher, TimersRunOnTheEventLoop) {
    ensureApplication();
    QtDispatcher dispatcher;
    int once = 0, repeated = 0;
    dispatcher.after(std::chrono::milliseconds(10), [&] { ++once; });
    dispatcher.every(std::chrono::milliseconds(5), [&] { ++repeated; });
    EXPECT_EQ(once, 0); // nothing runs before the loop turns
    // Asks for exactly one: a second firing of the 10 ms timer before the third 5 ms tick would
    // make this wait time out.
    ASSERT_TRUE(spinUntil([&] { return once == 1 && repeated >= 3; }));
    EXPECT_EQ(once, 1);
}

TEST(QtDispatcher, NothingRunsOnceItIsGone) {
    ensureApplication();
    int ran = 0;
    {
        // Destroyed with a posted callback and a repeating timer still pending, before the loop
        // has turned. `ran` lives outside the block because both capture it by reference.
        QtDispatcher dispatcher;
        dispatcher.onMain([&] { ++ran; });
        dispatcher.every(std::chrono::milliseconds(1), [&] { ++ran; });
    }
    // A live dispatcher's timer of the same interval firing a few times shows the loop
    // has turned long enough for the gone one's to have fired too.
    QtDispatcher live;
    int liveRan = 0;
    live.every(std::chrono::milliseconds(1), [&] { ++liveRan; });
    ASSERT_TRUE(spinUntil([&] { return liveRan >= 3; }));
    EXPECT_EQ(ran, 0);
}

TEST_F(UiTest, StateAdapterSignalsOnceAfterTheHandlerWithEveryFieldAssigned) {
    makeState();
    StateAdapter adapter(state);
    std::vector<StateAdapter::Fields> emitted;
    QObject::connect(&adapter, &StateAdapter::changed, [&](StateAdapter::Fields f) { emitted.push_back(f); });
    state->setError("x");
    state->setNotice("y");
    state->setError("x");         // unchanged values count too
    EXPECT_TRUE(emitted.empty()); // not while the change is being made
    settle();
    ASSERT_EQ(emitted.size(), 1u);
    // Three assignments give one signal with two bits, as setting the error twice sets the same
    // bit. Comparing the whole value also rules out fields nobody touched.
    EXPECT_EQ(emitted[0],
              StateAdapter::bit(AppState::Field::error) | StateAdapter::bit(AppState::Field::notice));
    state->reload();
    settle();
    ASSERT_EQ(emitted.size(), 2u);
    // Masked instead of compared whole, since a reload may assign other fields too.
    EXPECT_TRUE(emitted[1] & StateAdapter::bit(AppState::Field::profiles));
    EXPECT_TRUE(emitted[1] & StateAdapter::bit(AppState::Field::running));
}

} // namespace
} // namespace tandrel::test

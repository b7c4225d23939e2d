/*
 * Holds posted work in two queues and a timer list, all guarded by one mutex, until the test asks
 * for it. Each job is taken out under the lock and run after its release, so a job may post more
 * work. Main jobs and timers run on the thread that calls runMain or advance. Since advance does
 * not pump the queues, whatever a timer posts waits for a later runMain, runBackground or runAll.
 */
#include "ManualDispatcher.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace tandrel::test {

void ManualDispatcher::onMain(Job job) {
    std::lock_guard lock(mutex_);
    main_.push_back(std::move(job));
}

void ManualDispatcher::inBackground(Job job, Failed failed) {
    std::lock_guard lock(mutex_);
    background_.push_back(Background{std::move(job), std::move(failed)});
}

void ManualDispatcher::failNextBackground(std::exception_ptr failure) {
    std::lock_guard lock(mutex_);
    // There is one slot: a second call before a background job has run replaces the first failure.
    nextFailure_ = std::move(failure);
}

void ManualDispatcher::after(std::chrono::milliseconds delay, Job job) {
    std::lock_guard lock(mutex_);
    timers_.push_back(Timer{now_ + delay, std::chrono::milliseconds{0}, std::move(job), nextOrder_++});
}

void ManualDispatcher::every(std::chrono::milliseconds interval, Job job) {
    std::lock_guard lock(mutex_);
    timers_.push_back(Timer{now_ + interval, interval, std::move(job), nextOrder_++});
}

std::size_t ManualDispatcher::runMain() {
    std::size_t count = 0;
    for (;;) {
        Job job;
        {
            std::lock_guard lock(mutex_);
            if (main_.empty()) return count;
            job = std::move(main_.front());
            main_.pop_front();
        }
        job();
        ++count;
    }
}

std::size_t ManualDispatcher::runBackground() {
    std::size_t count = 0;
    for (;;) {
        Background next;
        std::exception_ptr failure;
        {
            std::lock_guard lock(mutex_);
            if (background_.empty()) return count;
            next = std::move(background_.front());
            background_.pop_front();
            failure = std::exchange(nextFailure_, nullptr);
        }
        std::thread worker([&next, &failure] {
            try {
                if (failure) std::rethrow_exception(failure);
                next.job();
            } catch (...) {
                failure = std::current_exception();
            }
        });
        worker.join();
        // The handler is queued, not called, so it runs at the next runMain; the failed job still
        // counts as run.
        if (failure) onMain([failed = std::move(next.failed), failure] { failed(failure); });
        ++count;
    }
}

void ManualDispatcher::runAll() {
    // The sum calls both functions on every pass, in an order C++ leaves open. The loop ends only
    // after a pass in which neither ran anything, so a job that always posts another keeps it
    // going forever.
    while (runBackground() + runMain() > 0) {
    }
}

void ManualDispatcher::advance(std::chrono::milliseconds by) {
    // With an interval of 100 ms set at 0, advance(250) fires at 100 and 200, then leaves the
    // clock at 250 and the timer due at 300.
    const auto until = now_ + by;
    for (;;) {
        Job job;
        {
            std::lock_guard lock(mutex_);
            auto next = std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
            if (next == timers_.end() || next->due > until) {
                now_ = until;
                return;
            }
            // The clock stands at the timer's due time while its job runs, so a timer the job adds
            // counts from there and still fires in this call if due by `until`.
            now_ = next->due;
            if (next->interval.count() > 0) {
                job = next->job;
                next->due += next->interval;
                // A new order number puts the repeating timer behind others already waiting for
                // the same moment.
                next->order = nextOrder_++;
            } else {
                job = std::move(next->job);
                timers_.erase(next);
            }
        }
        job();
    }
}

void ManualDispatcher::discardAll() {
    std::deque<Job> main;
    std::deque<Background> background;
    std::vector<Timer> timers;
    {
        std::lock_guard lock(mutex_);
        main.swap(main_);
        background.swap(background_);
        timers.swap(timers_);
    }
    // Destroyed here, outside the lock: a job may hold the last reference to its poster.
}

std::size_t ManualDispatcher::pendingMain() const {
    std::lock_guard lock(mutex_);
    return main_.size();
}

std::size_t ManualDispatcher::pendingBackground() const {
    std::lock_guard lock(mutex_);
    return background_.size();
}

std::size_t ManualDispatcher::pendingTimers() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

} // namespace tandrel::test

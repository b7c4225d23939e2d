#include "app/ThreadDispatcher.h"

#include <algorithm>

namespace tandrel {

ThreadDispatcher::ThreadDispatcher() : worker_([this] { work(); }) {}

ThreadDispatcher::~ThreadDispatcher() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        background_.clear();
    }
    workerWake_.notify_all();
    worker_.join();
}

void ThreadDispatcher::onMain(Job job) {
    {
        std::lock_guard lock(mutex_);
        main_.push_back(std::move(job));
    }
    mainWake_.notify_all();
}

void ThreadDispatcher::inBackground(Job job) {
    {
        std::lock_guard lock(mutex_);
        background_.push_back(std::move(job));
    }
    workerWake_.notify_one();
}

void ThreadDispatcher::after(std::chrono::milliseconds delay, Job job) {
    {
        std::lock_guard lock(mutex_);
        timers_.push_back(Timer{Clock::now() + delay, std::chrono::milliseconds{0}, std::move(job)});
    }
    mainWake_.notify_all();
}

void ThreadDispatcher::every(std::chrono::milliseconds interval, Job job) {
    {
        std::lock_guard lock(mutex_);
        timers_.push_back(Timer{Clock::now() + interval, interval, std::move(job)});
    }
    mainWake_.notify_all();
}

void ThreadDispatcher::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            workerWake_.wait(lock, [this] { return stopping_ || !background_.empty(); });
            if (stopping_) return;
            job = std::move(background_.front());
            background_.pop_front();
            ++backgroundRunning_;
        }
        try {
            job();
        } catch (...) {
            // A job reports its own failures; one that escapes must not end the program.
        }
        {
            std::lock_guard lock(mutex_);
            --backgroundRunning_;
        }
        mainWake_.notify_all();
    }
}

bool ThreadDispatcher::idle() const {
    std::lock_guard lock(mutex_);
    return main_.empty() && background_.empty() && backgroundRunning_ == 0;
}

bool ThreadDispatcher::runUntilIdle(std::chrono::milliseconds timeout) {
    return run([this] { return idle(); }, timeout);
}

bool ThreadDispatcher::run(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = timeout == std::chrono::milliseconds::max() ? Clock::time_point::max()
                                                                      : Clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        Job job;
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                if (!main_.empty()) {
                    job = std::move(main_.front());
                    main_.pop_front();
                    break;
                }
                auto now = Clock::now();
                auto next = std::min_element(timers_.begin(), timers_.end(),
                                             [](const Timer& a, const Timer& b) { return a.due < b.due; });
                if (next != timers_.end() && next->due <= now) {
                    if (next->interval.count() > 0) {
                        job = next->job;
                        next->due = now + next->interval;
                    } else {
                        job = std::move(next->job);
                        timers_.erase(next);
                    }
                    break;
                }
                if (now >= deadline) return false;
                // Wake for a posted job, a finished background job, the next timer or the deadline.
                auto wakeAt = std::min(deadline, next != timers_.end() ? next->due : Clock::time_point::max());
                bool changed = false;
                const std::size_t counted = static_cast<std::size_t>(backgroundRunning_) + background_.size();
                auto predicate = [&] {
                    changed = !main_.empty() || static_cast<std::size_t>(backgroundRunning_) + background_.size() != counted;
                    return changed;
                };
                if (wakeAt == Clock::time_point::max())
                    mainWake_.wait(lock, predicate);
                else
                    mainWake_.wait_until(lock, wakeAt, predicate);
                if (changed && main_.empty()) break; // background work moved: check `done` again
            }
        }
        if (job) job();
    }
}

} // namespace tandrel

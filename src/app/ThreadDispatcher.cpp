#include "app/ThreadDispatcher.h"

#include <algorithm>

namespace tandrel {

ThreadDispatcher::ThreadDispatcher() : shared_(std::make_shared<Shared>()) {}

ThreadDispatcher::~ThreadDispatcher() {
    std::deque<Shared::Background> dropped;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        dropped.swap(shared_->background);
    }
    shared_->workerWake.notify_all();
    // Never the worker itself: it releases nothing a job captured (see work()).
    if (worker_.joinable()) worker_.join();
}

void ThreadDispatcher::onMain(Job job) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->main.push_back(std::move(job));
    }
    shared_->mainWake.notify_all();
}

void ThreadDispatcher::inBackground(Job job, Failed failed) {
    // The worker starts with the first job: a command that has none (a listing) starts no
    // thread.
    std::call_once(started_, [this] { worker_ = std::thread([shared = shared_] { work(shared); }); });
    {
        std::lock_guard lock(shared_->mutex);
        shared_->background.push_back(Shared::Background{std::move(job), std::move(failed)});
    }
    shared_->workerWake.notify_one();
}

void ThreadDispatcher::after(std::chrono::milliseconds delay, Job job) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->timers.push_back(Timer{Clock::now() + delay, std::chrono::milliseconds{0}, std::move(job)});
    }
    shared_->mainWake.notify_all();
}

void ThreadDispatcher::every(std::chrono::milliseconds interval, Job job) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->timers.push_back(Timer{Clock::now() + interval, interval, std::move(job)});
    }
    shared_->mainWake.notify_all();
}

void ThreadDispatcher::work(const std::shared_ptr<Shared>& s) {
    for (;;) {
        Shared::Background next;
        {
            std::unique_lock lock(s->mutex);
            s->workerWake.wait(lock, [&s] { return s->stopping || !s->background.empty(); });
            if (s->stopping) return;
            next = std::move(s->background.front());
            s->background.pop_front();
            ++s->backgroundRunning;
        }
        std::exception_ptr failure;
        try {
            next.job();
        } catch (...) {
            failure = std::current_exception();
        }
        // A failure goes to the job's handler, and what the job captured is released, on
        // the main thread, as the job's last step there: it may hold the last reference to
        // the dispatcher's owner, or to the dispatcher itself, which must not go on its own
        // worker. The job counts as done only then, so whoever waits for idleness also
        // waits for both. Swapped, not moved: a moved-from std::function may keep a copy
        // of what it held.
        auto finished = std::make_shared<Shared::Background>();
        finished->job.swap(next.job);
        finished->failed.swap(next.failed);
        {
            std::lock_guard lock(s->mutex);
            --s->backgroundRunning;
            s->main.push_back([finished = std::move(finished), failure] {
                if (failure) finished->failed(failure);
            });
        }
        s->mainWake.notify_all();
    }
}

bool ThreadDispatcher::idle() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->main.empty() && shared_->background.empty() && shared_->backgroundRunning == 0;
}

bool ThreadDispatcher::runUntilIdle(std::chrono::milliseconds timeout) {
    return run([this] { return idle(); }, timeout);
}

bool ThreadDispatcher::run(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline =
        timeout == std::chrono::milliseconds::max() ? Clock::time_point::max() : Clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        Job job;
        {
            std::unique_lock lock(shared_->mutex);
            for (;;) {
                if (!shared_->main.empty()) {
                    job = std::move(shared_->main.front());
                    shared_->main.pop_front();
                    break;
                }
                auto now = Clock::now();
                auto next = std::min_element(shared_->timers.begin(), shared_->timers.end(),
                                             [](const Timer& a, const Timer& b) { return a.due < b.due; });
                if (next != shared_->timers.end() && next->due <= now) {
                    if (next->interval.count() > 0) {
                        job = next->job;
                        next->due = now + next->interval;
                    } else {
                        job = std::move(next->job);
                        shared_->timers.erase(next);
                    }
                    break;
                }
                if (now >= deadline) return false;
                // Wake for a posted job, a finished background job, the next timer or the deadline.
                auto wakeAt =
                    std::min(deadline, next != shared_->timers.end() ? next->due : Clock::time_point::max());
                bool changed = false;
                const std::size_t counted =
                    static_cast<std::size_t>(shared_->backgroundRunning) + shared_->background.size();
                auto predicate = [&] {
                    changed = !shared_->main.empty() || static_cast<std::size_t>(shared_->backgroundRunning) +
                                                                shared_->background.size() !=
                                                            counted;
                    return changed;
                };
                if (wakeAt == Clock::time_point::max())
                    shared_->mainWake.wait(lock, predicate);
                else
                    shared_->mainWake.wait_until(lock, wakeAt, predicate);
                if (changed && shared_->main.empty()) break; // background work moved: check `done` again
            }
        }
        if (job) job();
    }
}

} // namespace tandrel

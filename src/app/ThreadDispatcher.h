#pragma once
// A dispatcher for programs without an event loop (tandrelctl): background jobs run on
// one worker thread, started with the first of them, and the thread that calls run() is
// the main thread, which runs posted jobs and due timers until the caller's condition
// holds. What a background job captured is released on the main thread, so the
// dispatcher always goes there.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/Dispatcher.h"

namespace tandrel {

class ThreadDispatcher final : public Dispatcher {
  public:
    ThreadDispatcher();
    /// Waits for the background job in progress, drops the rest and stops the worker.
    ~ThreadDispatcher() override;
    ThreadDispatcher(const ThreadDispatcher&) = delete;
    ThreadDispatcher& operator=(const ThreadDispatcher&) = delete;

    void onMain(Job job) override;
    void inBackground(Job job, Failed failed) override;
    void after(std::chrono::milliseconds delay, Job job) override;
    void every(std::chrono::milliseconds interval, Job job) override;

    /// Runs main-thread jobs and due timers on the calling thread until `done` is true
    /// (checked between jobs). False when `timeout` passed first.
    bool run(const std::function<bool()>& done,
             std::chrono::milliseconds timeout = std::chrono::milliseconds::max());
    /// Runs until no main-thread job is queued and no background job is queued or running.
    bool runUntilIdle(std::chrono::milliseconds timeout = std::chrono::milliseconds::max());
    /// No main-thread job queued and no background job queued or running.
    bool idle() const;

  private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        Clock::time_point due;
        std::chrono::milliseconds interval; // zero for a one-shot timer
        Job job;
    };
    // What the worker touches, kept alive by the worker itself.
    struct Shared {
        std::mutex mutex;
        std::condition_variable mainWake;
        std::condition_variable workerWake;
        std::deque<Job> main;
        struct Background {
            Job job;
            Failed failed;
        };
        std::deque<Background> background;
        std::vector<Timer> timers;
        int backgroundRunning = 0;
        bool stopping = false;
    };
    static void work(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
    std::once_flag started_;
    std::thread worker_;
};

} // namespace tandrel

#pragma once
// The window's Dispatcher: main-thread jobs and timers on the Qt event loop, background
// jobs on a thread pool. Made and destroyed on the main thread.

#include <memory>

#include "app/Dispatcher.h"

class QObject;
class QThreadPool;

namespace tandrel {

class QtDispatcher final : public Dispatcher {
  public:
    QtDispatcher();
    ~QtDispatcher() override;
    QtDispatcher(const QtDispatcher&) = delete;
    QtDispatcher& operator=(const QtDispatcher&) = delete;

    /// Safe from any thread; jobs run on the main thread in the order posted.
    void onMain(Job job) override;
    void inBackground(Job job, Failed failed) override;
    void after(std::chrono::milliseconds delay, Job job) override;
    void every(std::chrono::milliseconds interval, Job job) override;

    /// Waits until every background job has finished and what it captured is released
    /// (for an orderly exit); main-thread jobs they posted stay queued.
    void waitForBackground();

  private:
    // Lives on the main thread; jobs and timers are tied to it, so nothing runs once the
    // dispatcher is gone.
    std::unique_ptr<QObject> context_;
    // Also on the main thread: receives each finished background job, whose captures are
    // released there, apart from the jobs posted to run.
    std::unique_ptr<QObject> spent_;
    std::unique_ptr<QThreadPool> pool_;
};

} // namespace tandrel

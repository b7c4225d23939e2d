#pragma once
// How AppState reaches threads and timers without owning any: the window supplies a Qt
// dispatcher, tandrelctl a worker-thread one, tests one they pump by hand.

#include <chrono>
#include <functional>

namespace tandrel {

class Dispatcher {
  public:
    using Job = std::function<void()>;
    virtual ~Dispatcher() = default;

    /// Runs `job` on the main thread, after the current job; jobs run in the order posted.
    virtual void onMain(Job job) = 0;
    /// Runs `job` on a worker thread.
    virtual void inBackground(Job job) = 0;
    /// Runs `job` on the main thread once `delay` has passed.
    virtual void after(std::chrono::milliseconds delay, Job job) = 0;
    /// Runs `job` on the main thread every `interval`, for the life of the dispatcher.
    virtual void every(std::chrono::milliseconds interval, Job job) = 0;
};

} // namespace tandrel

#pragma once
// How AppState reaches threads and timers without owning any: the window supplies a Qt
// dispatcher, tandrelctl a worker-thread one, tests one they pump by hand.

#include <chrono>
#include <exception>
#include <functional>

namespace tandrel {

class Dispatcher {
  public:
    using Job = std::function<void()>;
    /// What a background job's failure goes to, on the main thread.
    using Failed = std::function<void(std::exception_ptr)>;
    virtual ~Dispatcher() = default;

    /// Runs `job` on the main thread, after the current job; jobs run in the order posted.
    virtual void onMain(Job job) = 0;
    /// Runs `job` on a worker thread. Whatever it throws is caught there, never ends the
    /// program and is never dropped: it is handed to `failed`, run on the main thread after
    /// the jobs `job` posted. There the caller shows the failure as a sentence (describe()
    /// in app/Failure.h) and ends the operation, undoing whatever marks it as under way,
    /// so that a later request runs again.
    virtual void inBackground(Job job, Failed failed) = 0;
    /// Runs `job` on the main thread once `delay` has passed.
    virtual void after(std::chrono::milliseconds delay, Job job) = 0;
    /// Runs `job` on the main thread every `interval`, for the life of the dispatcher.
    virtual void every(std::chrono::milliseconds interval, Job job) = 0;
};

} // namespace tandrel

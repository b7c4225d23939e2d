#pragma once
// A dispatcher that tests drive by hand: main-thread jobs wait in a queue until pumped,
// background jobs wait until run (each on a thread of its own, joined before returning;
// a failure goes to the main queue, as the dispatchers of the programs hand it on), and
// timers follow a clock that only moves when told to.

#include <chrono>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <vector>

#include "app/Dispatcher.h"

namespace tandrel::test {

class ManualDispatcher final : public Dispatcher {
  public:
    void onMain(Job job) override;
    void inBackground(Job job, Failed failed) override;
    void after(std::chrono::milliseconds delay, Job job) override;
    void every(std::chrono::milliseconds interval, Job job) override;

    /// Runs main-thread jobs, including the ones they post, until none is left.
    std::size_t runMain();
    /// Runs the queued background jobs in order, each on its own thread, one after another.
    std::size_t runBackground();
    /// The next background job run throws `failure` as it starts (the job itself does not run).
    void failNextBackground(std::exception_ptr failure);
    /// Alternates background and main jobs until neither queue holds anything.
    void runAll();
    /// Moves the clock forward and runs every timer that falls due, in time order.
    void advance(std::chrono::milliseconds by);

    /// Drops every queued job and timer: what they hold (often the state that posted
    /// them, which in turn holds this dispatcher) is released.
    void discardAll();

    std::size_t pendingMain() const;
    std::size_t pendingBackground() const;
    /// Timers still to fire (repeating ones always count).
    std::size_t pendingTimers() const;

  private:
    struct Timer {
        std::chrono::milliseconds due;
        std::chrono::milliseconds interval; // zero for a one-shot timer
        Job job;
        std::size_t order;
    };
    mutable std::mutex mutex_;
    std::deque<Job> main_;
    struct Background {
        Job job;
        Failed failed;
    };
    std::deque<Background> background_;
    std::exception_ptr nextFailure_;
    std::vector<Timer> timers_;
    std::chrono::milliseconds now_{0};
    std::size_t nextOrder_ = 0;
};

} // namespace tandrel::test

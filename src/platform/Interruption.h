#pragma once
// A request to stop the operation in progress (Ctrl-C, SIGTERM, the window quitting while
// busy). The operation is not cut short where it stands: it looks at the request between
// its steps (Interruption::check), finishes the step in progress, and its failure path
// undoes what it made, as for any other failure. Process-wide.

#include <functional>
#include <stdexcept>

namespace tandrel::Interruption {

/// Thrown by check() once an interruption was requested.
class Interrupted : public std::runtime_error {
  public:
    explicit Interrupted(int signal);
    /// The signal that asked for it (SIGINT, SIGTERM), which gives the exit status 128 + signal.
    int signal() const noexcept { return signal_; }

  private:
    int signal_;
};

/// Asks the operation in progress to stop. Safe in a signal handler. The first request wins.
void request(int signal) noexcept;
/// The signal of the request, 0 when none.
int requested() noexcept;
/// Throws Interrupted when an interruption was requested.
void check();
/// Forgets a request (tests, and a window that goes on after one).
void reset() noexcept;

/// SIGINT and SIGTERM request an interruption; a second one of the same kind ends the
/// process at once, as it would have without this.
void installSignalHandlers();

/// For tests: runs at every check(), before the request is looked at, so a test can ask
/// for an interruption at a chosen step. Empty to remove.
void setCheckHook(std::function<void()> hook);

} // namespace tandrel::Interruption

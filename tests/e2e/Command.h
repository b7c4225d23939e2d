#pragma once
// Running a built program as a separate process and collecting what it printed.

#include <string>
#include <vector>

namespace tandrel::test {

struct CommandResult {
    int status = -1; // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

/// Runs `program` with `arguments` in the current environment and waits for it.
CommandResult runCommand(const std::string& program, const std::vector<std::string>& arguments);

/// A program started and not yet waited for, so a test can act while it runs.
class RunningCommand final {
  public:
    RunningCommand(const std::string& program, const std::vector<std::string>& arguments);
    /// Waits for it if finish() was not called.
    ~RunningCommand();
    RunningCommand(const RunningCommand&) = delete;
    RunningCommand& operator=(const RunningCommand&) = delete;

    int pid() const noexcept { return pid_; }
    /// Collects its output and waits for its end.
    CommandResult finish();

  private:
    int pid_ = -1;
    int out_ = -1, err_ = -1;
    bool finished_ = false;
};

} // namespace tandrel::test

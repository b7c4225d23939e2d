#pragma once
// Processes started by tests: running a program and collecting what it printed, finding
// processes by the program they run, and making sure none outlives its test.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tandrel::test {

/// How a program run by a test ended, and what it printed.
struct ProcessResult {
    int status = -1; // the exit status, or -1 when it did not exit (a signal ended it)
    int signal = 0;  // the signal that ended it, or 0
    std::string out, err;
};

/// Runs `argv` (argv[0] found on PATH unless it holds a slash) with the current
/// environment, in `workingFolder` when given, to its end; collects both output streams.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::filesystem::path& workingFolder = {});

/// A program started and not yet waited for, so a test can act while it runs. Its output
/// is collected as runProcess collects it; it is killed (SIGKILL) when the object dies
/// before its end.
class RunningProcess final {
  public:
    explicit RunningProcess(const std::vector<std::string>& argv,
                            const std::filesystem::path& workingFolder = {});
    ~RunningProcess();
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

    int pid() const noexcept { return pid_; }
    /// True when the program has ended (reaping it).
    bool hasExited();
    /// Waits for its end; gives how it ended and what it printed.
    ProcessResult finish();
    /// Kills it (SIGKILL) and reaps it, if it still runs.
    void kill();

  private:
    void reap(int waitStatus);
    std::filesystem::path outputs_; // a private folder holding its two output files
    int pid_ = -1;
    bool reaped_ = false;
    ProcessResult result_;
};

/// `du -skc` of the paths in one run (so hard links shared between them count once): the
/// total, in kilobytes.
std::uint64_t duKilobytes(const std::vector<std::filesystem::path>& paths);

/// Pids of live (not zombie) processes whose executable lies below `folder`.
std::vector<int> processesUnder(const std::filesystem::path& folder);

/// The NUL-separated argument vector and environment of a process.
std::vector<std::string> commandLine(int pid);
std::vector<std::string> environment(int pid);

/// Polls `condition` every 20 ms until it holds or `timeout` passes.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

/// Kills (SIGKILL) every process whose executable lies below `folder` when it leaves scope.
class ProcessReaper final {
  public:
    explicit ProcessReaper(std::filesystem::path folder) : folder_(std::move(folder)) {}
    ~ProcessReaper();
    ProcessReaper(const ProcessReaper&) = delete;
    ProcessReaper& operator=(const ProcessReaper&) = delete;

  private:
    std::filesystem::path folder_;
};

} // namespace tandrel::test

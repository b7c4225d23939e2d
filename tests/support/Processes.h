#pragma once
// Processes started by tests: finding them in /proc, and making sure none outlives its test.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tandrel::test {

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

/*
 * Starts programs with their output sent to files in a private folder, so a program that prints
 * much does not block waiting for the test to read. The constructor spawns, hasExited or finish
 * collects the exit through reap, and finish then reads the files. The flag reaped_ guards every
 * wait and signal: once the program is reaped, the system may give its pid to another process.
 */
#include "Processes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "TestEnvironment.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace tandrel::test {

namespace fs = std::filesystem;

namespace {

/// A fresh folder for a program's output files, outside any test's TMPDIR so that tests
/// counting their temporary files never see it.
fs::path outputFolder() {
    // A writable array, since mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/tandrel-run.XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

pid_t spawn(const std::vector<std::string>& argv, const fs::path& workingFolder, const fs::path& outputs) {
    if (argv.empty()) throw std::invalid_argument("no program to run");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const fs::path out = outputs / "out", err = outputs / "err";
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    // posix_spawnp wants char* arguments, so they point into these copies, which must live,
    // unresized, until the call returns.
    std::vector<std::string> copies(argv);
    std::vector<char*> args;
    for (auto& a : copies)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    const int started = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself; errno is not what tells of failure.
    if (started != 0) throw std::runtime_error("could not start " + argv[0]);
    return pid;
}

} // namespace

RunningProcess::RunningProcess(const std::vector<std::string>& argv, const fs::path& workingFolder)
    : outputs_(outputFolder()) {
    try {
        pid_ = spawn(argv, workingFolder, outputs_);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the folder is
        // removed here.
        std::error_code ec;
        fs::remove_all(outputs_, ec);
        throw;
    }
}

RunningProcess::~RunningProcess() {
    // Must come before the folder is removed, because kill ends in finish, which reads the output
    // files.
    kill();
    std::error_code ec;
    fs::remove_all(outputs_, ec);
}

void RunningProcess::reap(int waitStatus) {
    reaped_ = true;
    // An exit with code 3 gives status 3 and signal 0; a SIGKILL leaves status at -1 and sets
    // signal to 9.
    if (WIFEXITED(waitStatus)) result_.status = WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) result_.signal = WTERMSIG(waitStatus);
}

bool RunningProcess::hasExited() {
    if (reaped_) return true;
    int status = 0;
    // With WNOHANG waitpid returns 0 while the program still runs, so only the pid itself means it
    // ended.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) reap(status);
    return reaped_;
}

ProcessResult RunningProcess::finish() {
    // Skipped when hasExited or an earlier finish has reaped the program; a second waitpid would
    // fail. An interrupted wait is tried again.
    while (!reaped_) {
        int status = 0;
        if (::waitpid(pid_, &status, 0) == pid_)
            reap(status);
        else if (errno != EINTR)
            throw std::runtime_error("waitpid failed");
    }
    result_.out = readFile(outputs_ / "out");
    result_.err = readFile(outputs_ / "err");
    return result_;
}

void RunningProcess::kill() {
    if (reaped_) return;
    ::kill(pid_, SIGKILL);
    finish();
}

ProcessResult runProcess(const std::vector<std::string>& argv, const fs::path& workingFolder) {
    return RunningProcess(argv, workingFolder).finish();
}

std::uint64_t duKilobytes(const std::vector<fs::path>& paths) {
    std::vector<std::string> argv{"du", "-skc"};
    for (const auto& path : paths)
        argv.push_back(path.string());
    // A missing path makes du fail but adds nothing to the total, which is the last line.
    std::istringstream lines(runProcess(argv).out);
    std::uint64_t total = 0;
    // Each line overwrites the total, so the last one stays; stoull stops at the first non-digit,
    // so a line of 12, a tab and a word gives 12.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) total = std::stoull(line);
    return total;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Tested before the deadline is, so the condition is tried at least once, and once more
        // after the last sleep.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

ProcessReaper::~ProcessReaper() {
    for (int pid : processesUnder(folder_))
        ::kill(pid, SIGKILL);
    // A signal is delivered without waiting for the process to die, so this waits up to three
    // seconds for them to be gone before the test goes on.
    eventually([this] { return processesUnder(folder_).empty(); }, std::chrono::milliseconds(3000));
}

} // namespace tandrel::test

/*
 * Starts a program with its standard output and error on two pipes, gathers both until they close,
 * then reaps the child. The constructor leaves the parent just the read ends, and finish() drains
 * them together through poll, so a child that fills one pipe while the other is idle can't block
 * for ever. finish() closes the descriptors and reaps the pid, so it may run once; the destructor
 * calls it if nobody has.
 */
#include "Command.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace tandrel::test {

RunningCommand::RunningCommand(const std::string& program, const std::vector<std::string>& arguments) {
    int out[2], err[2];
    // The originals close on exec, while the copies dup2 makes as 1 and 2 stay open in the child.
    // The parent also closes its write ends after the spawn, or the reads would never see the end
    // of the output.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> storage{program};
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(out[0]);
        ::close(err[0]);
        throw std::runtime_error("could not start " + program);
    }
    pid_ = pid;
    out_ = out[0];
    err_ = err[0];
}

RunningCommand::~RunningCommand() {
    if (!finished_) finish();
}

CommandResult RunningCommand::finish() {
    finished_ = true;
    CommandResult result;
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        // A poll cut short by a signal is simply repeated.
        if (::poll(fds, 2, -1) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

CommandResult runCommand(const std::string& program, const std::vector<std::string>& arguments) {
    return RunningCommand(program, arguments).finish();
}

} // namespace tandrel::test

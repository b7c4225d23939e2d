// BundleBuilder::output: runs one command-line tool without a shell and collects its
// output. Both pipes are drained together so a tool that fills one while we wait on the
// other cannot stall.

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "builder/BuildError.h"
#include "builder/BundleBuilder.h"
#include "platform/Text.h"

extern char** environ;

namespace tandrel {

namespace {

struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw LaunchError(std::string("Couldn\u2019t create a pipe: ") + std::strerror(errno) + ".");
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void closeRead() {
        if (read >= 0) ::close(read);
        read = -1;
    }
    void closeWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
};

std::string launchSentence(const std::filesystem::path& tool, int error) {
    std::string reason = std::strerror(error);
    return "The tool \u201C" + tool.string() + "\u201D couldn\u2019t be started: " + reason + ".";
}

} // namespace

std::string BundleBuilder::output(const std::filesystem::path& tool,
                                  const std::vector<std::string>& arguments) {
    Pipe out, err;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);

    // The tool starts with default signal handling and nothing blocked, whatever this
    // thread has set up.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    std::string program = tool.string();
    argv.push_back(program.data());
    std::vector<std::string> copies(arguments);
    for (auto& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) throw LaunchError(launchSentence(tool, spawned));
    out.closeWrite();
    err.closeWrite();

    std::string standardOutput, standardError;
    char buffer[65536];
    pollfd fds[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
    std::string* sinks[2] = {&standardOutput, &standardError};
    int open = 2;
    while (open > 0) {
        int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break; // cannot happen with valid descriptors; fall through to waiting
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) {
                fds[i].fd = -1; // poll ignores negative descriptors
                --open;
                continue;
            }
            sinks[i]->append(buffer, static_cast<std::size_t>(n));
        }
    }

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw LaunchError(launchSentence(tool, errno));
    }
    int exitStatus = WIFEXITED(status)
                         ? WEXITSTATUS(status)
                         : WTERMSIG(status); // a killed tool reports its signal, as the Mac does
    if (exitStatus == 0) return standardOutput;
    throw BuildError::command(tool.filename().string(), exitStatus, Text::validUTF8(standardError));
}

} // namespace tandrel

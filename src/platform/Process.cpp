#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/Native.h"

extern char** environ;

namespace tandrel {

namespace Process {

namespace {

using Clock = std::chrono::steady_clock;

/// How long a tool asked to stop may take before it is killed.
constexpr std::chrono::seconds stopGrace{5};

/// argv and envp made before forking: the child may only make async-signal-safe calls.
struct ExecImage {
    std::vector<std::string> storage;
    std::vector<char*> argv;
    std::vector<std::string> envStorage;
    std::vector<char*> envp;

    ExecImage(const fs::path& program, const std::vector<std::string>& arguments,
              const std::map<std::string, std::string>& added) {
        storage.push_back(program.string());
        storage.insert(storage.end(), arguments.begin(), arguments.end());
        for (auto& s : storage)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        for (char** e = environ; e && *e; ++e) {
            std::string_view entry(*e);
            std::string key(entry.substr(0, entry.find('=')));
            if (added.count(key)) continue; // replaced below
            envStorage.emplace_back(entry);
        }
        for (const auto& [key, value] : added)
            envStorage.push_back(key + "=" + value);
        for (auto& s : envStorage)
            envp.push_back(s.data());
        envp.push_back(nullptr);
    }
};

struct SpawnPlan {
    /// Descriptors for the child's standard output and error; -1 for /dev/null.
    int output = -1, error = -1;
    /// Own session, reparented away from us, working folder "/".
    bool detached = false;
};

struct Spawned {
    /// The child (absent once reaped: detached starts and failures).
    pid_t pid = -1;
    /// 0 when the program is executing, else the errno that stopped it.
    int error = 0;
};

void writeErrno(int fd, int error) {
    (void)!::write(fd, &error, sizeof error);
}

/// Marks every descriptor from 3 up close-on-exec, so only the standard streams reach the
/// program whatever other threads opened without O_CLOEXEC.
void closeOthersOnExec() {
    if (Native::closeOnExecFrom(3)) return;
    const long limit = ::sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (limit > 0 && limit < 65536 ? limit : 65536); ++fd)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

/// In the child: everything between fork and exec. Never returns.
[[noreturn]] void becomeProgram(const ExecImage& image, const SpawnPlan& plan, int status) {
    if (plan.detached) {
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild != 0) {
            if (grandchild < 0) writeErrno(status, errno);
            ::_exit(0);
        }
    }
    // The program starts with ordinary signal handling, whatever we had set up.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    // Move what we keep above the standard streams before they are replaced.
    auto above = [](int fd) { return fd >= 0 && fd < 3 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 3) : fd; };
    status = above(status);
    const int output = above(plan.output), error = above(plan.error);
    const int null = above(::open("/dev/null", O_RDWR | O_CLOEXEC));
    const int streams[3] = {null, output >= 0 ? output : null, error >= 0 ? error : null};
    for (int target = 0; target < 3; ++target)
        if (streams[target] < 0 || ::dup2(streams[target], target) < 0) {
            writeErrno(status, streams[target] < 0 ? EBADF : errno);
            ::_exit(127);
        }
    if (plan.detached) (void)!::chdir("/");
    closeOthersOnExec();
    ::execve(image.argv[0], image.argv.data(), image.envp.data());
    writeErrno(status, errno);
    ::_exit(127);
}

/// The one spawn helper. The status pipe tells a started program from a failed exec: it
/// closes on exec, or carries the errno of the step that failed.
Spawned spawn(const ExecImage& image, const SpawnPlan& plan) {
    auto status = makePipe();
    if (!status) return {-1, errno};
    const pid_t child = ::fork();
    if (child < 0) return {-1, errno};
    if (child == 0) {
        status->read.release(); // closed on exec; closing here is not needed
        becomeProgram(image, plan, status->write.get());
    }
    status->write.close();
    int failure = 0;
    ssize_t n;
    do {
        n = ::read(status->read.get(), &failure, sizeof failure);
    } while (n < 0 && errno == EINTR);
    const bool failed = n == static_cast<ssize_t>(sizeof failure);
    if (plan.detached || failed) {
        int ignored;
        while (::waitpid(child, &ignored, 0) < 0 && errno == EINTR) {
        }
        return {-1, failed ? failure : 0};
    }
    return {child, 0};
}

/// Waits for `pid`'s end for at most `timeout` (forever when negative); true once reaped.
bool reap(pid_t pid, int& status, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        pid_t done = ::waitpid(pid, &status, timeout.count() < 0 ? 0 : WNOHANG);
        if (done == pid) return true;
        if (done < 0 && errno != EINTR) return true; // not ours to wait for any more
        if (timeout.count() >= 0 && Clock::now() >= deadline) return false;
        if (done == 0) ::poll(nullptr, 0, 20);
    }
}

} // namespace

std::optional<Pipe> makePipe() {
    int fds[2];
    if (!Native::makePipe(fds, false)) return std::nullopt;
    return Pipe{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

ToolResult runTool(const fs::path& program, const std::vector<std::string>& arguments,
                   std::chrono::milliseconds limit) {
    ToolResult result;
    auto out = makePipe();
    auto err = out ? makePipe() : std::nullopt;
    if (!out || !err) {
        result.startError = errno;
        return result;
    }
    const ExecImage image(program, arguments, {});
    const Spawned spawned = spawn(image, {out->write.get(), err->write.get(), false});
    out->write.close();
    err->write.close();
    if (spawned.error != 0) {
        result.startError = spawned.error;
        return result;
    }

    const auto deadline = Clock::now() + limit;
    std::array<char, 65536> buffer;
    pollfd fds[2] = {{out->read.get(), POLLIN, 0}, {err->read.get(), POLLIN, 0}};
    std::string* sinks[2] = {&result.output, &result.error};
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            break;
        }
        int ready = ::poll(fds, 2, int(std::min<long long>(left.count() + 1, 60'000)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            break; // cannot happen with valid descriptors; fall through to waiting
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) {
                fds[i].fd = -1; // poll ignores negative descriptors
                --open;
                continue;
            }
            sinks[i]->append(buffer.data(), static_cast<std::size_t>(n));
        }
    }

    int status = 0;
    if (!result.timedOut) {
        // Both streams are closed; a tool that closed them and went on running still has
        // only what is left of its limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (!reap(spawned.pid, status, std::max(left, std::chrono::milliseconds(0)))) result.timedOut = true;
    }
    if (result.timedOut) {
        ::kill(spawned.pid, SIGTERM);
        if (!reap(spawned.pid, status, stopGrace)) {
            ::kill(spawned.pid, SIGKILL);
            reap(spawned.pid, status, std::chrono::milliseconds(-1));
        }
    }
    if (WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

int startDetached(const fs::path& program, const std::vector<std::string>& arguments,
                  const std::map<std::string, std::string>& environment) {
    const ExecImage image(program, arguments, environment);
    return spawn(image, {-1, -1, true}).error;
}

} // namespace Process

} // namespace tandrel

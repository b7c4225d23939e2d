#include "platform/linux/LinuxWorkspace.h"

#include "platform/BundleIdentifiers.h"

// The Mac's workspace on a Linux machine. A process whose executable lies in
// X.app/Contents/MacOS/ is an instance of bundle X.app; its identifier comes from the
// bundle's Info.plist. Opening a bundle starts Contents/MacOS/<CFBundleExecutable> as a
// detached process (its own session, reparented away from us) so it outlives Tandrel.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <iterator>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/BundleLaunch.h"
#include "platform/FileStamp.h"
#include "platform/InfoPlist.h"
#include "platform/Process.h"
#include "platform/System.h"

namespace tandrel {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view deletedSuffix = " (deleted)";

/// The bundle an executable belongs to: X.app for X.app/Contents/MacOS/<file>.
std::optional<fs::path> bundleOfExecutable(const fs::path& exe) {
    fs::path macos = exe.parent_path();
    if (macos.filename() != "MacOS") return std::nullopt;
    fs::path contents = macos.parent_path();
    if (contents.filename() != "Contents") return std::nullopt;
    fs::path bundle = contents.parent_path();
    if (bundle.extension() != ".app") return std::nullopt;
    return bundle;
}

/// Whether `path` (as /proc names it: absolute, links resolved) is `root` or lies below it.
bool within(const fs::path& path, const fs::path& root) {
    auto [rootEnd, pathAt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return rootEnd == root.end() || (std::next(rootEnd) == root.end() && rootEnd->empty());
}

/// The folders this Mac's applications lie in: its root (/Applications and the rest) and
/// the home folder, as /proc would name them. Another simulated Mac on the same machine
/// keeps its copies elsewhere; they are not this Mac's to list, nor to quit.
std::vector<fs::path> macFolders() {
    std::vector<fs::path> folders;
    for (const fs::path& folder : {System::macRoot(), System::home()}) {
        std::error_code ec;
        fs::path resolved = fs::weakly_canonical(folder, ec);
        if (!ec && !resolved.empty()) folders.push_back(std::move(resolved));
    }
    return folders;
}

/// Threads that report openings. Each keeps only what it was given; all are joined before
/// the workspace goes, so none outlives what it uses.
class Openings final {
  public:
    Openings() = default;
    Openings(const Openings&) = delete;
    Openings& operator=(const Openings&) = delete;
    ~Openings() {
        std::list<Task> all;
        {
            std::lock_guard lock(mutex_);
            all.swap(tasks_);
        }
        for (auto& task : all) {
            // A task's completion may hold the last owner of the workspace; it cannot wait
            // for itself, and it touches nothing of ours after this.
            if (task.thread.get_id() == std::this_thread::get_id())
                task.thread.detach();
            else
                task.thread.join();
        }
    }

    void run(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        // Finished threads are joined as new ones start, so they never pile up.
        for (auto it = tasks_.begin(); it != tasks_.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = tasks_.erase(it);
            } else {
                ++it;
            }
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        tasks_.push_back(Task{std::thread([job = std::move(job), done]() mutable {
                                  job();
                                  job = nullptr; // its captures go before the thread counts as done
                                  done->store(true);
                              }),
                              done});
    }

  private:
    struct Task {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex mutex_;
    std::list<Task> tasks_;
};

std::optional<fs::path> findInPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string_view rest(path);
    while (!rest.empty()) {
        auto colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        if (!dir.empty()) {
            fs::path candidate = fs::path(std::string(dir)) / std::string(name);
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

/// Whether process `pid` started long enough ago that it has run its own program rather
/// than still being a fresh fork of its parent: its start time (field 22 of
/// /proc/<pid>/stat, in clock ticks since boot) at least two seconds back.
bool settled(int procFd, int pid) {
    char path[32];
    std::snprintf(path, sizeof path, "%d/stat", pid);
    int fd = ::openat(procFd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[1024];
    ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0) return false;
    std::string_view stat(buffer, static_cast<std::size_t>(n));
    // The command name may hold anything, ")" included: the fields follow the last one.
    auto close = stat.rfind(')');
    if (close == std::string_view::npos) return false;
    stat.remove_prefix(close + 1);
    // State is field 3; the start time is field 22, the 20th after the name.
    for (int field = 0; field < 19; ++field) {
        auto space = stat.find(' ', 1);
        if (space == std::string_view::npos) return false;
        stat.remove_prefix(space);
    }
    stat.remove_prefix(1);
    unsigned long long start = 0;
    auto [end, ec] = std::from_chars(stat.data(), stat.data() + stat.size(), start);
    if (ec != std::errc()) return false;
    timespec now{};
    if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return false;
    const long ticks = ::sysconf(_SC_CLK_TCK);
    if (ticks <= 0) return false;
    const double age = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 -
                       static_cast<double>(start) / static_cast<double>(ticks);
    return age >= 2.0;
}

class LinuxWorkspace final : public Workspace {
  public:
    std::vector<RunningApplication> runningApplications() override {
        // Runs every two seconds over every process of the machine, so it reads only what
        // is new: a process once found not to run from a bundle is passed over while its
        // /proc entry stays the same. readdir gives that entry's inode number for free,
        // and a new process under a reused pid gets a new one. Processes that do run from
        // a bundle are few and read every time, so one that ended (a zombie) or replaced
        // its program is seen at once.
        std::vector<RunningApplication> apps;
        int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (procFd < 0) return apps;
        DIR* proc = ::fdopendir(procFd);
        if (!proc) {
            ::close(procFd);
            return apps;
        }
        std::lock_guard guard(notBundledLock_);
        const unsigned tick = ++tick_;
        const std::vector<fs::path> folders = macFolders();
        char linkPath[32];
        char target[4096];
        while (dirent* entry = ::readdir(proc)) {
            const char* name = entry->d_name;
            if (name[0] < '1' || name[0] > '9') continue;
            int pid = 0;
            auto [end, ec] = std::from_chars(name, name + std::strlen(name), pid);
            if (ec != std::errc() || *end != '\0' || pid <= 0) continue;
            const ino_t inode = entry->d_ino;
            if (auto known = notBundled_.find(pid); known != notBundled_.end()) {
                if (known->second.inode == inode) {
                    known->second.tick = tick;
                    continue;
                }
                notBundled_.erase(known);
            }
            std::snprintf(linkPath, sizeof linkPath, "%d/exe", pid);
            ssize_t n = ::readlinkat(procFd, linkPath, target, sizeof target);
            std::optional<fs::path> bundle;
            if (n > 0 && static_cast<std::size_t>(n) < sizeof target) {
                std::string_view exe(target, static_cast<std::size_t>(n));
                if (exe.find(".app/Contents/MacOS/") != std::string_view::npos) {
                    // A bundle replaced under a running process still names its old place.
                    if (exe.size() > deletedSuffix.size() && exe.ends_with(deletedSuffix))
                        exe.remove_suffix(deletedSuffix.size());
                    bundle = bundleOfExecutable(fs::path(exe));
                    if (bundle && std::none_of(folders.begin(), folders.end(), [&](const fs::path& folder) {
                            return within(*bundle, folder);
                        }))
                        bundle.reset();
                }
            }
            if (bundle) {
                apps.push_back(RunningApplication{pid, cache_.identifier(*bundle), *bundle});
            } else if (tick > 1 && inode > 1 && settled(procFd, pid)) {
                // Kernel threads, zombies and every other program. A process just forked
                // may not have started its own program yet: it is looked at again until
                // it has run a while. A program that lists once (tandrelctl) would gain
                // nothing by remembering, so remembering starts with the second listing.
                notBundled_[pid] = NotBundled{inode, tick};
            }
        }
        ::closedir(proc);
        std::erase_if(notBundled_, [tick](const auto& entry) { return entry.second.tick != tick; });
        std::sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
        return apps;
    }

    bool activate(const RunningApplication& app) override {
        // No window to raise here; report whether the application is still there.
        return app.pid > 0 && ::kill(app.pid, 0) == 0;
    }

    bool terminate(const RunningApplication& app) override {
        return app.pid > 0 && ::kill(app.pid, SIGTERM) == 0;
    }

    void openApplication(const fs::path& bundle, const OpenConfiguration& configuration,
                         Completion completion) override {
        // Everything, reading the bundle included, happens on a thread of its own so the
        // caller never waits; the completion comes from that thread.
        openings_.run([this, bundle, configuration, completion = std::move(completion)] {
            auto error = open(bundle, configuration);
            if (completion) completion(error);
        });
    }

    void openFile(const fs::path& file, Completion completion) override {
        openWithDesktop(file, std::move(completion),
                        "Couldn\u2019t open \u201C" + file.string() + "\u201D: ");
    }

    void revealFile(const fs::path& file, Completion completion) override {
        // File browsers show a folder; the one holding the file is the closest we get.
        openWithDesktop(file.has_parent_path() ? file.parent_path() : file, std::move(completion),
                        "Couldn\u2019t show \u201C" + file.string() + "\u201D in a file manager: ");
    }

    void registerApplication(const fs::path&) override {}

  private:
    std::optional<std::string> open(const fs::path& bundle, const OpenConfiguration& configuration) {
        const BundleLaunch::Program program = BundleLaunch::program(bundle);
        if (!program.path) return program.refusal;
        if (!configuration.createsNewApplicationInstance) {
            // Like the Mac: without a request for a new instance, a running one of this
            // bundle is reused; another bundle's under the same identifier is not this one.
            for (const auto& app : runningApplications()) {
                if (app.bundleURL && FileStamp::sameFile(*app.bundleURL, bundle)) {
                    activate(app);
                    return std::nullopt;
                }
            }
        }
        int failure =
            Process::startDetached(*program.path, configuration.arguments, configuration.environment);
        if (failure == ENOENT || failure == EACCES || failure == ENOEXEC)
            return BundleLaunch::damaged(bundle);
        if (failure != 0) return BundleLaunch::failed(bundle, std::strerror(failure));
        return std::nullopt;
    }

    // Hands `path` to the desktop's opener, xdg-open, which picks the program. It is started
    // detached, as the program it starts must outlive us, so what it fails at after that is
    // not seen here; a machine without it is. A failure is `failure` and the reason.
    void openWithDesktop(const fs::path& path, Completion completion, std::string failure) {
        openings_.run([path, completion = std::move(completion), failure = std::move(failure)] {
            std::optional<std::string> error;
            if (const std::optional<fs::path> opener = findInPath("xdg-open")) {
                if (const int code = Process::startDetached(*opener, {path.string()}, {}))
                    error = failure + "xdg-open could not be started (" + std::strerror(code) + ").";
            } else {
                error = failure + "no program to open it with is installed (xdg-open).";
            }
            if (completion) completion(error);
        });
    }

    BundleIdentifiers cache_;

    // Processes seen not to run from a bundle, by pid, with their /proc entry's inode
    // number and the last listing that saw them.
    struct NotBundled {
        ino_t inode;
        unsigned tick;
    };
    std::mutex notBundledLock_;
    std::unordered_map<int, NotBundled> notBundled_;
    unsigned tick_ = 0;
    // Last: joined first, while everything its threads use is still here.
    Openings openings_;
};

} // namespace

std::shared_ptr<Workspace> makeLinuxWorkspace() {
    return std::make_shared<LinuxWorkspace>();
}

std::shared_ptr<Workspace> makeNativeWorkspace() {
    return makeLinuxWorkspace();
}

} // namespace tandrel

// The running set is recomputed every 2 seconds on the main thread, so one run must stay
// far below a frame: measured here with 20 profiles and 500 processes on the machine.
// Reloading (a full rescan) is measured on the same home.

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "ManualDispatcher.h"
#include "Profiles.h"
#include "TestEnvironment.h"
#include "app/AppState.h"
#include "platform/Plist.h"
#include "platform/Workspace.h"

namespace {

namespace fs = std::filesystem;
using namespace tandrel;

constexpr int processTarget = 500;
constexpr int bundledProcesses = 10;

/// An Info.plist about the size of Claude's own.
int countProcesses() {
    int n = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) ++n;
    }
    return n;
}

/// The simulated machine: Claude, `profileCount` managed profiles, and enough idle
/// processes to make 500, ten of them (or one per profile, if fewer) running from profile
/// copies.
class Machine final {
  public:
    explicit Machine(int profileCount) : profiles(profileCount) {
        env_.emplace();
        test::writeBundle(env_->applications() / "Claude.app",
                          test::claudeLikeInfo("com.anthropic.claudefordesktop"), false);
        for (int i = 0; i < profileCount; ++i) {
            const std::string slug = "profile-" + std::to_string(i);
            const fs::path bundle =
                test::layOutManagedProfile(
                    slug, test::managedRecord("Profile " + std::to_string(i), "#2563EB", "0.9.3"),
                    test::claudeLikeInfo("com.anthropic.claudefordesktop-" + slug), true)
                    .copy;
            if (i < running()) {
                const fs::path exe = bundle / "Contents/MacOS/Claude";
                fs::create_directories(exe.parent_path());
                fs::copy_file("/bin/sleep", exe);
                spawn([&] {
                    const char* argv[] = {exe.c_str(), "3600", nullptr};
                    ::execv(exe.c_str(), const_cast<char**>(argv));
                });
            }
        }
        for (int missing = processTarget - countProcesses(); missing > 0; --missing)
            spawn([] {});
        // The running check looks again at a process younger than two seconds (it may be a
        // fork yet to start its own program). On a real machine nearly every process is
        // older, so the timed ticks start once these are too.
        std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    }

    ~Machine() {
        for (pid_t pid : children_)
            ::kill(pid, SIGKILL);
        for (pid_t pid : children_)
            ::waitpid(pid, nullptr, 0);
        env_.reset();
    }

    int running() const { return std::min(profiles, bundledProcesses); }
    const int profiles;

  private:
    template <class Exec> void spawn(Exec exec) {
        pid_t pid = ::fork();
        if (pid == 0) {
            exec();
            ::pause();
            ::_exit(0);
        }
        if (pid > 0) children_.push_back(pid);
    }

    std::optional<test::TestEnvironment> env_;
    std::vector<pid_t> children_;
};

/// One machine at a time, so that the process count stays at 500.
Machine& machine(int profiles = 20) {
    static std::unique_ptr<Machine> instance;
    if (!instance || instance->profiles != profiles) {
        instance.reset();
        instance = std::make_unique<Machine>(profiles);
    }
    return *instance;
}

// The running check as it runs every two seconds, at 5, 20 and 100 profiles; the first
// listing (which learns every process) happens before the timed ones.
void BM_RefreshRunning(benchmark::State& s) {
    Machine& m = machine(static_cast<int>(s.range(0)));
    auto state = AppState::make(std::make_shared<test::ManualDispatcher>(), {}); // never builds
    state->refreshRunning();
    for (auto _ : s)
        state->refreshRunning();
    if (state->running().size() != static_cast<std::size_t>(m.running()))
        s.SkipWithError("running set is wrong");
    s.counters["processes"] = countProcesses();
    s.counters["profiles"] = static_cast<double>(state->profiles().size());
}
BENCHMARK(BM_RefreshRunning)
    ->ArgName("profiles")
    ->Arg(5)
    ->Arg(20)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_RunningApplications(benchmark::State& s) {
    machine();
    for (auto _ : s)
        benchmark::DoNotOptimize(Workspace::shared()->runningApplications());
}
BENCHMARK(BM_RunningApplications)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Reload(benchmark::State& s) {
    machine();
    auto state = AppState::make(std::make_shared<test::ManualDispatcher>(), {}); // never builds
    for (auto _ : s)
        state->reload();
    s.counters["profiles"] = static_cast<double>(state->profiles().size());
}
BENCHMARK(BM_Reload)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Children and the temporary home go before the program ends.
    benchmark::Shutdown();
    return 0;
}

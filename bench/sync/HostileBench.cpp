// Time and memory of sync and listing on files made to hurt:
//  - a claude_desktop_config.json with many MCP servers (25,000 to 500,000; 500,000 is about
//    50 MB), synced into a target that already holds the same servers, and counted;
//  - a source server nested 10,000 and 100,000 levels deep (20 KB and 200 KB of text);
//  - a profile.conf of one 25 MB line, in a listing of the profiles.
// Each iteration runs in a child process, so that its peak memory ("peak_MB", the child's
// maximum resident size) is its own; "out_MB" is the size of the target file afterwards.
// The data is made once per run under /tmp and removed at the end.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Profiles.h"
#include "TestEnvironment.h"
#include "discovery/Discovery.h"
#include "model/ProfileLayout.h"
#include "sync/Sync.h"

namespace {

namespace fs = std::filesystem;
using namespace tandrel;

void put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

using test::managedProfile;

/// A home and a Mac of their own for the whole program.
test::TestEnvironment& home() {
    static test::TestEnvironment instance;
    return instance;
}

// About 100 bytes of text per server, as a real definition takes.
std::string serversConfig(int servers) {
    std::string text = "{\n  \"globalShortcut\": \"Alt+Space\",\n  \"mcpServers\": {\n";
    for (int i = 0; i < servers; ++i) {
        text += "    \"server-" + std::to_string(i) +
                "\": {\"command\": \"npx\", \"args\": [\"-y\", \"@scope/server-" + std::to_string(i) +
                "\"], \"env\": {\"K\": \"v\"}}";
        text += i + 1 < servers ? ",\n" : "\n";
    }
    text += "  }\n}\n";
    return text;
}

std::string deepConfig(int levels) {
    return "{\"mcpServers\": {\"deep\": " + std::string(static_cast<std::size_t>(levels), '[') +
           std::string(static_cast<std::size_t>(levels), ']') + "}}";
}

// Runs `work` in a child and reports its time (the benchmark's own clock) and peak memory.
template <class Work> void inChild(benchmark::State& state, Work work) {
    double peakMB = 0;
    for (auto _ : state) {
        pid_t pid = ::fork();
        if (pid < 0) std::abort();
        if (pid == 0) {
            work();
            ::_exit(0);
        }
        int status = 0;
        struct rusage usage {};
        ::wait4(pid, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError(WIFSIGNALED(status) ? "the child was killed by a signal"
                                                    : "the child failed");
            break;
        }
        peakMB = std::max(peakMB, static_cast<double>(usage.ru_maxrss) / 1024.0);
    }
    state.counters["peak_MB"] = peakMB;
}

double megabytes(const fs::path& file) {
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    return ec ? 0.0 : static_cast<double>(size) / (1024.0 * 1024.0);
}

void BM_SyncManyServers(benchmark::State& state) {
    home();
    const int servers = static_cast<int>(state.range(0));
    Profile source = managedProfile("many-source"), target = managedProfile("many-target");
    const std::string text = serversConfig(servers);
    put(source.dataURL / "claude_desktop_config.json", text);
    put(target.dataURL / "claude_desktop_config.json", text);
    inChild(state, [&] { Sync::run(SyncSelection{{SyncItem::mcpServers}, std::nullopt}, source, target); });
    state.counters["in_MB"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
    state.counters["out_MB"] = megabytes(target.dataURL / "claude_desktop_config.json");
    fs::remove_all(ProfileLayout::folder("many-source"));
    fs::remove_all(ProfileLayout::folder("many-target"));
}
BENCHMARK(BM_SyncManyServers)
    ->Arg(25000)
    ->Arg(100000)
    ->Arg(500000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_CountManyServers(benchmark::State& state) {
    home();
    const int servers = static_cast<int>(state.range(0));
    Profile source = managedProfile("count-source");
    put(source.dataURL / "claude_desktop_config.json", serversConfig(servers));
    inChild(state, [&] {
        if (Sync::count(SyncItem::mcpServers, source) != servers) std::abort();
    });
    fs::remove_all(ProfileLayout::folder("count-source"));
}
BENCHMARK(BM_CountManyServers)
    ->Arg(25000)
    ->Arg(100000)
    ->Arg(500000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_SyncDeepNesting(benchmark::State& state) {
    home();
    const int levels = static_cast<int>(state.range(0));
    Profile source = managedProfile("deep-source"), target = managedProfile("deep-target");
    put(source.dataURL / "claude_desktop_config.json", deepConfig(levels));
    inChild(state, [&] { Sync::run(SyncSelection{{SyncItem::mcpServers}, std::nullopt}, source, target); });
    state.counters["out_MB"] = megabytes(target.dataURL / "claude_desktop_config.json");
    fs::remove_all(ProfileLayout::folder("deep-source"));
    fs::remove_all(ProfileLayout::folder("deep-target"));
}
BENCHMARK(BM_SyncDeepNesting)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_ListHugeProfileConf(benchmark::State& state) {
    home();
    put(ProfileLayout::conf("huge"), "NAME=" + std::string(25u << 20, 'n') + "\n");
    inChild(state, [] { benchmark::DoNotOptimize(Discovery::scan()); });
    fs::remove_all(ProfileLayout::folder("huge"));
}
BENCHMARK(BM_ListHugeProfileConf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();

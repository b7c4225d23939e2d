// A command line that answers at once: `tandrelctl list` on a home of 20 profiles with about
// 3 MB of storage each, beside `tandrelctl --version` (a process that only starts and
// prints); and the window's first listing beside its rescan of an unchanged home. Each with
// what an earlier process found kept in the account cache file, and with nothing kept.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "ManualDispatcher.h"
#include "Processes.h"
#include "Profiles.h"
#include "TestEnvironment.h"
#include "app/AppState.h"
#include "discovery/AccountCacheFile.h"

namespace {

namespace fs = std::filesystem;
using namespace tandrel;

constexpr int profileCount = 20;
constexpr std::size_t storageBytes = 3u << 20;

// Text like local storage's: JSON records of words, with an address now and then that is
// not the account's, so that the search has matches to look at and throw away.
std::string storageText(std::size_t bytes) {
    static const char* words[] = {"conversation", "model", "claude", "settings", "project", "the", "of",
                                  "artifact",     "tool",  "result", "message",  "true",    "42"};
    std::mt19937 random(7);
    std::string text;
    for (int record = 0; text.size() < bytes; ++record) {
        text += "{\"key\":\"item-" + std::to_string(record) + "\",\"value\":\"";
        for (int w = 0; w < 40; ++w)
            text += std::string(words[random() % std::size(words)]) + " ";
        text += "\"";
        if (record % 40 == 0) text += ",\"email\":\"other" + std::to_string(record) + "@example.com\"";
        text += "}\n";
    }
    return text;
}

// Claude, and the profiles: each signed in, its storage a 3 MB log searched first (the
// account is not in it) and an older small one that names the account.
struct Home {
    test::TestEnvironment env;
    Home() {
        test::writeBundle(env.applications() / "Claude.app",
                          test::claudeLikeInfo("com.anthropic.claudefordesktop", "1.0.0"));
        const std::string big = storageText(storageBytes);
        for (int i = 0; i < profileCount; ++i) {
            const std::string slug = "profile-" + std::to_string(i);
            const std::string uuid = "6f1c1e0a-1b2c-4d5e-8f90-1234567890" + std::to_string(10 + i);
            const fs::path data =
                test::layOutManagedProfile(slug, test::managedRecord("Profile " + std::to_string(i))).data;
            const fs::path storage = data / "Local Storage" / "leveldb";
            test::writeFile(data / "config.json", "{\"lastKnownAccountUuid\": \"" + uuid + "\"}");
            test::writeFile(storage / "000003.log", "{\"account\":{\"account_uuid\":\"" + uuid +
                                                        "\",\"email_address\":\"someone" + std::to_string(i) +
                                                        "@example.com\"}}");
            test::writeFile(storage / "000005.log", big);
            fs::last_write_time(storage / "000003.log",
                                fs::last_write_time(storage / "000005.log") - std::chrono::hours(1));
        }
    }
};

Home& home() {
    static Home instance;
    return instance;
}

void forget() {
    fs::remove(AccountCacheFile::file());
}

int ctl(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{(test::buildDir() / "src/ctl/tandrelctl").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test::runProcess(argv).status;
}

void BM_CtlVersion(benchmark::State& state) {
    home();
    for (auto _ : state)
        if (ctl({"--version"}) != 0) state.SkipWithError("tandrelctl --version failed");
}
BENCHMARK(BM_CtlVersion)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// `list` as scripts call it again and again: the cache file written by the call before.
void BM_CtlList(benchmark::State& state) {
    home();
    ctl({"list"});
    for (auto _ : state)
        if (ctl({"list"}) != 0) state.SkipWithError("tandrelctl list failed");
}
BENCHMARK(BM_CtlList)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// `list` with nothing kept: every storage file read, as every call did before the cache.
void BM_CtlListNothingKept(benchmark::State& state) {
    home();
    for (auto _ : state) {
        state.PauseTiming();
        forget();
        state.ResumeTiming();
        if (ctl({"list"}) != 0) state.SkipWithError("tandrelctl list failed");
    }
}
BENCHMARK(BM_CtlListNothingKept)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The window's first listing: AppState made afresh, as at start-up, with the cache file
// an earlier process left, and with none.
void firstListing(benchmark::State& state, bool kept) {
    home();
    forget();
    AppState::make(std::make_shared<test::ManualDispatcher>(), {});
    for (auto _ : state) {
        if (!kept) {
            state.PauseTiming();
            forget();
            state.ResumeTiming();
        }
        auto made = AppState::make(std::make_shared<test::ManualDispatcher>(), {}); // never builds
        benchmark::DoNotOptimize(made->profiles());
        if (made->profiles().size() != profileCount + 1) state.SkipWithError("profiles missing");
    }
}
void BM_FirstListing(benchmark::State& state) {
    firstListing(state, true);
}
BENCHMARK(BM_FirstListing)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
void BM_FirstListingNothingKept(benchmark::State& state) {
    firstListing(state, false);
}
BENCHMARK(BM_FirstListingNothingKept)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The rescan the window makes whenever it comes to the front, nothing changed.
void BM_UnchangedRescan(benchmark::State& state) {
    home();
    auto made = AppState::make(std::make_shared<test::ManualDispatcher>(), {});
    for (auto _ : state)
        made->reload();
    if (made->profiles().size() != profileCount + 1) state.SkipWithError("profiles missing");
}
BENCHMARK(BM_UnchangedRescan)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();

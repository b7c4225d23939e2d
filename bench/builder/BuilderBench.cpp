// How long a profile icon takes to draw and pack, and a whole build of a 200 MB
// Claude.app beside a plain `cp -a` of the same bundle.
//
// Builds run child processes (ditto, codesign, iconutil), so every figure is wall time.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "IconTestSupport.h"
#include "MacTestSupport.h"
#include "builder/BundleBuilder.h"
#include "builder/ProfileIcon.h"
#include "builder/qt/QtIconRenderer.h"
#include "model/Paths.h"
#include "model/ProfileLayout.h"
#include "platform/FileTree.h"
#include "platform/Files.h"

namespace tandrel::test {
namespace {

/// One simulated Mac for the whole run.
TestEnvironment& mac() {
    // A static pointer to a heap object is not destroyed at program exit, so the environment lasts
    // until `main` deletes it. Setup runs on the first call only, and nothing may call `mac()`
    // after that delete.
    static TestEnvironment* environment = [] {
        auto* e = new TestEnvironment();
        setupMac(*e);
        return e;
    }();
    return *environment;
}

void BM_AppIconDrawAndPack(benchmark::State& state) {
    const fs::path file = mac().base() / "Tandrel.icns";
    for (auto _ : state)
        ProfileIcon::appIcon(QtIconRenderer(), file);
}
// Wall time is used because CPU time would leave out the work of child processes. Each of the 5
// repetitions draws 3 times, and only the aggregates are printed.
BENCHMARK(BM_AppIconDrawAndPack)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_ProfileIconApply(benchmark::State& state) {
    const fs::path copy = mac().base() / "icon-copy" / "X.app";
    // The function runs again for every repetition, so the copy left by the one before has to go
    // first.
    Files::remove(copy);
    Files::createFolders(copy.parent_path());
    FileTree::copy(Paths::sourceApp(), copy);
    // From the second iteration on, the icon is applied to a bundle that already carries one.
    for (auto _ : state)
        ProfileIcon::apply(QtIconRenderer(), copy, "Work", "#2563EB");
}
BENCHMARK(BM_ProfileIconApply)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

/// Pads Claude.app to about 200 MB of incompressible files and signs it again.
void padClaudeTo200MB() {
    // Both 200 MB benchmarks call this in every repetition, but the bundle is padded only once.
    static bool done = false;
    if (done) return;
    done = true;
    const fs::path frameworks = Paths::sourceApp() / "Contents" / "Frameworks";
    // The fixed seed gives the same padding in every run: 20 files of 10 MiB, 209,715,200 bytes.
    // The generator carries on between files, so each gets different bytes.
    std::mt19937_64 random(42);
    std::string chunk(10 << 20, '\0');
    for (int i = 0; i < 20; ++i) {
        for (std::size_t at = 0; at + 8 <= chunk.size(); at += 8) {
            std::uint64_t v = random();
            std::memcpy(chunk.data() + at, &v, 8);
        }
        writeFile(frameworks / ("Padding " + std::to_string(i) + ".framework") / "Versions" / "A" / "Payload",
                  chunk);
    }
    // Adding files breaks the bundle's seal. `--force` replaces the old signature, `-` signs ad
    // hoc, and the entitlements would be lost unless preserved.
    auto result = runProcess({macsimProgram("codesign").string(), "--force", "--sign", "-",
                              "--preserve-metadata=entitlements", Paths::sourceApp().string()});
    if (result.status != 0) std::abort();
}

void BM_Build200MB(benchmark::State& state) {
    padClaudeTo200MB();
    const fs::path bundle = ProfileLayout::copy("work");
    for (auto _ : state) {
        // Deleting the previous build is kept out of the time.
        state.PauseTiming();
        Files::remove(bundle);
        state.ResumeTiming();
        BundleBuilder::build("work", "Work", "#2563EB", bundle, {}, QtIconRenderer());
    }
}
BENCHMARK(BM_Build200MB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_CpA200MB(benchmark::State& state) {
    padClaudeTo200MB();
    const fs::path target = mac().base() / "cp" / "Claude.app";
    Files::createFolders(target.parent_path());
    for (auto _ : state) {
        state.PauseTiming();
        // If the target still existed, `cp` would put the new copy inside it instead of replacing
        // it.
        Files::remove(target);
        state.ResumeTiming();
        auto result = runProcess({"/bin/cp", "-a", Paths::sourceApp().string(), target.string()});
        if (result.status != 0) state.SkipWithError("cp -a failed");
    }
}
BENCHMARK(BM_CpA200MB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
} // namespace tandrel::test

int main(int argc, char** argv) {
    tandrel::test::ensureGuiApplication();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // `mac()` returns the object made with `new`, so its address can be deleted. If no benchmark
    // asked for it, this call first creates it.
    delete &tandrel::test::mac(); // removes the simulated Mac
    return 0;
}

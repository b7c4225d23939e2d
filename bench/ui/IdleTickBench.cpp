// The window re-evaluates every view on each 2-second refresh of the running set, on the
// main thread. Measured here: one such tick when nothing changed on disk, with 20 profiles,
// a profile selected and its Sync sheet open (the picker counting what the source holds).
// The running-application list comes from a stand-in, so the window's own work is what is
// measured; bench_app measures the running check against the real process list.

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include <QApplication>
#include <QPushButton>

#include "FakeWorkspace.h"
#include "ManualDispatcher.h"
#include "Profiles.h"
#include "TestEnvironment.h"
#include "app/AppState.h"
#include "model/ProfileLayout.h"
#include "platform/Json.h"
#include "ui/ContentView.h"
#include "ui/ProfileDetail.h"

namespace {

namespace fs = std::filesystem;
using namespace tandrel;

constexpr int profileCount = 20;

/// An Info.plist about the size of Claude's own.
void layOut(const test::TestEnvironment& env) {
    test::writeBundle(env.applications() / "Claude.app",
                      test::claudeLikeInfo("com.anthropic.claudefordesktop", "0.9.3"));
    // The main install, the source of the Sync sheet, holds something of every kind.
    const fs::path mainData = env.home() / "Library/Application Support/Claude";
    Json::Value servers = Json::Value::object();
    for (int i = 0; i < 12; ++i)
        servers["server" + std::to_string(i)] = Json::Value{{"command", "run"}};
    test::writeFile(mainData / "claude_desktop_config.json",
                    Json::format(Json::Value{{"mcpServers", servers}}));
    for (int i = 0; i < 8; ++i)
        test::writeFile(env.home() / ".claude/skills" / ("skill-" + std::to_string(i)) / "SKILL.md",
                        "# Skill\n");
    test::writeFile(env.home() / ".claude/settings.json", "{}");
    test::writeFile(env.home() / ".claude/CLAUDE.md", "# Memory\n");
    for (int i = 0; i < profileCount; ++i) {
        const std::string slug = "profile-" + std::to_string(i);
        const std::string name = "Profile " + std::to_string(i);
        test::layOutManagedProfile(slug, test::managedRecord(name, "#2563EB", "0.9.3"),
                                   test::claudeLikeInfo("com.anthropic.claudefordesktop-" + slug, "0.9.3"),
                                   true);
    }
}

void BM_IdleTickWithSyncSheetOpen(benchmark::State& s) {
    static int argc = 1;
    static char name[] = "bench_ui";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    {
        test::TestEnvironment env;
        auto workspace = test::FakeWorkspace::installed();
        layOut(env);
        workspace->addRunning(ProfileLayout::copy("profile-3"));
        auto state = AppState::make(std::make_shared<test::ManualDispatcher>(), {}); // never builds
        auto* window = new ContentView(state);
        window->show();
        state->setSelection("profile-3");
        QCoreApplication::processEvents();
        if (auto* detail = window->detail())
            if (auto* button = detail->findChild<QPushButton*>(QStringLiteral("syncFromButton")))
                button->click();
        QCoreApplication::processEvents();
        if (!window->detail() || !window->detail()->syncSheet())
            s.SkipWithError("the Sync sheet did not open");
        state->refreshRunning(); // first look: everything read once
        QCoreApplication::processEvents();

        for (auto _ : s) {
            state->refreshRunning();           // what the timer does every two seconds
            QCoreApplication::processEvents(); // the views redraw from the change
        }
        s.counters["profiles"] = static_cast<double>(state->profiles().size());
        delete window;
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_IdleTickWithSyncSheetOpen)->Unit(benchmark::kMicrosecond)->Iterations(500);

} // namespace

BENCHMARK_MAIN();

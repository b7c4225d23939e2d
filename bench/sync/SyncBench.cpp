// Speed of the two sync paths that meet big profiles:
//  - copying Code-tab sessions (5,000 records and 5,000 transcripts, about 200 MB) into an
//    empty profile, beside `cp -a` of the same two trees, which is the bar to meet;
//  - counting all nine items of a large profile, which the item picker does on every redraw.
// The data is made once per run under /tmp and removed at the end.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "Processes.h"
#include "Profiles.h"
#include "TestEnvironment.h"
#include "model/ProfileLayout.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "sync/Sync.h"

namespace {

namespace fs = std::filesystem;
using namespace tandrel;

// Sizes the session data: 5,000 records over 50 projects gives 100 transcripts a project, and
// 5,000 transcripts of 40 KB make about 200 MB.
constexpr int records = 5000;
constexpr int projects = 50;
constexpr int accounts = 4;
constexpr std::size_t transcriptBytes = 40 * 1024;

// Makes the missing parent folders first, so callers can name a path of any depth. The stream is a
// temporary, so the file is flushed and closed when the statement ends.
void put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A command that fails ends the whole program, so a broken copy can't pass for a fast one.
void run(const std::vector<std::string>& argv) {
    if (test::runProcess(argv).status != 0) std::abort();
}

// A home folder holding a large source profile; removed when the program ends.
class Data final {
  public:
    // The profiles are filled in here in the body, once `env` has been constructed, and `make()`
    // comes last because it takes its paths from `source`. It writes nothing to `target`.
    Data() {
        source = test::managedProfile("source");
        target = test::managedProfile("target");
        make();
    }

    test::TestEnvironment env;
    Profile source, target;

  private:
    void make() {
        const fs::path data = source.dataURL;
        const fs::path code = *source.codeConfigURL();
        // One transcript text is shared by all the sessions. It grows by whole JSON lines until it
        // reaches the size, so it ends on a complete record, up to one line over.
        std::string transcript;
        transcript.reserve(transcriptBytes);
        while (transcript.size() < transcriptBytes)
            transcript +=
                R"({"type":"assistant","message":{"content":[{"type":"text","text":"Lorem ipsum dolor sit amet"}]}})"
                "\n";
        for (int i = 0; i < records; ++i) {
            // Starting at 100000 keeps every id the same length: 0000100000-session for the first,
            // 0000104999-session for the last.
            const std::string id = "0000" + std::to_string(100000 + i) + "-session";
            const std::string project = "-Users-me-project-" + std::to_string(i % projects);
            Json::Value record = {
                {"sessionId", "local_" + std::to_string(i)},
                {"cliSessionId", id},
                {"cwd", "/Users/me/project-" + std::to_string(i % projects)},
                {"title", "Session number " + std::to_string(i)},
                {"createdAt", 1734300000000LL + i},
                {"model", "claude-opus"},
                {"worktree", data.string() + "/worktrees/" + id},
                {"bridgeSessionIds", {"b1", "b2"}},
                {"remoteControlAutoEligible", true},
                {"permissions", {{"allow", {"Read", "Edit", "Bash(git status)"}}}},
            };
            // Since 4 divides 20, a group always falls under the same account: i = 5 and i = 25
            // both go to account-1/group-5. That makes 20 folders of 250 records, not 80.
            put(data / "claude-code-sessions" / ("account-" + std::to_string(i % accounts)) /
                    ("group-" + std::to_string(i % 20)) / ("local_" + std::to_string(i) + ".json"),
                Json::format(record));
            put(code / "projects" / project / (id + ".jsonl"), transcript);
            // Every tenth session, 500 in all, also has a folder named after its id beside the
            // transcript, so the copy meets nested trees as well as flat files.
            if (i % 10 == 0) put(code / "projects" / project / id / "tool-results/out.txt", "output");
        }
        for (int p = 0; p < projects; ++p)
            put(code / "projects" / ("-Users-me-project-" + std::to_string(p)) / "memory/MEMORY.md", "notes");

        // The rest of a well-used profile, for the counts.
        Json::Value servers = Json::Value::object();
        for (int i = 0; i < 60; ++i)
            servers["server-" + std::to_string(i)] = {{"command", "npx"}, {"args", {"-y", "x"}}};
        put(data / "claude_desktop_config.json", Json::format({{"mcpServers", servers}}));
        Json::Value extensions = Json::Value::object();
        for (int i = 0; i < 40; ++i)
            extensions["ext-" + std::to_string(i)] = {{"version", "1.0"}, {"path", "x"}};
        put(data / "extensions-installations.json", Json::format({{"extensions", extensions}}));
        put(code / "settings.json", Json::format({{"model", "opus"}}));
        put(code / "CLAUDE.md", "# memory");
        for (int i = 0; i < 200; ++i)
            put(code / "skills" / ("skill-" + std::to_string(i)) / "SKILL.md", "skill");
        for (const char* dir : {"agents", "commands", "output-styles", "hooks"})
            for (int i = 0; i < 100; ++i)
                put(code / dir / (std::to_string(i) + ".md"), "x");
        Json::Value plugins = Json::Value::object(), markets = Json::Value::object();
        for (int i = 0; i < 80; ++i)
            plugins["plugin-" + std::to_string(i) + "@m"] = {{"installPath", "x"}};
        for (int i = 0; i < 10; ++i)
            markets["market-" + std::to_string(i)] = {{"installLocation", "x"}};
        put(code / "plugins/installed_plugins.json", Json::format({{"version", 2}, {"plugins", plugins}}));
        put(code / "plugins/known_marketplaces.json", Json::format(markets));
        put(code / ".claude.json", Json::format({{"mcpServers", servers}}));
    }
};

// Built on the first call and kept until exit. The benchmarks call it before their timing loops,
// so writing the files is never timed, and repetitions reuse the same source.
Data& data() {
    static Data instance;
    return instance;
}

// A folder that isn't there is no error for `remove_all`, so this can run before anything has been
// copied.
void clearTarget() {
    fs::remove_all(ProfileLayout::folder("target"));
}

void BM_SyncCodeSessions(benchmark::State& state) {
    auto& d = data();
    SyncSelection selection{{SyncItem::codeSessions}, std::nullopt};
    for (auto _ : state) {
        // Clearing and flushing stay off the clock. The flush writes out what making the data or
        // an earlier copy left in memory, which would otherwise compete with the timed copy for
        // the disk.
        state.PauseTiming();
        clearTarget();
        ::sync();
        state.ResumeTiming();
        auto lines = Sync::run(selection, d.source, d.target);
        benchmark::DoNotOptimize(lines);
    }
    // Leaves no 200 MB copy behind for the benchmarks that follow.
    clearTarget();
}
BENCHMARK(BM_SyncCodeSessions)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

void BM_CpA_SameTrees(benchmark::State& state) {
    auto& d = data();
    const fs::path targetData = d.target.dataURL;
    const fs::path targetCode = *d.target.codeConfigURL();
    for (auto _ : state) {
        state.PauseTiming();
        clearTarget();
        // `cp` puts a tree inside a destination only if that folder exists; otherwise it would
        // fail or give the copy the destination's own name.
        fs::create_directories(targetData);
        fs::create_directories(targetCode);
        ::sync();
        state.ResumeTiming();
        // The time includes starting two processes, one after the other.
        run({"cp", "-a", (d.source.dataURL / "claude-code-sessions").string(), targetData.string()});
        run({"cp", "-a", (*d.source.codeConfigURL() / "projects").string(), targetCode.string()});
    }
    clearTarget();
}
// The copying happens in child processes, whose work this process's CPU time leaves out, so only
// wall-clock time compares fairly with the sync above.
BENCHMARK(BM_CpA_SameTrees)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

void BM_CountAllItems(benchmark::State& state) {
    auto& d = data();
    for (auto _ : state) {
        std::int64_t total = 0;
        for (auto item : SyncItems::allCases)
            total += Sync::count(item, d.source);
        // Using the total keeps the compiler from dropping the counts as unused.
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_CountAllItems)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();

// tandrelctl driven as a separate process in a simulated Mac made by `macsim setup`.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "LevelDBWriter.h"
#include "Processes.h"
#include "TestEnvironment.h"
#include "model/ProfileConf.h"
#include "model/ProfileLayout.h"
#include "platform/Json.h"
#include "platform/Plist.h"

namespace tandrel::test {
namespace {

using namespace std::chrono_literals;

// Runs the built tandrelctl as a child process against a simulated Mac and checks its exit status,
// its two output streams, and the files and processes it leaves behind. SetUp fills the
// environment, ctl runs one command to its end, and ok does the same while expecting status 0. The
// effects are then looked up by another route: show parses the JSON of a second run, starts reads
// what the launched app logged, and instances finds the processes under the copy's folder. Within
// a test the order of commands matters, because each works on the state left by those before it.
class TandrelctlTest : public ::testing::Test {
  protected:
    // Bundle identifiers are machine-wide: profiles are named after this process so that
    // tests running side by side never take each other's copies for their own.
    const std::string tag = std::to_string(::getpid());
    std::string named(const std::string& base) const { return base + " " + tag; }
    // Has to agree with the slug tandrelctl derives from named(base): lower-case letters and a
    // hyphen where the space was. In process 4242, "Work" becomes "work-4242" for the profile
    // called "Work 4242". A space inside base would be kept, so bases are single words.
    std::string slugOf(const std::string& base) const {
        std::string lower;
        // The cast matters because std::tolower is undefined for a negative char that is not EOF.
        for (char c : base)
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return lower + "-" + tag;
    }

    // Must stay above reaper: members are initialized in declaration order, and reaper's
    // initializer calls env.base(). Destruction runs the other way, so the reaper finishes while
    // the environment still exists.
    TestEnvironment env;
    // Every stand-in Claude started below lives in this test's folder and dies with it.
    ProcessReaper reaper{env.base()};

    void SetUp() override { setupMac(env); }

    // Takes args by value because the program's path is inserted at the front of its own copy. It
    // makes no claim about the status, so tests that expect a refusal call this instead of ok.
    ProcessResult ctl(std::vector<std::string> args) {
        args.insert(args.begin(), (buildDir() / "src/ctl/tandrelctl").string());
        return runProcess(args);
    }

    /// Runs tandrelctl and expects success.
    ProcessResult ok(const std::vector<std::string>& args) {
        // A failure is recorded with EXPECT, so the result still comes back and the test goes on;
        // ASSERT macros cannot be used in a function that returns a value. The message reads
        // args[0], so callers pass at least a command.
        auto result = ctl(args);
        EXPECT_EQ(result.status, 0) << args[0] << ": " << result.err;
        return result;
    }

    Json::Value show(const std::string& slug) {
        auto result = ok({"show", slug, "--json"});
        // Output that does not parse becomes a default value, so a test fails on its own
        // comparisons instead of dereferencing an empty optional.
        return Json::parse(result.out).value_or(Json::Value());
    }

    fs::path folder(const std::string& slug) const { return ProfileLayout::folder(slug); }
    fs::path copy(const std::string& slug) const { return ProfileLayout::copy(slug); }

    /// The starts the stand-in Claude logged in a data folder, one JSON object each.
    std::vector<Json::Value> starts(const fs::path& data) const {
        std::vector<Json::Value> records;
        std::string text = readFile(data / "macsim-starts.jsonl");
        std::size_t begin = 0;
        // Takes one line per turn. A last line without a newline ends at the end of the text, and
        // begin then becomes size + 1, which ends the loop. A line that does not parse, such as a
        // record still being written, is left out, so callers that wait for a count poll this
        // function.
        while (begin < text.size()) {
            auto end = text.find('\n', begin);
            if (end == std::string::npos) end = text.size();
            auto line = text.substr(begin, end - begin);
            if (!line.empty()) {
                // A record's top level is an object, which parse accepts.
                if (auto v = Json::parse(line)) records.push_back(*v);
            }
            begin = end + 1;
        }
        return records;
    }

    // Process ids running from the profile's app copy; empty once it has quit. Comparing the whole
    // vector with one id checks both how many run and which one.
    std::vector<int> instances(const std::string& slug) const { return processesUnder(copy(slug)); }
};

// Splits at newlines without adding an empty entry for the final one: "a\nb\n" gives "a" and "b".
// Blank lines in the middle are kept, so the exact comparisons of progress output below notice a
// stray one.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return out;
}

TEST_F(TandrelctlTest, CreateLaunchLaunchAgainStopDelete) {
    const std::string name = named("Work"), slug = slugOf("Work");
    auto created = ok({"create", name, "--color", "#2563eb"});
    auto progress = lines(created.err);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), "Starting");
    EXPECT_GT(progress.size(), 2u); // the builder's steps, one line each
    // Progress goes to standard error, which leaves standard output empty when create has nothing
    // to report.
    EXPECT_EQ(created.out, "");
    auto conf = ProfileConf::read(ProfileLayout::conf(slug));
    EXPECT_EQ(conf["NAME"], name);
    // The icon key is the name and the colour joined by a bar. The colour was typed as #2563eb and
    // is stored in upper case, so a comparison with the typed form would fail.
    EXPECT_EQ(conf["ICON"], name + "|#2563EB");
    EXPECT_EQ(conf["VERSION"], "0.9.3");

    auto work = show(slug);
    EXPECT_EQ(work["source"], "managed");
    EXPECT_EQ(work["bundleId"], "com.anthropic.claudefordesktop-" + slug);
    EXPECT_EQ(work["running"], false);
    // A fresh copy matches both the installed Claude and its own name and colour, so neither flag
    // is raised. Later tests turn each one on by changing one side.
    EXPECT_EQ(work["needsRebuild"], false);
    EXPECT_EQ(work["needsIconUpdate"], false);

    auto launched = ok({"launch", slug});
    EXPECT_EQ(launched.err, "");
    // The workspace reported the start before launch returned, so it runs now; its own
    // record of the start may take a moment longer to reach the disk.
    std::vector<Json::Value> records;
    // The condition also assigns records, so once it holds the vector contains the one start that
    // the next lines index. ASSERT stops the test here if no record arrives in time.
    ASSERT_TRUE(eventually([&] { return (records = starts(ProfileLayout::data(slug))).size() == 1; }, 5s));
    EXPECT_EQ(records[0]["arguments"],
              Json::Value::array({"--user-data-dir=" + ProfileLayout::data(slug).string()}));
    // The launched app gets its data folder as an argument but its Claude Code folder through the
    // environment, so both routes are checked against the profile's layout.
    EXPECT_EQ(records[0]["CLAUDE_CONFIG_DIR"], ProfileLayout::codeConfig(slug).string());
    ASSERT_EQ(instances(slug).size(), 1u);
    EXPECT_EQ(instances(slug)[0], records[0]["pid"].get<int>());
    EXPECT_EQ(show(slug)["running"], true);
    // Running a profile's copy must not make the main install look as if it were running.
    EXPECT_EQ(show("default")["running"], false);

    // Launching a running profile starts no second copy. Launch returns once a started
    // program has been executed, so a second one would be listed already.
    ok({"launch", slug});
    EXPECT_EQ(instances(slug), std::vector<int>{records[0]["pid"].get<int>()});

    ok({"stop", slug});
    // Polled, so the test does not depend on the processes being gone at the moment stop returns.
    EXPECT_TRUE(eventually([&] { return instances(slug).empty(); }, 5s));
    EXPECT_EQ(show(slug)["running"], false);
    // Every copy that ran has ended; the stand-in logs its start before it heeds a stop.
    EXPECT_EQ(starts(ProfileLayout::data(slug)).size(), 1u);

    ok({"delete", slug});
    EXPECT_FALSE(fs::exists(folder(slug)));
    auto list = Json::parse(ok({"list", "--json"}).out);
    ASSERT_TRUE(list && list->is_array());
    // The main install is listed as a profile too, under the slug "default", so one entry means
    // that the created profile is gone.
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0]["slug"], "default");
}

TEST_F(TandrelctlTest, ClaudeUpdateRebuildsOnTheNextLaunch) {
    const std::string name = named("Updated"), slug = slugOf("Updated");
    ok({"create", name});
    // Moves the main Claude from 0.9.3 to 1.0.0 and leaves the copy alone. The next show reports
    // needsRebuild with no command having touched the profile in between.
    auto setVersion =
        runProcess({macsimProgram("macsim").string(), "set-version", env.macRoot().string(), "1.0.0"});
    ASSERT_EQ(setVersion.status, 0) << setVersion.err;
    EXPECT_EQ(show(slug)["needsRebuild"], true);

    auto launched = ok({"launch", slug});
    // The whole output is compared: a rebuild during launch prints this single sentence, not the
    // separate builder's steps that create and rebuild print.
    EXPECT_EQ(lines(launched.err), std::vector<std::string>{"Claude updated, rebuilding " + name});
    EXPECT_EQ(ProfileConf::read(ProfileLayout::conf(slug))["VERSION"], "1.0.0");
    auto info = Plist::readFile(copy(slug) / "Contents/Info.plist");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->stringFor("CFBundleShortVersionString"), "1.0.0");
    // The rebuilt copy takes its version from the new Claude but must keep the profile's own
    // identifier, or it would no longer be told apart from the main app.
    EXPECT_EQ(info->stringFor("CFBundleIdentifier"), "com.anthropic.claudefordesktop-" + slug);
    EXPECT_EQ(instances(slug).size(), 1u);
    auto work = show(slug);
    EXPECT_EQ(work["builtFromVersion"], "1.0.0");
    EXPECT_EQ(work["running"], true);
}

TEST_F(TandrelctlTest, RebuildOneOrAllPassingOverWhatRuns) {
    const std::string idle = named("Idle"), busy = named("Busy");
    ok({"create", idle});
    ok({"create", busy});
    // Launched before the version changes. Launching it afterwards would rebuild it first, and
    // there would be no outdated copy running for the rest of the test to pass over.
    ok({"launch", slugOf("Busy")});
    auto setVersion =
        runProcess({macsimProgram("macsim").string(), "set-version", env.macRoot().string(), "1.0.0"});
    ASSERT_EQ(setVersion.status, 0) << setVersion.err;
    const fs::path claudeIcon = env.applications() / "Claude.app/Contents/Resources/electron.icns";
    // Reads the file again on each call, so it shows what the latest command recorded.
    auto version = [&](const std::string& base) {
        return ProfileConf::read(ProfileLayout::conf(slugOf(base)))["VERSION"];
    };

    // Naming a running profile is an error with status 1, while --all further down skips the same
    // profile and still succeeds.
    auto refused = ctl({"rebuild", slugOf("Busy")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "tandrelctl: " + busy + " is running; quit it to rebuild its copy.\n");
    EXPECT_EQ(version("Busy"), "0.9.3");

    auto one = ok({"rebuild", slugOf("Idle")});
    auto progress = lines(one.err);
    ASSERT_GT(progress.size(), 2u) << one.err; // the builder's steps, one line each
    EXPECT_EQ(progress.front(), "Rebuilding " + idle);
    EXPECT_NE(std::find(progress.begin(), progress.end(), "Drawing icon"), progress.end()) << one.err;
    EXPECT_EQ(one.out, "");
    EXPECT_EQ(version("Idle"), "1.0.0");
    auto info = Plist::readFile(copy(slugOf("Idle")) / "Contents/Info.plist");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->stringFor("CFBundleShortVersionString"), "1.0.0");
    EXPECT_EQ(info->stringFor("CFBundleIdentifier"), "com.anthropic.claudefordesktop-" + slugOf("Idle"));
    // Badged by the Tandrel program: not Claude's own icon.
    EXPECT_NE(readFile(copy(slugOf("Idle")) / "Contents/Resources/electron.icns"), readFile(claudeIcon));
    EXPECT_EQ(show(slugOf("Idle"))["needsRebuild"], false);

    // Idle is at 1.0.0 by now, so a second update is needed to show that --all did the work: its
    // version has to reach 1.1.0 while Busy stays at 0.9.3.
    auto setAgain =
        runProcess({macsimProgram("macsim").string(), "set-version", env.macRoot().string(), "1.1.0"});
    ASSERT_EQ(setAgain.status, 0) << setAgain.err;
    auto all = ok({"rebuild", "--all"});
    EXPECT_NE(all.err.find("Passed over " + busy + ": it is running; quit it to rebuild its copy.\n"),
              std::string::npos)
        << all.err;
    EXPECT_NE(all.err.find("Rebuilding " + idle + "\n"), std::string::npos) << all.err;
    EXPECT_EQ(version("Idle"), "1.1.0");
    EXPECT_EQ(version("Busy"), "0.9.3");
    EXPECT_EQ(instances(slugOf("Busy")).size(), 1u);

    // Naming no profile and naming one together with --all are both usage errors. They give status
    // 2 and the usage text, as opposed to status 1 for a well-formed request that is refused.
    for (const auto& args : std::vector<std::vector<std::string>>{{"rebuild"}, {"rebuild", "x", "--all"}}) {
        auto result = ctl(args);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find("usage: tandrelctl rebuild"), std::string::npos) << result.err;
    }
    auto main = ctl({"rebuild", "default"});
    EXPECT_EQ(main.status, 1);
    EXPECT_EQ(main.err, "tandrelctl: The main Claude install is never rebuilt; it is Claude itself.\n");
}

// The commands that draw have the Tandrel program beside tandrelctl draw; without it they
// say so and leave nothing behind, and the others go on working.
TEST_F(TandrelctlTest, WithoutTandrelBesideItDrawingFailsWithASentence) {
    const fs::path alone = env.base() / "alone";
    fs::create_directories(alone);
    // Copies the one program and nothing else, so the new folder has no Tandrel beside it. The
    // build folder cannot serve here, since drawing works from there in the other tests.
    fs::copy_file(buildDir() / "src/ctl/tandrelctl", alone / "tandrelctl");
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), (alone / "tandrelctl").string());
        return runProcess(args);
    };
    auto created = run({"create", named("Lone")});
    EXPECT_EQ(created.status, 1);
    // Compares the end of standard error because the steps before the drawing may already have
    // printed their progress lines there.
    EXPECT_TRUE(created.err.ends_with(
        "tandrelctl: Couldn’t draw the icon: tandrelctl has the Tandrel app draw "
        "it, and there is no Tandrel program at “" +
        (alone / "Tandrel").string() + "”. Keep tandrelctl in the folder that holds Tandrel.\n"))
        << created.err;
    // The creation had begun when the drawing failed, so this checks that its folder was taken
    // away again.
    EXPECT_FALSE(fs::exists(folder(slugOf("Lone"))));
    auto listed = run({"list", "--json"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("\"slug\": \"default\""), std::string::npos) << listed.out;
}

TEST_F(TandrelctlTest, RenamedWhileRunningGetsItsIconAtTheNextLaunch) {
    const std::string name = named("Renamed"), slug = slugOf("Renamed");
    ok({"create", name});
    const fs::path icon = copy(slug) / "Contents/Resources/electron.icns";
    // The icon's bytes as create drew them. They must be unchanged after the rename and different
    // after the next launch.
    const std::string workIcon = readFile(icon);
    ok({"launch", slug});

    // Running: the name changes at once, the icon waits.
    auto renamed = ok({"rename", slug, "Home"});
    // No progress line appears because nothing is drawn yet; a rename that redraws at once would
    // report it, as the recolouring of a stopped copy does.
    EXPECT_EQ(renamed.err, "");
    EXPECT_EQ(readFile(icon), workIcon);
    auto home = show(slug);
    EXPECT_EQ(home["name"], "Home");
    // The name in the profile is already "Home" while the icon still shows the old one. This
    // difference is what the next launch acts on.
    EXPECT_EQ(home["needsIconUpdate"], true);

    ok({"stop", slug});
    // The copy has to be gone before the launch below. Otherwise launch would find the profile
    // running and start nothing, and the icon would go on waiting.
    ASSERT_TRUE(eventually([&] { return instances(slug).empty(); }, 5s));
    auto launched = ok({"launch", slug});
    EXPECT_EQ(lines(launched.err), std::vector<std::string>{"Updating Home's icon"});
    EXPECT_NE(readFile(icon), workIcon);
    // The key follows the icon that was really drawn, so it changes with this launch. The colour
    // is the one create chose when no --color was given; renaming leaves it alone, just as it
    // leaves the slug.
    EXPECT_EQ(ProfileConf::read(ProfileLayout::conf(slug))["ICON"], "Home|#2563EB");
    EXPECT_EQ(show(slug)["needsIconUpdate"], false);
    EXPECT_EQ(instances(slug).size(), 1u);
}

TEST_F(TandrelctlTest, RecolourOfAStoppedCopyRedrawsAtOnce) {
    const std::string name = named("Recolour"), slug = slugOf("Recolour");
    ok({"create", name});
    const fs::path icon = copy(slug) / "Contents/Resources/electron.icns";
    const std::string before = readFile(icon);
    // The copy was never launched, so nothing holds the drawing back: the icon and its key change
    // within this one command.
    auto recoloured = ok({"recolor", slug, "#16A34A"});
    EXPECT_EQ(lines(recoloured.err), std::vector<std::string>{"Updating " + name + "'s icon"});
    EXPECT_NE(readFile(icon), before);
    EXPECT_EQ(ProfileConf::read(ProfileLayout::conf(slug))["ICON"], name + "|#16A34A");
}

TEST_F(TandrelctlTest, DeleteKeepingDataRebuildsOnLaunch) {
    const std::string name = named("Kept"), slug = slugOf("Kept");
    ok({"create", name});
    ok({"launch", slug});
    // The copy is still running at this point, so delete also has to end it. The check that
    // follows looks at the whole profile folder, not just the app copy.
    ok({"delete", slug, "--keep-data"});
    EXPECT_TRUE(eventually([&] { return processesUnder(folder(slug)).empty(); }, 5s));
    EXPECT_FALSE(fs::exists(copy(slug)));
    EXPECT_TRUE(fs::exists(ProfileLayout::data(slug) / "macsim-starts.jsonl"));
    // A missing copy counts as needing a rebuild even though Claude's version has not changed.
    EXPECT_EQ(show(slug)["needsRebuild"], true);
    auto launched = ok({"launch", slug});
    // The sentence is the same one an update gives; launch words both cases alike.
    EXPECT_EQ(lines(launched.err), std::vector<std::string>{"Claude updated, rebuilding " + name});
    // The log lives in the data folder that was kept, so the first start is still in it and the
    // new one makes two. A single record would mean the data had been replaced.
    EXPECT_TRUE(eventually([&] { return starts(ProfileLayout::data(slug)).size() == 2; }, 5s));
}

TEST_F(TandrelctlTest, SyncIntoARunningProfileAsksForARestart) {
    const std::string name = named("Target"), slug = slugOf("Target");
    writeFile(env.home() / "Library/Application Support/Claude/claude_desktop_config.json",
              R"({"mcpServers": {"files": {"command": "npx"}}})");
    auto created = ok({"create", name, "--items", "mcpServers"});
    // rfind with position 0 can match at the very start only, so this is a test for a prefix. The
    // same idiom is used throughout the file.
    EXPECT_EQ(created.out.rfind("Copied from Claude: ", 0), 0u) << created.out;

    // Adds a second server after the profile was created with the first, so the sync has something
    // new to bring. The count checked at the end goes from one to two.
    writeFile(env.home() / "Library/Application Support/Claude/claude_desktop_config.json",
              R"({"mcpServers": {"files": {"command": "npx"}, "git": {"command": "uvx"}}})");
    // Has to come before the sync: the sentence about quitting and launching again is meant for a
    // copy that has already loaded its settings.
    ok({"launch", slug});
    auto synced = ok({"sync", "default", slug, "--items", "mcpServers"});
    EXPECT_EQ(lines(synced.err), std::vector<std::string>{"Copying from Claude into " + name});
    EXPECT_TRUE(synced.out.ends_with(" Quit and launch " + name + " again to load them.\n")) << synced.out;
    // Copies the other way, for a kind of item the profile has none of. This is not a failure: the
    // status is 0 and the sentence goes to standard output.
    auto nothing = ok({"sync", slug, "default", "--items", "codeSkills"});
    EXPECT_EQ(nothing.out, "Nothing to copy from " + name + ".\n");

    auto counts = Json::parse(ok({"counts", slug, "--json"}).out);
    ASSERT_TRUE(counts);
    // One entry for each kind of item that counts reports. Adding or removing a kind means
    // changing this number.
    EXPECT_EQ((*counts)["items"].size(), 9u);
    EXPECT_EQ((*counts)["items"]["mcpServers"], 2);
    EXPECT_TRUE((*counts)["sessionAccounts"].is_array());
}

TEST_F(TandrelctlTest, ACopyThatCannotBeOpenedFailsTheLaunch) {
    const std::string name = named("Broken"), slug = slugOf("Broken");
    ok({"create", name});
    // Takes away the executable but leaves the rest of the copy. The exact comparison of standard
    // error below shows that launch reports the damage and prints no rebuilding line, unlike when
    // the whole copy is missing.
    fs::remove(copy(slug) / "Contents/MacOS/Claude");
    auto launched = ctl({"launch", slug});
    EXPECT_EQ(launched.status, 1);
    EXPECT_EQ(launched.err, "tandrelctl: The application “Claude-" + slug +
                                ".app” can’t be opened because it is damaged or incomplete.\n");
    EXPECT_EQ(show(slug)["running"], false);
}

TEST_F(TandrelctlTest, FailuresAndRefusals) {
    auto missing = ctl({"launch", "nope"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "tandrelctl: No profile called “nope”.\n");

    // In lower case this name is "default", the slug of the main install, so it cannot be given to
    // a profile.
    auto taken = ctl({"create", "Default"});
    EXPECT_EQ(taken.status, 1);
    EXPECT_EQ(taken.err, "tandrelctl: Pick a different name.\n");

    // Kept for last, since the simulated Mac has no Claude from here on. The name used next
    // carries no process id, which is harmless because no copy gets built.
    fs::remove_all(env.applications() / "Claude.app");
    auto noClaude = ctl({"create", "Work"});
    EXPECT_EQ(noClaude.status, 1);
    EXPECT_TRUE(noClaude.err.ends_with("Claude.app is not in /Applications. Install Claude Desktop first.\n"))
        << noClaude.err;
    EXPECT_FALSE(fs::exists(folder("work")));
    // Without Claude the main install drops out of the list as well, leaving an empty array and
    // still a status of 0.
    EXPECT_EQ(ok({"list", "--json"}).out, "[]\n");
}

TEST_F(TandrelctlTest, UsageAndHelp) {
    // Each row is malformed in one way, for example a colour that is not written as # and hex
    // digits, or an unknown item among valid ones. The profiles named do not exist either, yet the
    // status is 2 and not 1, so the form of a command is judged before its profiles are looked up.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{},
                                               {"frobnicate"},
                                               {"show"},
                                               {"launch", "a", "b"},
                                               {"list", "--yaml"},
                                               {"create", "X", "--color"},
                                               {"create", "X", "--color", "blue"},
                                               {"sync", "a", "b"},
                                               {"sync", "a", "b", "--items", "mcpServers,bogus"},
                                               {"recolor", "a", "123456"}}) {
        auto result = ctl(args);
        // The first row has no arguments at all, so the message must not read args[0]
        // unconditionally.
        EXPECT_EQ(result.status, 2) << (args.empty() ? "" : args[0]);
        EXPECT_NE(result.err.find("usage: tandrelctl"), std::string::npos);
        EXPECT_EQ(result.out, "");
    }
    // Help that was asked for goes to standard output with status 0, while the usage text after a
    // mistake goes to standard error. A new command should be added to this list.
    for (const char* command :
         {"list", "show", "create", "launch", "stop", "rename", "recolor", "delete", "sync", "counts",
          "label", "open-config", "du", "clean", "doctor", "rebuild"}) {
        auto result = ctl({command, "--help"});
        EXPECT_EQ(result.status, 0) << command;
        EXPECT_EQ(result.out.rfind(std::string("usage: tandrelctl ") + command, 0), 0u) << result.out;
    }
    EXPECT_EQ(ctl({"--help"}).status, 0);
}

TEST_F(TandrelctlTest, ListShowsEveryFieldForScripts) {
    // SetUp has already made a plain Mac; this second call fills the same one with demo profiles,
    // so the list has imported ones to show as well.
    setupMac(env, {"--demo"});
    ok({"label", "a83e7d10-2c5b-4f96-8e1a-7b9c0d2e4f61", "Personal"}); // the demo's work account
    auto list = Json::parse(ok({"list", "--json"}).out);
    ASSERT_TRUE(list && list->is_array() && !list->empty());
    // The order counts too: the keys are gathered as they are iterated and compared as a vector.
    // They are not alphabetical, so the output must keep the order in which the fields were
    // written.
    const std::vector<std::string> keys = {
        "slug",  "name",    "source",   "bundle",  "data",    "codeConfig",   "builtFromVersion",
        "color", "iconKey", "bundleId", "account", "running", "needsRebuild", "needsIconUpdate"};
    for (const auto& p : *list) {
        std::vector<std::string> got;
        for (auto it = p.begin(); it != p.end(); ++it)
            got.push_back(it.key());
        EXPECT_EQ(got, keys);
        std::vector<std::string> accountKeys;
        // An account that was null would yield no keys and fail, so profiles without a sign-in
        // must still carry the object with its three fields.
        for (auto it = p["account"].begin(); it != p["account"].end(); ++it)
            accountKeys.push_back(it.key());
        EXPECT_EQ(accountKeys, (std::vector<std::string>{"uuid", "email", "label"}));
        // Holds in both directions: imported profiles have no Claude Code folder, and the others
        // must name theirs.
        EXPECT_EQ(p["codeConfig"].is_null(), p["source"] == "imported");
        EXPECT_TRUE(p["running"].is_boolean());
    }
    auto table = ok({"list"}).out;
    EXPECT_EQ(table.rfind("SLUG", 0), 0u);
    // One line per profile and one for the header.
    EXPECT_EQ(lines(table).size(), list->size() + 1);
    auto single = Json::parse(ok({"show", (*list)[0]["slug"].get<std::string>(), "--json"}).out);
    ASSERT_TRUE(single);
    EXPECT_EQ(*single, (*list)[0]);
}

// Accounts whose e-mail a search of the storage bytes cannot see, found by reading the
// storage as LevelDB records: a UTF-16 value whose 紀 turns into a brace (the main
// install), and an address cut by the header of the log's second block (a profile).
TEST_F(TandrelctlTest, ListFindsAccountsTheStorageBytesHide) {
    const std::string wideUuid = "0b6d3f1e-2a4c-4e8f-9a1b-3c5d7e9f1a2b",
                      cutUuid = "7e2f4a6c-8b1d-4f3e-a5c7-9d1b3f5a7c9e";
    // The length is spelled out because the key contains a zero byte, at which construction from
    // the bare literal would stop. It counts 18 characters up to the zero, then the two control
    // bytes, then the four of "user".
    const std::string key("_https://claude.ai\0\x01user", 24);
    const std::string slug = slugOf("Records");
    ok({"create", named("Records")});

    const fs::path mainData = env.home() / "Library/Application Support/Claude";
    // The same id stands in config.json and in the stored record, which lets the e-mail found in
    // the storage be tied to the account.
    writeFile(mainData / "config.json", R"({"lastKnownAccountUuid":")" + wideUuid + "\"}");
    writeDatabase(
        mainData / "Local Storage/leveldb",
        std::vector<Write>{{Write::put, key,
                            wideValue(R"({"email_address":"Sato.Noriko@Example.JP","full_name":"佐藤 紀子",)"
                                      R"("account_uuid":")" +
                                      wideUuid + "\"}")}});
    const fs::path data = ProfileLayout::data(slug);
    writeFile(data / "config.json", R"({"lastKnownAccountUuid":")" + cutUuid + "\"}");
    const std::string value =
        "\x01{\"account_uuid\":\"" + cutUuid + "\",\"email_address\":\"Strad.dle@Example.com\"}";
    writeDatabase(data / "Local Storage/leveldb", acrossFirstBlock(key, value, value.find("Strad") + 5));

    auto list = Json::parse(ok({"list", "--json"}).out);
    ASSERT_TRUE(list && list->is_array());
    std::map<std::string, Json::Value> accounts;
    for (const auto& p : *list)
        accounts[p["slug"].get<std::string>()] = p["account"];
    EXPECT_EQ(accounts["default"]["uuid"], wideUuid);
    // Addresses are stored here in mixed case and reported in lower case.
    EXPECT_EQ(accounts["default"]["email"], "sato.noriko@example.jp");
    EXPECT_EQ(accounts[slug]["uuid"], cutUuid);
    EXPECT_EQ(accounts[slug]["email"], "strad.dle@example.com");
}

TEST_F(TandrelctlTest, OpenConfigCreatesTheFileAndPrintsItsPath) {
    auto result = ok({"open-config", "default"});
    const fs::path file = env.home() / "Library/Application Support/Claude/claude_desktop_config.json";
    EXPECT_EQ(result.out, file.string() + "\n");
    // Compared byte for byte, so the indentation and the final newline are part of what is
    // checked.
    EXPECT_EQ(readFile(file), "{\n  \"mcpServers\": {}\n}\n");
}

TEST_F(TandrelctlTest, DuAndListSizesCountAsDuDoes) {
    const std::string slug = slugOf("Work");
    ok({"create", named("Work")});
    // Gives the caches and the Claude Code folder sizes above zero, so the comparisons below are
    // not between empty folders.
    writeFile(ProfileLayout::data(slug) / "Cache" / "Cache_Data" / "f_1", std::string(300'000, 'c'));
    writeFile(ProfileLayout::codeConfig(slug) / "CLAUDE.md", std::string(5000, 'm'));

    auto one = Json::parse(ok({"du", slug, "--json"}).out);
    ASSERT_TRUE(one && one->is_object());
    EXPECT_EQ((*one)["slug"], slug);
    const auto& size = (*one)["size"];
    // Rounds bytes up to whole kilobytes to match the unit of duKilobytes: 5000 bytes become 6023
    // / 1024 = 5, and 1024 bytes stay 1.
    auto kb = [&](const char* key) { return (size[key].get<std::uint64_t>() + 1023) / 1024; };
    EXPECT_EQ(kb("app"), duKilobytes({copy(slug)}));
    EXPECT_EQ(kb("data"), duKilobytes({ProfileLayout::data(slug)}));
    EXPECT_EQ(kb("caches"), duKilobytes({ProfileLayout::data(slug) / "Cache"}));
    EXPECT_EQ(kb("code"), duKilobytes({ProfileLayout::codeConfig(slug)}));
    // Caches are left out of the sum because they lie inside the data folder and would be counted
    // twice.
    EXPECT_EQ(size["total"].get<std::uint64_t>(), size["app"].get<std::uint64_t>() +
                                                      size["data"].get<std::uint64_t>() +
                                                      size["code"].get<std::uint64_t>());

    auto all = Json::parse(ok({"du", "--json"}).out);
    ASSERT_TRUE(all && all->is_array());
    // The main install and the one profile created above.
    EXPECT_EQ(all->size(), 2u);
    auto table = lines(ok({"du"}).out);
    EXPECT_EQ(table.front().rfind("SLUG", 0), 0u);
    EXPECT_EQ(table.back().rfind("total", 0), 0u);

    auto sized = Json::parse(ok({"list", "--json", "--sizes"}).out);
    auto plain = Json::parse(ok({"list", "--json"}).out);
    ASSERT_TRUE(sized && plain);
    // Pairs the three arrays by index, so list and du must give the profiles in the same order.
    // The size is compared before it is erased; what remains has to equal the plain listing, which
    // shows that --sizes adds that one field and changes nothing else.
    for (std::size_t i = 0; i < plain->size(); ++i) {
        Json::Value without = (*sized)[i];
        EXPECT_EQ(without["size"], (*all)[i]["size"]);
        without.erase("size");
        EXPECT_EQ(without, (*plain)[i]);
    }
    EXPECT_EQ(ctl({"du", "nope"}).status, 1);
    EXPECT_EQ(ctl({"du", "a", "b"}).status, 2);
}

TEST_F(TandrelctlTest, CleanRemovesOnlyTheCachesAndWaitsForTheCopyToQuit) {
    const std::string slug = slugOf("Work");
    ok({"create", named("Work")});
    const fs::path data = ProfileLayout::data(slug);
    // The last entry lies in a subfolder of Service Worker. Only CacheStorage may go there, which
    // is why a file is also planted in its sibling Database.
    for (const char* cache : {"Cache/Cache_Data/f", "Code Cache/js/x", "GPUCache/data_0", "DawnCache/index",
                              "Service Worker/CacheStorage/a/b"})
        writeFile(data / cache, std::string(20'000, 'x'));
    writeFile(data / "Service Worker" / "Database" / "keep", "kept");
    writeFile(data / "Local Storage" / "leveldb" / "000003.log", "kept");

    auto dry = ok({"clean", slug, "--dry-run"});
    EXPECT_EQ(lines(dry.out).size(), 6u) << dry.out; // five folders, then the total
    EXPECT_NE(dry.out.find("Would free "), std::string::npos);
    EXPECT_TRUE(fs::exists(data / "GPUCache"));

    ok({"launch", slug});
    // The dry run is refused as well while the copy runs, even though it would delete nothing.
    for (const auto& args : {std::vector<std::string>{"clean", slug}, {"clean", slug, "--dry-run"}}) {
        auto refused = ctl(args);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err,
                  "tandrelctl: Quit " + named("Work") + " first: Claude uses its caches while it runs.\n");
        EXPECT_EQ(refused.out, "");
    }
    EXPECT_TRUE(fs::exists(data / "GPUCache"));
    ok({"stop", slug});
    // Without this wait clean could still find the copy running and refuse again.
    ASSERT_TRUE(eventually([&] { return instances(slug).empty(); }, 5s));

    auto cleaned = ok({"clean", slug});
    EXPECT_EQ(cleaned.out.rfind("Cleared ", 0), 0u) << cleaned.out;
    for (const char* gone : {"Cache", "Code Cache", "GPUCache", "DawnCache", "Service Worker/CacheStorage"})
        EXPECT_FALSE(fs::exists(data / gone)) << gone;
    EXPECT_EQ(readFile(data / "Service Worker" / "Database" / "keep"), "kept");
    EXPECT_EQ(readFile(data / "Local Storage" / "leveldb" / "000003.log"), "kept");
    // The launch above wrote this log straight into the data folder, so it shows that clean left
    // loose files there alone.
    EXPECT_TRUE(fs::exists(data / "macsim-starts.jsonl"));
}

// The main install's caches are the main Claude app's: clean says so before what it does.
TEST_F(TandrelctlTest, CleanSaysWhenTheCachesAreTheMainClaudeApps) {
    const std::string slug = slugOf("Work");
    ok({"create", named("Work")});
    const std::string note = "These are the caches of the main Claude app, the one the Dock, Spotlight and "
                             "/Applications open, not of a profile\u2019s copy.\n";
    writeFile(env.home() / "Library/Application Support/Claude/GPUCache/data_0", std::string(20'000, 'x'));
    struct Row {
        std::vector<std::string> args;
        bool noted;
    };
    // The order matters: the dry run on the main install comes before the real one, which removes
    // the caches. Each profile row follows a row for the main install, so the note must depend on
    // the profile named and not on an earlier run.
    const Row rows[] = {
        {{"clean", "default", "--dry-run"}, true},
        {{"clean", slug, "--dry-run"}, false},
        {{"clean", "default"}, true},
        {{"clean", slug}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args[1] + (row.args.size() > 2 ? " --dry-run" : ""));
        auto result = ok(row.args);
        // Compares two booleans, so a row fails both when the note is missing and when it appears
        // where it should not. The note must also come first in the output.
        EXPECT_EQ(result.out.rfind(note, 0) == 0, row.noted) << result.out;
    }
    EXPECT_FALSE(fs::exists(env.home() / "Library/Application Support/Claude/GPUCache"));
}

TEST_F(TandrelctlTest, ExportAndImportMoveAProfile) {
    const std::string slug = slugOf("Work");
    ok({"create", named("Work"), "--color", "#DB2777"});
    // Recognizable contents in the data folder and in the Claude Code folder; both are looked for
    // again in the imported profile.
    writeFile(ProfileLayout::data(slug) / "config.json", "{\"lastKnownAccountUuid\": \"u\"}");
    writeFile(ProfileLayout::codeConfig(slug) / "CLAUDE.md", "# memory");
    const fs::path desktop = env.home() / "Desktop";

    // Onto the Desktop under the profile's name, then the next free name.
    auto first = ok({"export", slug});
    const fs::path file = desktop / (named("Work") + ".tandrel");
    EXPECT_EQ(first.out, "Exported " + named("Work") + " to \u201C" + file.string() + "\u201D.\n");
    EXPECT_NE(first.err.find("Exporting " + named("Work") + " (100%)\n"), std::string::npos) << first.err;
    // With no path given, a taken file name leads to the next free one, here the name followed by
    // " 2". A path given outright, as in the next command, is refused if it exists.
    ok({"export", slug});
    EXPECT_TRUE(fs::exists(desktop / (named("Work") + " 2.tandrel")));
    auto taken = ctl({"export", slug, file.string()});
    EXPECT_EQ(taken.status, 1);
    EXPECT_EQ(taken.err, "tandrelctl: \u201C" + file.string() +
                             "\u201D already exists; Tandrel doesn\u2019t replace it.\n");

    ok({"launch", slug});
    auto running = ctl({"export", slug, (env.base() / "x.tandrel").string()});
    EXPECT_EQ(running.status, 1);
    EXPECT_EQ(running.err, "tandrelctl: Quit " + named("Work") + " first: its files change while it runs.\n");
    // The refusal must come before anything is written, so not even a partial archive may be left.
    EXPECT_FALSE(fs::exists(env.base() / "x.tandrel"));
    ok({"stop", slug});

    // The archive was made from a profile coloured #DB2777, so finding #16A34A afterwards shows
    // that the options win over what the archive holds.
    auto moved = ok({"import", file.string(), "--name", named("Moved"), "--color", "#16A34A"});
    EXPECT_EQ(moved.out, "Imported " + named("Moved") + " from \u201C" + file.string() + "\u201D.\n");
    const std::string movedSlug = slugOf("Moved");
    auto shown = show(movedSlug);
    EXPECT_EQ(shown["name"], named("Moved"));
    EXPECT_EQ(shown["color"], "#16A34A");
    EXPECT_EQ(readFile(ProfileLayout::data(movedSlug) / "config.json"), "{\"lastKnownAccountUuid\": \"u\"}");
    EXPECT_EQ(readFile(ProfileLayout::codeConfig(movedSlug) / "CLAUDE.md"), "# memory");
    // A copy of its own, signed and named as create makes one.
    ok({"doctor", movedSlug});

    // The archive's own name is taken: the next slug.
    ok({"import", file.string()});
    // Imported without --name, the profile takes the next free slug, for example "work-4242-2"
    // beside "work-4242", instead of failing as create does for a taken name.
    EXPECT_TRUE(fs::exists(ProfileLayout::conf(slug + "-2")));

    // The file has the right ending but not the right contents, so the refusal has to come from
    // reading it.
    writeFile(env.base() / "notes.tandrel", "just text");
    auto refused = ctl({"import", (env.base() / "notes.tandrel").string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "tandrelctl: \u201C" + (env.base() / "notes.tandrel").string() +
                               "\u201D is not a profile archive.\n");
    EXPECT_EQ(ctl({"import", file.string(), "--color", "green"}).status, 2);
}

TEST_F(TandrelctlTest, DoctorFindsProblemsAndFixMendsWhatItMay) {
    const std::string slug = slugOf("Work");
    ok({"create", named("Work")});
    auto healthy = ok({"doctor"});
    EXPECT_EQ(healthy.out, "No problems found.\n");

    // A file added to the bundle after signing is enough to make its signature fail to verify.
    writeFile(copy(slug) / "Contents" / "Resources" / "planted", "x");
    writeFile(env.home() / "Applications" / "Claude (Old).app" / "Contents" / "Info.plist", "x");
    auto sick = ctl({"doctor"});
    EXPECT_EQ(sick.status, 1);
    auto found = lines(sick.out);
    // Two findings, the profile's first, and then the hint about --fix. ASSERT is needed because
    // the lines are read by index next.
    ASSERT_EQ(found.size(), 3u) << sick.out;
    EXPECT_EQ(found[0].rfind(slug + ": Its app copy\u2019s signature does not verify", 0), 0u) << found[0];
    EXPECT_NE(found[1].find("Claude (Old).app"), std::string::npos);
    EXPECT_EQ(found[2], "Run \u201Ctandrelctl doctor --fix\u201D to repair what Tandrel can mend.");

    // Naming the profile leaves out the finding about the other launcher, hence one entry and not
    // two.
    auto json = Json::parse(ctl({"doctor", slug, "--json"}).out);
    ASSERT_TRUE(json && json->size() == 1u);
    EXPECT_EQ((*json)[0]["kind"], "signatureBroken");
    EXPECT_EQ((*json)[0]["repair"], "rebuild");

    auto fixed = ctl({"doctor", "--fix"});
    EXPECT_EQ(fixed.status, 1) << fixed.err; // the launcher is only reported
    EXPECT_NE(fixed.out.find("Repaired " + named("Work") + ": rebuilt its app copy."), std::string::npos)
        << fixed.out;
    EXPECT_FALSE(fs::exists(copy(slug) / "Contents" / "Resources" / "planted"));
    EXPECT_TRUE(fs::exists(env.home() / "Applications" / "Claude (Old).app"));
    // Asked about this profile alone, doctor succeeds again, although a run over everything would
    // still report the launcher.
    EXPECT_EQ(ok({"doctor", slug}).out, "No problems found.\n");

    // With --json, standard output is the JSON alone, whatever the repairs report.
    writeFile(copy(slug) / "Contents" / "Resources" / "planted", "x");
    auto fixedJSON = ctl({"doctor", "--json", "--fix"});
    EXPECT_EQ(fixedJSON.status, 1) << fixedJSON.err;
    auto remaining = Json::parse(fixedJSON.out);
    ASSERT_TRUE(remaining && remaining->is_array()) << fixedJSON.out;
    // The damage to the copy was repaired in the same run, so the array holds what is left after
    // the repairs: the launcher, which has none. That is also why the status is still 1.
    ASSERT_EQ(remaining->size(), 1u) << fixedJSON.out;
    EXPECT_EQ((*remaining)[0]["repair"], "none");
    // The repair report moves to standard error here; without --json it was on standard output.
    EXPECT_NE(fixedJSON.err.find("Repaired " + named("Work") + ": rebuilt its app copy."), std::string::npos)
        << fixedJSON.err;
    EXPECT_FALSE(fs::exists(copy(slug) / "Contents" / "Resources" / "planted"));
}

} // namespace
} // namespace tandrel::test

// tandrelctl as a process, with another operation running on the same home and with a
// signal arriving in the middle of a creation.

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Processes.h"
#include "TestEnvironment.h"
#include "model/ProfileLayout.h"
#include "platform/HomeLock.h"
#include "platform/InfoPlist.h"

namespace tandrel::test {
namespace {

using namespace std::chrono_literals;

const std::string busySentence = "Another Tandrel operation is running on this profile folder.";

class TandrelctlSafetyTest : public ::testing::Test {
  protected:
    // Bundle identifiers are machine-wide: names carry this process's id.
    const std::string tag = std::to_string(::getpid());
    const std::string name = "Work " + tag;
    const std::string slug = "work-" + tag;

    TestEnvironment env;
    ProcessReaper reaper{env.base()};

    void SetUp() override { setupMac(env); }

    std::string ctlPath() const { return (buildDir() / "src/ctl/tandrelctl").string(); }
    ProcessResult ctl(std::vector<std::string> args) {
        args.insert(args.begin(), ctlPath());
        return runProcess(args);
    }
    fs::path folder(const std::string& s) const { return ProfileLayout::folder(s); }
    fs::path gate() const { return env.base() / "gate"; }

    /// Puts a stand-in in front of the Mac's `tool` that, on its first run whose arguments
    /// contain `pattern`, waits until the test opens the gate, then runs the tool.
    void gateTool(const std::string& tool, const std::string& pattern) {
        const fs::path path = env.macRoot() / "usr/bin" / tool;
        const fs::path real = path.string() + ".real";
        fs::rename(path, real);
        const fs::path once = env.base() / ("gated-" + tool);
        writeFile(path, "#!/bin/sh\n"
                        "case \" $* \" in *'" +
                            pattern + "'*)\n" + "  if [ ! -e '" + once.string() + "' ]; then : > '" +
                            once.string() + "'; read line < '" + gate().string() +
                            "'; fi ;;\n"
                            "esac\n"
                            "exec '" +
                            real.string() + "' \"$@\"\n");
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        if (!fs::exists(gate())) ASSERT_EQ(::mkfifo(gate().c_str(), 0600), 0);
    }

    /// Waits until a gated tool waits at the gate; returns the gate's writing end.
    int reachGate() {
        int fd = -1;
        EXPECT_TRUE(
            eventually([&] { return (fd = ::open(gate().c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }, 60s));
        return fd;
    }

    static void openGate(int fd) {
        if (fd < 0) return;
        (void)!::write(fd, "go\n", 3);
        ::close(fd);
    }

    /// Entries of the temporary folder (a build's private folders and icon sets live
    /// there), but for the runtime folder Qt makes there once and keeps.
    std::vector<std::string> temporaries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(env.temporary()))
            if (!entry.path().filename().string().starts_with("runtime-"))
                names.push_back(entry.path().filename().string());
        return names;
    }
};

TEST_F(TandrelctlSafetyTest, WritingCommandsWaitBrieflyForAnotherOperationThenFail) {
    ASSERT_EQ(ctl({"create", "Home " + tag}).status, 0);
    const std::string home = "home-" + tag;
    HomeLock other = HomeLock::acquire(env.home() / ".tandrel");
    const std::vector<std::vector<std::string>> writing = {
        {"create", name},          {"sync", "default", home, "--items", "all"},
        {"rename", home, "Other"}, {"recolor", home, "#00FF00"},
        {"rebuild", home},         {"rebuild", "--all"},
        {"delete", home},          {"delete", home, "--keep-data"},
    };
    for (const auto& args : writing) {
        SCOPED_TRACE(args[0]);
        auto result = ctl(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(busySentence), std::string::npos) << result.err;
    }
    EXPECT_FALSE(fs::exists(folder(slug)));
    EXPECT_TRUE(fs::exists(ProfileLayout::copy(home)));

    // Reading commands never wait: a read that waited for this lock would fail like the above.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list"}, {"show", home}, {"counts", home}, {"list", "--json"}}) {
        SCOPED_TRACE(args[0]);
        auto result = ctl(args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err.find(busySentence), std::string::npos);
    }
}

TEST_F(TandrelctlSafetyTest, TwoCreationsOfOneNameMakeOneProfile) {
    gateTool("ditto", "");
    RunningProcess first({ctlPath(), "create", name});
    const int gateFd = reachGate(); // the first is copying Claude, holding the home
    auto second = ctl({"create", name});
    openGate(gateFd);
    auto done = first.finish();

    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find(busySentence), std::string::npos) << second.err;
    EXPECT_TRUE(fs::exists(ProfileLayout::conf(slug)));
    EXPECT_TRUE(fs::exists(InfoPlist::file(ProfileLayout::copy(slug))));

    // Once the first is done, a second creation is told the name is taken, and the
    // finished profile is left alone.
    auto third = ctl({"create", name});
    EXPECT_EQ(third.status, 1);
    EXPECT_NE(third.err.find("A profile called " + slug + " already exists."), std::string::npos)
        << third.err;
    EXPECT_TRUE(fs::exists(InfoPlist::file(ProfileLayout::copy(slug))));
}

struct InterruptCase {
    const char* name;
    const char* tool;
    const char* pattern; // the tool's run to stop at
    int signal;
};

class TandrelctlInterruptTest : public TandrelctlSafetyTest,
                                public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(TandrelctlInterruptTest, CreateInterruptedAtAStepLeavesNothingBehind) {
    const auto& c = GetParam();
    const auto before = temporaries();
    gateTool(c.tool, c.pattern);
    RunningProcess create({ctlPath(), "create", name, "--items", "mcpServers"});
    const int gateFd = reachGate();
    ASSERT_EQ(::kill(create.pid(), c.signal), 0);
    openGate(gateFd); // the step in progress finishes; the next one is not started
    auto result = create.finish();

    EXPECT_EQ(result.status, 128 + c.signal) << result.err;
    EXPECT_NE(result.err.find("The operation was interrupted."), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(folder(slug)));
    EXPECT_EQ(temporaries(), before);
    EXPECT_TRUE(fs::exists(env.macRoot() / "Applications/Claude.app/Contents/Info.plist"));
    auto list = ctl({"list"});
    EXPECT_EQ(list.out.find(slug), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Steps, TandrelctlInterruptTest,
                         ::testing::Values(InterruptCase{"Copying", "ditto", "", SIGINT},
                                           InterruptCase{"ReadingEntitlements", "codesign", "-d", SIGINT},
                                           InterruptCase{"DrawingIcon", "iconutil", "", SIGTERM},
                                           InterruptCase{"Signing", "codesign", "--sign", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

// What cannot be meant is refused

struct RefusalCase {
    std::vector<std::string> args; // "SLUG" and "NAME" stand for the test's profile
    int status;
    std::string err; // a part of standard error ("" when it must be empty)
    std::string out; // a part of standard output
};

TEST_F(TandrelctlSafetyTest, RefusesWhatCannotBeMeantAndSaysWhatItDid) {
    ASSERT_EQ(ctl({"create", name}).status, 0);
    const std::string unknown = "00000000-0000-0000-0000-000000000000";
    const std::vector<RefusalCase> rows = {
        {{"rename", "SLUG", ""}, 1, "tandrelctl: A profile name can’t be empty.", ""},
        {{"rename", "SLUG", "  \t "}, 1, "tandrelctl: A profile name can’t be empty.", ""},
        {{"create", "   "}, 1, "tandrelctl: Pick a different name.", ""},
        {{"sync", "SLUG", "SLUG", "--items", "all"}, 2, "FROM and TO are the same profile.", ""},
        {{"sync", "default", "SLUG", "--items", "mcpServers", "--sessions-of", unknown},
         2,
         "--sessions-of goes with codeSessions in --items.",
         ""},
        {{"create", "Other", "--items", "codeMemory", "--sessions-of", unknown},
         2,
         "--sessions-of goes with codeSessions in --items.",
         ""},
        {{"label", unknown, "Mine"},
         1,
         "tandrelctl: No profile is signed in to the account “" + unknown + "”.",
         ""},
        {{"label", unknown, ""}, 0, "", ""}, // clearing a label is always allowed
        {{"show", "NAME"}, 1, "tandrelctl: No profile called “NAME”. Did you mean “SLUG”?", ""},
        {{"launch", "nope"}, 1, "tandrelctl: No profile called “nope”.\n", ""},
        {{"delete", "default"}, 1, "tandrelctl: The main Claude install is never deleted.", ""},
        {{"--version"}, 0, "", "tandrelctl 0."},
    };
    auto fill = [&](std::string text) {
        for (auto [key, value] : {std::pair{"SLUG", slug}, std::pair{"NAME", name}})
            for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
                text.replace(at, std::string_view(key).size(), value);
        return text;
    };
    for (const auto& row : rows) {
        std::vector<std::string> args;
        for (const auto& a : row.args)
            args.push_back(fill(a));
        SCOPED_TRACE(::testing::PrintToString(args));
        auto result = ctl(args);
        EXPECT_EQ(result.status, row.status) << result.err;
        if (row.err.empty())
            EXPECT_EQ(result.err, "");
        else
            EXPECT_NE(result.err.find(fill(row.err)), std::string::npos) << result.err;
        EXPECT_NE(result.out.find(row.out), std::string::npos) << result.out;
    }
    // Nothing above changed the profile.
    EXPECT_NE(readFile(ProfileLayout::conf(slug)).find("NAME=" + name + "\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder("other")));

    // A new name is stored as typed, as the window stores it.
    auto spaced = ctl({"rename", slug, " " + name + "\t"});
    EXPECT_EQ(spaced.status, 0) << spaced.err;
    EXPECT_NE(readFile(folder(slug) / "profile.conf").find("NAME= " + name + "\t\n"), std::string::npos);

    auto kept = ctl({"delete", slug, "--keep-data"});
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(kept.out, "Removed the copy “" + ProfileLayout::copy(slug).string() + "”; its data in “" +
                            folder(slug).string() + "” stays, and the copy is rebuilt on its next launch.\n");
    auto removed = ctl({"delete", slug});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(removed.out, "Removed “" + folder(slug).string() +
                               "”: the copy of Claude, its data and its Claude Code folder.\n");
    EXPECT_FALSE(fs::exists(folder(slug)));
}

} // namespace
} // namespace tandrel::test

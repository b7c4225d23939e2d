// The process module: how a tool run ends (status, signal, time limit), what it inherits,
// and detached starts that report whether the program was executed.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <sstream>

#include "TestEnvironment.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace tandrel::test {
namespace {

using namespace std::chrono_literals;

Process::ToolResult shell(const std::string& script, std::chrono::milliseconds limit = 60s) {
    return Process::runTool("/bin/sh", {"-c", script}, limit);
}

TEST(RunTool, ReportsHowTheToolEnded) {
    const struct {
        const char* script;
        std::optional<int> exitStatus, signal;
        bool timedOut;
        std::string output, error;
    } cases[] = {
        {"printf out; printf err >&2", 0, std::nullopt, false, "out", "err"},
        {"printf x; exit 7", 7, std::nullopt, false, "x", ""},
        {"printf before; kill -TERM $$", std::nullopt, SIGTERM, false, "before", ""},
        {"kill -KILL $$", std::nullopt, SIGKILL, false, "", ""},
        {"cat", 0, std::nullopt, false, "", ""}, // standard input is empty, not ours
    };
    for (const auto& c : cases) {
        const auto result = shell(c.script);
        EXPECT_EQ(result.startError, 0) << c.script;
        EXPECT_EQ(result.exitStatus, c.exitStatus) << c.script;
        EXPECT_EQ(result.signal, c.signal) << c.script;
        EXPECT_EQ(result.timedOut, c.timedOut) << c.script;
        EXPECT_EQ(result.output, c.output) << c.script;
        EXPECT_EQ(result.error, c.error) << c.script;
    }
}

TEST(RunTool, AToolPastItsLimitIsStoppedWithWhatItWrote) {
    // Hanging with its streams open, and hanging after closing them.
    for (const char* script : {"printf started; exec sleep 300", "exec >&- 2>&-; exec sleep 300"}) {
        const auto result = shell(script, 300ms);
        EXPECT_TRUE(result.timedOut) << script;
        EXPECT_EQ(result.signal, SIGTERM) << script;
        EXPECT_EQ(result.exitStatus, std::nullopt) << script;
    }
    EXPECT_EQ(shell("printf started; exec sleep 300", 300ms).output, "started");
}

TEST(RunTool, AProgramThatCannotStartGivesItsErrno) {
    TestEnvironment environment;
    const auto missing = Process::runTool(environment.base() / "no" / "tool", {}, 60s);
    EXPECT_EQ(missing.startError, ENOENT);
    EXPECT_EQ(missing.exitStatus, std::nullopt);
    writeFile(environment.base() / "plain", "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(Process::runTool(environment.base() / "plain", {}, 60s).startError, EACCES);
}

TEST(RunTool, OnlyTheStandardStreamsAreInherited) {
    // A descriptor opened without close-on-exec, as a library might.
    FileDescriptor stray(::open("/dev/null", O_RDONLY));
    ASSERT_TRUE(stray);
    // ls lists the shell's descriptors from a process of its own.
    const auto result = shell("ls /proc/$$/fd");
    EXPECT_EQ(result.output, "0\n1\n2\n");
}

TEST(StartDetached, StartsInItsOwnSessionInTheRootWithOnlyTheStandardStreams) {
    TestEnvironment environment;
    FileDescriptor stray(::open("/dev/null", O_RDONLY));
    ASSERT_TRUE(stray);
    const fs::path partial = environment.base() / "partial", report = environment.base() / "report";
    // The program records its descriptors, session, working folder and the added variable,
    // then moves the record into place whole.
    const std::string script = "ls /proc/$$/fd > \"$1.fds\"; ps -o sid= -p $$ > \"$0\"; pwd >> \"$0\"; "
                               "echo \"$ADDED\" >> \"$0\"; mv \"$0\" \"$1\"";
    ASSERT_EQ(Process::startDetached("/bin/sh", {"-c", script, partial.string(), report.string()},
                                     {{"ADDED", "yes"}}),
              0);
    std::optional<std::string> text;
    for (int i = 0; i < 1000 && !text; ++i)
        if (!(text = Files::read(report, 1u << 20))) ::usleep(10'000);
    ASSERT_TRUE(text);
    std::istringstream lines(*text);
    std::string pwd, added;
    long sid = 0;
    lines >> sid >> std::ws;
    std::getline(lines, pwd);
    std::getline(lines, added);
    // The shell keeps descriptors of its own from 10 up (dash saves redirected streams
    // there); anything inherited from us would sit below, where `stray` is.
    ASSERT_LT(stray.get(), 10);
    std::istringstream fds(Files::read(report.string() + ".fds", 1u << 20).value_or(""));
    std::string inherited;
    for (int fd; fds >> fd;)
        if (fd < 10) inherited += std::to_string(fd) + " ";
    EXPECT_EQ(inherited, "0 1 2 ");
    EXPECT_NE(sid, long(::getsid(0)));
    EXPECT_EQ(pwd, "/");
    EXPECT_EQ(added, "yes");
}

TEST(StartDetached, AProgramThatCannotStartGivesItsErrno) {
    TestEnvironment environment;
    EXPECT_EQ(Process::startDetached(environment.base() / "missing", {}, {}), ENOENT);
    writeFile(environment.base() / "plain", "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(Process::startDetached(environment.base() / "plain", {}, {}), EACCES);
}

TEST(FileDescriptor, ClosesOnceAndMovesOwnership) {
    int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        FileDescriptor first(raw);
        FileDescriptor second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(second.get(), raw);
        FileDescriptor third;
        third = std::move(second);
        EXPECT_EQ(third.get(), raw);
        EXPECT_EQ(::fcntl(raw, F_GETFD), FD_CLOEXEC);
    }
    EXPECT_EQ(::fcntl(raw, F_GETFD), -1) << "closed when its owner went";
}

} // namespace
} // namespace tandrel::test

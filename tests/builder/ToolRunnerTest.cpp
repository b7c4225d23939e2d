// BundleBuilder::output: exit status and standard error passed on, standard output
// returned exactly, no shell, no stall on large output, launch failures.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "TestEnvironment.h"
#include "builder/BuildError.h"
#include "builder/BundleBuilder.h"

namespace tandrel::test {
namespace {

// Runs BundleBuilder::output against small shell scripts that stand in for the real tools. The
// scripts take names such as ditto because errors report the file name of the program as the tool.
class ToolRunnerTest : public ::testing::Test {
  protected:
    fs::path script(const std::string& name, const std::string& body) {
        fs::path path = environment.base() / "tools" / name;
        writeFile(path, "#!/bin/sh\n" + body);
        // The execute bits are needed for the kernel to start the script through its #! line. The
        // launch test below shows what happens without them.
        fs::permissions(path, fs::perms(0755));
        return path;
    }
    TestEnvironment environment;
};

TEST_F(ToolRunnerTest, NonZeroExitCarriesToolNameStatusAndStandardErrorUnchanged) {
    // Writes to both streams before failing, so the checks show that only standard error reaches
    // the message. Its final line break is kept, and the folder part of the path is left out of
    // the tool name.
    auto ditto = script(
        "ditto", "printf 'partial output' \nprintf 'ditto: cannot copy: No space left\\n' >&2\nexit 3\n");
    try {
        BundleBuilder::output(ditto, {"a", "b"});
        FAIL() << "expected a BuildError";
    } catch (const BuildError& error) {
        EXPECT_EQ(error.kind(), BuildError::Kind::command);
        EXPECT_EQ(error.tool(), "ditto");
        EXPECT_EQ(error.status(), 3);
        EXPECT_EQ(error.message(), "ditto: cannot copy: No space left\n");
        EXPECT_STREQ(error.what(), "ditto failed (3): ditto: cannot copy: No space left\n");
    }
}

TEST_F(ToolRunnerTest, SuccessReturnsExactlyTheStandardOutputBytes) {
    auto tool = script("codesign", "printf 'a\\000b\\377\\n'\nprintf 'noise on stderr' >&2\n");
    // The length 5 is given because the text contains a zero byte; built from the literal alone,
    // the string would end after "a". Noise on standard error must not be mixed in or turn success
    // into failure.
    EXPECT_EQ(BundleBuilder::output(tool, {}), std::string("a\0b\xff\n", 5));
    auto silent = script("xattr", "exit 0\n");
    EXPECT_EQ(BundleBuilder::output(silent, {}), "");
}

TEST_F(ToolRunnerTest, ArgumentsArriveAsGivenWithoutAShell) {
    auto echo = script("echo-args", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
    // A shell would split, expand or drop these words. The brackets printed by the script make the
    // empty argument visible as [].
    std::vector<std::string> arguments = {"two words", "$HOME", "a;b", "'q'", "", "*"};
    EXPECT_EQ(BundleBuilder::output(echo, arguments), "[two words]\n[$HOME]\n[a;b]\n['q']\n[]\n[*]\n");
}

TEST_F(ToolRunnerTest, InvalidUTF8OnStandardErrorIsReplaced) {
    auto tool = script("iconutil", "printf 'bad \\377 byte' >&2\nexit 1\n");
    // The inner handler checks the message and then rethrows, so that EXPECT_THROW can confirm an
    // exception was thrown at all.
    EXPECT_THROW(
        {
            try {
                BundleBuilder::output(tool, {});
            } catch (const BuildError& error) {
                // The lone byte 0xFF is never valid UTF-8. It becomes U+FFFD, which takes the
                // three bytes EF BF BD, and the text around it stays.
                EXPECT_EQ(error.message(), "bad \xEF\xBF\xBD byte");
                throw;
            }
        },
        BuildError);
}

TEST_F(ToolRunnerTest, MegabytesOnBothStreamsDoNotStall) {
    // Standard error is filled first while standard output stays open: reading only one
    // pipe at a time would block both sides.
    auto noisy = script("noisy", "head -c 6000000 /dev/zero | tr '\\000' e >&2\n"
                                 "head -c 3000000 /dev/zero | tr '\\000' o\n"
                                 "exit ${1:-0}\n");
    // With no argument, ${1:-0} makes the script exit with 0, so this call returns standard output
    // and drops the 6,000,000 bytes of standard error.
    std::string out = BundleBuilder::output(noisy, {});
    ASSERT_EQ(out.size(), 3000000u);
    EXPECT_EQ(out.find_first_not_of('o'), std::string::npos);
    try {
        // Same output, but exit status 2. Now the whole of standard error must arrive in the
        // message, without being cut short.
        BundleBuilder::output(noisy, {"2"});
        FAIL() << "expected a BuildError";
    } catch (const BuildError& error) {
        EXPECT_EQ(error.status(), 2);
        ASSERT_EQ(error.message().size(), 6000000u);
        EXPECT_EQ(error.message().find_first_not_of('e'), std::string::npos);
    }
}

TEST_F(ToolRunnerTest, ToolThatCannotStartIsALaunchErrorNotACommandError) {
    const fs::path missing = environment.base() / "no" / "such" / "ditto";
    try {
        BundleBuilder::output(missing, {});
        FAIL() << "expected a LaunchError";
    } catch (const BuildError&) {
        // Callers tell the two failures apart by type: a BuildError here would claim an exit
        // status for a program that never started.
        FAIL() << "a tool that never ran has no exit status";
    } catch (const LaunchError& error) {
        std::string text = error.what();
        EXPECT_NE(text.find(missing.string()), std::string::npos) << text;
        EXPECT_NE(text.find("No such file or directory"), std::string::npos) << text;
    }
    // Not executable: even root may not run a file without any execute bit.
    fs::path plain = environment.base() / "plain";
    writeFile(plain, "#!/bin/sh\nexit 0\n");
    // The file exists and its content would run, so the missing execute permission is the only
    // reason left for the launch to fail.
    fs::permissions(plain, fs::perms(0644));
    EXPECT_THROW(BundleBuilder::output(plain, {}), LaunchError);
}

TEST_F(ToolRunnerTest, AToolEndedBySignalOrPastItsLimitSaysSo) {
    using namespace std::chrono_literals;
    // $$ is the script's own process id, so the shell ends itself with signal 15. status() then
    // holds the signal number, and the text already written to standard error does not appear in
    // the description.
    auto killed = script("codesign", "printf 'half' >&2\nkill -TERM $$\n");
    try {
        BundleBuilder::output(killed, {});
        FAIL() << "expected a BuildError";
    } catch (const BuildError& error) {
        EXPECT_STREQ(error.what(), "codesign was stopped by signal 15 (Terminated).");
        EXPECT_EQ(error.status(), 15);
    }
    // exec replaces the shell with sleep, so the process being stopped is the sleeper itself.
    // Otherwise a child could live on and hold the output pipes open.
    auto hanging = script("ditto", "exec sleep 300\n");
    try {
        // The limit is far below the 300 seconds of sleep, so the call can only end by stopping
        // the tool.
        BundleBuilder::output(hanging, {}, 200ms);
        FAIL() << "expected a BuildError";
    } catch (const BuildError& error) {
        EXPECT_STREQ(error.what(), "ditto didn’t finish within 200 milliseconds and was stopped.");
    }
}

// A missing bundle and one of 1000 bytes both get the default limit, while a further 250,000,000
// bytes add two minutes. The files lie in subfolders, so the size has to be summed through the
// whole tree.
TEST_F(ToolRunnerTest, TheLimitGrowsWithTheBundle) {
    const fs::path bundle = environment.base() / "X.app";
    EXPECT_EQ(BundleBuilder::toolLimitFor(bundle), BundleBuilder::defaultToolLimit) << "missing";
    writeFile(bundle / "Contents" / "small", std::string(1000, 'x'));
    EXPECT_EQ(BundleBuilder::toolLimitFor(bundle), BundleBuilder::defaultToolLimit);
    writeFile(bundle / "Contents" / "MacOS" / "large", "");
    fs::resize_file(bundle / "Contents" / "MacOS" / "large", 250'000'000); // sparse: size without the writing
    EXPECT_EQ(BundleBuilder::toolLimitFor(bundle), BundleBuilder::defaultToolLimit + std::chrono::minutes(2));
}

TEST(BuildError, Descriptions) {
    EXPECT_STREQ(BuildError::claudeMissing().what(),
                 "Claude.app is not in /Applications. Install Claude Desktop first.");
    EXPECT_STREQ(BuildError::lowDisk().what(), "You need at least 1 GB of free disk space.");
    EXPECT_STREQ(BuildError::command("Info.plist", 1, "unreadable").what(),
                 "Info.plist failed (1): unreadable");
    // The status keeps its sign, and the spaces and line break in the message are not trimmed.
    EXPECT_STREQ(BuildError::command("codesign", -2, " x \n").what(), "codesign failed (-2):  x \n");
    EXPECT_STREQ(BuildError::stopped("ditto", 9).what(), "ditto was stopped by signal 9 (Killed).");
    // A limit is worded in a unit that fits it, minutes, seconds or milliseconds, and a count of
    // one takes the singular, as in the 1 second case below.
    EXPECT_STREQ(BuildError::timedOut("codesign", std::chrono::minutes(12)).what(),
                 "codesign didn’t finish within 12 minutes and was stopped.");
    EXPECT_STREQ(BuildError::timedOut("xattr", std::chrono::seconds(1)).what(),
                 "xattr didn’t finish within 1 second and was stopped.");
    EXPECT_EQ(BuildError::lowDisk().kind(), BuildError::Kind::lowDisk);
    EXPECT_EQ(BuildError::claudeMissing().kind(), BuildError::Kind::claudeMissing);
}

} // namespace
} // namespace tandrel::test

// The simulated Mac's own programs, which the builder tests lean on as stand-ins for the
// Mac's tools: they must behave like the real ones where the builder relies on them.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/stat.h>

#include "IconTestSupport.h"
#include "Layout.h"
#include "MacTestSupport.h"
#include "Processes.h"
#include "model/Paths.h"
#include "platform/Json.h"

namespace tandrel::test {
namespace {

// Every test starts from a freshly installed simulated Mac, so it may change or re-sign what it
// finds there.
class MacsimTest : public ::testing::Test {
  protected:
    void SetUp() override { setupMac(environment); }
    // Runs a tool by its full path under the simulated root, so a program of the same name on the
    // host is never picked up. No working folder is set, which is why the tests pass absolute
    // paths.
    ProcessResult tool(const std::string& name, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), (environment.macRoot() / "usr" / "bin" / name).string());
        return runProcess(arguments);
    }
    TestEnvironment environment;
};

TEST_F(MacsimTest, SetupInstallsASignedClaudeAndTheTools) {
    auto info = infoOf(Paths::sourceApp());
    EXPECT_EQ(info["CFBundleIdentifier"], Plist::Value("com.anthropic.claudefordesktop"));
    EXPECT_EQ(info["CFBundleShortVersionString"], Plist::Value("0.9.3"));
    EXPECT_EQ(info["CFBundleExecutable"], Plist::Value("Claude"));
    EXPECT_TRUE(info.count("SUFeedURL"));
    EXPECT_TRUE(info.count("CFBundleIconName"));
    EXPECT_EQ(icnsImages(Paths::sourceApp() / "Contents/Resources/electron.icns").size(), 10u);
    EXPECT_TRUE(signatureHolds(Paths::sourceApp()));
    auto entitlements = entitlementsOf(Paths::sourceApp());
    ASSERT_TRUE(entitlements);
    EXPECT_TRUE(entitlements->count("keychain-access-groups"));
    EXPECT_TRUE(entitlements->count("com.apple.security.cs.allow-jit"));
    for (const char* name : {"ditto", "codesign", "xattr", "iconutil"})
        EXPECT_EQ(::access((environment.macRoot() / "usr" / "bin" / name).c_str(), X_OK), 0) << name;
}

TEST_F(MacsimTest, SetVersionStandsForAnUpdate) {
    // Read before the update so that the comparison below shows the new signature kept the same
    // entitlements.
    const auto entitlements = entitlementsOf(Paths::sourceApp());
    auto result = runProcess(
        {macsimProgram("macsim").string(), "set-version", environment.macRoot().string(), "1.2.0"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Paths::sourceVersion(), "1.2.0");
    EXPECT_TRUE(signatureHolds(Paths::sourceApp()));
    EXPECT_EQ(entitlementsOf(Paths::sourceApp()), entitlements);
    // Leaving out the root and version must be an error, not a silent success.
    EXPECT_NE(runProcess({macsimProgram("macsim").string(), "set-version"}).status, 0);
}

TEST_F(MacsimTest, CodesignVerifyNoticesAnyChangeAfterSigning) {
    const fs::path copy = environment.base() / "X.app";
    ASSERT_EQ(tool("ditto", {Paths::sourceApp().string(), copy.string()}).status, 0);
    EXPECT_TRUE(signatureHolds(copy));
    // An added file must be noticed as well as an altered one, which the PkgInfo change below
    // covers.
    writeFile(copy / "Contents" / "Resources" / "added.txt", "x");
    EXPECT_FALSE(signatureHolds(copy));
    // The bundle already carries a signature, so --force is needed to replace it; "-" signs
    // without an identity.
    ASSERT_EQ(tool("codesign", {"--force", "--sign", "-", copy.string()}).status, 0);
    EXPECT_TRUE(signatureHolds(copy));
    EXPECT_FALSE(entitlementsOf(copy)); // signed without entitlements: -d prints nothing
    writeFile(copy / "Contents" / "PkgInfo", "changed");
    auto verify = tool("codesign", {"--verify", copy.string()});
    EXPECT_NE(verify.status, 0);
    EXPECT_NE(verify.err, "");
    // The base folder is no signed bundle, so codesign must fail here instead of printing nothing.
    // entitlementsOf() depends on that difference: empty output means no entitlements, a failure
    // throws.
    auto unsigned_ = tool("codesign", {"-d", "--entitlements", "-", "--xml", environment.base().string()});
    EXPECT_NE(unsigned_.status, 0);
}

TEST_F(MacsimTest, DittoKeepsModesTimesAndLinks) {
    const fs::path source = environment.base() / "src";
    writeFile(source / "bin" / "tool", "#!/bin/sh\n");
    // An unusual mode, so a copy that merely created files with default permissions would be
    // caught.
    fs::permissions(source / "bin" / "tool", fs::perms(0751));
    // The target is relative, so the copied link must keep its text unchanged to point inside the
    // new tree.
    fs::create_symlink("bin/tool", source / "link");
    auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
    // Set after the file is written, since writing would renew the time. Two days back can't be
    // mistaken for the moment of copying.
    fs::last_write_time(source / "bin" / "tool", old);
    // The folder "deep" doesn't exist yet, so ditto has to create the parents of its target too.
    const fs::path target = environment.base() / "deep" / "dst";
    ASSERT_EQ(tool("ditto", {source.string(), target.string()}).status, 0);
    EXPECT_EQ(fs::status(target / "bin" / "tool").permissions() & fs::perms::all, fs::perms(0751));
    EXPECT_EQ(fs::last_write_time(target / "bin" / "tool"), old);
    ASSERT_TRUE(fs::is_symlink(target / "link"));
    EXPECT_EQ(fs::read_symlink(target / "link"), "bin/tool");
    auto missing = tool("ditto", {(environment.base() / "nothing").string(), target.string()});
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.err.find("No such file"), std::string::npos);
}

TEST_F(MacsimTest, IconutilFailsOnABadFolderOrOutput) {
    auto noFolder = tool("iconutil", {"-c", "icns", "-o", (environment.base() / "x.icns").string(),
                                      (environment.base() / "none.iconset").string()});
    EXPECT_NE(noFolder.status, 0);
    EXPECT_NE(noFolder.err, "");
    const fs::path set = environment.base() / "a.iconset";
    fs::create_directories(set);
    auto empty =
        tool("iconutil", {"-c", "icns", "-o", (environment.base() / "x.icns").string(), set.string()});
    EXPECT_NE(empty.status, 0);
    // The name is a proper iconset entry, so it's the content that must be rejected.
    writeFile(set / "icon_16x16.png", "not a png");
    EXPECT_NE(
        tool("iconutil", {"-c", "icns", "-o", (environment.base() / "x.icns").string(), set.string()}).status,
        0);
    // Checked after all three failures: none of them may leave an output file behind.
    EXPECT_FALSE(fs::exists(environment.base() / "x.icns"));
}

TEST_F(MacsimTest, StandInClaudeLogsEachStartAndQuitsOnSigterm) {
    const fs::path data = environment.base() / "profile data";
    const fs::path executable = Paths::sourceApp() / "Contents" / "MacOS" / "Claude";
    ::setenv("CLAUDE_CONFIG_DIR", "/somewhere/claude", 1);
    // The variable is set only around this start. The child keeps the environment it was launched
    // with, so the first log records the value and the second, started after the variable is
    // removed, records null.
    RunningProcess first({executable.string(), "--user-data-dir=" + data.string(), "--x"});
    ::unsetenv("CLAUDE_CONFIG_DIR");
    RunningProcess second({executable.string()}); // the main install's data folder
    const fs::path log = data / std::string(macsim::startsLog);
    const fs::path mainLog = Paths::mainData() / std::string(macsim::startsLog);
    // A start is logged once its line is complete (the file appears a moment earlier).
    auto logged = [](const fs::path& file) {
        std::string text = readFile(file);
        return !text.empty() && text.back() == '\n';
    };
    // The result is ignored on purpose: the two assertions after it tell which of the logs is
    // missing.
    eventually([&] { return logged(log) && logged(mainLog); }, std::chrono::seconds(30));
    ASSERT_TRUE(logged(log));
    ASSERT_TRUE(logged(mainLog));
    auto record = Json::parse(readFile(log));
    ASSERT_TRUE(record);
    EXPECT_GT((*record)["pid"].get<int>(), 0);
    // The log leaves out the program's own path, and the data folder's space must not split its
    // argument.
    EXPECT_EQ((*record)["arguments"], Json::Value::array({"--user-data-dir=" + data.string(), "--x"}));
    EXPECT_EQ((*record)["CLAUDE_CONFIG_DIR"], "/somewhere/claude");
    auto mainRecord = Json::parse(readFile(mainLog));
    ASSERT_TRUE(mainRecord);
    EXPECT_TRUE((*mainRecord)["CLAUDE_CONFIG_DIR"].is_null());

    // Checked before the signal is sent, so the exit below is known to answer SIGTERM and not an
    // earlier end.
    EXPECT_FALSE(first.hasExited());
    EXPECT_EQ((*record)["pid"].get<int>(), first.pid());
    ASSERT_EQ(::kill(first.pid(), SIGTERM), 0);
    // Status 0 means the program handled the signal and quit normally.
    EXPECT_EQ(first.finish().status, 0);
}

} // namespace
} // namespace tandrel::test

#include <gtest/gtest.h>

#include "SyncFixtures.h"
#include "platform/Files.h"
#include "sync/JsonFiles.h"
#include "sync/SyncPrivate.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::readJson;
using test::writeFile;
using test::writeJson;

class SessionsTest : public ::testing::Test {
  protected:
    test::TestEnvironment env;
    Profile source = test::makeProfile("", ProfileSource::main);
    Profile target = test::makeProfile("work");
    fs::path sourceCode = *source.codeConfigURL();
    fs::path targetCode = *target.codeConfigURL();
    fs::path sourceSessions = source.dataURL / "claude-code-sessions";
    fs::path targetSessions = target.dataURL / "claude-code-sessions";

    void record(const std::string& account, const std::string& group, const std::string& name,
                Json::Value value) {
        writeJson(sourceSessions / account / group / name, value);
    }
};

TEST_F(SessionsTest, SessionFilesAreLocalJsonFilesOneLevelDown) {
    fs::path account = sourceSessions / "acct";
    writeFile(account / "g1/local_a.json", "{}");
    writeFile(account / "g1/local_b.JSON", "{}");
    writeFile(account / "g1/local_c.jsonl", "{}");
    writeFile(account / "g1/other.json", "{}");
    writeFile(account / "g1/.local_d.json", "{}");
    writeFile(account / "g2/local_e.json", "{}");
    writeFile(account / "local_direct.json", "{}");
    std::vector<std::string> found;
    for (const auto& f : Sync::sessionFiles(account))
        found.push_back(f.parent_path().filename().string() + "/" + f.filename().string());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"g1/local_a.json", "g2/local_e.json"}));
    EXPECT_TRUE(Sync::sessionFiles(sourceSessions / "missing").empty());
}

TEST_F(SessionsTest, CopiesRecordsRewritesPathsAndDropsRemoteKeys) {
    const std::string data = source.dataURL.string();
    const std::string codeDir = sourceCode.string();
    record("acct-1", "g", "local_1.json",
           {{"cliSessionId", "s1"},
            {"cwd", "/Users/me/project"},
            {"dataFile", data + "/blob"},
            {"home", "~/Library/Application Support/Claude/x"},
            {"codeHome", "$HOME/.claude/projects"},
            {"codeAbs", codeDir},
            {"bridgeSessionIds", {"b"}},
            {"remoteControlAutoEligible", true},
            {"steeredByRemoteClient", false},
            {"big", 9223372036854775807LL}});
    record("acct-2", "g", "local_2.json", {{"cliSessionId", "s2"}});

    EXPECT_EQ(Sync::copySessions(source, target, std::nullopt), 2);
    auto copied = readJson(targetSessions / "acct-1/g/local_1.json");
    EXPECT_EQ(copied["dataFile"], target.dataURL.string() + "/blob");
    EXPECT_EQ(copied["home"], target.dataURL.string() + "/x");
    EXPECT_EQ(copied["codeHome"], targetCode.string() + "/projects");
    EXPECT_EQ(copied["codeAbs"], targetCode.string());
    EXPECT_EQ(copied["cwd"], "/Users/me/project");
    EXPECT_EQ(copied["big"].dump(), "9223372036854775807");
    for (const char* key : {"bridgeSessionIds", "remoteControlAutoEligible", "steeredByRemoteClient"})
        EXPECT_FALSE(copied.contains(key)) << key;
    EXPECT_EQ(test::keysOf(copied), (std::vector<std::string>{"cliSessionId", "cwd", "dataFile", "home",
                                                              "codeHome", "codeAbs", "big"}));
    EXPECT_TRUE(Files::exists(targetSessions / "acct-2/g/local_2.json"));
    // Written through a temporary file that is gone afterwards.
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(targetSessions / "acct-1/g"))
        written.push_back(entry.path().filename());
    EXPECT_EQ(written, std::vector<std::string>{"local_1.json"});
}

TEST_F(SessionsTest, OneAccountOnlyAndAnAccountWithoutRecords) {
    record("acct-1", "g", "local_1.json", {{"a", 1}});
    record("acct-2", "g", "local_2.json", {{"a", 2}});
    record("acct-2", "h", "local_3.json", {{"a", 3}});
    EXPECT_EQ(Sync::copySessions(source, target, std::string("nobody")), 0);
    EXPECT_FALSE(Files::exists(targetSessions));
    EXPECT_EQ(Sync::copySessions(source, target, std::string("acct-2")), 2);
    EXPECT_FALSE(Files::exists(targetSessions / "acct-1"));
    EXPECT_TRUE(Files::exists(targetSessions / "acct-2/h/local_3.json"));
}

TEST_F(SessionsTest, UnusableRecordsAreSkippedAndNotCounted) {
    writeFile(sourceSessions / "acct/g/local_bad.json", "{ not json");
    writeFile(sourceSessions / "acct/g/local_array.json", "[1, 2]");
    record("acct", "g", "local_good.json", {{"ok", true}});
    EXPECT_EQ(Sync::copySessions(source, target, std::nullopt), 1);
    EXPECT_FALSE(Files::exists(targetSessions / "acct/g/local_bad.json"));
    EXPECT_FALSE(Files::exists(targetSessions / "acct/g/local_array.json"));
}

TEST_F(SessionsTest, BringsTranscriptsSessionFoldersAndMemoryAlong) {
    record("acct", "g", "local_1.json", {{"cliSessionId", "s1"}});
    record("acct", "g", "local_2.json", {{"cliSessionId", "unknown"}});
    record("acct", "g", "local_3.json", {{"cliSessionId", 42}});
    writeFile(sourceCode / "projects/-Users-me-app/s1.jsonl", "{\"line\":1}\n");
    writeFile(sourceCode / "projects/-Users-me-app/s1/tool-output.txt", "out");
    writeFile(sourceCode / "projects/-Users-me-app/memory/notes.md", "remember");
    writeFile(sourceCode / "projects/-Users-me-app/other.jsonl", "not this one");

    // The target already has an older transcript, and things of its own.
    writeFile(targetCode / "projects/-Users-me-app/s1.jsonl", "old");
    writeFile(targetCode / "projects/-Users-me-app/s1/stale.txt", "stale");
    writeFile(targetCode / "projects/-Users-me-app/mine.jsonl", "mine");
    writeFile(targetCode / "projects/-Users-me-app/memory/own.md", "own");
    writeJson(targetSessions / "acct/g/local_1.json", {{"old", true}});
    writeJson(targetSessions / "acct/g/local_mine.json", {{"mine", true}});

    EXPECT_EQ(Sync::copySessions(source, target, std::nullopt), 3);
    fs::path project = targetCode / "projects/-Users-me-app";
    EXPECT_EQ(readFile(project / "s1.jsonl"), "{\"line\":1}\n");
    EXPECT_EQ(readFile(project / "s1/tool-output.txt"), "out");
    EXPECT_FALSE(Files::exists(project / "s1/stale.txt"));
    EXPECT_EQ(readFile(project / "memory/notes.md"), "remember");
    EXPECT_EQ(readFile(project / "memory/own.md"), "own");
    EXPECT_EQ(readFile(project / "mine.jsonl"), "mine");
    EXPECT_FALSE(Files::exists(project / "other.jsonl"));
    EXPECT_EQ(readJson(targetSessions / "acct/g/local_1.json").dump(),
              Json::Value({{"cliSessionId", "s1"}}).dump());
    EXPECT_TRUE(Files::exists(targetSessions / "acct/g/local_mine.json"));
}

TEST_F(SessionsTest, TheProjectListedLaterWins) {
    record("acct", "g", "local_1.json", {{"cliSessionId", "dup"}});
    writeFile(sourceCode / "projects/alpha/dup.jsonl", "alpha");
    writeFile(sourceCode / "projects/beta/dup.jsonl", "beta");
    auto projects = Sync::children(sourceCode / "projects");
    ASSERT_EQ(projects.size(), 2u);
    const std::string later = projects.back().filename().string();
    const std::string earlier = projects.front().filename().string();

    EXPECT_EQ(Sync::copySessions(source, target, std::nullopt), 1);
    EXPECT_EQ(readFile(targetCode / "projects" / later / "dup.jsonl"), later);
    EXPECT_FALSE(Files::exists(targetCode / "projects" / earlier));
}

TEST_F(SessionsTest, AProfileWithoutClaudeCodeCopiesNothing) {
    record("acct", "g", "local_1.json", {{"a", 1}});
    Profile imported = test::makeProfile("old", ProfileSource::imported);
    writeJson(imported.dataURL / "claude-code-sessions/acct/g/local_1.json", {{"a", 1}});
    EXPECT_EQ(Sync::copySessions(imported, target, std::nullopt), 0);
    EXPECT_EQ(Sync::copySessions(source, imported, std::nullopt), 0);
    EXPECT_FALSE(Files::exists(targetSessions));
    EXPECT_EQ(Sync::children(imported.dataURL / "claude-code-sessions/acct/g").size(), 1u);
}

TEST_F(SessionsTest, AFailureStopsTheCopyAndKeepsWhatWasWritten) {
    record("acct", "a", "local_1.json", {{"a", 1}});
    record("acct", "b", "local_2.json", {{"b", 2}});
    // A file where the second group's folder must go.
    auto groups = Sync::children(sourceSessions / "acct");
    ASSERT_EQ(groups.size(), 2u);
    writeFile(targetSessions / "acct" / groups.back().filename(), "in the way");
    EXPECT_THROW(Sync::copySessions(source, target, std::nullopt), FileError);
    EXPECT_EQ(Sync::sessionFiles(targetSessions / "acct").size(), 1u);
}

} // namespace
} // namespace tandrel

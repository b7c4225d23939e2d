#include "AppStateTestSupport.h"

#include "discovery/AccountCache.h"
#include "discovery/AccountCacheFile.h"
#include "launcher/Launcher.h"
#include "model/ProfileLayout.h"
#include "platform/InfoPlist.h"

namespace tandrel::test {
namespace {

using namespace std::chrono_literals;
using Field = AppState::Field;
using Phase = AppState::Phase;

TEST_F(AppStateTest, EmptyMacGivesNothingListedNothingSelected) {
    start();
    EXPECT_TRUE(state->profiles().empty());
    EXPECT_EQ(state->selection(), std::nullopt);
    EXPECT_TRUE(state->running().empty());
    EXPECT_EQ(state->busy(), std::nullopt);
    EXPECT_EQ(state->error(), std::nullopt);
    EXPECT_EQ(state->notice(), std::nullopt);
}

TEST_F(AppStateTest, StartSelectsTheFirstProfileAndFindsWhatRuns) {
    installClaude();
    addManaged("work", "Work");
    workspace->addRunning(ProfileLayout::copy("work"));
    start();
    EXPECT_EQ(slugs(), (std::vector<std::string>{"default", "work"}));
    EXPECT_EQ(state->selection(), "default");
    EXPECT_EQ(state->running(), std::set<std::string>{"work"});
}

TEST_F(AppStateTest, EveryAssignmentNotifiesBeforeAndAfterEvenWhenUnchanged) {
    installClaude();
    start();
    std::optional<std::string> seenBefore;
    state->addObserver([&](Field field, Phase phase) {
        if (field == Field::error && phase == Phase::willChange)
            seenBefore = state->error().value_or("(none)");
    });
    state->setError("first");
    EXPECT_EQ(seenBefore, "(none)"); // told before the value is stored
    state->setError("first");
    state->setNotice(std::nullopt);
    state->refreshRunning();
    std::vector<std::pair<Field, Phase>> got;
    for (const auto& e : events)
        got.emplace_back(e.field, e.phase);
    EXPECT_EQ(got, (std::vector<std::pair<Field, Phase>>{{Field::error, Phase::willChange},
                                                         {Field::error, Phase::didChange},
                                                         {Field::error, Phase::willChange},
                                                         {Field::error, Phase::didChange},
                                                         {Field::notice, Phase::willChange},
                                                         {Field::notice, Phase::didChange},
                                                         {Field::running, Phase::willChange},
                                                         {Field::running, Phase::didChange}}));
}

TEST_F(AppStateTest, ReloadKeepsAListedSelectionElseTakesTheFirst) {
    installClaude();
    addManaged("alpha", "Alpha");
    addManaged("work", "Work");
    start();
    state->setSelection("work");
    // Still listed, even after it moved in the list.
    fs::rename(root() / "alpha", env.base() / "alpha-away");
    state->reload();
    EXPECT_EQ(state->selection(), "work");
    fs::remove_all(root() / "work");
    state->reload();
    EXPECT_EQ(state->selection(), "default");
    fs::remove_all(claudeApp());
    state->reload();
    EXPECT_EQ(state->selection(), std::nullopt);
}

TEST_F(AppStateTest, RunningSetFollowsCopiesNotIdentifiers) {
    installClaude();
    addManaged("work", "Work");
    addManaged("home", "Home");
    addManaged("twin", "Twin");
    // work's copy has an unreadable Info.plist: what runs from it is still its own.
    writeFile(InfoPlist::file(ProfileLayout::copy("work")), "garbage");
    // twin's copy reports the same identifier as home's, and another app the main install's.
    writeBundle(ProfileLayout::copy("twin"), {{"CFBundleIdentifier", "com.anthropic.claudefordesktop-home"}});
    writeBundle(env.applications() / "Other.app", {{"CFBundleIdentifier", "com.anthropic.claudefordesktop"}});
    start();
    EXPECT_TRUE(state->running().empty());

    workspace->setRunning({{1, std::nullopt, std::nullopt},
                           {2, std::nullopt, ProfileLayout::copy("work")},
                           {3, "com.anthropic.claudefordesktop-home", ProfileLayout::copy("home")},
                           {4, "com.anthropic.claudefordesktop", env.applications() / "Other.app"},
                           {5, "com.anthropic.claudefordesktop-home", std::nullopt}});
    state->refreshRunning();
    EXPECT_EQ(state->running(), (std::set<std::string>{"work", "home"}));

    // The main install runs once its own bundle does, and twin once its copy does.
    workspace->addRunning(claudeApp());
    workspace->addRunning(ProfileLayout::copy("twin"));
    state->refreshRunning();
    EXPECT_EQ(state->running(), (std::set<std::string>{"default", "work", "home", "twin"}));
}

TEST_F(AppStateTest, ACopyRebuiltOrRemovedWhileItRunsIsStillMatchedByItsPlace) {
    installClaude();
    addManaged("work", "Work");
    workspace->addRunning(ProfileLayout::copy("work"), "com.anthropic.claudefordesktop-work");
    start();
    EXPECT_EQ(state->running(), std::set<std::string>{"work"});
    // A rebuild swaps a new folder in under another identifier: the old process still runs
    // from the copy's place.
    fs::rename(ProfileLayout::copy("work"), env.base() / "old-copy");
    writeBundle(ProfileLayout::copy("work"), {{"CFBundleIdentifier", "com.example.rebuilt"}});
    state->refreshRunning();
    EXPECT_EQ(state->running(), std::set<std::string>{"work"});
    fs::remove_all(ProfileLayout::copy("work"));
    state->refreshRunning();
    EXPECT_EQ(state->running(), std::set<std::string>{"work"});
    // An application from elsewhere under the copy's identifier is not the copy.
    workspace->setRunning({{7, "com.example.rebuilt", env.base() / "old-copy"}});
    state->refreshRunning();
    EXPECT_TRUE(state->running().empty());
}

TEST_F(AppStateTest, TimerRefreshesEveryTwoSecondsAndStopsWithTheState) {
    installClaude();
    addManaged("work", "Work");
    start();
    int pid = workspace->addRunning(ProfileLayout::copy("work"));
    dispatcher->advance(1999ms);
    EXPECT_TRUE(state->running().empty());
    dispatcher->advance(1ms);
    EXPECT_EQ(state->running(), std::set<std::string>{"work"});
    workspace->setRunning({});
    dispatcher->advance(2000ms);
    EXPECT_TRUE(state->running().empty());
    (void)pid;

    // A tick that finds no state does nothing.
    std::weak_ptr<AppState> weak = state;
    state.reset();
    EXPECT_TRUE(weak.expired());
    auto before = workspace->listings();
    dispatcher->advance(4000ms);
    EXPECT_EQ(workspace->listings(), before);
}

TEST_F(AppStateTest, StopAsksToQuitAndChecksAgainSoon) {
    installClaude();
    addManaged("work", "Work");
    int pid = workspace->addRunning(ProfileLayout::copy("work"));
    // Another app under the copy's identifier is not asked to quit.
    workspace->addRunning(env.applications() / "Other.app", "com.anthropic.claudefordesktop-work");
    start();
    ASSERT_EQ(state->running(), std::set<std::string>{"work"});
    state->stop(listed("work"));
    EXPECT_EQ(workspace->terminated(), std::vector<int>{pid});
    workspace->setRunning({});
    dispatcher->advance(1499ms);
    EXPECT_EQ(state->running(), std::set<std::string>{"work"});
    dispatcher->advance(1ms);
    EXPECT_TRUE(state->running().empty());
}

TEST_F(AppStateTest, ObserversCanBeRemoved) {
    start();
    int calls = 0;
    int token = state->addObserver([&](Field, Phase) { ++calls; });
    state->setNotice("x");
    state->removeObserver(token);
    state->setNotice("y");
    EXPECT_EQ(calls, 2);
}

// The sync picker names every account owning sessions; the scans and the picker share the
// state's account cache, so opening the picker reads each storage file once whatever the
// number of accounts, and neither a rescan nor opening it again reads anything unchanged.
// A new state starts with what the last one left in the account cache file.
TEST_F(AppStateTest, ThePickerAndTheScansReadEachStorageFileOnce) {
    const fs::path data = addManaged("work", "Work") / "data";
    const fs::path storage = data / "Local Storage" / "leveldb";
    writeFile(data / "config.json", R"({"lastKnownAccountUuid": "u1"})");
    const std::vector<std::string> uuids{"u1", "u2", "u3", "u4"};
    for (int i = 0; i < 3; ++i) {
        const fs::path file = storage / ("00000" + std::to_string(i) + ".log");
        writeFile(file,
                  "{\"account_uuid\":\"" + uuids[i] + "\",\"email_address\":\"" + uuids[i] + "@x.io\"}");
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(i + 1));
    }
    // Counts that fix the order: the signed-in account first, then the most sessions.
    for (int i = 0; i < 4; ++i)
        for (int n = 0; n < (i ? 5 - i : 1); ++n)
            writeFile(data / "claude-code-sessions" / uuids[i] / "g" /
                          ("local_" + std::to_string(n) + ".json"),
                      "{}");
    start();
    const auto& cache = state->accountCache().storage;
    EXPECT_EQ(cache.storageReads(), 1u) << "the scan found u1 in the newest file";

    const std::vector<SessionAccount> expected{{"u1", 1, "u1@x.io (signed in now)"},
                                               {"u2", 4, "u2@x.io"},
                                               {"u3", 3, "u3@x.io"},
                                               {"u4", 2, "Account u4"}};
    EXPECT_EQ(state->sessionAccounts(listed("work")), expected);
    EXPECT_EQ(cache.storageReads(), 1u + 3u) << "four accounts, each of the three files read once";
    state->reload();
    EXPECT_EQ(state->sessionAccounts(listed("work")), expected);
    EXPECT_EQ(cache.storageReads(), 4u) << "nothing changed, nothing read";

    // A new state, as the next start of the window or of tandrelctl makes, takes in what
    // the last one left in the account cache file; without that file it reads for itself.
    state.reset();
    start();
    EXPECT_EQ(state->accountCache().storage.storageReads(), 0u) << "all kept in the cache file";
    EXPECT_EQ(state->sessionAccounts(listed("work")), expected);
    EXPECT_EQ(state->accountCache().storage.storageReads(), 0u);
    state.reset();
    fs::remove(AccountCacheFile::file());
    start();
    EXPECT_EQ(state->accountCache().storage.storageReads(), 1u)
        << "a new state without the file reads for itself";
}

} // namespace
} // namespace tandrel::test

// What the operations promise beyond their success: one writer at a time per home, an
// interruption that leaves no half-made profile, and failures that are reported.

#include "AppStateTestSupport.h"

#include <csignal>
#include <unistd.h>

#include "FileMarks.h"
#include "app/Doctor.h"
#include "model/ProfileLayout.h"
#include "platform/HomeLock.h"
#include "platform/InfoPlist.h"
#include "platform/Interruption.h"

namespace tandrel::test {
namespace {

using namespace std::chrono_literals;

// What a refused operation leaves in error(), compared word for word.
const std::string busySentence = "Another Tandrel operation is running on this profile folder.";

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, which has
// to be the test itself, and because `name` has to live on in the test's scope. It expands to
// several statements, so it cannot be the body of an if without braces.
#define MAKE_IMMUTABLE(name, path)                                                                           \
    Immutable name(path);                                                                                    \
    if (!name.ok()) GTEST_SKIP() << "this file system cannot mark files immutable";

// One writer at a time

class HomeLockedTest : public AppStateTest {
  protected:
    void SetUp() override {
        installClaude();
        addManaged("work", "Work");
        writeFile(env.home() / ".claude/CLAUDE.md", "remember");
        start();
        // Short, so that an operation that finds the lock taken gives up quickly and the tests do
        // not sit through a real wait.
        state->setLockWait(20ms);
    }
    /// Whether another holder could take the lock now.
    bool lockIsFree() {
        // A wait of 0 ms makes this a single try. If it succeeds, the lock is let go again as
        // `lock` leaves its scope, so asking does not disturb the operation that comes next.
        try {
            HomeLock lock = HomeLock::acquire(root(), 0ms);
            return true;
        } catch (const HomeLockBusy&) {
            // Only this exception means that the lock is taken; a different failure passes through
            // and fails the test.
            return false;
        }
    }
};

TEST_F(HomeLockedTest, EveryWritingOperationRefusesWhileAnotherHoldsTheLock) {
    const std::string conf = readFile(ProfileLayout::conf("work"));
    // A second holder in the same process is refused like another process would be, so the test
    // needs no child process. It is held to the end of the test.
    HomeLock other = HomeLock::acquire(root());
    const SyncSelection memory{{SyncItem::codeMemory}, std::nullopt};
    // listed() is called inside the functions, so each operation gets the profile as the list has
    // it at that moment.
    const std::vector<std::pair<std::string, std::function<void()>>> operations = {
        {"create", [&] { state->create("Home", "#2563eb", listed("default"), memory); }},
        {"sync", [&] { state->sync(listed("default"), listed("work"), memory); }},
        {"rename", [&] { state->update(listed("work"), std::string("Job"), std::nullopt); }},
        {"recolor", [&] { state->update(listed("work"), std::nullopt, std::string("#00ff00")); }},
        {"delete", [&] { state->deleteProfile(listed("work"), false); }},
        {"delete keeping data", [&] { state->deleteProfile(listed("work"), true); }},
    };
    for (const auto& [what, operation] : operations) {
        SCOPED_TRACE(what);
        state->setError(std::nullopt);
        operation();
        // The lock is waited for in the background, the window told why it waits.
        EXPECT_EQ(state->busy(), "Waiting for another Tandrel operation…");
        EXPECT_EQ(state->error(), std::nullopt);
        // One task is queued, the one that waits. The operation itself may not start before it has
        // the lock.
        EXPECT_EQ(dispatcher->pendingBackground(), 1u);
        dispatcher->runAll();
        EXPECT_EQ(state->error(), busySentence);
        EXPECT_EQ(state->busy(), std::nullopt);
        EXPECT_EQ(dispatcher->pendingBackground(), 0u);
    }
    // A copy due for a rebuild is neither rebuilt nor started.
    ProfileConf::write({{"NAME", "Old"}, {"VERSION", "0.1"}, {"COLOR", "#2563eb"}, {"SOURCE", "managed"}},
                       ProfileLayout::conf("old"));
    // The record was written behind the state's back, so the list has to be read again before
    // listed("old") can find it. It has no copy and an old version, so launching it needs the
    // builder and with it the lock.
    state->reload();
    state->setError(std::nullopt);
    state->launch(listed("old"));
    dispatcher->runAll();
    EXPECT_EQ(state->error(), busySentence);

    // Each check below stands for an operation that got through if it fails: a folder made by
    // create, a memory file copied by sync, a record changed by update, a copy removed by delete.
    EXPECT_TRUE(builder.calls().empty());
    EXPECT_FALSE(fs::exists(root() / "home"));
    EXPECT_FALSE(fs::exists(root() / "work/claude/CLAUDE.md"));
    EXPECT_EQ(readFile(ProfileLayout::conf("work")), conf);
    EXPECT_TRUE(fs::exists(ProfileLayout::copy("work")));
    EXPECT_TRUE(workspace->opens().empty());
}

TEST_F(HomeLockedTest, ReadingNeverTakesTheLock) {
    HomeLock other = HomeLock::acquire(root());
    state->setLockWait(std::chrono::hours(1)); // a read that waited would hang here
    state->reload();
    state->refreshRunning();
    EXPECT_FALSE(state->needsRebuild(listed("work")));
    EXPECT_FALSE(state->needsIconUpdate(listed("work")));
    // Stopping a copy has to work too while another process holds the lock.
    state->stop(listed("work"));
    EXPECT_EQ(state->error(), std::nullopt);
}

TEST_F(HomeLockedTest, HeldFromTheStartOfTheBackgroundWorkToItsEnd) {
    const SyncSelection memory{{SyncItem::codeMemory}, std::nullopt};
    // The rename changes the icon key from Work to Job. The background part of update is the
    // redrawing of the icon, so a change that left the key alone would not serve here.
    const std::vector<std::pair<std::string, std::function<void()>>> operations = {
        {"create", [&] { state->create("Home", "#2563eb", std::nullopt, {}); }},
        {"sync", [&] { state->sync(listed("default"), listed("work"), memory); }},
        {"rename with a new icon", [&] { state->update(listed("work"), std::string("Job"), std::nullopt); }},
    };
    for (const auto& [what, operation] : operations) {
        SCOPED_TRACE(what);
        operation();
        ASSERT_EQ(dispatcher->pendingBackground(), 1u);
        // The lock is already held although the task has not run. It is taken before the operation
        // returns and handed to the task, so nobody can get in between the first checks and the
        // work.
        EXPECT_FALSE(lockIsFree());
        // Runs the task but not what it queued for the main thread, which separates the release of
        // the lock from the showing of the result.
        dispatcher->runBackground();
        EXPECT_TRUE(lockIsFree()); // released before the result is shown
        dispatcher->runAll();
        EXPECT_EQ(state->error(), std::nullopt);
    }
}

TEST_F(HomeLockedTest, WhatAnotherProcessChangedMeanwhileIsRespected) {
    // Made on disk after this list was read.
    addManaged("home", "Home", "#ff0000");
    const std::string conf = readFile(ProfileLayout::conf("home"));
    // The list in memory does not know home, so the refusal can come only from looking at the disk
    // again.
    state->create("Home", "#2563eb", std::nullopt, {});
    EXPECT_EQ(state->error(), "A profile called home already exists.");
    dispatcher->runAll();
    EXPECT_TRUE(builder.calls().empty());
    EXPECT_EQ(readFile(ProfileLayout::conf("home")), conf);

    // Deleted after this list was read: neither sync nor rename brings its folder back.
    const Profile work = listed("work");
    fs::remove_all(root() / "work");
    state->sync(listed("default"), work, {{SyncItem::codeMemory}, std::nullopt});
    EXPECT_EQ(state->error(), "The profile “Work” no longer exists.");
    state->setError(std::nullopt);
    state->update(work, std::string("Job"), std::nullopt);
    EXPECT_EQ(state->error(), "The profile “Work” no longer exists.");
    dispatcher->runAll();
    EXPECT_FALSE(fs::exists(root() / "work"));
    // Nobody called reload() here, so the refused operations themselves brought the list up to
    // date.
    EXPECT_FALSE(state->profile("work"));
}

// Interruption

class InterruptionTest : public AppStateTest {
  protected:
    // The hook and the request belong to the whole process, not to this object. Left in place,
    // they would interrupt the tests that run afterwards. A destructor does this even when an
    // ASSERT leaves the test early.
    ~InterruptionTest() override {
        Interruption::setCheckHook({});
        Interruption::reset();
    }
    /// Requests an interruption at the `n`th check (counting from 1) from now on.
    /// Returns whether it was reached, through the flag it sets.
    std::shared_ptr<std::atomic<bool>> interruptAtCheck(int n) {
        // The hook outlives this call, so it shares ownership of the flag and the counter. Both
        // are atomic because checks run on the background thread while the test reads the flag
        // from its own.
        auto reached = std::make_shared<std::atomic<bool>>(false);
        auto count = std::make_shared<std::atomic<int>>(0);
        Interruption::setCheckHook([n, count, reached] {
            // Equality makes the request happen once: with n = 3 the first two checks pass, the
            // third requests the interruption, and later ones request nothing more.
            if (++*count == n) {
                *reached = true;
                Interruption::request(SIGINT);
            }
        });
        return reached;
    }
};

TEST_F(InterruptionTest, CreateStoppedAtAnyStepLeavesNoProfile) {
    installClaude();
    writeFile(env.home() / "Library/Application Support/Claude/claude_desktop_config.json",
              R"({"mcpServers": {"a": {"command": "x"}}})");
    writeFile(env.home() / ".claude/CLAUDE.md", "remember");
    writeFile(env.home() / ".claude/skills/one/SKILL.md", "one");
    const std::string sourceConfig =
        readFile(env.home() / "Library/Application Support/Claude/claude_desktop_config.json");
    // The fake builder looks for an interruption before each of its steps, as the real one does.
    auto functions = builder.functions();
    // Kept before functions.build is replaced. The new function captures this copy by value, so it
    // calls the former build and not itself.
    auto build = functions.build;
    functions.build = [build](const std::string& slug, const std::string& name, const std::string& colorHex,
                              const fs::path& bundle, const BundleBuilder::Progress& progress) {
        // Checking before the text is passed on places the interruption ahead of a step, so a step
        // that never began is not reported.
        build(slug, name, colorHex, bundle, [&progress](const std::string& text) {
            Interruption::check();
            progress(text);
        });
    };
    const SyncSelection items{{SyncItem::mcpServers, SyncItem::codeMemory, SyncItem::codeSkills},
                              std::nullopt};

    // Tries one place to stop after another without knowing how many there are. With k checks in a
    // whole create, round k + 1 is the first whose interruption is not reached, and the loop ends
    // there. The counter is declared outside because it is checked afterwards.
    int step = 1;
    for (;; ++step) {
        SCOPED_TRACE("interrupted at check " + std::to_string(step));
        // The request of the round before is still set and would stop this one at its first check.
        Interruption::reset();
        // A fresh state each round, so no list, error or text of the round before carries over.
        state = AppState::make(dispatcher, functions);
        auto reached = interruptAtCheck(step);
        state->create("Work", "#2563eb", listed("default"), items);
        dispatcher->runAll();
        Interruption::setCheckHook({});
        if (!*reached) break; // every step passed: the profile was made
        EXPECT_EQ(state->error(), "The operation was interrupted.");
        EXPECT_EQ(state->busy(), std::nullopt);
        // The next round relies on this too: a leftover record would make it fail because the slug
        // is taken.
        EXPECT_FALSE(fs::exists(root() / "work"));
        EXPECT_FALSE(state->profile("work"));
        EXPECT_EQ(readFile(env.home() / "Library/Application Support/Claude/claude_desktop_config.json"),
                  sourceConfig);
        state->setError(std::nullopt);
    }
    EXPECT_GE(step, 6); // three build steps and three items were each a place to stop
    EXPECT_EQ(state->error(), std::nullopt);
    EXPECT_TRUE(state->profile("work"));
    EXPECT_EQ(readFile(root() / "work/claude/skills/one/SKILL.md"), "one");
}

TEST_F(InterruptionTest, SyncStopsBetweenItemsAndKeepsWhatWasWhole) {
    installClaude();
    addManaged("work", "Work");
    writeFile(env.home() / "Library/Application Support/Claude/claude_desktop_config.json",
              R"({"mcpServers": {"a": {"command": "x"}}})");
    writeFile(env.home() / ".claude/CLAUDE.md", "remember");
    writeFile(env.home() / ".claude/skills/one/SKILL.md", "one");
    start();
    const SyncSelection items{{SyncItem::mcpServers, SyncItem::codeMemory, SyncItem::codeSkills},
                              std::nullopt};
    // The first check comes before the first item and the second before the next, so stopping at 2
    // leaves exactly one item copied.
    auto reached = interruptAtCheck(2);
    state->sync(listed("default"), listed("work"), items);
    dispatcher->runAll();
    ASSERT_TRUE(*reached);
    EXPECT_EQ(state->error(), "The operation was interrupted.");
    // One item did arrive, but an interrupted sync shows its error alone and does not tell of a
    // part as if it were the whole.
    EXPECT_EQ(state->notice(), std::nullopt);
    EXPECT_EQ(state->busy(), std::nullopt);
    // The first item was copied whole; the others were not started.
    EXPECT_TRUE(fs::exists(root() / "work/data/claude_desktop_config.json"));
    EXPECT_FALSE(fs::exists(root() / "work/claude/CLAUDE.md"));
    EXPECT_FALSE(fs::exists(root() / "work/claude/skills"));
}

// Failures that defeat an operation's purpose are reported

TEST_F(AppStateTest, RenameAndRecolourOfAProfileThatCannotBeWrittenSayWhy) {
    installClaude();
    addManaged("work", "Work");
    start();
    MAKE_IMMUTABLE(folder, root() / "work");
    // Ends at the colon, because the system's own reason follows and its wording may differ. Only
    // this beginning is compared.
    const std::string expected = "Couldn’t write “" + ProfileLayout::conf("work").string() + "”: ";
    state->update(listed("work"), std::string("Job"), std::nullopt);
    ASSERT_TRUE(state->error());
    EXPECT_EQ(state->error()->rfind(expected, 0), 0u) << *state->error();
    state->setError(std::nullopt);
    state->update(listed("work"), std::nullopt, std::string("#00ff00"));
    ASSERT_TRUE(state->error());
    EXPECT_EQ(state->error()->rfind(expected, 0), 0u) << *state->error();
    // The list must not run ahead of the disk: since the record could not be written, the old name
    // and colour still show.
    EXPECT_EQ(listed("work").name, "Work");
    EXPECT_EQ(listed("work").colorHex, "#2563eb");
    EXPECT_EQ(dispatcher->pendingBackground(), 0u); // no icon refresh for a change not made
}

struct UndeletableCase {
    // Becomes the last part of the test's name, so GoogleTest accepts only letters, digits and
    // underscores here, and two rows cannot share one.
    const char* name;
    const char* immutable; // below ~/.tandrel/work
    // Handed to deleteProfile as it is; with true, only the copy would be removed.
    bool keepData;
    const char* named; // the path the error names, below ~/.tandrel/work
};

class UndeletableTest : public AppStateTest, public ::testing::WithParamInterface<UndeletableCase> {};

TEST_P(UndeletableTest, DeleteThatCannotFinishReportsAndLeavesTheProfileListed) {
    const auto& c = GetParam();
    installClaude();
    const fs::path folder = addManaged("work", "Work");
    writeFile(ProfileLayout::data("work") / "Local Storage/leveldb/000003.log", "data");
    writeFile(ProfileLayout::codeConfig("work") / "settings.json", "{}");
    start();
    // An empty part has to give the folder itself. Joining it with / would add a trailing
    // separator, and the path would then not match the one in the error.
    auto below = [&folder](std::string_view part) { return part.empty() ? folder : folder / part; };
    const fs::path locked = below(c.immutable);
    MAKE_IMMUTABLE(mark, locked);
    state->deleteProfile(listed("work"), c.keepData);
    dispatcher->runAll();
    ASSERT_TRUE(state->error());
    // Looks for the path together with its quotation marks, so the sentence has to name this very
    // entry. Without them, the path of the profile's folder would also match one that names
    // something inside it.
    EXPECT_NE(state->error()->find("“" + below(c.named).string() + "”"), std::string::npos)
        << *state->error();
    // Still listed, with what makes it a profile.
    EXPECT_TRUE(state->profile("work"));
    EXPECT_TRUE(fs::exists(ProfileLayout::conf("work")));
    EXPECT_TRUE(fs::exists(ProfileLayout::data("work") / "Local Storage/leveldb/000003.log"));
    EXPECT_TRUE(fs::exists(ProfileLayout::copy("work") / "Contents/Info.plist"));
    // No mark may stay behind, because it says that a deletion has begun. Doctor would then report
    // this whole profile as partly deleted, and a repair would finish removing it.
    EXPECT_FALSE(fs::exists(ProfileLayout::deletionMark("work")));
}

// Three rows delete everything and one keeps the data. In that one the copy is all there is to
// remove, so the lock has to sit inside the copy to get in the way.
INSTANTIATE_TEST_SUITE_P(Rows, UndeletableTest,
                         ::testing::Values(
                             // Each found before anything is removed: the copy and the Code folder stay too,
                             // and the sentence names the locked entry itself.
                             UndeletableCase{"DataFolderLocked", "data", false, "data"},
                             UndeletableCase{"ProfileFolderLocked", "", false, ""},
                             UndeletableCase{"FileInDataLocked", "data/Local Storage/leveldb/000003.log",
                                             false, "data/Local Storage/leveldb/000003.log"},
                             UndeletableCase{"CopyLocked", "Claude-work.app/Contents/Info.plist", true,
                                             "Claude-work.app/Contents/Info.plist"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppStateTest, DeleteFoundUnremovableBeforehandRemovesNothing) {
    installClaude();
    addManaged("work", "Work");
    start();
    MAKE_IMMUTABLE(mark, ProfileLayout::data("work"));
    state->deleteProfile(listed("work"), false);
    dispatcher->runAll();
    EXPECT_TRUE(state->error());
    // Only the data folder is locked; the copy and the Code folder could have been removed. That
    // both are still there shows that the whole folder is looked through before the first removal.
    EXPECT_TRUE(fs::exists(InfoPlist::file(ProfileLayout::copy("work"))));
    EXPECT_TRUE(fs::is_directory(ProfileLayout::codeConfig("work")));
}

TEST_F(AppStateTest, ADeleteThatStoppedPartWayIsReportedAndARepairFinishesIt) {
    installClaude();
    addManaged("work", "Work");
    addManaged("home", "Home");
    // What a delete killed after the data went leaves: the mark, the copy, the record.
    writeFile(ProfileLayout::deletionMark("work"), "");
    fs::remove_all(ProfileLayout::data("work"));
    start();
    // The mark does not hide the profile. It has to stay listed while its record exists, or nobody
    // could ask for the repair.
    ASSERT_TRUE(state->profile("work"));
    const auto findings = Doctor::examine(state->profiles(), "work");
    // The missing data folder is part of the unfinished deletion and must not turn up as a second
    // finding with another remedy.
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].kind, Doctor::Kind::partlyDeleted);
    EXPECT_EQ(findings[0].remedy, Doctor::Remedy::finishDeletion);
    // The mark concerns the one profile it was made for, so its neighbour must not be reported as
    // partly deleted.
    for (const auto& finding : Doctor::examine(state->profiles(), "home"))
        EXPECT_NE(finding.kind, Doctor::Kind::partlyDeleted);

    // Here a repair carries the deletion through to the end. It does not make the missing data
    // folder again, which would bring back an empty profile.
    state->repair(listed("work"));
    dispatcher->runAll();
    EXPECT_EQ(state->error(), std::nullopt);
    EXPECT_EQ(state->notice(), "Finished deleting Work.");
    EXPECT_FALSE(state->profile("work"));
    EXPECT_FALSE(fs::exists(ProfileLayout::folder("work")));
    EXPECT_TRUE(fs::exists(ProfileLayout::copy("home")));
}

TEST_F(AppStateTest, DeleteOfATakenOverCopyThatCannotBeForgottenSaysWhy) {
    installClaude();
    // BUNDLE names a path that does not exist, so the record alone is what gets this profile
    // listed.
    ProfileConf::write({{"NAME", "Other"}, {"SOURCE", "imported"}, {"BUNDLE", "/nowhere/Claude-other.app"}},
                       ProfileLayout::conf("other"));
    start();
    ASSERT_TRUE(state->profile("other"));
    // Forgetting an imported profile means removing this one file, so the lock goes on the record
    // itself and not on a folder.
    MAKE_IMMUTABLE(mark, ProfileLayout::conf("other"));
    state->deleteProfile(listed("other"), false);
    dispatcher->runAll();
    ASSERT_TRUE(state->error());
    EXPECT_NE(state->error()->find(ProfileLayout::conf("other").string()), std::string::npos);
    // The record is still there, so the profile has to stay in the list; dropping it would look
    // like a success until the next reload.
    EXPECT_TRUE(state->profile("other"));
}

} // namespace
} // namespace tandrel::test

/*
 * Drives the profile operations of AppState (creating, launching, updating, deleting, syncing,
 * opening files) and checks what each leaves on disk, in the profile list and in the window's
 * texts. A test lays out its files, calls start() and then an operation, which makes its first
 * checks at once and queues slower work on a dispatcher the test controls. Queued work runs only
 * when the test calls runAll(), runBackground(), runMain() or advance(), so checks placed before
 * such a call see the state in between. The builder and workspace record the calls they get, and
 * busyTexts collects the busy texts in order, with nullopt for a clearing.
 */
#include "AppStateTestSupport.h"

#include <functional>

#include "builder/BuildError.h"
#include "model/MainProfile.h"
#include "model/Paths.h"
#include "model/ProfileLayout.h"
#include "platform/Defaults.h"
#include "platform/InfoPlist.h"
#include "platform/Json.h"
#include "platform/ReadLimits.h"

namespace tandrel::test {
namespace {

using namespace std::chrono_literals;
using Texts = std::vector<std::optional<std::string>>;

// Creating

TEST_F(AppStateTest, CreateRefusesNamesThatCannotBeProfiles) {
    installClaude();
    // The slug is work-two but the name is different, so the "Work Two" case below can clash only
    // through the slug derived from it.
    addManaged("work-two", "Something Else");
    start();
    // The line break cases carry text shaped like a further entry of the record, such as
    // SOURCE=imported, which must not become one. A lone carriage return counts as a line break
    // too.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"!!!", "Pick a different name."},
        {"", "Pick a different name."},
        {"Default", "Pick a different name."},
        {"Work Two", "A profile called work-two already exists."},
        {"Work\nSOURCE=imported", "A profile name can’t contain a line break."},
        {"Work\rX", "A profile name can’t contain a line break."},
    };
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name);
        state->create(name, "#2563eb", std::nullopt, {});
        EXPECT_EQ(state->error(), message);
    }
    state->create("Fine", "#2563eb\nICON=x", std::nullopt, {});
    EXPECT_EQ(state->error(), "A colour can’t contain a line break.");
    // A refusal comes before anything is queued, so no busy text was ever shown and the builder
    // was not asked.
    EXPECT_EQ(dispatcher->pendingBackground(), 0u);
    EXPECT_TRUE(busyTexts.empty());
    EXPECT_TRUE(builder.calls().empty());
    // These are the folders the refused names could have led to: "Work\rX" might have ended as
    // work or work-x, and "Fine" was refused only for its colour.
    for (const char* slug : {"default", "work", "work-x", "fine"})
        EXPECT_FALSE(fs::exists(root() / slug)) << slug;
}

TEST_F(AppStateTest, CreateBuildsWritesTheRecordAndSelectsTheNewProfile) {
    installClaude("1.2.0");
    start();
    // Planted to show that a create without a source leaves an older notice alone.
    state->setNotice("earlier");
    state->create("Work", "#2563eb", std::nullopt, {});
    // Set before create returns, while nothing that it queued has run yet.
    EXPECT_EQ(state->busy(), "Starting");
    dispatcher->runAll();

    ASSERT_EQ(builder.calls().size(), 1u);
    auto call = builder.calls()[0];
    EXPECT_EQ(call.slug, "work");
    EXPECT_EQ(call.name, "Work");
    EXPECT_EQ(call.bundle, ProfileLayout::copy("work"));
    // The builder noted the thread it was called on. The test's own thread plays the main thread,
    // so the build has to come from another one.
    EXPECT_NE(call.thread, std::this_thread::get_id());

    auto conf = ProfileConf::read(ProfileLayout::conf("work"));
    // The six entries checked below are all there may be; a further key would fail here.
    EXPECT_EQ(conf.size(), 6u);
    EXPECT_EQ(conf["NAME"], "Work");
    EXPECT_EQ(conf["COLOR"], "#2563eb");
    EXPECT_EQ(conf["SOURCE"], "managed");
    // The icon key is the name, a bar and the colour in upper case. COLOR keeps the case it was
    // given, so #2563eb stands there while the key says #2563EB.
    EXPECT_EQ(conf["ICON"], "Work|#2563EB");
    EXPECT_EQ(conf["VERSION"], "1.2.0");
    // Twenty characters ending in Z fit a UTC time to the second in ISO 8601 form: ten for the
    // date, a T, eight for the time and the Z.
    EXPECT_EQ(conf["CREATED"].size(), 20u);
    EXPECT_EQ(conf["CREATED"].back(), 'Z');
    EXPECT_TRUE(fs::is_directory(root() / "work/data"));
    EXPECT_TRUE(fs::is_directory(root() / "work/claude"));

    EXPECT_EQ(state->selection(), "work");
    EXPECT_EQ(state->notice(), "earlier");
    EXPECT_EQ(state->busy(), std::nullopt);
    EXPECT_EQ(busyTexts, (Texts{"Starting", "Checking Claude", "Copying Claude", "Signing", std::nullopt}));
    // The build reports its steps from a background thread, yet every recorded event has to arrive
    // on the main one.
    for (const auto& e : events)
        EXPECT_EQ(e.thread, std::this_thread::get_id());
    // The new record already holds the installed version and the current icon key, so a launch
    // right after the create has nothing to rebuild or redraw.
    EXPECT_FALSE(state->needsRebuild(listed("work")));
    EXPECT_FALSE(state->needsIconUpdate(listed("work")));
}

TEST_F(AppStateTest, ProgressNeverOutlivesTheFinalClearing) {
    installClaude();
    start();
    state->create("Work", "#2563eb", std::nullopt, {});
    // The whole background task runs before any of its reports reach the main thread.
    dispatcher->runBackground();
    // The steps were reported but still wait in the main queue, so the first text stands.
    EXPECT_EQ(state->busy(), "Starting");
    dispatcher->runMain();
    EXPECT_EQ(busyTexts.back(), std::nullopt);
    // Starting, the three builder steps and the clearing make five. The clearing has to be queued
    // behind the reports, or a late one would leave the window busy for good.
    EXPECT_EQ(busyTexts.size(), 5u);
}

TEST_F(AppStateTest, CreateWithSourceTellsWhatWasCopied) {
    installClaude();
    writeFile(env.home() / "Library/Application Support/Claude/claude_desktop_config.json",
              R"({"mcpServers": {"a": {"command": "x"}, "b": {"command": "y"}}})");
    start();
    SyncSelection servers{{SyncItem::mcpServers}, std::nullopt};
    state->create("Work", "#2563eb", listed("default"), servers);
    dispatcher->runAll();
    // ASSERT leaves the test here when there is no notice, since the lines below dereference the
    // optional.
    ASSERT_TRUE(state->notice());
    // With position 0, rfind can match only at the very start, so this asks for a prefix.
    EXPECT_EQ(state->notice()->rfind("Copied from Claude: ", 0), 0u) << *state->notice();
    EXPECT_EQ(state->notice()->back(), '.');
    auto copied = Json::readObject(root() / "work/data/claude_desktop_config.json", ReadLimits::config);
    EXPECT_EQ(copied["mcpServers"].size(), 2u);

    // A source with nothing selected copies nothing and says nothing.
    state->setNotice(std::nullopt);
    state->create("Home", "#2563eb", listed("default"), SyncSelection{});
    dispatcher->runAll();
    EXPECT_EQ(state->notice(), std::nullopt);
    EXPECT_EQ(state->selection(), "home");
}

TEST_F(AppStateTest, FailedCreateRemovesItsFolderAndListsNothing) {
    // Claude is not installed in this test, so not even the default entry is listed and the list
    // has to end empty.
    start();
    builder.failure = "Claude.app is not in /Applications. Install Claude Desktop first.";
    state->create("Work", "#2563eb", std::nullopt, {});
    dispatcher->runAll();
    EXPECT_EQ(state->error(), "Claude.app is not in /Applications. Install Claude Desktop first.");
    EXPECT_EQ(state->busy(), std::nullopt);
    EXPECT_EQ(busyTexts.back(), std::nullopt);
    EXPECT_FALSE(fs::exists(root() / "work"));
    EXPECT_TRUE(state->profiles().empty());
}

TEST_F(AppStateTest, FailedCreateKeepsWhatTheFolderAlreadyHeld) {
    installClaude();
    // Data an imported profile left behind, and a regular file where the data folder goes.
    writeFile(root() / "work/Library/Application Support/Claude/config.json", "{}");
    writeFile(root() / "work/data", "not a folder");
    start();
    // A folder without a profile.conf is no profile: work is not listed, and its slug is still
    // free for the create below.
    ASSERT_EQ(slugs(), std::vector<std::string>{"default"});
    state->create("Work", "#2563eb", std::nullopt, {});
    dispatcher->runAll();
    ASSERT_TRUE(state->error());
    // The cleanup after a failure may remove only what this create itself made. Removing the whole
    // folder, as for a fresh slug, would take the older data with it.
    EXPECT_EQ(readFile(root() / "work/Library/Application Support/Claude/config.json"), "{}");
    EXPECT_EQ(readFile(root() / "work/data"), "not a folder");
    EXPECT_FALSE(fs::exists(ProfileLayout::copy("work")));
    EXPECT_FALSE(fs::exists(ProfileLayout::conf("work")));
    EXPECT_EQ(slugs(), std::vector<std::string>{"default"});
}

TEST_F(AppStateTest, CreateGivesASlugWhoseIdentifierNoOtherProfileHas) {
    installClaude();
    // An ASCII slug that is the identifier "Café Team" would derive.
    const std::string prefix = "com.anthropic.claudefordesktop-";
    // Cutting off the common prefix leaves a slug of its own, and a profile made under it ends up
    // with the same identifier as café-team although the two slugs differ.
    const std::string twin = Paths::copyBundleID("caf\u00E9-team").substr(prefix.size());
    addManaged(twin, "Twin");
    // And a copy whose Info.plist goes by the identifier "Home" would get.
    addManaged("other", "Other");
    // By its slug, other does not clash with home. Only the identifier written in this bundle
    // does, so the check has to read the Info.plist and cannot go by slugs alone.
    writeBundle(ProfileLayout::copy("other"), {{"CFBundleIdentifier", prefix + "home"}});
    start();

    state->create("Caf\u00E9 Team", "#2563eb", std::nullopt, {});
    dispatcher->runAll();
    EXPECT_EQ(state->error(), std::nullopt);
    EXPECT_EQ(state->selection(), "caf\u00E9-team-2");
    EXPECT_FALSE(fs::exists(root() / "caf\u00E9-team"));
    // Only the slug gets the suffix; the name stays as it was typed.
    EXPECT_EQ(listed("caf\u00E9-team-2").name, "Caf\u00E9 Team");
    EXPECT_EQ(state->notice(),
              "\u201CCaf\u00E9 Team\u201D gets the slug caf\u00E9-team-2: caf\u00E9-team would "
              "give its app the bundle identifier of \u201CTwin\u201D.");

    state->create("Home", "#2563eb", std::nullopt, {});
    dispatcher->runAll();
    EXPECT_EQ(state->selection(), "home-2");
    EXPECT_EQ(state->notice(),
              "\u201CHome\u201D gets the slug home-2: home would give its app the bundle identifier of "
              "\u201COther\u201D.");

    // A name whose identifier is free keeps its slug, with no word about it.
    state->setNotice(std::nullopt);
    state->create("Work", "#2563eb", std::nullopt, {});
    dispatcher->runAll();
    EXPECT_EQ(state->selection(), "work");
    EXPECT_EQ(state->notice(), std::nullopt);
}

// Launching

TEST_F(AppStateTest, LaunchOfAnUpToDateCopyStartsItAndChecksSoon) {
    installClaude();
    addManaged("work", "Work");
    start();
    state->launch(listed("work"));
    // Version and icon key match, so nothing is built and the copy is opened before launch
    // returns, without running the dispatcher.
    EXPECT_TRUE(busyTexts.empty());
    ASSERT_EQ(workspace->opens().size(), 1u);
    EXPECT_EQ(workspace->opens()[0].bundle, ProfileLayout::copy("work"));
    EXPECT_EQ(state->error(), std::nullopt);
    // The workspace started it; the check soon finds it.
    EXPECT_TRUE(state->running().empty());
    // Moves the dispatcher's clock on by 1.5 seconds, by which time the delayed look at the
    // running apps is due.
    dispatcher->advance(1500ms);
    EXPECT_EQ(state->running(), std::set<std::string>{"work"});
}

TEST_F(AppStateTest, ALaunchThatStartsNothingIsReportedAsAFailure) {
    installClaude();
    addManaged("work", "Work");
    start();
    // The open itself succeeds but no process appears, so only the later check can find the
    // failure. runAll below gets as far as that check.
    workspace->setOpensStart(false);
    state->launch(listed("work"));
    dispatcher->runAll();
    ASSERT_EQ(workspace->opens().size(), 1u);
    EXPECT_EQ(state->error(), "The application \u201C" + ProfileLayout::copy("work").string() +
                                  "\u201D was opened, but nothing runs from it now.");
    EXPECT_TRUE(state->running().empty());
}

TEST_F(AppStateTest, LaunchAfterAClaudeUpdateRebuildsFirst) {
    installClaude("1.3.0");
    // The record says 1.2.0 while 1.3.0 is installed; that difference is what calls for the
    // rebuild.
    addManaged("work", "Work", "#2563eb", "1.2.0");
    start();
    state->launch(listed("work"));
    EXPECT_EQ(state->busy(), "Claude updated, rebuilding Work");
    // Opening has to wait for the rebuild, or the outdated copy would start and then be replaced
    // while it runs.
    EXPECT_TRUE(workspace->opens().empty());
    dispatcher->runAll();
    ASSERT_EQ(builder.calls().size(), 1u);
    EXPECT_EQ(builder.calls()[0].what, "build");
    auto conf = ProfileConf::read(ProfileLayout::conf("work"));
    EXPECT_EQ(conf["VERSION"], "1.3.0");
    EXPECT_EQ(conf["ICON"], "Work|#2563EB");
    EXPECT_EQ(workspace->opens().size(), 1u);
    // The builder's own steps do not replace the text.
    EXPECT_EQ(busyTexts, (Texts{"Claude updated, rebuilding Work", std::nullopt}));
    EXPECT_EQ(listed("work").builtFromVersion, "1.3.0");
}

TEST_F(AppStateTest, LaunchOfARunningOutdatedCopyOnlyBringsItForward) {
    installClaude("1.3.0");
    // A version behind and made without an icon key, this copy would need the builder on both
    // counts if it were not running.
    addManaged("work", "Work", "#2563eb", "1.2.0", false);
    int pid = workspace->addRunning(ProfileLayout::copy("work"));
    start();
    state->launch(listed("work"));
    dispatcher->runAll();
    EXPECT_EQ(workspace->activated(), std::vector<int>{pid});
    EXPECT_TRUE(builder.calls().empty());
    EXPECT_TRUE(busyTexts.empty());
    // The old version stays on record, so the rebuild is still due at a launch after the copy has
    // quit.
    EXPECT_EQ(ProfileConf::read(ProfileLayout::conf("work"))["VERSION"], "1.2.0");
}

TEST_F(AppStateTest, LaunchAfterARenameRedrawsTheIcon) {
    installClaude();
    // The name is Home but the icon key was recorded for Work. The version matches, so only the
    // icon has to be redrawn, not the whole copy.
    addManaged("work", "Home", "#2563eb", "1.2.0", false, {{"ICON", "Work|#2563EB"}});
    start();
    state->launch(listed("work"));
    EXPECT_EQ(state->busy(), "Updating Home's icon");
    dispatcher->runAll();
    ASSERT_EQ(builder.calls().size(), 1u);
    // The builder's lighter operation was used, not a full build.
    EXPECT_EQ(builder.calls()[0].what, "refresh");
    EXPECT_EQ(ProfileConf::read(ProfileLayout::conf("work"))["ICON"], "Home|#2563EB");
    EXPECT_EQ(workspace->opens().size(), 1u);
}

TEST_F(AppStateTest, FailedRebuildShowsTheErrorAndDoesNotLaunch) {
    installClaude("1.3.0");
    addManaged("work", "Work", "#2563eb", "1.2.0");
    start();
    builder.failure = "ditto failed (1): no space";
    state->launch(listed("work"));
    dispatcher->runAll();
    EXPECT_EQ(state->error(), "ditto failed (1): no space");
    EXPECT_EQ(state->busy(), std::nullopt);
    EXPECT_TRUE(workspace->opens().empty());
    // The version is recorded only once a build has succeeded. Had 1.3.0 been written here, the
    // next launch would take the old copy for a current one.
    EXPECT_EQ(ProfileConf::read(ProfileLayout::conf("work"))["VERSION"], "1.2.0");
}

TEST_F(AppStateTest, FailureToOpenArrivesAsAnError) {
    installClaude();
    addManaged("work", "Work");
    start();
    // Holds back the result of the open until completePending(), so that launch returns before it
    // is known.
    workspace->setDeferOpens(true);
    workspace->setOpenError("The application “Claude-work.app” can’t be opened.");
    state->launch(listed("work"));
    EXPECT_EQ(state->error(), std::nullopt);
    // Delivering the result only queues its handling; the error appears once runMain() gets to it.
    workspace->completePending();
    EXPECT_EQ(state->error(), std::nullopt); // reported on the main thread only
    dispatcher->runMain();
    EXPECT_EQ(state->error(), "The application “Claude-work.app” can’t be opened.");
}

TEST_F(AppStateTest, TheMainInstallIsNeverRebuiltWhateverARecordSays) {
    installClaude("1.3.0");
    // The old version makes this record due for a rebuild, and BUNDLE aims that rebuild at
    // Claude.app itself.
    addManaged("evil", "Evil", "#2563eb", "1.2.0", true,
               {{"BUNDLE", (env.applications() / "Claude.app").string()}});
    start();
    state->launch(listed("evil"));
    dispatcher->runAll();
    EXPECT_TRUE(builder.calls().empty());
    ASSERT_TRUE(state->error());
    EXPECT_NE(state->error()->find("main Claude install"), std::string::npos);
    EXPECT_TRUE(workspace->opens().empty());
}

TEST_F(AppStateTest, NeedsRebuildAndIconUpdate) {
    installClaude("1.2.0");
    addManaged("same", "Same");
    addManaged("older", "Older", "#2563eb", "1.1.0");
    // Any text that differs from the installed version counts as outdated, also one that is no
    // version number.
    addManaged("unknown", "Unknown", "#2563eb", "unknown");
    addManaged("gone", "Gone");
    // The recorded version is the current one here, so the missing copy alone has to call for the
    // rebuild.
    fs::remove_all(ProfileLayout::copy("gone"));
    addManaged("noicon", "NoIcon", "#abcdef", "1.2.0", false);
    // Keys are compared exactly. The expected one is Upper|#ABCDEF, so the lower-case colour on
    // record makes the icon count as old.
    addManaged("upper", "Upper", "#abcdef", "1.2.0", false, {{"ICON", "Upper|#abcdef"}});
    start();
    EXPECT_FALSE(state->needsRebuild(listed("default")));
    EXPECT_FALSE(state->needsRebuild(listed("same")));
    EXPECT_TRUE(state->needsRebuild(listed("older")));
    EXPECT_TRUE(state->needsRebuild(listed("unknown")));
    EXPECT_TRUE(state->needsRebuild(listed("gone")));
    EXPECT_FALSE(state->needsIconUpdate(listed("default")));
    EXPECT_FALSE(state->needsIconUpdate(listed("same")));
    EXPECT_TRUE(state->needsIconUpdate(listed("noicon")));
    EXPECT_TRUE(state->needsIconUpdate(listed("upper")));
    // Changed in a local value only, not on disk. An imported copy is not rebuilt or redrawn by
    // this program, so even version 0.1 calls for nothing.
    Profile imported = listed("same");
    imported.source = ProfileSource::imported;
    imported.builtFromVersion = "0.1";
    EXPECT_FALSE(state->needsRebuild(imported));
    EXPECT_FALSE(state->needsIconUpdate(imported));
    // With Claude gone, every recorded version is outdated.
    fs::remove_all(claudeApp());
    EXPECT_TRUE(state->needsRebuild(listed("same")));
}

// Renaming and recolouring

TEST_F(AppStateTest, RenamingAStoppedCopyRefreshesItsIcon) {
    installClaude();
    addManaged("work", "Work");
    start();
    // The two optional arguments are the new name and the new colour; nullopt leaves that one as
    // it is.
    state->update(listed("work"), std::string("Home"), std::nullopt);
    EXPECT_EQ(state->busy(), "Updating Home's icon");
    // The record is written before update returns; only the redrawing of the icon waits in the
    // queue.
    EXPECT_EQ(ProfileConf::read(ProfileLayout::conf("work"))["NAME"], "Home");
    dispatcher->runAll();
    ASSERT_EQ(builder.calls().size(), 1u);
    EXPECT_EQ(builder.calls()[0].name, "Home");
    EXPECT_EQ(ProfileConf::read(ProfileLayout::conf("work"))["ICON"], "Home|#2563EB");
    // The list was read again after the refresh, so it agrees with the record and the icon does
    // not count as old.
    EXPECT_EQ(listed("work").iconKey, "Home|#2563EB");
    EXPECT_EQ(state->busy(), std::nullopt);
}

TEST_F(AppStateTest, RenamingARunningCopyWaitsForItsNextLaunch) {
    installClaude();
    addManaged("work", "Work");
    workspace->addRunning(ProfileLayout::copy("work"));
    start();
    state->update(listed("work"), std::string("Home"), std::nullopt);
    dispatcher->runAll();
    EXPECT_EQ(listed("work").name, "Home");
    // The copy in use is left alone. The record already says Home while the icon key still says
    // Work, and that mismatch is what makes the next launch redraw it.
    EXPECT_TRUE(builder.calls().empty());
    EXPECT_TRUE(busyTexts.empty());
    EXPECT_TRUE(state->needsIconUpdate(listed("work")));
}

TEST_F(AppStateTest, RecolouringToTheSameColourInUpperCaseChangesNoIcon) {
    installClaude();
    addManaged("work", "Work", "#2563eb");
    start();
    state->update(listed("work"), std::nullopt, std::string("#2563EB"));
    dispatcher->runAll();
    // The colour is stored in the case it was given, but the icon key holds it in upper case. It
    // is Work|#2563EB before and after, so there is nothing to redraw.
    EXPECT_EQ(ProfileConf::read(ProfileLayout::conf("work"))["COLOR"], "#2563EB");
    EXPECT_TRUE(builder.calls().empty());
    EXPECT_TRUE(busyTexts.empty());
}

TEST_F(AppStateTest, FailedIconRefreshShowsTheError) {
    installClaude();
    addManaged("work", "Work");
    start();
    builder.failure = "icon failed (1): bad";
    state->update(listed("work"), std::nullopt, std::string("#ff0000"));
    dispatcher->runAll();
    EXPECT_EQ(state->error(), "icon failed (1): bad");
    EXPECT_EQ(state->busy(), std::nullopt);
    // The key goes on naming the icon the copy really has. Recording #FF0000 here would hide that
    // the redraw is still due.
    EXPECT_EQ(ProfileConf::read(ProfileLayout::conf("work"))["ICON"], "Work|#2563EB");
}

TEST_F(AppStateTest, UpdatingTheMainInstallChangesOnlyThePreferences) {
    installClaude();
    start();
    state->update(listed("default"), std::string("Personal"), std::nullopt);
    EXPECT_EQ(listed("default").name, "Personal");
    EXPECT_EQ(listed("default").colorHex, "#D97757");
    // The main install has no record in the profiles folder, so renaming it must not even create
    // that folder.
    EXPECT_FALSE(fs::exists(root()));
    EXPECT_TRUE(builder.calls().empty());
}

TEST_F(AppStateTest, UpdateRefusesLineBreaksAndWritesNothing) {
    installClaude();
    addManaged("work", "Work");
    start();
    // Kept to compare the record byte for byte, since a refused update may not rewrite it even
    // with equal values.
    const std::string before = readFile(ProfileLayout::conf("work"));
    state->update(listed("work"), std::string("Home\nSOURCE=imported"), std::nullopt);
    EXPECT_EQ(state->error(), "A profile name can’t contain a line break.");
    state->update(listed("work"), std::nullopt, std::string("#000000\r"));
    EXPECT_EQ(state->error(), "A colour can’t contain a line break.");
    EXPECT_EQ(readFile(ProfileLayout::conf("work")), before);
}

TEST_F(AppStateTest, RenameTakesTheNameAsTypedAndRefusesOneOfOnlySpaces) {
    installClaude();
    addManaged("work", "Work");
    start();
    const Profile work = listed("work");
    EXPECT_TRUE(AppState::isNewName(work, "  Home\t"));
    // None of these makes a new name: U+00A0 is a no-break space and counts as blank like the
    // others, and "Work" is the name the profile has already.
    for (const char* same : {"", " \t\u00A0", "Work"})
        EXPECT_FALSE(AppState::isNewName(work, same)) << "[" << same << "]";

    const std::string before = readFile(root() / "work/profile.conf");
    state->update(work, std::string(" \t "), std::nullopt);
    EXPECT_EQ(state->error(), "A profile name can’t be empty.");
    EXPECT_EQ(readFile(root() / "work/profile.conf"), before);

    state->setError(std::nullopt);
    state->update(work, std::string("  Home\t"), std::nullopt);
    dispatcher->runAll();
    EXPECT_EQ(state->error(), std::nullopt);
    // Blanks matter only for refusing a name made of nothing else. An accepted name is stored with
    // them, not trimmed.
    EXPECT_EQ(listed("work").name, "  Home\t");
}

// Deleting

TEST_F(AppStateTest, DeletingTheMainInstallDoesNothing) {
    installClaude();
    // Claude runs here so that an unwanted quit would show up in terminated().
    int pid = workspace->addRunning(claudeApp());
    start();
    state->deleteProfile(listed("default"), false);
    dispatcher->runAll();
    EXPECT_TRUE(workspace->terminated().empty());
    EXPECT_TRUE(fs::exists(claudeApp()));
    EXPECT_EQ(slugs(), std::vector<std::string>{"default"});
    (void)pid;
}

TEST_F(AppStateTest, DeletingAManagedProfileStopsItAndRemovesItsFolderAndLeftover) {
    installClaude();
    addManaged("work", "Work");
    // This launcher lies outside the profile's folder, so removing that folder does not reach it.
    // The delete has to find it by the profile's name.
    writeFile(env.home() / "Applications/Claude (Work).app/Contents/Info.plist", "x");
    int pid = workspace->addRunning(ProfileLayout::copy("work"));
    start();
    state->setSelection("work");
    state->deleteProfile(listed("work"), false);
    // Quit at once; the removal, which can take a while, in the background.
    EXPECT_EQ(workspace->terminated(), std::vector<int>{pid});
    EXPECT_EQ(state->busy(), "Deleting Work");
    // The files are untouched until the background task runs, though the app was already told to
    // quit.
    EXPECT_TRUE(fs::exists(root() / "work" / "profile.conf"));
    dispatcher->runAll();
    EXPECT_EQ(state->busy(), std::nullopt);
    EXPECT_FALSE(fs::exists(root() / "work"));
    EXPECT_FALSE(fs::exists(env.home() / "Applications/Claude (Work).app"));
    EXPECT_EQ(slugs(), std::vector<std::string>{"default"});
    // The selected profile is gone, so the selection falls back to the main install and does not
    // go on naming a missing slug.
    EXPECT_EQ(state->selection(), "default");
}

TEST_F(AppStateTest, DeletingWithKeepDataRemovesOnlyTheCopyWhichIsRebuiltOnLaunch) {
    installClaude();
    addManaged("work", "Work");
    writeFile(root() / "work/data/config.json", "{}");
    start();
    // With true, the record stays along with the data, so the profile is still listed and can be
    // launched again.
    state->deleteProfile(listed("work"), true);
    dispatcher->runAll();
    EXPECT_FALSE(fs::exists(ProfileLayout::copy("work")));
    EXPECT_TRUE(fs::exists(root() / "work/data/config.json"));
    EXPECT_TRUE(fs::exists(root() / "work/claude"));
    ASSERT_EQ(slugs(), (std::vector<std::string>{"default", "work"}));
    state->launch(listed("work"));
    // A missing copy takes the same path as an outdated one, which is why the text speaks of an
    // update although the version has not changed.
    EXPECT_EQ(state->busy(), "Claude updated, rebuilding Work");
    dispatcher->runAll();
    EXPECT_TRUE(fs::exists(InfoPlist::file(ProfileLayout::copy("work"))));
    EXPECT_EQ(workspace->opens().size(), 1u);
}

TEST_F(AppStateTest, KeepDataNeverRemovesACopyOutsideTheProfilesFolder) {
    installClaude();
    fs::path elsewhere = env.base() / "Elsewhere/Claude-x.app";
    writeBundle(elsewhere, {{"CFBundleIdentifier", "com.example.elsewhere"}});
    // Three records whose BUNDLE is not the profile's own copy: an unrelated app, the main
    // install, and the profile's own folder, which lies in the right place but holds the record
    // and the data.
    addManaged("outside", "Outside", "#2563eb", "1.2.0", true, {{"BUNDLE", elsewhere.string()}});
    addManaged("mainish", "Mainish", "#2563eb", "1.2.0", true, {{"BUNDLE", claudeApp().string()}});
    addManaged("parent", "Parent", "#2563eb", "1.2.0", true, {{"BUNDLE", (root() / "parent").string()}});
    int mainPid = workspace->addRunning(claudeApp());
    start();
    state->deleteProfile(listed("outside"), true);
    dispatcher->runAll();
    state->deleteProfile(listed("mainish"), true);
    dispatcher->runAll();
    state->deleteProfile(listed("parent"), true);
    dispatcher->runAll();
    EXPECT_TRUE(fs::exists(elsewhere));
    EXPECT_TRUE(fs::exists(claudeApp() / "Contents/Info.plist"));
    // Removing what BUNDLE names would have wiped this whole folder, although the data was to be
    // kept.
    EXPECT_TRUE(fs::exists(ProfileLayout::conf("parent")));
    // The main Claude is not quit because a record points at it.
    EXPECT_EQ(std::count(workspace->terminated().begin(), workspace->terminated().end(), mainPid), 0);

    // Without keepData the profile's folder goes, but what BUNDLE names outside it must still stay
    // and keep running.
    state->deleteProfile(listed("mainish"), false);
    dispatcher->runAll();
    EXPECT_TRUE(fs::exists(claudeApp() / "Contents/Info.plist"));
    EXPECT_FALSE(fs::exists(root() / "mainish"));
    EXPECT_EQ(std::count(workspace->terminated().begin(), workspace->terminated().end(), mainPid), 0);
}

TEST_F(AppStateTest, DeletingLeavesTheLauncherOfAnImportedProfileOfTheSameName) {
    installClaude();
    addManaged("work", "Work");
    const fs::path theirs = env.base() / "Elsewhere/Claude-other.app";
    writeBundle(theirs, {{"CFBundleIdentifier", "com.example.other"}});
    ProfileConf::write({{"NAME", "Work"}, {"SOURCE", "imported"}, {"BUNDLE", theirs.string()}},
                       root() / "other/profile.conf");
    // Both profiles are called Work, so the launcher's name does not tell whose it is. While the
    // imported one remains, the launcher has to stay.
    const fs::path launcher = env.home() / "Applications/Claude (Work).app/Contents/Info.plist";
    writeFile(launcher, "x");
    start();
    state->deleteProfile(listed("work"), false);
    dispatcher->runAll();
    EXPECT_EQ(state->error(), std::nullopt);
    EXPECT_FALSE(fs::exists(root() / "work"));
    EXPECT_TRUE(fs::exists(launcher));
}

TEST_F(AppStateTest, ANameNeverSteersTheLeftoverRemoval) {
    installClaude();
    // Names are free text and may hold slashes and dots. This app lies outside the folder where
    // launchers are looked for, so no name may lead the removal to it.
    writeFile(env.home() / "victim.app/keep", "x");
    writeFile(env.home() / "Applications/Claude (..).app/keep", "x");
    addManaged("a", "../../victim");
    addManaged("b", "..");
    start();
    state->deleteProfile(listed("a"), false);
    dispatcher->runAll();
    state->deleteProfile(listed("b"), false);
    dispatcher->runAll();
    EXPECT_TRUE(fs::exists(env.home() / "victim.app/keep"));
    EXPECT_FALSE(fs::exists(root() / "a"));
    EXPECT_FALSE(fs::exists(root() / "b"));
}

TEST_F(AppStateTest, DeletingAnImportedProfileForgetsOnlyItsRecord) {
    installClaude();
    // Kept outside /Applications, where a rescan would take it over again at once.
    fs::path copy = env.base() / "Other" / "Claude-old.app";
    writeBundle(copy, {{"CFBundleIdentifier", "com.anthropic.claudefordesktop-old"}});
    // The data lies below the profile's own folder. Removing that folder, as for a managed
    // profile, would lose it, so only profile.conf may go.
    fs::path data = root() / "old/Library/Application Support/Claude";
    writeFile(data / "config.json", "{}");
    ProfileConf::write(
        {{"NAME", "Old"}, {"SOURCE", "imported"}, {"BUNDLE", copy.string()}, {"DATA", data.string()}},
        ProfileLayout::conf("old"));
    start();
    ASSERT_EQ(listed("old").source, ProfileSource::imported);
    state->deleteProfile(listed("old"), false);
    dispatcher->runAll();
    EXPECT_FALSE(fs::exists(ProfileLayout::conf("old")));
    EXPECT_TRUE(fs::exists(data / "config.json"));
    EXPECT_TRUE(fs::exists(copy));
}

// Syncing

class SyncNoticeTest : public AppStateTest {
  protected:
    // Does not call start(), so that a test can first add what it needs, such as a running copy.
    // There is one server and one memory file, which gives each item in `both` something to copy.
    void SetUp() override {
        installClaude();
        addManaged("work", "Work");
        writeFile(env.home() / "Library/Application Support/Claude/claude_desktop_config.json",
                  R"({"mcpServers": {"a": {"command": "x"}}})");
        writeFile(env.home() / ".claude/CLAUDE.md", "remember");
    }
    const SyncSelection both{{SyncItem::mcpServers, SyncItem::codeMemory}, std::nullopt};
};

TEST_F(SyncNoticeTest, CopiedIntoAStoppedTarget) {
    start();
    // The first profile is the source, the second the target.
    state->sync(listed("default"), listed("work"), both);
    EXPECT_EQ(state->busy(), "Copying from Claude into Work");
    dispatcher->runAll();
    ASSERT_TRUE(state->notice());
    EXPECT_EQ(state->notice()->rfind("Copied from Claude: ", 0), 0u);
    // Copied items are joined by commas, so exactly one comma means that both are named.
    EXPECT_EQ(std::count(state->notice()->begin(), state->notice()->end(), ','), 1) << *state->notice();
    EXPECT_EQ(state->notice()->find("Quit and launch"), std::string::npos);
    EXPECT_EQ(busyTexts, (Texts{"Copying from Claude into Work", std::nullopt}));
}

TEST_F(SyncNoticeTest, CopiedIntoARunningTargetAsksForARestart) {
    workspace->addRunning(ProfileLayout::copy("work"));
    start();
    state->sync(listed("default"), listed("work"), both);
    dispatcher->runAll();
    ASSERT_TRUE(state->notice());
    EXPECT_TRUE(state->notice()->ends_with(". Quit and launch Work again to load them.")) << *state->notice();
}

TEST_F(SyncNoticeTest, NothingToCopy) {
    start();
    // The direction is reversed: Work holds neither servers nor a memory file. That gives a
    // notice, not an error.
    state->sync(listed("work"), listed("default"), both);
    dispatcher->runAll();
    EXPECT_EQ(state->notice(), "Nothing to copy from Work.");
}

TEST_F(SyncNoticeTest, FailureShowsTheErrorWithoutReload) {
    start();
    // Swapped only after start(), so the profile is listed as usual and the failure comes from the
    // copying itself.
    fs::remove_all(root() / "work/data");
    writeFile(root() / "work/data", "a file where the data folder goes");
    state->sync(listed("default"), listed("work"), both);
    dispatcher->runAll();
    EXPECT_TRUE(state->error());
    EXPECT_EQ(state->notice(), std::nullopt);
    EXPECT_EQ(state->busy(), std::nullopt);
}

// The MCP configuration

TEST_F(AppStateTest, OpenConfigMakesTheFileWhenMissingThenOpensIt) {
    installClaude();
    addManaged("work", "Work");
    // Removes the whole folder, so openConfig has to make that again too and not just the file.
    fs::remove_all(root() / "work/data");
    start();
    state->openConfig(listed("work"));
    fs::path file = root() / "work/data/claude_desktop_config.json";
    // Read without running the dispatcher: the file is made and opened before openConfig returns.
    EXPECT_EQ(readFile(file), "{\n  \"mcpServers\": {}\n}\n");
    EXPECT_EQ(workspace->openedFiles(), std::vector<fs::path>{file});

    writeFile(file, R"({"mcpServers": {"kept": {}}})");
    state->openConfig(listed("work"));
    // An existing file is opened as it is. Even its layout stays, so it was not parsed and written
    // anew.
    EXPECT_EQ(readFile(file), R"({"mcpServers": {"kept": {}}})");
    EXPECT_EQ(workspace->openedFiles().size(), 2u);
}

// Nothing on the machine can open the file or show the folder: the window says so.
TEST_F(AppStateTest, AFileThatNothingCanOpenIsReportedInASentence) {
    installClaude();
    addManaged("work", "Work");
    start();
    const std::string sentence =
        "Couldn\u2019t open \u201C/x\u201D: no program to open it with is installed.";
    // Holds the request as a function because each one is made twice, first with opening allowed
    // and then with it failing.
    struct Case {
        const char* what;
        std::function<void()> ask;
    };
    const Case cases[] = {
        {"MCP config", [&] { state->openConfig(listed("work")); }},
        {"data folder", [&] { state->revealData(listed("work")); }},
        {"a file", [&] { state->openFile(root() / "work/profile.conf"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before left, or its error would fail the check that opening
        // succeeds.
        state->setError(std::nullopt);
        workspace->setOpenFileError(std::nullopt);
        c.ask();
        dispatcher->runAll();
        EXPECT_EQ(state->error(), std::nullopt) << "opened";
        // The workspace now answers with this fixed sentence whatever it is asked to open, so the
        // check below is that it reaches error() unchanged.
        workspace->setOpenFileError(sentence);
        c.ask();
        dispatcher->runAll();
        EXPECT_EQ(state->error(), sentence);
    }
}

} // namespace
} // namespace tandrel::test

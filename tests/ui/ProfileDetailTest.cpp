/*
 * Drives a profile's detail pane through its widgets, found by object name, and checks what the
 * user sees together with what lands on disk. The usual path is to lay out an install and
 * profiles, build the state, select a slug to get its pane, act on it, then call settle() before
 * looking again. Slow work waits until pump() or dispatcher->runAll() lets it finish, so a test
 * can also look at the pane in between. The workspace records what was opened, activated or
 * terminated, and it stands in for the desktop in the checks.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include <QGroupBox>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include "UiFixture.h"
#include "app/DiskUsage.h"
#include "model/AccountLabels.h"
#include "model/ProfileConf.h"
#include "model/ProfileLayout.h"
#include "platform/Files.h"
#include "platform/InfoPlist.h"
#include "platform/Plist.h"
#include "ui/ContentView.h"
#include "ui/InfoValue.h"
#include "ui/ProfileDetail.h"
#include "ui/Style.h"
#include "ui/Swatch.h"
#include "ui/SwatchRow.h"
#include "ui/SyncPicker.h"
#include "ui/SyncSheet.h"

namespace tandrel::test {
namespace {

namespace fs = std::filesystem;

class ProfileDetailTest : public UiTest {
  protected:
    static QString info(ProfileDetail* pane, const char* name) {
        auto* value = pane->findChild<InfoValue*>(QString::fromLatin1(name));
        return value ? value->fullText() : QStringLiteral("<none>");
    }
    static QString text(ProfileDetail* pane, const char* name) {
        auto* label = pane->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<none>");
    }
};

// Runs one table over the main install, a managed profile and an imported one, so a section that
// appears for the wrong kind fails under that slug's trace.
TEST_F(ProfileDetailTest, SectionsFollowTheKindOfProfile) {
    installClaude("1.0.0");
    signInMain({"uuid-main", "me@example.com"});
    addManaged("work", "Work", {"uuid-w", std::nullopt});
    addImported("other", "Other Tool", {});
    makeState();

    // The flags say whether a section is visible. The three removal strings are read only when
    // removal is true, which is why the default row leaves them empty.
    struct Expected {
        const char* slug;
        bool defaultTag, syncFrom, accountBox, removal;
        QString signIn, type, codeTab, removalTitle, removalText, removeButton;
    };
    const fs::path home = env.home();
    const Expected cases[] = {
        {"default",
         true,
         false,
         false,
         false,
         "Signed in as me@example.com",
         "Normal Claude app",
         QString::fromStdString((home / ".claude").string()),
         {},
         {},
         {}},
        {"work", false, true, true, true, "Signed in", "Profile",
         QString::fromStdString(ProfileLayout::codeConfig("work").string()), "Delete profile",
         "Removes the app copy, the login and the MCP config for this profile.", "Delete"},
        {"other", false, false, false, true, "Not signed in yet", "Imported from another tool",
         "Managed by the other tool", "Remove from list",
         "Only removes it from this app. Files from the other tool are left alone.", "Remove"},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.slug);
        ProfileDetail* pane = select(expected.slug);
        ASSERT_NE(pane, nullptr);
        // Name, paths and built-from version are compared with the profile itself, so the table
        // holds only what differs by kind.
        const Profile& p = pane->profile();
        auto* tag = child<QWidget>(pane, "defaultTag");
        EXPECT_EQ(shown(tag), expected.defaultTag);
        if (expected.defaultTag) {
            EXPECT_EQ(tag->toolTip(), "Opens when you open Claude from the Dock, Spotlight or /Applications");
        }
        // shown() is asked instead of testing for null, because a section that does not apply may
        // exist and simply be hidden.
        EXPECT_EQ(shown(child<QPushButton>(pane, "syncFromButton")), expected.syncFrom);
        EXPECT_EQ(shown(child<QGroupBox>(pane, "accountBox")), expected.accountBox);
        EXPECT_EQ(shown(child<QGroupBox>(pane, "removalBox")), expected.removal);
        EXPECT_EQ(text(pane, "detailName"), QString::fromStdString(p.name));
        EXPECT_EQ(text(pane, "signInText"), expected.signIn);
        EXPECT_EQ(text(pane, "runningText"), "Not running");
        EXPECT_TRUE(shown(child<QPushButton>(pane, "launchButton")));
        EXPECT_FALSE(shown(child<QPushButton>(pane, "quitButton")));
        EXPECT_EQ(info(pane, "infoType"), expected.type);
        EXPECT_EQ(info(pane, "infoCodeTab"), expected.codeTab);
        EXPECT_EQ(info(pane, "infoApp"), QString::fromStdString(p.bundleURL.string()));
        EXPECT_EQ(info(pane, "infoData"), QString::fromStdString(p.dataURL.string()));
        EXPECT_EQ(info(pane, "infoBuiltFrom"), QString::fromStdString(p.builtFromVersion));
        // The wording is compared only where the box is on show. Managed and imported profiles
        // need different texts because deleting the first destroys data and removing the second
        // does not.
        if (expected.removal) {
            EXPECT_EQ(text(pane, "removalTitle"), expected.removalTitle);
            EXPECT_EQ(text(pane, "removalText"), expected.removalText);
            EXPECT_EQ(child<QPushButton>(pane, "removeButton")->text(), expected.removeButton);
        }
    }

    // The bundle identifier comes from the copy, else it is derived from the slug.
    EXPECT_EQ(info(select("work"), "infoBundleID"), "com.anthropic.claudefordesktop-work");
    // With the copy's Info.plist gone there is no identifier left to read, so the same string must
    // now be built from the slug "work".
    fs::remove(InfoPlist::file(ProfileLayout::copy("work")));
    state->reload();
    settle();
    EXPECT_EQ(info(select("work"), "infoBundleID"), "com.anthropic.claudefordesktop-work");
    // The main install carries no slug suffix.
    EXPECT_EQ(info(select("default"), "infoBundleID"), "com.anthropic.claudefordesktop");

    // "Show Data in Finder" reveals the data folder.
    ProfileDetail* pane = select("default");
    auto* show = child<QPushButton>(pane, "showDataButton");
    EXPECT_EQ(show->text(), "Show Data in Finder");
    show->click();
    // An ASSERT, because the next line indexes element 0 and would read past the end of an empty
    // list.
    ASSERT_EQ(workspace->openedFiles().size(), 1u);
    EXPECT_EQ(workspace->openedFiles()[0], env.home() / "Library/Application Support/Claude");
}

// Takes one pane through a chain of states, each step building on the last: running, renamed, then
// outdated as well. The order matters, since the update notice has to replace an icon notice that
// is already showing.
TEST_F(ProfileDetailTest, RunningStateActionsAndNotices) {
    installClaude("1.0.0");
    addManaged("work", "Work");
    makeState();
    // Marked as running before the pane is selected, so the first checks see the running buttons
    // without a refresh in between.
    run("work");
    ProfileDetail* pane = select("work");
    EXPECT_EQ(text(pane, "runningText"), "Running");
    EXPECT_TRUE(shown(child<QPushButton>(pane, "bringToFrontButton")));
    EXPECT_TRUE(shown(child<QPushButton>(pane, "quitButton")));
    EXPECT_FALSE(shown(child<QPushButton>(pane, "launchButton")));
    EXPECT_FALSE(shown(child<QWidget>(pane, "iconNotice")));
    EXPECT_FALSE(shown(child<QWidget>(pane, "updateNotice")));

    // Renamed while running: the blue icon notice.
    auto conf = ProfileConf::read(ProfileLayout::conf("work"));
    // The name is changed in the conf on disk, not through the pane, so the pane learns of it only
    // from reload().
    conf["NAME"] = "Home";
    ProfileConf::write(conf, ProfileLayout::conf("work"));
    state->reload();
    settle();
    EXPECT_TRUE(shown(child<QWidget>(pane, "iconNotice")));
    EXPECT_EQ(text(pane, "iconNoticeText"),
              "The new name and color show on the icon after you quit and launch Home again.");

    // Claude updated as well: only the orange update notice, which says when the new name
    // reaches the icon.
    installClaude("2.0.0");
    // The install is now 2.0.0 while the copy is still built from 1.0.0, and that difference
    // brings up the update notice.
    state->reload();
    settle();
    EXPECT_FALSE(shown(child<QWidget>(pane, "iconNotice")));
    EXPECT_TRUE(shown(child<QWidget>(pane, "updateNotice")));
    EXPECT_EQ(text(pane, "updateNoticeText"),
              "Claude updated to 2.0.0. This profile rebuilds itself on the next launch. The new name and "
              "color show on the icon after that launch.");

    // Return outside the fields stands for the default button: Bring to Front while running.
    QApplication::setActiveWindow(window);
    // Qt gives keyboard focus only within the active window, hence the activation first. The pane
    // itself takes focus so that no field or button claims the key.
    pane->setFocus();
    QTest::keyClick(pane, Qt::Key_Return);
    // Exactly one activation shows that Return reached Bring to Front, and reached it once.
    EXPECT_EQ(workspace->activated().size(), 1u);

    // Quit asks the copy to stop.
    child<QPushButton>(pane, "quitButton")->click();
    EXPECT_EQ(workspace->terminated().size(), 1u);
    // MCP Config writes the empty configuration and opens it.
    child<QPushButton>(pane, "mcpConfigButton")->click();
    // The count is 1 because nothing earlier in this test opened a file, so element 0 is the MCP
    // configuration.
    ASSERT_EQ(workspace->openedFiles().size(), 1u);
    EXPECT_EQ(workspace->openedFiles()[0], ProfileLayout::data("work") / "claude_desktop_config.json");
}

// Rename is enabled when the text is not blank and differs from the current name. Blanks around
// the name are kept: "Work" leaves the button off, "   \t " leaves it off, and "  Home  " turns it
// on and is stored with all four spaces.
TEST_F(ProfileDetailTest, RenameEnablingPassesTheNameAsTyped) {
    installClaude("1.0.0");
    addManaged("work", "Work");
    makeState();
    run("work"); // a running copy: no icon refresh in the background
    ProfileDetail* pane = select("work");
    auto* field = child<QLineEdit>(pane, "nameField");
    auto* rename = child<QPushButton>(pane, "renameButton");
    EXPECT_EQ(field->text(), "Work");
    EXPECT_FALSE(rename->isEnabled()); // same as the name
    // Differs from "Work" but holds only white space, so being different is not enough to enable
    // the button.
    field->setText("   \t ");
    EXPECT_FALSE(rename->isEnabled());
    field->setText("  Home  ");
    // click() on a disabled button does nothing, so without this ASSERT the failure would only
    // surface later as a wrong NAME.
    ASSERT_TRUE(rename->isEnabled());
    rename->click();
    settle();
    EXPECT_EQ(ProfileConf::read(ProfileLayout::conf("work")).at("NAME"), "  Home  ");
    // The field keeps the typed text, which is now the name.
    EXPECT_EQ(field->text(), "  Home  ");
    // The comparison is now with the new name, spaces included, so the button goes off again
    // without the field being touched.
    EXPECT_FALSE(rename->isEnabled());
}

// Return and the keypad's Enter, which has its own key code, must stay with the focused field or
// button. The copy is running, so a key that slipped through to the default button would leave an
// activation in the workspace, and the last two checks look for that.
TEST_F(ProfileDetailTest, ReturnInAFieldDoesWhatTheFieldSaysNeverLaunches) {
    installClaude("1.0.0");
    addManaged("work", "Work", {"uuid-w", std::nullopt});
    makeState();
    run("work"); // a running copy: no icon refresh in the background
    ProfileDetail* pane = select("work");
    QApplication::setActiveWindow(window);
    auto* name = child<QLineEdit>(pane, "nameField");
    auto* label = child<QLineEdit>(pane, "accountLabelField");

    // Focus comes before the key because the pane decides by the focused widget what Return means.
    name->setFocus();
    name->setText("Home");
    QTest::keyClick(name, Qt::Key_Return);
    settle();
    EXPECT_EQ(ProfileConf::read(ProfileLayout::conf("work")).at("NAME"), "Home");
    // A name that is no change: Return does nothing at all.
    QTest::keyClick(name, Qt::Key_Enter);
    settle();

    label->setFocus();
    label->setText("me@example.com");
    QTest::keyClick(label, Qt::Key_Return);
    settle();
    // Return in this field saves the label, just as the Save button would, and the state already
    // holds it after settle().
    EXPECT_EQ(state->profile("work")->account.label, "me@example.com");

    // A focused button is pressed, not the default one.
    auto* rename = child<QPushButton>(pane, "renameButton");
    name->setText("Office");
    // The name field holds a pending change while the button has focus, so "Office" in the conf
    // shows that the key pressed this button.
    rename->setFocus();
    QTest::keyClick(rename, Qt::Key_Return);
    settle();
    EXPECT_EQ(ProfileConf::read(ProfileLayout::conf("work")).at("NAME"), "Office");

    // Covers the whole test: none of the four key presses may have brought the copy forward or
    // launched anything.
    EXPECT_TRUE(workspace->activated().empty());
    EXPECT_TRUE(workspace->opens().empty());
}

// Unlike the profile's name, the label loses its surrounding blanks on saving: "  Work  " is
// stored as "Work", and the header then reads "Signed in as Work".
TEST_F(ProfileDetailTest, AccountLabelIsSavedTrimmedAndReachesTheHeader) {
    installClaude("1.0.0");
    addManaged("work", "Work", {"uuid-w", std::nullopt});
    makeState();
    ProfileDetail* pane = select("work");
    auto* field = child<QLineEdit>(pane, "accountLabelField");
    auto* save = child<QPushButton>(pane, "saveLabelButton");
    EXPECT_EQ(field->placeholderText(), "Email or label for this account");
    EXPECT_FALSE(save->isEnabled()); // empty equals no label
    field->setText("  Work  ");
    ASSERT_TRUE(save->isEnabled());
    save->click();
    settle();
    // The label is filed under the account's identifier, not under the profile's slug.
    EXPECT_EQ(AccountLabels::get("uuid-w"), std::optional<std::string>("Work"));
    EXPECT_EQ(text(pane, "signInText"), "Signed in as Work");
    // Equal to the stored label, so there is nothing to save.
    field->setText("Work");
    EXPECT_FALSE(save->isEnabled());
}

TEST_F(ProfileDetailTest, SwatchesRingOnlyTheExactColourAndRecolour) {
    installClaude("1.0.0");
    // Lower case on purpose. The palette has this colour as #2563EB, and a spelling that differs
    // only in case must not put a ring on it.
    addManaged("work", "Work", {}, "#2563eb");
    makeState();
    run("work");
    ProfileDetail* pane = select("work");
    auto swatches = pane->findChildren<Swatch*>(QStringLiteral("swatch"));
    ASSERT_EQ(swatches.size(), 8);
    for (Swatch* swatch : swatches)
        EXPECT_FALSE(swatch->ringed()) << swatch->colorHex();

    // Choosing a swatch stores its own spelling of the colour, so from here on the comparison
    // finds an exact match.
    swatches[4]->click(); // #DC2626
    settle();
    EXPECT_EQ(ProfileConf::read(ProfileLayout::conf("work")).at("COLOR"), "#DC2626");
    // The swatches are looked up again, so the check does not depend on the earlier pointers
    // surviving the recolouring. Exactly the chosen one may be ringed.
    for (Swatch* swatch : pane->findChildren<Swatch*>(QStringLiteral("swatch")))
        EXPECT_EQ(swatch->ringed(), swatch->colorHex() == "#DC2626") << swatch->colorHex();
}

// Goes from the mildest choice to the strongest: cancel, remove the copy only, remove everything.
// The managed profile is used twice, which works only because keeping the login leaves its conf in
// place.
TEST_F(ProfileDetailTest, DeleteConfirmationOffersTheChoicesOfEachSource) {
    installClaude("1.0.0");
    addManaged("work", "Work");
    addImported("other", "Other Tool");
    makeState();

    auto buttons = [](QMessageBox* box) {
        QStringList texts;
        for (QAbstractButton* b : box->buttons())
            texts << b->text();
        // The order of buttons in a message box depends on the platform's conventions, so the
        // texts are sorted before they are compared.
        texts.sort();
        return texts;
    };

    // Imported: Delete and Cancel only; Cancel does nothing.
    ProfileDetail* pane = select("other");
    child<QPushButton>(pane, "removeButton")->click();
    ASSERT_NE(pane->deleteConfirmation(), nullptr);
    EXPECT_EQ(pane->deleteConfirmation()->text(), "Delete Other Tool?");
    EXPECT_EQ(buttons(pane->deleteConfirmation()), (QStringList{"Cancel", "Delete"}));
    child<QPushButton>(pane->deleteConfirmation(), "cancelButton")->click();
    settle();
    // The pane forgets the box once it is closed, so a null here means that the button can open a
    // new one.
    EXPECT_EQ(pane->deleteConfirmation(), nullptr);
    EXPECT_TRUE(fs::exists(ProfileLayout::conf("other")));

    // Managed: keeping the login removes only the copy; the profile stays listed.
    pane = select("work");
    child<QPushButton>(pane, "removeButton")->click();
    ASSERT_NE(pane->deleteConfirmation(), nullptr);
    EXPECT_EQ(pane->deleteConfirmation()->text(), "Delete Work?");
    EXPECT_EQ(buttons(pane->deleteConfirmation()),
              (QStringList{"Cancel", "Delete", "Delete app copy, keep login"}));
    child<QPushButton>(pane->deleteConfirmation(), "keepLoginButton")->click();
    // The click only queues the deletion. Until runAll() carries it out the state is busy and the
    // copy is still there.
    EXPECT_EQ(state->busy(), "Deleting Work"); // the window waits under the busy overlay
    dispatcher->runAll();
    settle();
    EXPECT_FALSE(fs::exists(ProfileLayout::copy("work")));
    // The conf is what keeps a profile listed, so removing the copy alone must leave it behind.
    EXPECT_TRUE(fs::exists(ProfileLayout::conf("work")));
    EXPECT_TRUE(state->profile("work").has_value());

    // Delete removes the whole folder; the first profile is selected afterwards.
    pane = select("work");
    // There is no app copy any more at this point, and deleting the profile still has to work.
    child<QPushButton>(pane, "removeButton")->click();
    child<QPushButton>(pane->deleteConfirmation(), "confirmDeleteButton")->click();
    dispatcher->runAll();
    settle();
    EXPECT_FALSE(fs::exists(ProfileLayout::folder("work")));
    EXPECT_FALSE(state->profile("work").has_value());
    // The deleted profile's pane has gone with it, so the window is asked for its current one and
    // the old pointer is not used again.
    ASSERT_NE(window->detail(), nullptr);
    EXPECT_EQ(window->detail()->profile().slug, "default");
}

// Follows the measured size from "Calculating…" through the delete and clear confirmations to the
// figure after clearing. The expected strings come from DiskUsage, so the test pins which number
// appears where and not how it is written.
TEST_F(ProfileDetailTest, SizeRowClearCachesAndDeleteNameTheSizes) {
    installClaude("1.0.0");
    addManaged("work", "Work");
    const fs::path data = ProfileLayout::data("work");
    // 300,000 bytes under Cache give the caches a size above zero. The Local Storage file next to
    // it is data that clearing must leave alone.
    writeFile(data / "Cache" / "Cache_Data" / "f", std::string(300'000, 'c'));
    writeFile(data / "Local Storage" / "leveldb" / "000003.log", "kept");
    ProfileDetail* pane = select("work");
    // Selecting the pane only starts the measuring; the figure appears after pump().
    EXPECT_EQ(info(pane, "infoSize"), "Calculating…");
    pump();
    settle();
    const auto& usage = state->health().at("work").usage;
    EXPECT_GT(usage.caches, 0u);
    EXPECT_EQ(info(pane, "infoSize"),
              QString::fromStdString(DiskUsage::describe(usage, *state->profile("work"))));
    EXPECT_TRUE(info(pane, "infoSize").contains("Code tab"));

    // The delete confirmation says what each button frees.
    child<QPushButton>(pane, "removeButton")->click();
    ASSERT_NE(pane->deleteConfirmation(), nullptr);
    // Both figures have to be in this one text: the total goes with deleting everything, the app's
    // share with keeping the login.
    const QString details = pane->deleteConfirmation()->informativeText();
    EXPECT_TRUE(details.contains(QString::fromStdString(DiskUsage::format(usage.total()))))
        << details.toStdString();
    EXPECT_TRUE(details.contains(QString::fromStdString(DiskUsage::format(usage.app))))
        << details.toStdString();
    child<QPushButton>(pane->deleteConfirmation(), "cancelButton")->click();
    settle();

    // Clear Caches… names the size, and is out of reach while the copy runs.
    run("work");
    settle();
    EXPECT_FALSE(child<QPushButton>(pane, "clearCachesButton")->isEnabled());
    // Changing the workspace does not tell the state, so refreshRunning() is needed before the
    // button can become enabled.
    workspace->setRunning({});
    state->refreshRunning();
    settle();
    child<QPushButton>(pane, "clearCachesButton")->click();
    ASSERT_NE(pane->clearCachesConfirmation(), nullptr);
    EXPECT_TRUE(pane->clearCachesConfirmation()->informativeText().contains(
        QString::fromStdString(DiskUsage::format(usage.caches))));
    child<QPushButton>(pane->clearCachesConfirmation(), "confirmClearCachesButton")->click();
    pump();
    settle();
    // The whole Cache folder goes, not just the files in it, while the stored data keeps its
    // content.
    EXPECT_FALSE(fs::exists(data / "Cache"));
    EXPECT_EQ(readFile(data / "Local Storage" / "leveldb" / "000003.log"), "kept");
    ASSERT_TRUE(state->notice());
    // rfind() with position 0 tries only the very start, so this is a test for the prefix "Cleared
    // ".
    EXPECT_EQ(state->notice()->rfind("Cleared ", 0), 0u);
    // The row has to show a measurement made after the clearing; the earlier figure would still
    // count the caches.
    EXPECT_EQ(window->detail()->findChild<InfoValue*>("infoSize")->fullText(),
              QString::fromStdString(
                  DiskUsage::describe(state->health().at("work").usage, *state->profile("work"))));
    EXPECT_EQ(state->health().at("work").usage.caches, 0u);
}

// Breaks one thing in an otherwise sound copy and checks that the notice names it, that Repair
// puts it right, and that the notice then goes away.
TEST_F(ProfileDetailTest, RepairNoticeShowsTheProblemAndRepairMendsIt) {
    installClaude("1.0.0");
    addManaged("work", "Work");
    // A sound copy but for its missing data folder.
    const fs::path info = InfoPlist::file(ProfileLayout::copy("work"));
    // The display name is written first so that the missing data folder is the only problem left
    // to report; the success notice below names that one repair and nothing else.
    Plist::Value plist = Plist::readFile(info).value();
    (*plist.dictionary())["CFBundleDisplayName"] = std::string("Claude (Work)");
    Plist::writeFile(info, plist, Plist::Format::xml);
    fs::remove_all(ProfileLayout::data("work"));
    ProfileDetail* pane = select("work");
    // The copy is examined in the background, so the notice can appear only after this.
    pump();
    settle();
    pane = window->detail();
    auto* notice = child<QWidget>(pane, "repairNotice");
    ASSERT_TRUE(shown(notice));
    EXPECT_TRUE(text(pane, "repairNoticeText").contains("data folder"))
        << text(pane, "repairNoticeText").toStdString();
    auto* repair = child<QPushButton>(pane, "repairButton");
    ASSERT_TRUE(shown(repair));
    repair->click();
    pump();
    settle();
    // The state's error is printed on failure, since a repair that went wrong says why there.
    EXPECT_TRUE(fs::is_directory(ProfileLayout::data("work"))) << state->error().value_or("");
    ASSERT_TRUE(state->notice()) << state->error().value_or("");
    EXPECT_EQ(*state->notice(), "Repaired Work: created its data folder.");
    EXPECT_FALSE(shown(child<QWidget>(window->detail(), "repairNotice")));

    // The main install is never offered a repair.
    pane = select("default");
    pump();
    settle();
    EXPECT_FALSE(shown(child<QWidget>(window->detail(), "repairButton")));
}

// An ICNS holding one square of a single colour.
void writeIcon(const fs::path& file, QColor color) {
    // 128 by 128 is one of the sizes the ICNS format holds.
    QImage image(128, 128, QImage::Format_ARGB32);
    image.fill(color);
    // QImageWriter does not create missing folders, so the write would fail without this.
    Files::createFolders(file.parent_path());
    QImageWriter writer(QString::fromStdString(file.string()), "icns");
    // A failed ASSERT leaves only this helper. The test is marked as failed, but its caller
    // carries on with the next line.
    ASSERT_TRUE(writer.write(image)) << writer.errorString().toStdString();
}

// Samples the middle pixel, for example (64, 64) of a 128-pixel image, so the icon's scale and the
// look of its edges do not affect the answer.
QColor centreOf(ProfileDetail* pane) {
    auto* icon = pane->findChild<QLabel*>(QStringLiteral("profileIcon"));
    QImage image = icon->pixmap().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// The icon is cached under the conf's ICON value. Red is fetched first, blue is then written to
// the same file, and only a new ICON value may bring the blue onto the pane.
TEST_F(ProfileDetailTest, IconComesFromTheCopyAndIsFetchedAgainWhenItsKeyChanges) {
    installClaude("1.0.0");
    addManaged("work", "Work");
    const fs::path icns = ProfileLayout::copy("work") / "Contents/Resources/electron.icns";
    writeIcon(icns, Qt::red);
    makeState();
    run("work");
    ProfileDetail* pane = select("work");
    EXPECT_EQ(centreOf(pane), QColor(Qt::red));

    // A new drawing with the same key is not fetched again...
    writeIcon(icns, Qt::blue);
    state->reload();
    settle();
    // Still red although the file is blue: a reload by itself does not read the artwork again.
    EXPECT_EQ(centreOf(pane), QColor(Qt::red));

    // ...a changed key fetches it.
    auto conf = ProfileConf::read(ProfileLayout::conf("work"));
    // Any value other than the one fetched under would do. The blue file is already in place, so
    // this line alone causes the change.
    conf["ICON"] = "Work|#DC2626";
    ProfileConf::write(conf, ProfileLayout::conf("work"));
    state->reload();
    settle();
    EXPECT_EQ(centreOf(pane), QColor(Qt::blue));
}

TEST_F(ProfileDetailTest, SyncFromOpensTheSheetForThisProfile) {
    installClaude("1.0.0");
    addManaged("work", "Work");
    makeState();
    ProfileDetail* pane = select("work");
    child<QPushButton>(pane, "syncFromButton")->click();
    settle();
    ASSERT_NE(pane->syncSheet(), nullptr);
    EXPECT_EQ(child<QLabel>(pane->syncSheet(), "sheetTitle")->text(), "Sync into Work");
    // Rejecting closes the sheet without a sync, and after settle() the pane no longer holds it.
    pane->syncSheet()->reject();
    settle();
    EXPECT_EQ(pane->syncSheet(), nullptr);
}

// Complements the test of the changed key: here ICON stays the same and the copy itself is
// replaced, which must also lead to a new fetch.
TEST_F(ProfileDetailTest, IconIsFetchedAgainAfterTheCopyIsRebuilt) {
    installClaude("1.0.0");
    addManaged("work", "Work");
    const fs::path bundle = ProfileLayout::copy("work");
    writeIcon(bundle / "Contents/Resources/electron.icns", Qt::red);
    makeState();
    ProfileDetail* pane = select("work");
    EXPECT_EQ(centreOf(pane), QColor(Qt::red));

    // A rebuild after a Claude update: a new copy with Claude's new artwork, the same key.
    installClaude("1.1.0");
    // The old bundle is removed and written anew, as a rebuild would do, instead of being edited
    // in place.
    fs::remove_all(bundle);
    writeBundle(bundle, Plist::Dictionary{{"CFBundleIdentifier", "com.anthropic.claudefordesktop-work"},
                                          {"CFBundleShortVersionString", "1.1.0"},
                                          {"CFBundleExecutable", "Claude"},
                                          {"CFBundleIconFile", "electron.icns"}});
    writeIcon(bundle / "Contents/Resources/electron.icns", Qt::blue);
    auto conf = ProfileConf::read(ProfileLayout::conf("work"));
    // Only VERSION is changed. With ICON untouched, the switch from red to blue cannot be put down
    // to a new key.
    conf["VERSION"] = "1.1.0";
    ProfileConf::write(conf, ProfileLayout::conf("work"));
    state->reload();
    settle();
    // It must be the same pane object; a newly built pane would fetch its icon anyway and prove
    // nothing about the refresh.
    ASSERT_EQ(window->detail(), pane);
    EXPECT_EQ(centreOf(pane), QColor(Qt::blue));
}

// A pane created while input is blocked is created disabled. Its labels must not hold on to the
// greyed colour after the pane is enabled again.
TEST_F(ProfileDetailTest, APaneBuiltWhileBusyIsNotGreyedOnceTheWorkEnds) {
    installClaude("1.1.0");
    addManaged("old", "Old", {}, "#2563EB", "1.0.0"); // needs a rebuild: launching it is slow work
    addManaged("home", "Home");
    makeState();
    select("old");
    state->launch(*state->profile("old"));
    settle();
    // If the launch were not slow, the next pane would be built in the normal state and the test
    // would pass without checking anything.
    ASSERT_TRUE(state->busy());
    state->setSelection("home"); // the pane is built while input is blocked
    settle();
    pump(); // the work ends (whether it worked does not matter here)
    // The launch may have failed, so its error is dropped and the checks below depend only on the
    // work having ended.
    state->setError(std::nullopt);
    settle();
    ASSERT_FALSE(state->busy());
    ProfileDetail* pane = window->detail();
    ASSERT_NE(pane, nullptr);
    ASSERT_EQ(pane->profile().slug, "home");
    ASSERT_TRUE(pane->isEnabled());

    QWidget reference; // an enabled widget on the same palette
    // Taken from an enabled widget at run time, so the test holds under a light or a dark palette.
    const QColor secondary = Style::secondaryText(&reference);
    for (const char* name : {"runningText", "removalText", "signInText"}) {
        auto* label = child<QLabel>(pane, name);
        ASSERT_NE(label, nullptr);
        // Names the Active group explicitly, so the result does not depend on whether the window
        // is active.
        EXPECT_EQ(label->palette().color(QPalette::Active, QPalette::WindowText), secondary) << name;
    }
}

// Lays the same path out at five widths and checks rules, not fixed strings, because the exact
// breaks depend on the font: at most two lines, each fitting, with the end of the path always
// kept.
TEST_F(ProfileDetailTest, InformationValuesBreakBetweenWordsAndShortenInTheMiddle) {
    const QString path = QStringLiteral("/Users/someone/Library/Application Support/Claude "
                                        "Profiles/a-rather-long-profile-name/Claude-work.app");
    InfoValue value;
    value.setFont(Style::font(Style::Text::callout));
    const QFontMetrics metrics(value.font());
    for (int width : {120, 180, 260, 400, 2000}) {
        // Emptied before resizing, so the layout under test is the one setFullText() makes at the
        // new width and not a leftover from the last one.
        value.setFullText(QString());
        value.resize(width, 60);
        value.setFullText(path);
        const QStringList lines = value.text().split(u'\n');
        ASSERT_LE(lines.size(), 2) << width;
        for (const QString& line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), value.contentsRect().width()) << width;
        // The text's end stays: all of it after the "…" where something was left out.
        const qsizetype dots = lines.back().indexOf(QChar(0x2026));
        // The tail is what follows the "…", or the whole last line where nothing was left out. It
        // has to be a true ending of the path, at least four characters long.
        const QString tail = dots < 0 ? lines.back() : lines.back().mid(dots + 1);
        EXPECT_TRUE(tail.size() >= 4 && path.endsWith(tail)) << lines.back().toStdString();
        // From 260 pixels up there is room for the whole last component, so the app's name must
        // not be cut.
        if (width >= 260) EXPECT_TRUE(tail.endsWith(QStringLiteral("/Claude-work.app"))) << width;
        // A single line is allowed only when the whole path fits on it; there is then no break to
        // check.
        if (lines.size() == 1) {
            EXPECT_EQ(lines.front(), path) << width;
            continue;
        }
        // The first line is the path's own start, ending where a word or a folder ends.
        ASSERT_TRUE(path.startsWith(lines.front())) << width;
        // The index of the first character not on the first line. "/Users/someone/Library/" gives
        // 23 and path[22] is a slash, which stays on the line. Ending after "Application" gives 34
        // and path[34] is a space, which appears on neither line.
        const qsizetype end = lines.front().size();
        EXPECT_TRUE(path[end - 1] == u'/' || path[end] == u' ') << lines.front().toStdString();
        // What does not fit on two lines is left out in the middle.
        const bool whole =
            lines.front() + (path[end] == u' ' ? QStringLiteral(" ") : QString()) + lines.back() == path;
        // Exactly one of the two must hold: the lines join up to the full path, with the swallowed
        // space put back, or the second line has a "…".
        EXPECT_NE(whole, lines.back().contains(QChar(0x2026))) << width;
    }
}

// Tab enters and leaves the row as a whole, while the arrows move a ring inside it. Moving the
// ring chooses nothing; Space does.
TEST_F(ProfileDetailTest, TheSwatchRowIsOneFocusStopWorkedByArrowsAndSpace) {
    installClaude("1.0.0");
    addManaged("work", "Work", {}, "#2563EB");
    makeState();
    ProfileDetail* pane = select("work");
    window->activateWindow();
    // Without an active window the focus checks below would mean nothing, so the test stops here
    // if activation fails.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto* name = child<QLineEdit>(pane, "nameField");
    auto* row = child<SwatchRow>(pane, "swatchRow");
    auto* rename = child<QPushButton>(pane, "renameButton");
    name->setFocus();
    name->setText("Work 2"); // Rename enabled, so it takes a focus stop of its own
    settle();
    QTest::keyClick(name, Qt::Key_Tab);
    QWidget* afterName = window->focusWidget();
    if (afterName == rename) { // the button takes focus where the platform's settings say so
        QTest::keyClick(rename, Qt::Key_Tab);
        afterName = window->focusWidget();
    }
    ASSERT_EQ(afterName, row);
    const auto& swatches = row->swatches();
    ASSERT_EQ(swatches.size(), 8u);
    // The focus ring starts on the profile's colour.
    for (std::size_t i = 0; i < swatches.size(); ++i)
        EXPECT_EQ(swatches[i]->focusShown(), i == 1) << i;

    // Starting from 1, the ring goes to 2, 3, back to 2 and again to 3.
    QTest::keyClick(row, Qt::Key_Right);
    QTest::keyClick(row, Qt::Key_Right);
    QTest::keyClick(row, Qt::Key_Left);
    QTest::keyClick(row, Qt::Key_Right);
    EXPECT_EQ(row->current(), 3);
    EXPECT_TRUE(swatches[3]->focusShown());
    EXPECT_FALSE(swatches[1]->focusShown());

    // One more Tab leaves the row altogether, and its ring goes.
    QTest::keyClick(row, Qt::Key_Tab);
    EXPECT_NE(window->focusWidget(), row);
    // If the swatches took focus themselves, Tab would move on to one of them instead of leaving
    // the row.
    EXPECT_FALSE(qobject_cast<Swatch*>(window->focusWidget()));
    for (Swatch* swatch : swatches)
        EXPECT_FALSE(swatch->focusShown());

    // Back in, Space chooses the swatch the ring is on.
    row->setFocus(Qt::BacktabFocusReason);
    // End goes to the last swatch, index 7, and Left steps back to 6.
    QTest::keyClick(row, Qt::Key_End);
    QTest::keyClick(row, Qt::Key_Left);
    EXPECT_TRUE(swatches[6]->focusShown());
    QTest::keyClick(row, Qt::Key_Space);
    pump();
    // The copy is not running, so recolouring also refreshes its icon in the background. Whether
    // that worked does not matter here, only the stored colour does.
    state->setError(std::nullopt);
    EXPECT_EQ(state->profile("work")->colorHex, "#0D9488");
}

// Rewrites part of a file in place (same length, same inode) and puts its times back, so
// that nothing a `stat` sees has changed.
void rewriteKeepingStamp(const fs::path& file, const std::string& from, const std::string& to) {
    // The file's size must not change, as a different size would give the edit away.
    ASSERT_EQ(from.size(), to.size());
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    std::string text = readFile(file);
    // Only the first match is replaced, so the text passed in has to be specific enough to find
    // the right place.
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    {
        // Opening for both reading and writing neither truncates nor replaces the file, so the
        // inode stays. The block closes the stream, which writes out its buffer, before the times
        // are restored; a later write would set a new modification time.
        std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(0);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// Two seconds are enough for the change to show even where a file system keeps times in whole
// seconds.
void touchLater(const fs::path& file) {
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(2));
}

// Edits three files without changing their stamps and expects the old values to stay on screen,
// then touches the files and expects the new ones. Stale values are thus the proof that nothing
// was read.
TEST_F(ProfileDetailTest, AnIdleRefreshReadsNoFileThatHasNotChanged) {
    installClaude("1.0.0");
    const fs::path mainData = env.home() / "Library/Application Support/Claude";
    addMcpServers(mainData, 3);
    addManaged("work", "Work");
    makeState();
    ProfileDetail* pane = select("work");
    // The sheet stays open throughout, so that its server count is refreshed along with the pane.
    child<QPushButton>(pane, "syncFromButton")->click();
    settle();
    ASSERT_NE(pane->syncSheet(), nullptr);
    SyncPicker* picker = pane->syncSheet()->picker();
    // Finds the label on every call, so it does not rely on one label living through the
    // refreshes.
    auto mcpCount = [&] { return child<QLabel>(picker, "count_mcpServers")->text(); };
    ASSERT_EQ(picker->source(), "default");
    EXPECT_EQ(mcpCount(), "3");
    EXPECT_EQ(info(pane, "infoBundleID"), "com.anthropic.claudefordesktop-work");
    EXPECT_FALSE(shown(child<QWidget>(pane, "updateNotice")));

    // The files change behind the window's back, leaving their stamps as they were...
    const fs::path copyInfo = InfoPlist::file(ProfileLayout::copy("work"));
    const fs::path mainInfo = env.applications() / "Claude.app/Contents/Info.plist";
    const fs::path config = mainData / "claude_desktop_config.json";
    // The closing "<" ties the match to the end of the value in the XML. "work" and "wrk2" have
    // the same length, as the helper requires.
    rewriteKeepingStamp(copyInfo, "claudefordesktop-work<", "claudefordesktop-wrk2<");
    rewriteKeepingStamp(mainInfo, ">1.0.0<", ">1.1.0<");
    const std::string oldConfig = readFile(config);
    std::string oneServer = R"({"mcpServers":{"only":{}}})";
    // The new JSON is shorter and is padded with spaces to the old length. JSON ignores trailing
    // white space, so it still parses as one server.
    ASSERT_LT(oneServer.size(), oldConfig.size());
    oneServer.resize(oldConfig.size(), ' ');
    rewriteKeepingStamp(config, oldConfig, oneServer);

    // ...so one tick of the two-second refresh reads none of them again.
    state->refreshRunning();
    settle();
    EXPECT_EQ(mcpCount(), "3");
    EXPECT_EQ(info(pane, "infoBundleID"), "com.anthropic.claudefordesktop-work");
    EXPECT_FALSE(shown(child<QWidget>(pane, "updateNotice")));

    // A change that a stamp shows is read at the next tick.
    for (const fs::path& file : {copyInfo, mainInfo, config})
        touchLater(file);
    state->refreshRunning();
    settle();
    // The very call that changed nothing before now brings in all three edits: one server, the new
    // identifier, and an install at 1.1.0 against a copy built from 1.0.0.
    EXPECT_EQ(mcpCount(), "1");
    EXPECT_EQ(info(pane, "infoBundleID"), "com.anthropic.claudefordesktop-wrk2");
    EXPECT_TRUE(shown(child<QWidget>(pane, "updateNotice")));
}

} // namespace
} // namespace tandrel::test

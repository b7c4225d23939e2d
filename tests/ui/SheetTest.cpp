/*
 * Opens the new-profile, sync and import sheets in a real ContentView, works their widgets as a
 * user would, and checks what they show and what they make the state do. A test first lays out
 * installs and profiles on disk with the fixture's helpers, then opens a sheet and finds its
 * widgets by object name. settle() comes between an interface step and the checks on sheets it
 * opens or closes. pump() comes between starting an operation and the checks on its outcome, so
 * busy() is read after the first and before the second.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "UiFixture.h"
#include "model/ProfileConf.h"
#include "model/ProfileLayout.h"
#include "platform/Files.h"
#include "platform/ReadLimits.h"
#include "ui/ContentView.h"
#include "ui/NewProfileSheet.h"
#include "ui/ProfileDetail.h"
#include "ui/Swatch.h"
#include "ui/SyncPicker.h"
#include "ui/SyncSheet.h"

namespace tandrel::test {
namespace {

namespace fs = std::filesystem;

// Keeps the order of the pop-up, so comparing the result checks the order of the entries as well
// as their texts.
QStringList entries(QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

QString countText(QWidget* picker, SyncItem item) {
    auto* label =
        picker->findChild<QLabel*>(QStringLiteral("count_") + QString::fromLatin1(rawValue(item).data()));
    return label ? label->text() : QStringLiteral("<none>");
}

// Goes by object name as countText does, with "toggle_" in front of the raw value, so these names
// are part of what the tests rely on.
QCheckBox* toggleOf(QWidget* picker, SyncItem item) {
    return picker->findChild<QCheckBox*>(QStringLiteral("toggle_") +
                                         QString::fromLatin1(rawValue(item).data()));
}

class SheetTest : public UiTest {
  protected:
    // Opens the window only if the test hasn't yet, so it can be called at any point after the
    // profiles are laid out. The selection must settle before the detail pane is asked for, as the
    // button lives there. Returns null without a detail pane, which callers catch with ASSERT_NE.
    SyncSheet* openSyncSheet(const std::string& slug) {
        if (!window) open();
        state->setSelection(slug);
        settle();
        if (!window->detail()) return nullptr;
        window->detail()->findChild<QPushButton*>(QStringLiteral("syncFromButton"))->click();
        settle();
        return window->detail()->syncSheet();
    }

    // Works through the window's own button and can be called again once a sheet is closed. Use
    // the pointer it returns from then on, not one from an earlier opening.
    NewProfileSheet* openNewSheet() {
        if (!window) open();
        child<QPushButton>(window, "newProfileButton")->click();
        settle();
        return window->newProfileSheet();
    }
};

TEST_F(SheetTest, NewProfileEnablingColourAndCancel) {
    installClaude();
    NewProfileSheet* sheet = openNewSheet();
    ASSERT_NE(sheet, nullptr);
    auto* name = child<QLineEdit>(sheet, "nameField");
    auto* create = child<QPushButton>(sheet, "createButton");
    EXPECT_EQ(name->placeholderText(), "Name, for example Scott or Client X");
    // Having some text is not enough: "!!!" keeps the button off just as blanks do.
    for (const char* typed : {"", "   ", "!!!"}) {
        name->setText(QString::fromLatin1(typed));
        EXPECT_FALSE(create->isEnabled()) << typed;
    }
    name->setText("Default"); // refused later by the creation itself, not here
    EXPECT_TRUE(create->isEnabled());

    // All swatches share one object name, so tests pick them by position: index 0 is #D97757 here,
    // and index 2 is #16A34A in a later test. The loops check every swatch, so an old ring left
    // behind fails as surely as a missing new one.
    auto swatches = sheet->findChildren<Swatch*>(QStringLiteral("swatch"));
    ASSERT_EQ(swatches.size(), 8);
    EXPECT_EQ(sheet->color(), "#2563EB");
    for (Swatch* s : swatches)
        EXPECT_EQ(s->ringed(), s->colorHex() == "#2563EB");
    swatches[0]->click();
    EXPECT_EQ(sheet->color(), "#D97757");
    for (Swatch* s : swatches)
        EXPECT_EQ(s->ringed(), s->colorHex() == "#D97757");

    // "Default" is still typed at this point, so its folder is the one that would appear if Cancel
    // created anything.
    child<QPushButton>(sheet, "cancelButton")->click();
    settle();
    EXPECT_FALSE(window->showNew());
    EXPECT_FALSE(state->busy());
    EXPECT_FALSE(fs::exists(ProfileLayout::folder("default")));

    // Every opening starts afresh; Escape closes without creating.
    sheet = openNewSheet();
    // The cancelled sheet held "Default" and #D97757; neither may carry over.
    EXPECT_TRUE(child<QLineEdit>(sheet, "nameField")->text().isEmpty());
    EXPECT_EQ(sheet->color(), "#2563EB");
    // Sent to the name field, not the sheet, because a user's key press arrives there first and
    // has to find its way to the dialog.
    QTest::keyClick(child<QLineEdit>(sheet, "nameField"), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(window->showNew());
    EXPECT_FALSE(state->busy());

    // Return presses "Create Profile", once a name is typed.
    sheet = openNewSheet();
    auto* field = child<QLineEdit>(sheet, "nameField");
    // The field is still empty, so "Create Profile" is disabled and Return must leave the sheet
    // open.
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_TRUE(window->showNew());
    QTest::keyClicks(field, "Home");
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_FALSE(window->showNew());
    // Only the start is checked, without pump(), since this test has not set up what a real
    // creation needs.
    EXPECT_EQ(state->busy(), std::optional<std::string>("Starting"));
}

TEST_F(SheetTest, NewProfileWithoutMainInstallOffersNoSource) {
    addManaged("work", "Work");
    NewProfileSheet* sheet = openNewSheet();
    ASSERT_NE(sheet, nullptr);
    SyncPicker* picker = sheet->picker();
    // The picker still names the main install as its source, but the pop-up has no entry chosen
    // for it. The managed profile is not picked in its place, so there is nothing to tick.
    EXPECT_EQ(picker->source(), "default");
    EXPECT_EQ(child<QComboBox>(picker, "sourcePicker")->currentIndex(), -1);
    for (SyncItem item : SyncItems::allCases)
        EXPECT_FALSE(toggleOf(picker, item)->isEnabled()) << rawValue(item);
}

// Creating for real needs a simulated Mac with a Claude.app and the tools that copy it.
TEST_F(SheetTest, CreateProfilePassesTheTrimmedNameColourAndSource) {
    setupMac(env);
    addMcpServers(env.home() / "Library/Application Support/Claude", 2);

    NewProfileSheet* sheet = openNewSheet();
    ASSERT_NE(sheet, nullptr);
    // The blanks and the tab around the name must be gone from the stored NAME, and the folder and
    // selection use "client-x", made from the trimmed name.
    child<QLineEdit>(sheet, "nameField")->setText(" \tClient X  ");
    sheet->findChildren<Swatch*>(QStringLiteral("swatch"))[2]->click(); // #16A34A
    SyncPicker* picker = sheet->picker();
    EXPECT_EQ(countText(picker, SyncItem::mcpServers), "2");
    toggleOf(picker, SyncItem::mcpServers)->click();
    child<QPushButton>(sheet, "createButton")->click();
    settle();
    EXPECT_FALSE(window->showNew());
    EXPECT_EQ(state->busy(), std::optional<std::string>("Starting"));

    pump();
    // The streamed text is evaluated only when the assertion fails, which is just when the error
    // holds a value to dereference.
    ASSERT_FALSE(state->error()) << *state->error();
    auto conf = ProfileConf::read(ProfileLayout::conf("client-x"));
    EXPECT_EQ(conf["NAME"], "Client X");
    EXPECT_EQ(conf["COLOR"], "#16A34A");
    EXPECT_EQ(state->selection(), std::optional<std::string>("client-x"));
    ASSERT_TRUE(state->notice());
    // rfind with position 0 can match only at the very start, so this is a "starts with" test.
    // What was copied may follow in any wording.
    EXPECT_EQ(state->notice()->rfind("Copied from Claude: ", 0), 0u) << *state->notice();
}

TEST_F(SheetTest, SyncSheetWithNoOtherProfileCannotCopy) {
    addManaged("work", "Work");
    SyncSheet* sheet = openSyncSheet("work");
    ASSERT_NE(sheet, nullptr);
    SyncPicker* picker = sheet->picker();
    // The target is not offered as its own source, and there is no main install either. The source
    // is therefore empty here, where the new-profile sheet keeps "default".
    EXPECT_EQ(picker->source(), "");
    EXPECT_EQ(child<QComboBox>(picker, "sourcePicker")->count(), 0);
    EXPECT_EQ(child<QComboBox>(picker, "sourcePicker")->currentIndex(), -1);
    for (SyncItem item : SyncItems::allCases)
        EXPECT_FALSE(toggleOf(picker, item)->isEnabled()) << rawValue(item);
    auto* copy = child<QPushButton>(sheet, "copyButton");
    EXPECT_EQ(copy->text(), "Copy into Work");
    EXPECT_FALSE(copy->isEnabled());
}

TEST_F(SheetTest, PickerCountsAndDisablesPerSource) {
    installClaude();
    addManaged("work", "Work");
    addImported("other", "Other Tool");
    const fs::path mainData = env.home() / "Library/Application Support/Claude";
    // The imported copy has MCP servers and session records, but no Code folder of its own.
    const fs::path otherData = ProfileLayout::importedData("other");
    addMcpServers(otherData, 3);
    addSessions(otherData, "acct-1", 2);
    // One skill folder and a settings file give the main install something to offer in the Code
    // items, while its Desktop config stays without servers.
    Files::createFolders(env.home() / ".claude/skills/one");
    writeFile(env.home() / ".claude/settings.json", "{}");

    SyncSheet* sheet = openSyncSheet("work");
    ASSERT_NE(sheet, nullptr);
    SyncPicker* picker = sheet->picker();
    // Work is the target and so is missing from the list.
    EXPECT_EQ(entries(child<QComboBox>(picker, "sourcePicker")), (QStringList{"Claude", "Other Tool"}));
    EXPECT_EQ(picker->source(), "default");

    // The main install: nothing in its Desktop config, one skill and its settings.
    EXPECT_EQ(countText(picker, SyncItem::mcpServers), "none");
    EXPECT_FALSE(toggleOf(picker, SyncItem::mcpServers)->isEnabled());
    EXPECT_EQ(toggleOf(picker, SyncItem::mcpServers)->text(), "MCP servers");
    EXPECT_EQ(countText(picker, SyncItem::codeSkills), "1");
    EXPECT_TRUE(toggleOf(picker, SyncItem::codeSkills)->isEnabled());
    EXPECT_TRUE(toggleOf(picker, SyncItem::codeSettings)->isEnabled());
    EXPECT_FALSE(toggleOf(picker, SyncItem::codeSessions)->isEnabled()); // no accounts

    // Ticks go when the source changes.
    toggleOf(picker, SyncItem::codeSkills)->click();
    EXPECT_TRUE(child<QPushButton>(sheet, "copyButton")->isEnabled());
    // Index 1 is "Other Tool". The skills tick must not survive, or it would ask for skills from a
    // source that can't give them; with nothing ticked, the copy button goes off again.
    child<QComboBox>(picker, "sourcePicker")->setCurrentIndex(1);
    EXPECT_EQ(picker->source(), "other");
    EXPECT_TRUE(picker->selection().items.empty());
    EXPECT_FALSE(toggleOf(picker, SyncItem::codeSkills)->isChecked());
    EXPECT_FALSE(child<QPushButton>(sheet, "copyButton")->isEnabled());

    // The imported source: numbers shown, every Code tab toggle disabled.
    EXPECT_EQ(countText(picker, SyncItem::mcpServers), "3");
    EXPECT_TRUE(toggleOf(picker, SyncItem::mcpServers)->isEnabled());
    // Count and toggle are separate: the two session records are counted, yet the box below stays
    // disabled.
    EXPECT_EQ(countText(picker, SyncItem::codeSessions), "2");
    for (SyncItem item : SyncItems::code)
        EXPECT_FALSE(toggleOf(picker, item)->isEnabled()) << rawValue(item);
}

TEST_F(SheetTest, SessionsOfChoosesTheTargetsAccountAndWarnsOtherwise) {
    installClaude();
    // Gives Work a known account, which the picker is expected to look for among the source's
    // sessions.
    addManaged("work", "Work", {"aaaaaaaa-1111", std::nullopt});
    const fs::path mainData = env.home() / "Library/Application Support/Claude";
    addSessions(mainData, "aaaaaaaa-1111", 3);
    // The other account has more sessions and is listed first. Finding the target's account chosen
    // thus shows it was matched, not just taken as the first entry.
    addSessions(mainData, "bbbbbbbb-2222", 5);

    SyncSheet* sheet = openSyncSheet("work");
    ASSERT_NE(sheet, nullptr);
    SyncPicker* picker = sheet->picker();
    auto* sessionsOf = child<QComboBox>(picker, "sessionsOfPicker");
    auto* warning = child<QWidget>(picker, "sessionsWarning");
    auto* explanation = child<QLabel>(picker, "sessionsExplanation");
    EXPECT_FALSE(shown(sessionsOf)); // until Sessions is ticked
    // The account is already part of the selection while its pop-up is still hidden.
    EXPECT_EQ(picker->selection().sessionAccount, std::optional<std::string>("aaaaaaaa-1111"));

    toggleOf(picker, SyncItem::codeSessions)->click();
    ASSERT_TRUE(shown(sessionsOf));
    // An entry shows only the start of the account id and its number of sessions: bbbbbbbb-2222
    // with 5 becomes "Account bbbbbbbb: 5".
    EXPECT_EQ(entries(sessionsOf),
              (QStringList{"Account bbbbbbbb: 5", "Account aaaaaaaa: 3", "Every account"}));
    EXPECT_EQ(sessionsOf->currentText(), "Account aaaaaaaa: 3");
    EXPECT_EQ(countText(picker, SyncItem::codeSessions), "3");
    EXPECT_FALSE(shown(warning));
    EXPECT_EQ(explanation->text(), "Sessions show up once that account is signed in to Work. They're copied, "
                                   "so they stay in Claude too.");

    // An empty sessionAccount stands for every account, and the count becomes 3 + 5 = 8. The
    // warning appears because sessions of an account other than Work's are now included.
    sessionsOf->setCurrentIndex(2); // Every account
    EXPECT_FALSE(picker->selection().sessionAccount);
    EXPECT_EQ(countText(picker, SyncItem::codeSessions), "8");
    EXPECT_TRUE(shown(warning));
    EXPECT_EQ(child<QLabel>(picker, "sessionsWarningText")->text(),
              "Work is signed in to a different account, so it won't show these sessions.");
    EXPECT_TRUE(picker->selection().items.count(SyncItem::codeSessions)); // the tick stays

    // Entry 0 is the bbbbbbbb account alone: 5 sessions, none of them Work's, so the warning
    // stays.
    sessionsOf->setCurrentIndex(0);
    EXPECT_EQ(countText(picker, SyncItem::codeSessions), "5");
    EXPECT_TRUE(shown(warning));
}

TEST_F(SheetTest, NewProfileSessionsOfOneAccountNeverWarn) {
    installClaude();
    addSessions(env.home() / "Library/Application Support/Claude", "cccccccc-3333", 4);
    NewProfileSheet* sheet = openNewSheet();
    ASSERT_NE(sheet, nullptr);
    SyncPicker* picker = sheet->picker();
    toggleOf(picker, SyncItem::codeSessions)->click();
    auto* sessionsOf = child<QComboBox>(picker, "sessionsOfPicker");
    ASSERT_TRUE(shown(sessionsOf));
    // With a single account there is no "Every account" entry, as it would mean the same thing.
    EXPECT_EQ(entries(sessionsOf), (QStringList{"Account cccccccc: 4"}));
    EXPECT_EQ(sessionsOf->currentIndex(), 0);
    // A profile that doesn't exist yet has no account for the sessions to differ from.
    EXPECT_FALSE(shown(child<QWidget>(picker, "sessionsWarning")));
    EXPECT_EQ(
        child<QLabel>(picker, "sessionsExplanation")->text(),
        "Sessions show up once that account is signed in to the new profile. They're copied, so they stay in "
        "Claude too.");
}

TEST_F(SheetTest, CopyIntoSyncsTheTickedItemsAndCloses) {
    installClaude();
    addManaged("work", "Work");
    addMcpServers(env.home() / "Library/Application Support/Claude", 2);
    SyncSheet* sheet = openSyncSheet("work");
    ASSERT_NE(sheet, nullptr);
    toggleOf(sheet->picker(), SyncItem::mcpServers)->click();
    child<QPushButton>(sheet, "copyButton")->click();
    settle();
    // The sheet is gone as soon as the copy has started, before pump() lets it finish. Progress is
    // then shown by the state alone.
    EXPECT_EQ(window->detail()->syncSheet(), nullptr);
    EXPECT_EQ(state->busy(), std::optional<std::string>("Copying from Claude into Work"));
    pump();
    EXPECT_FALSE(state->busy());
    ASSERT_TRUE(state->notice());
    EXPECT_EQ(state->notice()->rfind("Copied from Claude: ", 0), 0u) << *state->notice();
    // Reads the target's own config file, so the test doesn't rest on the notice alone.
    auto copied =
        Json::readObject(ProfileLayout::data("work") / "claude_desktop_config.json", ReadLimits::config);
    EXPECT_EQ(copied["mcpServers"].size(), 2u);
}

// The sheet is its fixed width and the source pop-up lies within it.
void expectSheetWidth(QDialog* sheet, const std::string& when) {
    // `when` names the step in each message, as the same checks run for several sources. The
    // ASSERT_NE below leaves only this function, and the calling test carries on.
    EXPECT_EQ(sheet->width(), 460) << when;
    auto* combo = sheet->findChild<QComboBox*>(QStringLiteral("sourcePicker"));
    ASSERT_NE(combo, nullptr);
    // Maps the right edge of the pop-up into the sheet's coordinates: it may reach 460 - 24 = 436
    // at most, so a pop-up stretched by a long name fails even when the sheet keeps its width.
    EXPECT_LE(combo->mapTo(sheet, QPoint(combo->width(), 0)).x(), 460 - 24) << when;
    auto* copy = sheet->findChild<QPushButton*>(QStringLiteral("copyButton"));
    // The new-profile sheet has no button of this name, so the check applies to the sync sheet
    // only.
    if (copy) EXPECT_LE(copy->mapTo(sheet, QPoint(copy->width(), 0)).x(), 460 - 24) << when;
}

TEST_F(SheetTest, SheetsKeepTheirWidthWhateverTheNames) {
    installClaude();
    addManaged("long",
               "A source profile with a name so long that no pop-up could ever show all of it, and more");
    addManaged("work", "Work, with a name of its own that is far too long for the title of a sheet");
    makeState();

    NewProfileSheet* sheet = openNewSheet();
    ASSERT_NE(sheet, nullptr);
    settle();
    expectSheetWidth(sheet, "new, main install");
    sheet->picker()->setSource("long");
    settle();
    expectSheetWidth(sheet, "new, long source");
    // Closes this sheet before the sync sheet is opened in the same window.
    sheet->reject();
    settle();

    SyncSheet* sync = openSyncSheet("work");
    ASSERT_NE(sync, nullptr);
    settle();
    expectSheetWidth(sync, "sync, first source");
    // Goes to the long name, away and back, so a width that changes only on a second visit is
    // caught too. It ends on "long" because the tooltip check below reads the entry chosen last.
    for (const char* source : {"long", "default", "long"}) {
        sync->picker()->setSource(source);
        settle();
        expectSheetWidth(sync, std::string("sync from ") + source);
    }
    // Cut names keep their whole text at hand.
    auto* combo = child<QComboBox>(sync, "sourcePicker");
    EXPECT_EQ(combo->itemData(combo->currentIndex(), Qt::ToolTipRole).toString().toStdString(),
              state->profile("long")->name);
}

// The numbers beside the items change with the source; the columns stay where they are.
TEST_F(SheetTest, SyncSheetColumnsKeepTheirPlaceWhenTheSourceChanges) {
    installClaude();
    addManaged("work", "Work");
    addManaged("empty", "Empty");
    const fs::path mainData = env.home() / "Library/Application Support/Claude";
    // Twelve servers and three extensions against a profile with neither: the labels change from
    // "12" and "3" to "none", and such a change of text width could push the columns aside.
    addMcpServers(mainData, 12);
    Json::Value extensions = Json::Value::object();
    for (int i = 0; i < 3; ++i)
        extensions["extension" + std::to_string(i)] = Json::Value::object();
    writeFile(mainData / "extensions-installations.json",
              Json::format(Json::Value{{"extensions", extensions}}));
    SyncSheet* sheet = openSyncSheet("work");
    ASSERT_NE(sheet, nullptr);
    SyncPicker* picker = sheet->picker();
    struct Place {
        QString extensions;
        int codeColumn;
    };
    // Settles after each change of source, so the layout is up to date before the position is
    // measured. The x position is taken relative to the sheet, which makes the readings
    // comparable.
    auto place = [&](const char* source) {
        picker->setSource(source);
        settle();
        return Place{countText(picker, SyncItem::extensions),
                     toggleOf(picker, SyncItem::codeSessions)->mapTo(sheet, QPoint(0, 0)).x()};
    };
    const Place full = place("default");
    const Place none = place("empty");
    // The two texts have to differ, or equal column positions would prove nothing.
    EXPECT_EQ(full.extensions, "3");
    EXPECT_EQ(none.extensions, "none");
    EXPECT_EQ(full.codeColumn, none.codeColumn);
    // Back to the first source, in case the columns move only on the way back.
    EXPECT_EQ(place("default").codeColumn, full.codeColumn);
}

// Export… in the detail pane and Import Profile… in the File menu, through their panels.
TEST_F(SheetTest, ExportAndImportThroughTheWindow) {
    setupMac(env); // the import builds a copy for real
    addManaged("work", "Work", {}, "#16A34A");
    // One file in the profile's data and one in its Code folder, so the import can be checked for
    // both parts.
    writeFile(ProfileLayout::data("work") / "config.json", "{\"x\": 1}");
    writeFile(ProfileLayout::codeConfig("work") / "CLAUDE.md", "# memory");
    open();
    state->setSelection("work");
    settle();
    ASSERT_NE(window->detail(), nullptr);

    // Refused while its copy runs: the button says why.
    run("work");
    state->refreshRunning();
    settle();
    auto* exportButton = child<QPushButton>(window->detail(), "exportButton");
    EXPECT_FALSE(exportButton->isEnabled());
    // Empties the list of running applications; the button comes back only after the state has
    // refreshed.
    workspace->setRunning({});
    state->refreshRunning();
    settle();
    // An assertion that stops the test, because clicking a disabled button does nothing and no
    // panel would follow.
    ASSERT_TRUE(exportButton->isEnabled());

    exportButton->click();
    settle();
    QFileDialog* save = window->detail()->exportPanel();
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->windowTitle(), "Export Work");
    EXPECT_EQ(save->acceptMode(), QFileDialog::AcceptSave);
    const fs::path file = env.base() / "Work.tandrel";
    save->selectFile(QString::fromStdString(file.string()));
    // accept() is protected in QFileDialog, so it is called by name through the meta-object, which
    // works because QDialog declares it as a slot.
    QMetaObject::invokeMethod(save, "accept");
    settle();
    EXPECT_EQ(state->busy(), std::optional<std::string>("Exporting Work"));
    pump();
    ASSERT_FALSE(state->error()) << *state->error();
    EXPECT_EQ(state->notice(), "Exported Work to \u201C" + file.string() + "\u201D.");
    state->setNotice(std::nullopt);

    QAction* importAction = window->findChild<QAction*>(QStringLiteral("importProfileAction"));
    ASSERT_NE(importAction, nullptr);
    EXPECT_EQ(importAction->text(), "Import Profile…");
    importAction->trigger();
    settle();
    QFileDialog* openPanel = window->importPanel();
    ASSERT_NE(openPanel, nullptr);
    // What the panel says once a file is chosen (offscreen, its own checks would need a listing).
    emit openPanel->fileSelected(QString::fromStdString(file.string()));
    // The signal above has already delivered the file; reject() just closes the panel and doesn't
    // emit fileSelected again.
    openPanel->reject();
    settle();

    // The sheet, filled in from the manifest, with nothing to bring over from elsewhere.
    NewProfileSheet* sheet = window->newProfileSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(child<QLabel>(sheet, "sheetTitle")->text(), "Import Profile");
    EXPECT_EQ(child<QLineEdit>(sheet, "nameField")->text(), "Work");
    EXPECT_EQ(sheet->color(), "#16A34A");
    EXPECT_FALSE(shown(child<QWidget>(sheet, "pickerBox")));
    EXPECT_TRUE(shown(child<QLabel>(sheet, "importSource")));
    // The same button as in the new-profile sheet, under another label.
    auto* importButton = child<QPushButton>(sheet, "createButton");
    EXPECT_EQ(importButton->text(), "Import Profile");
    // "Work" is still there, so the import gets a name of its own, which gives the folder
    // "work-copy". The colour is left as filled in and must reach the new conf.
    child<QLineEdit>(sheet, "nameField")->setText("Work Copy");
    importButton->click();
    settle();
    EXPECT_FALSE(window->showNew());
    EXPECT_EQ(state->busy(), std::optional<std::string>("Importing Work Copy"));
    pump();
    ASSERT_FALSE(state->error()) << *state->error();
    auto conf = ProfileConf::read(ProfileLayout::conf("work-copy"));
    EXPECT_EQ(conf["NAME"], "Work Copy");
    EXPECT_EQ(conf["COLOR"], "#16A34A");
    // Both files must come back with exactly the text written before the export.
    EXPECT_EQ(readFile(ProfileLayout::data("work-copy") / "config.json"), "{\"x\": 1}");
    EXPECT_EQ(readFile(ProfileLayout::codeConfig("work-copy") / "CLAUDE.md"), "# memory");
    EXPECT_EQ(state->selection(), std::optional<std::string>("work-copy"));

    // A file that is no archive is shown as the error, with no sheet.
    writeFile(env.base() / "notes.tandrel", "just text");
    window->openImportSheet(env.base() / "notes.tandrel");
    settle();
    EXPECT_FALSE(window->showNew());
    // The error was empty after the import, so this one comes from the text file. It is there
    // after settle() alone, without pump().
    ASSERT_TRUE(state->error());
    EXPECT_EQ(*state->error(),
              "\u201C" + (env.base() / "notes.tandrel").string() + "\u201D is not a profile archive.");
}

} // namespace
} // namespace tandrel::test

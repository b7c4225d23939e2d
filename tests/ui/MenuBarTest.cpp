// The menu bar: the Profile menu follows the selection, its items do what the pane's
// controls do, and the standard menus are where the platform expects them.
#include <functional>

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>

#include "UiFixture.h"
#include "model/ProfileLayout.h"
#include "ui/MenuBar.h"
#include "ui/ProfileDetail.h"

namespace tandrel::test {
namespace {

// Drives the window's menu actions by object name and checks what they leave behind: enabled
// flags, sheets, text in a field, or calls recorded by the test workspace. A test puts profiles in
// place, opens the window, changes the selection through the state object, and then triggers an
// action or sends a key. The window must be open before an action is looked up, since the lookup
// searches the window's children. Checks come after settle() where the window has only to catch
// up, and after pump() where started work has to finish.
class MenuBarTest : public UiTest {
  protected:
    // EXPECT_NE records a failure without stopping the test, so a wrong name still returns null.
    // The table of keys below asserts on the result before using it.
    QAction* action(const char* name) const {
        auto* found = window->findChild<QAction*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << "no action named " << name;
        return found;
    }
    // Hides the fixture's own select(). The selection goes in through the state rather than a
    // click in the list, and settle() lets the menu catch up before a test reads it.
    void select(const std::string& slug) {
        state->setSelection(slug);
        settle();
    }
};

// Runs one window through a sequence of states and compares the menu after each. The rows share
// that window and are not independent.
TEST_F(MenuBarTest, ProfileMenuItemsAreEnabledWhereTheyApply) {
    installClaude();
    addManaged("work", "Work");
    addManaged("home", "Home");
    addImported("other", "Other Tool");
    makeState();
    state->reload();
    open();

    struct Row {
        const char* when;
        std::function<void()> setUp;
        const char* launchText;
        // Filled by position in the rows, so a new flag needs the same place in every row as well
        // as an entry in the expected list. For the main install while not running, the values
        // read: new yes, launch yes, quit no, sync no, show data yes, open config yes, delete no,
        // rescan yes.
        bool newProfile, launch, quit, sync, showData, openConfig, remove, rescan;
    };
    // Order matters, because a profile started by one row is still running in the next. That is
    // why "home" serves for the managed profile that is not running, while "work" is started only
    // afterwards.
    const Row rows[] = {
        {"main install, not running", [&] { select("default"); }, "Launch", true, true, false, false, true,
         true, false, true},
        {"main install, running",
         [&] {
             run("default");
             select("default");
         },
         "Bring to Front", true, true, true, false, true, true, false, true},
        {"managed, not running", [&] { select("home"); }, "Launch", true, true, false, true, true, true, true,
         true},
        {"managed, running",
         [&] {
             run("work");
             select("work");
         },
         "Bring to Front", true, true, true, true, true, true, true, true},
        {"imported", [&] { select("other"); }, "Launch", true, true, false, false, true, true, true, true},
        {"nothing selected",
         [&] {
             state->setSelection(std::nullopt);
             settle();
         },
         "Launch", true, false, false, false, false, false, false, true},
        {"busy",
         [&] {
             // No earlier row has started "home". The row stops at settle(), so clearing the
             // caches is still under way when the items are checked, and this row has to come
             // last.
             select("home");
             state->clearCaches(*state->profile("home"));
             settle();
         },
         "Launch", false, false, false, false, false, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.when);
        row.setUp();
        EXPECT_EQ(action("launchAction")->text(), QString::fromLatin1(row.launchText));
        const std::pair<const char*, bool> expected[] = {
            {"newProfileAction", row.newProfile}, {"launchAction", row.launch},
            {"quitProfileAction", row.quit},      {"syncAction", row.sync},
            {"showDataAction", row.showData},     {"openConfigAction", row.openConfig},
            {"deleteAction", row.remove},         {"rescanMenuAction", row.rescan},
        };
        for (const auto& [name, enabled] : expected)
            EXPECT_EQ(action(name)->isEnabled(), enabled) << name;
    }
    // Lets the cache clearing from the last row finish. "home" is still selected, so Launch must
    // come back without a new selection.
    pump();
    EXPECT_FALSE(state->busy());
    EXPECT_TRUE(action("launchAction")->isEnabled()) << "enabled again once the work ends";
}

// Triggers the items one after another on a running profile and checks the effect of each,
// dismissing whatever opens before going on.
TEST_F(MenuBarTest, ProfileMenuItemsDoWhatThePanesControlsDo) {
    installClaude();
    addManaged("work", "Work");
    makeState();
    // Started before the window opens, so the launch item has a running copy to bring forward and
    // the quit item has one to end.
    run("work");
    open();
    select("work");
    const auto bundle = ProfileLayout::copy("work");

    action("launchAction")->trigger(); // running: brings it to the front
    pump();
    EXPECT_EQ(workspace->activated().size(), 1u);
    action("quitProfileAction")->trigger();
    pump();
    EXPECT_EQ(workspace->terminated().size(), 1u);

    action("showDataAction")->trigger();
    action("openConfigAction")->trigger();
    pump();
    // Both items were triggered before a single pump(), so this also checks that the folder is
    // opened first and the config file inside it second.
    EXPECT_EQ(workspace->openedFiles(),
              (std::vector<std::filesystem::path>{
                  ProfileLayout::data("work"), ProfileLayout::data("work") / "claude_desktop_config.json"}));

    action("syncAction")->trigger();
    settle();
    ASSERT_NE(window->detail()->syncSheet(), nullptr);
    // Rejected so that the next command starts with no sheet open.
    window->detail()->syncSheet()->reject();
    settle();
    action("deleteAction")->trigger();
    settle();
    ASSERT_NE(window->detail()->deleteConfirmation(), nullptr);
    window->detail()->deleteConfirmation()->reject();
    settle();
    action("newProfileAction")->trigger();
    settle();
    EXPECT_TRUE(window->showNew());
    window->newProfileSheet()->reject();
    settle();
    // Rejecting the confirmation must leave the profile in place.
    EXPECT_TRUE(state->profile("work"));
}

TEST_F(MenuBarTest, ItemsHaveTheirKeysAndStayInTheirMenusOnTheMac) {
    open();
    struct Row {
        const char* name;
        // An empty list means the item must have no shortcut at all.
        QList<QKeySequence> keys;
        QAction::MenuRole role;
    };
    // Ctrl is ⌘ on the Mac. Without NoRole, Qt would move "Quit Profile" into the
    // application menu as Quit, by its text.
    const Row rows[] = {
        {"newProfileAction", {QKeySequence(Qt::CTRL | Qt::Key_N)}, QAction::NoRole},
        {"deleteAction", {QKeySequence(Qt::CTRL | Qt::Key_Backspace)}, QAction::NoRole},
        {"rescanMenuAction", {QKeySequence(Qt::CTRL | Qt::Key_R)}, QAction::NoRole},
        {"quitProfileAction", {}, QAction::NoRole},
        {"openConfigAction", {}, QAction::NoRole},
        {"minimizeAction", {QKeySequence(Qt::CTRL | Qt::Key_M)}, QAction::NoRole},
        // The platform's own keys for these (⌘W and ⌘Q on the Mac).
        {"closeWindowAction", QKeySequence::keyBindings(QKeySequence::Close), QAction::NoRole},
        {"quitAction", QKeySequence::keyBindings(QKeySequence::Quit), QAction::QuitRole},
        {"helpAction", QKeySequence::keyBindings(QKeySequence::HelpContents), QAction::NoRole},
        {"aboutAction", {}, QAction::AboutRole},
        {"settingsAction", {QKeySequence(Qt::CTRL | Qt::Key_Comma)}, QAction::PreferencesRole},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QAction* found = action(row.name);
        ASSERT_NE(found, nullptr);
        // Compares whole lists, so an extra key or a different order fails too. The platform's
        // bindings may hold several keys for one command.
        EXPECT_EQ(found->shortcuts(), row.keys);
        EXPECT_EQ(found->menuRole(), row.role);
    }
    QStringList menus;
    for (QAction* menu : window->menuBar()->actions())
        menus << menu->text();
    // Checks the order as well as the names; text() keeps the & that marks the mnemonic letter.
    EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&View", "&Profile", "&Window", "&Help"}));
    // No command opens a second window.
    for (QAction* item : window->menus()->fileMenu()->actions())
        EXPECT_FALSE(item->text().startsWith(QStringLiteral("New"))) << item->text().toStdString();
}

TEST_F(MenuBarTest, ShortcutsReachTheProfileMenu) {
    installClaude();
    addManaged("work", "Work");
    open();
    select("work");
    // Qt matches a window's shortcuts only while that window is active, so it is activated before
    // keys are sent.
    QApplication::setActiveWindow(window);
    auto* list = child<QListWidget>(window, "profileList");
    list->setFocus();
    // The key goes to the focused list, not to the action, so the test fails if the list swallows
    // it before the shortcut is matched.
    QTest::keyClick(list, Qt::Key_Backspace, Qt::ControlModifier);
    settle();
    ASSERT_NE(window->detail()->deleteConfirmation(), nullptr);
    window->detail()->deleteConfirmation()->reject();
    settle();
    // The confirmation was a window of its own, so the main window is activated again before the
    // next key.
    QApplication::setActiveWindow(window);
    QTest::keyClick(list, Qt::Key_N, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(window->showNew());
}

TEST_F(MenuBarTest, EditMenuActsOnTheFocusedTextField) {
    installClaude();
    addManaged("work", "Work");
    open();
    select("work");
    QApplication::setActiveWindow(window);
    auto* name = child<QLineEdit>(window->detail(), "nameField");
    ASSERT_NE(name, nullptr);
    child<QListWidget>(window, "profileList")->setFocus();
    settle();
    EXPECT_FALSE(action("selectAllAction")->isEnabled()) << "no text field has the focus";

    // setFocus() without a reason leaves the text unselected, unlike tabbing into the field, so
    // Cut is still disabled below.
    name->setFocus();
    settle();
    EXPECT_TRUE(action("selectAllAction")->isEnabled());
    EXPECT_FALSE(action("cutAction")->isEnabled()) << "nothing selected";
    action("selectAllAction")->trigger();
    EXPECT_EQ(name->selectedText(), "Work");
    EXPECT_TRUE(action("cutAction")->isEnabled());
    action("cutAction")->trigger();
    EXPECT_EQ(name->text(), "");
    // The cut put "Work" on the clipboard and emptied the field. Two pastes give "WorkWork", and
    // one undo takes back only the second, leaving "Work".
    action("pasteAction")->trigger();
    action("pasteAction")->trigger();
    EXPECT_EQ(name->text(), "WorkWork");
    ASSERT_TRUE(action("undoAction")->isEnabled());
    action("undoAction")->trigger();
    EXPECT_EQ(name->text(), "Work");
}

TEST_F(MenuBarTest, AboutNamesTheVersionAndWhatTandrelDoes) {
    open();
    action("aboutAction")->trigger();
    settle();
    QMessageBox* about = window->menus()->aboutBox();
    ASSERT_NE(about, nullptr);
    // The version macro must expand to a string literal, since QStringLiteral wraps it directly.
    EXPECT_EQ(about->text(), QStringLiteral("Tandrel ") + QStringLiteral(TANDREL_VERSION));
    EXPECT_EQ(about->informativeText(), MenuBar::summary());
    about->accept();
}

TEST_F(MenuBarTest, HelpOpensTheReadme) {
    open();
    action("helpAction")->trigger();
    pump();
    // Asserted, not just expected, because the lines below index the first entry.
    ASSERT_EQ(workspace->openedFiles().size(), 1u);
    EXPECT_EQ(workspace->openedFiles()[0].filename(), "README.md");
    // The name alone could match a path that leads nowhere, so the file must also be on disk.
    EXPECT_TRUE(std::filesystem::exists(workspace->openedFiles()[0]));
}

} // namespace
} // namespace tandrel::test

// The window as a whole: how it opens and what it keeps between runs, what it says when
// there is nothing (or no Claude) to show, and the sentences of what could not be opened.
#include <functional>

#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>

#include "UiFixture.h"
#include "ui/ContentView.h"
#include "ui/ProfileDetail.h"

namespace tandrel::test {
namespace {

class WindowTest : public UiTest {};

TEST_F(WindowTest, AFreshWindowFitsASmallMacScreen) {
    struct Row {
        QSize available; // below the menu bar
        QSize expected;
    };
    // Each expected height is the available height less 28 for the title bar, kept between 640 and
    // 700. 775 leaves 747, capped to 700; 700 leaves 672; 600 leaves 572, raised to 640. The width
    // is 1000 where it fits, and 800 is raised to the minimum of 820.
    const Row rows[] = {
        {{1280, 775}, {1000, 700}}, // 1280 by 800: the title bar fits above it
        {{2560, 1415}, {1000, 700}},
        {{1024, 700}, {1000, 672}},
        {{800, 600}, {820, 640}}, // never below the minimum
    };
    for (const Row& row : rows)
        EXPECT_EQ(ContentView::defaultSize(row.available), row.expected)
            << row.available.width() << "x" << row.available.height();
    open();
    // On a screen 800 high, 25 for the menu bar and 28 for the title bar leave 747 for the
    // content.
    EXPECT_LE(window->height(), 800 - 25 - 28);
    EXPECT_LE(window->width(), 1280);
}

// Plays two runs in one process: the first window saves and is deleted, then a second one, built
// on the same state, restores from the same file.
TEST_F(WindowTest, SizeSplitAndSelectionComeBackInTheNextRun) {
    installClaude();
    addManaged("work", "Work");
    addManaged("home", "Home");
    const QString file = QString::fromStdString((env.base() / "window.ini").string());
    open();
    state->setSelection("work");
    window->resize(900, 690);
    auto* split = child<QSplitter>(window, "splitView");
    split->setSizes({310, 590});
    settle();
    // Read back rather than assumed: 310 and 590 fill all 900 pixels and leave nothing for the
    // handle, so the splitter may adjust them.
    const QList<int> sizes = split->sizes();
    {
        // The inner scope ends the QSettings object, whose destructor writes pending changes to
        // the file before it is opened again.
        QSettings settings(file, QSettings::IniFormat);
        window->saveWindowState(settings);
    }
    delete window;
    window = nullptr;
    // Moves the selection away, so that finding "work" again below can only come from the saved
    // settings.
    state->setSelection("home");

    // Built directly rather than through open(), because open() would show the window before its
    // saved state is restored.
    window = new ContentView(state);
    {
        QSettings settings(file, QSettings::IniFormat);
        window->restoreWindowState(settings);
    }
    window->show();
    settle();
    EXPECT_EQ(window->size(), QSize(900, 690));
    EXPECT_EQ(child<QSplitter>(window, "splitView")->sizes(), sizes);
    EXPECT_EQ(state->selection(), std::optional<std::string>("work"));

    // A profile gone since is not chosen again; nothing saved changes nothing.
    {
        QSettings settings(file, QSettings::IniFormat);
        // Overwrites just the saved selection with a slug that no profile has; the saved size and
        // split stay in the file.
        settings.setValue(QStringLiteral("window/selection"), QStringLiteral("gone"));
        window->restoreWindowState(settings);
        // No file of this name was written, so every key is absent and the restore has to leave
        // selection and size alone.
        QSettings empty(QString::fromStdString((env.base() / "none.ini").string()), QSettings::IniFormat);
        window->restoreWindowState(empty);
    }
    EXPECT_EQ(state->selection(), std::optional<std::string>("work"));
    EXPECT_EQ(window->size(), QSize(900, 690));
}

TEST_F(WindowTest, WithoutClaudeTheWindowAndTheNewProfileSheetSaySo) {
    struct Row {
        const char* when;
        bool claude;
    };
    // Both rows share one window and state. The order matters: the first row installs the app and
    // removes it at the end of its pass, which gives the second row its condition.
    for (const Row& row : {Row{"Claude installed", true}, Row{"no Claude.app", false}}) {
        SCOPED_TRACE(row.when);
        if (row.claude) installClaude();
        addManaged("work", "Work");
        if (!state) makeState();
        // The state outlives the change on disk between rows, so it has to read the disk again
        // before the window is checked.
        state->reload();
        open();
        auto* notice = child<QWidget>(window, "claudeMissingNotice");
        EXPECT_EQ(shown(notice), !row.claude);
        if (!row.claude) {
            const QString text = child<QLabel>(notice, "claudeMissingNoticeText")->text();
            EXPECT_TRUE(text.startsWith(
                QStringLiteral("Claude isn\u2019t installed: there is no Claude.app in \u201C") +
                QString::fromStdString(env.applications().string()) + QStringLiteral("\u201D.")))
                << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("new profiles and rebuilds"))) << text.toStdString();
        }
        child<QPushButton>(window, "newProfileButton")->click();
        settle();
        QDialog* sheet = window->newProfileSheet();
        ASSERT_NE(sheet, nullptr);
        // Looked up with findChild rather than child(), since a sheet without the notice is
        // acceptable when the app is installed: shown(nullptr) is false, which is what that row
        // expects.
        auto* sheetNotice = sheet->findChild<QWidget*>(QStringLiteral("claudeMissingNotice"));
        EXPECT_EQ(shown(sheetNotice), !row.claude);
        EXPECT_EQ(shown(child<QWidget>(sheet, "pickerBox")), row.claude) << "no empty Bring over from";
        if (sheetNotice)
            EXPECT_EQ(child<QLabel>(sheetNotice, "claudeMissingNoticeText")->text(),
                      QString::fromStdString(state->claudeMissing().value_or("")));
        // Closes the sheet before the next row clicks the button again.
        sheet->reject();
        settle();
        // Sets up the second row, which must find no app in the folder.
        std::filesystem::remove_all(env.applications() / "Claude.app");
    }
}

TEST_F(WindowTest, TheListSaysHowToMakeTheFirstProfile) {
    struct Row {
        const char* when;
        std::function<void()> lay;
        bool hint;
    };
    // The rows add up, since nothing is removed between them: the third still has the main install
    // and the fourth also has the imported profile. Rows that expect the hint must therefore come
    // before those that add a profile.
    const Row rows[] = {
        {"nothing at all", [] {}, true},
        {"only the main install", [&] { installClaude(); }, true},
        {"an imported profile", [&] { addImported("other", "Other Tool"); }, false},
        {"a profile of its own", [&] { addManaged("work", "Work"); }, false},
    };
    // Opened while the disk is still empty, so each row also checks that a window already on
    // screen follows a reload.
    open();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.when);
        row.lay();
        state->reload();
        settle();
        auto* hint = child<QLabel>(window, "emptyListHint");
        EXPECT_EQ(shown(hint), row.hint);
        EXPECT_TRUE(hint->text().contains(QStringLiteral("New Profile")));
    }
}

// MCP Config and Show Data in Finder say so when nothing on the machine can open them.
TEST_F(WindowTest, WhatCannotBeOpenedIsSaidInASentence) {
    installClaude();
    addManaged("work", "Work");
    open();
    state->setSelection("work");
    settle();
    const std::string sentence =
        "Couldn\u2019t open \u201C/x\u201D: no program to open it with is installed.";
    // Set once on the fake workspace and left in place, so both buttons meet the same failure.
    workspace->setOpenFileError(sentence);
    for (const char* button : {"mcpConfigButton", "showDataButton"}) {
        SCOPED_TRACE(button);
        child<QPushButton>(window->detail(), button)->click();
        // Runs jobs the click may have queued, then delivers their events, before the alert is
        // looked for.
        pump();
        auto* alert = window->findChild<QMessageBox*>(QStringLiteral("errorAlert"));
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), "Something went wrong");
        // U+2060 is the word joiner, an invisible character that prevents a line break. It is
        // taken out so that the visible text compares equal.
        EXPECT_EQ(alert->informativeText().remove(QChar(0x2060)), QString::fromStdString(sentence));
        child<QPushButton>(alert, "okButton")->click();
        settle();
        // Dismissing the alert must also clear the state's error, so the second button starts with
        // none pending.
        EXPECT_FALSE(state->error());
    }
}

// Clearing the main install's caches clears the main Claude app's: the question says so.
TEST_F(WindowTest, ClearingTheMainInstallsCachesSaysWhoseTheyAre) {
    installClaude();
    addManaged("work", "Work");
    open();
    // "default" is the slug of the main install. The managed profile is the counter-case, whose
    // question must not open with the same sentence.
    for (const std::string slug : {"default", "work"}) {
        SCOPED_TRACE(slug);
        state->setSelection(slug);
        settle();
        // Fetched again after each selection, as the pane may differ from one profile to the next.
        ProfileDetail* pane = window->detail();
        ASSERT_NE(pane, nullptr);
        child<QPushButton>(pane, "clearCachesButton")->click();
        settle();
        QMessageBox* question = pane->clearCachesConfirmation();
        ASSERT_NE(question, nullptr);
        // Comparing the two booleans checks both directions: the sentence must be there for
        // "default" and absent for "work".
        EXPECT_EQ(question->informativeText().startsWith(
                      QStringLiteral("These are the caches of the main Claude app")),
                  slug == "default")
            << question->informativeText().toStdString();
        question->reject();
        settle();
    }
}

// However wide the window, the pane's boxes stand centred under the header.
TEST_F(WindowTest, ThePanesBoxesAreCentredWithTheHeader) {
    installClaude();
    addManaged("work", "Work", {"uuid-w", std::nullopt}); // signed in, e-mail unknown: the Account box shows
    open();
    state->setSelection("work");
    // 820 is the minimum width, where the boxes may have to shrink; the wider sizes leave room to
    // spare around them.
    for (int width : {820, 1200, 1800}) {
        SCOPED_TRACE(width);
        window->resize(width, 800);
        settle();
        ProfileDetail* pane = window->detail();
        ASSERT_NE(pane, nullptr);
        // Maps each widget's centre into the pane's coordinates, so widgets nested in different
        // containers can be compared. A missing widget fails the test and yields -1.
        auto centre = [pane](const char* name) {
            auto* widget = pane->findChild<QWidget*>(QString::fromLatin1(name));
            EXPECT_TRUE(widget && widget->isVisible()) << name;
            return widget ? widget->mapTo(pane, widget->rect().center()).x() : -1;
        };
        const int header = centre("detailName");
        // The viewport's width less a margin of 36 on each side.
        const int room = pane->viewport()->width() - 2 * 36;
        for (const char* box : {"accountBox", "infoBox", "customizeBox", "removalBox"}) {
            // QRect::center() rounds to whole pixels, so boxes of odd and even width can differ by
            // one.
            EXPECT_NEAR(centre(box), header, 1) << box;
            // A box fills the room up to 520: a viewport of 500 gives 428, while one of 800 has
            // 728 to offer and the box stops at 520.
            EXPECT_NEAR(pane->findChild<QWidget*>(QString::fromLatin1(box))->width(), std::min(room, 520), 2)
                << box << ": as wide as it may be";
        }
    }
}

} // namespace
} // namespace tandrel::test

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTest>
#include <QTextLayout>
#include <QToolButton>

#include "LevelDBWriter.h"
#include "UiFixture.h"
#include "model/AccountLabels.h"
#include "model/Paths.h"
#include "model/ProfileLayout.h"
#include "ui/BusyOverlay.h"
#include "ui/ContentView.h"
#include "ui/ElidedLabel.h"
#include "ui/ProfileDetail.h"
#include "ui/ProfileRow.h"
#include "ui/SignedInDot.h"
#include "ui/Style.h"

namespace tandrel::test {
namespace {

class ContentViewTest : public UiTest {
  protected:
    std::vector<ProfileRow*> rows() const {
        std::vector<ProfileRow*> result;
        auto* list = window->findChild<QListWidget*>(QStringLiteral("profileList"));
        for (int i = 0; list && i < list->count(); ++i)
            result.push_back(qobject_cast<ProfileRow*>(list->itemWidget(list->item(i))));
        return result;
    }

    static QString text(const QWidget* row, const char* name) {
        auto* label = row->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<none>");
    }

    QMessageBox* alert(const char* name) const {
        return window->findChild<QMessageBox*>(QString::fromLatin1(name));
    }
};

TEST_F(ContentViewTest, SidebarListsEveryProfileWithItsAccountLineAndMarks) {
    installClaude();
    signInMain({"uuid-main", "me@example.com"});
    AccountLabels::set("Personal", "uuid-main"); // the e-mail wins over a label
    addManaged("labelled", "Labelled", {"uuid-l", std::nullopt});
    AccountLabels::set("Team account", "uuid-l");
    addManaged("work", "work", {"uuid-w", std::nullopt});
    addImported("other", "Other Tool", {});
    makeState();
    state->reload(); // the other tool's copy is now a profile folder, listed by name
    run("work");
    open();

    auto list = rows();
    ASSERT_EQ(list.size(), 4u);
    struct Expected {
        const char* slug;
        const char* name;
        const char* account;
        bool defaultTag, signedIn, running;
        const char* initial;
    };
    const Expected expected[] = {
        {"default", "Claude", "me@example.com", true, true, false, "C"},
        {"labelled", "Labelled", "Team account", false, true, false, "L"},
        {"other", "Other Tool", "Not signed in", false, false, false, "O"},
        {"work", "work", "Signed in, email unknown", false, true, true, "W"},
    };
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(expected[i].slug);
        ProfileRow* row = list[i];
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->property("slug").toString(), QString::fromLatin1(expected[i].slug));
        EXPECT_EQ(text(row, "rowName"), QString::fromLatin1(expected[i].name));
        EXPECT_EQ(text(row, "rowAccount"), QString::fromLatin1(expected[i].account));
        EXPECT_EQ(row->findChild<QWidget*>(QStringLiteral("defaultTag")) != nullptr, expected[i].defaultTag);
        auto* dot = row->findChild<SignedInDot*>(QStringLiteral("signedInDot"));
        ASSERT_NE(dot, nullptr);
        EXPECT_EQ(dot->signedIn(), expected[i].signedIn);
        EXPECT_EQ(dot->toolTip(), expected[i].signedIn ? "Signed in" : "Not signed in");
        auto* mark = row->findChild<QLabel*>(QStringLiteral("runningMark"));
        EXPECT_EQ(mark != nullptr, expected[i].running);
        if (mark) {
            EXPECT_EQ(mark->toolTip(), "Running");
        }
        auto* badge = row->findChild<LetterBadge*>(QStringLiteral("letterBadge"));
        ASSERT_NE(badge, nullptr);
        EXPECT_EQ(badge->letter(), QString::fromLatin1(expected[i].initial));
    }

    // The copy quits: the next refresh drops its mark.
    workspace->setRunning({});
    state->refreshRunning();
    settle();
    EXPECT_EQ(rows()[3]->findChild<QLabel*>(QStringLiteral("runningMark")), nullptr);
}

TEST_F(ContentViewTest, ABackgroundRebuildShowsInItsRowAndItsFailureInThePaneNeverAsAnAlert) {
    installClaude("1.1.0");
    addManaged("work", "Work", {"uuid-w", "w@example.com"}, "#2563EB", "1.0.0");
    open();
    state->setSelection("work");
    state->setKeepCopiesCurrent(true);
    dispatcher->advance(AppState::refreshInterval);
    settle();
    ASSERT_EQ(state->updating(), "work");
    auto list = rows();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(text(list[1], "rowStatus"), QStringLiteral("Updating for Claude 1.1.0\u2026"));
    EXPECT_EQ(list[1]->findChild<QLabel*>(QStringLiteral("rowAccount")), nullptr);
    EXPECT_EQ(text(list[0], "rowStatus"), QStringLiteral("<none>"));
    EXPECT_EQ(
        text(window->detail(), "updateNoticeText"),
        QStringLiteral("Claude updated to 1.1.0. Tandrel is bringing this profile\u2019s copy up to date."));

    // This Mac has no tools to build with: the rebuild fails.
    pump();
    ASSERT_EQ(state->updateFailures().count("work"), 1u);
    list = rows();
    EXPECT_EQ(text(list[1], "rowAccount"), QStringLiteral("w@example.com"));
    EXPECT_EQ(text(list[1], "rowStatus"), QStringLiteral("<none>"));
    ProfileDetail* pane = window->detail();
    EXPECT_TRUE(shown(child<QWidget>(pane, "repairNotice")));
    const QString notice = text(pane, "repairNoticeText");
    EXPECT_TRUE(notice.startsWith(
        QStringLiteral("Tandrel couldn\u2019t bring its app copy up to date with Claude 1.1.0: ") +
        QString::fromStdString(state->updateFailures().at("work").reason)))
        << notice.toStdString();
    EXPECT_TRUE(shown(child<QWidget>(pane, "repairButton")));
    EXPECT_EQ(text(pane, "updateNoticeText"),
              QStringLiteral("Claude updated to 1.1.0. This profile rebuilds itself on the next launch."));
    EXPECT_EQ(state->error(), std::nullopt);
    EXPECT_EQ(alert("errorAlert"), nullptr);
}

// The e-mail that only the storage's records show (a UTF-16 name with 紀 beside it, which
// the storage's bytes turn into a brace) is the row's account line.
TEST_F(ContentViewTest, RowShowsAnAddressOnlyTheStorageRecordsHold) {
    installClaude();
    signInMain({"uuid-main", std::nullopt});
    const std::string key("_https://claude.ai\0\x01user", 24);
    writeDatabase(
        Paths::mainData() / "Local Storage" / "leveldb",
        std::vector<Write>{{Write::put, key,
                            wideValue(R"({"email_address":"Sato.Noriko@Example.JP","full_name":"佐藤 紀子",)"
                                      R"("account_uuid":"uuid-main"})")}});
    open();
    auto list = rows();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(text(list[0], "rowAccount"), QStringLiteral("sato.noriko@example.jp"));
}

TEST_F(ContentViewTest, ListSelectionAndDetailFollowTheSelectedSlug) {
    installClaude();
    addManaged("work", "Work");
    open();
    auto* list = child<QListWidget>(window, "profileList");
    auto* column = child<QStackedWidget>(window, "detailColumn");
    ASSERT_TRUE(list && column);

    // The first profile is selected at start and its pane is shown.
    EXPECT_EQ(list->currentRow(), 0);
    ASSERT_NE(window->detail(), nullptr);
    EXPECT_EQ(window->detail()->profile().slug, "default");

    // Picking a row writes its slug and shows a fresh pane for it.
    list->setCurrentRow(1);
    settle();
    EXPECT_EQ(state->selection(), std::optional<std::string>("work"));
    ASSERT_NE(window->detail(), nullptr);
    EXPECT_EQ(window->detail()->profile().slug, "work");

    // A slug that is not listed: no row selected, "No profile selected".
    state->setSelection("gone");
    settle();
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_EQ(window->detail(), nullptr);
    EXPECT_EQ(column->currentWidget()->objectName(), "noSelection");
    EXPECT_EQ(child<QLabel>(window, "noSelectionText")->text(), "No profile selected");

    // Same slug again: the pane keeps what the user typed while its profile refreshes.
    state->setSelection("work");
    settle();
    auto* field = child<QLineEdit>(window->detail(), "nameField");
    field->setText("Typing");
    ProfileDetail* pane = window->detail();
    state->reload();
    settle();
    EXPECT_EQ(window->detail(), pane);
    EXPECT_EQ(child<QLineEdit>(window->detail(), "nameField")->text(), "Typing");
}

TEST_F(ContentViewTest, ADoubleClickedRowLaunchesAndDeleteOnTheListAsksToDelete) {
    installClaude();
    addManaged("work", "Work");
    open();
    auto* list = child<QListWidget>(window, "profileList");
    ASSERT_TRUE(list);
    QApplication::setActiveWindow(window);

    // The main install has no Delete: the key does nothing there.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
    settle();
    EXPECT_EQ(window->detail()->deleteConfirmation(), nullptr);

    list->setCurrentRow(1);
    settle();
    const QRect row = list->visualItemRect(list->item(1));
    // A double-click is a click and then a second press that the system calls double.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
    pump();
    ASSERT_EQ(workspace->opens().size(), 1u);
    EXPECT_EQ(workspace->opens()[0].bundle, ProfileLayout::copy("work"));

    for (auto key : {Qt::Key_Delete, Qt::Key_Backspace}) {
        list->setFocus();
        QTest::keyClick(list, key);
        settle();
        QMessageBox* confirmation = window->detail()->deleteConfirmation();
        ASSERT_NE(confirmation, nullptr);
        confirmation->reject();
        settle();
    }
    EXPECT_TRUE(state->profile("work"));
}

TEST_F(ContentViewTest, NoProfilesShowsAnEmptyListAndTheNewProfileButtons) {
    open();
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(child<QLabel>(window, "profilesHeader")->text(), "Profiles");
    EXPECT_TRUE(shown(child<QLabel>(window, "noSelectionText")));
    for (const char* name : {"newProfileButton", "emptyNewProfileButton"}) {
        auto* button = child<QPushButton>(window, name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), "New Profile");
        EXPECT_FALSE(window->showNew());
        button->click();
        settle();
        ASSERT_TRUE(window->showNew()) << name;
        window->newProfileSheet()->reject();
        settle();
        EXPECT_FALSE(window->showNew());
    }
}

TEST_F(ContentViewTest, BusyOverlayCoversTheWindowAndTakesNoInputUntilTheWorkEnds) {
    // No Claude.app: creating starts, then fails in the background.
    addManaged("work", "Work");
    open();
    auto* overlay = child<BusyOverlay>(window, "busyOverlay");
    auto* launch = child<QPushButton>(window, "launchButton");
    ASSERT_TRUE(overlay && launch);
    EXPECT_FALSE(shown(overlay));

    state->create("Home", "#2563EB", std::nullopt, {});
    settle();
    ASSERT_EQ(state->busy(), std::optional<std::string>("Starting"));
    EXPECT_TRUE(shown(overlay));
    EXPECT_EQ(child<QLabel>(overlay, "busyText")->text(), "Starting");
    EXPECT_EQ(child<QLabel>(overlay, "busyHint")->text(), "This takes about 10 to 30 seconds.");
    // The overlay is what lies under the pointer, and nothing underneath takes a click.
    QWidget* central = window->centralWidget();
    QPoint centre = launch->mapTo(central, launch->rect().center());
    QWidget* hit = central->childAt(centre);
    ASSERT_NE(hit, nullptr);
    EXPECT_TRUE(hit == overlay || overlay->isAncestorOf(hit));
    const auto opensBefore = workspace->opens().size();
    QTest::mouseClick(launch, Qt::LeftButton);
    QTest::keyClick(window, Qt::Key_Return);
    settle();
    EXPECT_EQ(workspace->opens().size(), opensBefore);
    // Nor does the toolbar's Rescan.
    EXPECT_FALSE(child<QToolButton>(window, "rescanButton")->isEnabled());

    pump();
    EXPECT_FALSE(state->busy());
    EXPECT_FALSE(shown(overlay));
    EXPECT_TRUE(launch->isEnabled());
    EXPECT_TRUE(child<QToolButton>(window, "rescanButton")->isEnabled());
    ASSERT_TRUE(state->error());
    EXPECT_NE(alert("errorAlert"), nullptr);
}

TEST_F(ContentViewTest, EachAlertClearsOnlyItsOwnField) {
    open();
    state->setError("The disk is full.");
    state->setNotice("Copied from Claude: 2 MCP servers.");
    settle();

    QMessageBox* error = alert("errorAlert");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), "Something went wrong");
    EXPECT_EQ(error->informativeText(), "The disk is full.");
    EXPECT_EQ(alert("noticeAlert"), nullptr); // one at a time
    child<QPushButton>(error, "okButton")->click();
    settle();
    EXPECT_FALSE(state->error());
    EXPECT_EQ(state->notice(), std::optional<std::string>("Copied from Claude: 2 MCP servers."));

    QMessageBox* notice = alert("noticeAlert");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), "Done");
    EXPECT_EQ(notice->informativeText(), "Copied from Claude: 2 MCP servers.");
    state->setError("Another failure."); // arrives while the notice is up
    settle();
    notice->reject(); // dismissed another way than OK
    settle();
    EXPECT_FALSE(state->notice());
    EXPECT_EQ(state->error(), std::optional<std::string>("Another failure."));
    ASSERT_NE(alert("errorAlert"), nullptr);
    EXPECT_EQ(alert("errorAlert")->informativeText(), "Another failure.");

    // A field cleared elsewhere takes its alert away without touching the other field.
    state->setNotice("Later notice.");
    state->setError(std::nullopt);
    settle();
    EXPECT_EQ(state->notice(), std::optional<std::string>("Later notice."));
    EXPECT_NE(alert("noticeAlert"), nullptr);
}

TEST_F(ContentViewTest, RescansWhenActivatedOrAskedButNotWhileBusy) {
    open();
    ASSERT_TRUE(state->profiles().empty());
    addManaged("work", "Work");

    state->create("Home", "#2563EB", std::nullopt, {}); // busy while its job waits
    settle();
    window->applicationBecameActive();
    EXPECT_TRUE(state->profiles().empty());
    pump(); // the creation fails (no Claude.app) and ends
    state->setError(std::nullopt);

    window->applicationBecameActive();
    ASSERT_EQ(state->profiles().size(), 1u);
    EXPECT_EQ(state->profiles()[0].slug, "work");

    addManaged("zed", "Zed");
    auto* rescan = child<QToolButton>(window, "rescanButton");
    EXPECT_EQ(rescan->text(), "Rescan");
    EXPECT_EQ(rescan->toolTip(), "Look for Claude installs and signed-in accounts again");
    rescan->click();
    settle();
    EXPECT_EQ(state->profiles().size(), 2u);
    EXPECT_EQ(rows().size(), 2u);
}

TEST_F(ContentViewTest, WindowHasItsMinimumSize) {
    open();
    EXPECT_EQ(window->minimumSize(), QSize(820, 640));
    window->resize(400, 300);
    EXPECT_GE(window->width(), 820);
    EXPECT_GE(window->height(), 640);
    EXPECT_GE(child<QWidget>(window, "sidebar")->minimumWidth(), 220);
}

// Every row lies inside the list, with its signed-in dot at its trailing edge and its
// name cut (not overflowing) when the row is too narrow for it.
void expectRowsFit(QListWidget* list, const std::vector<ProfileRow*>& rows, int width) {
    const QRect viewport = list->viewport()->rect();
    for (ProfileRow* row : rows) {
        ASSERT_NE(row, nullptr);
        const std::string slug = row->profile().slug;
        const QRect inList(row->mapTo(list->viewport(), QPoint(0, 0)), row->size());
        EXPECT_LE(inList.right(), viewport.right()) << slug << " at " << width;
        auto* dot = row->findChild<SignedInDot*>(QStringLiteral("signedInDot"));
        ASSERT_NE(dot, nullptr);
        EXPECT_TRUE(dot->isVisible()) << slug << " at " << width;
        EXPECT_TRUE(row->rect().contains(dot->geometry())) << slug << " at " << width;
        EXPECT_LE(row->contentsRect().right() - dot->geometry().right(), 1) << slug << " at " << width;
        auto* name = row->findChild<ElidedLabel*>(QStringLiteral("rowName"));
        ASSERT_NE(name, nullptr);
        EXPECT_LT(name->geometry().right(), dot->geometry().left()) << slug << " at " << width;
        const bool cut = name->fontMetrics().horizontalAdvance(name->text()) > name->contentsRect().width();
        EXPECT_EQ(name->shownText().endsWith(QChar(0x2026)), cut) << slug << " at " << width;
    }
}

TEST_F(ContentViewTest, RowsCutLongNamesAndKeepTheirDotsAtEveryWidth) {
    installClaude();
    const std::string longName =
        "A profile whose name is far too long for any sidebar this window could ever have, by a lot";
    addManaged("long", longName, {"uuid-l", "someone.with.a.rather.long.address@example.com"});
    addManaged("work", "Work");
    makeState();
    run("long");
    open();
    auto* split = child<QSplitter>(window, "splitView");
    auto* list = child<QListWidget>(window, "profileList");
    bool anyCut = false;
    for (int width : {220, 320, 480}) {
        split->setSizes({width, window->width() - width});
        settle();
        expectRowsFit(list, rows(), width);
        for (ProfileRow* row : rows())
            anyCut = anyCut || row->findChild<ElidedLabel*>(QStringLiteral("rowName"))->shownText() !=
                                   QString::fromStdString(row->profile().name);
    }
    EXPECT_TRUE(anyCut);

    // A change of the list lays the rows out again without any resize.
    addManaged("new", "Another profile with a long name that does not fit either", {"uuid-n", std::nullopt});
    state->reload();
    settle();
    ASSERT_EQ(rows().size(), 4u);
    expectRowsFit(list, rows(), 480);
}

TEST_F(ContentViewTest, AlertsGiveTheirTextTheWidthOfANativeAlertAndBreakBetweenWords) {
    open();
    const QString message = QStringLiteral(
        "Claude.app is not in /Applications, so there is nothing to copy from. Install Claude in "
        "/Applications/Claude.app and open Tandrel again, or pick another source in /Users/someone.");
    state->setError(message.toStdString());
    settle();
    QMessageBox* box = alert("errorAlert");
    ASSERT_NE(box, nullptr);
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_GE(label->width(), 280);

    // Lay the text out as the label does: no line ends with a slash that a word follows.
    const QString text = label->text();
    QTextLayout layout(text, label->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(label->contentsRect().width());
        ++lines;
        const int end = line.textStart() + line.textLength();
        if (end < text.size()) {
            EXPECT_NE(text[end - 1], u'/') << text.left(end).toStdString();
        }
    }
    layout.endLayout();
    EXPECT_GE(lines, 2); // the check above had line breaks to look at
    EXPECT_LE(lines, 6);
    // The words are the message's own.
    EXPECT_EQ(QString(text).remove(QChar(0x2060)), message);
}

} // namespace
} // namespace tandrel::test

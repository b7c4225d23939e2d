// While an operation runs, or waits for another one's lock, the window is out of reach and
// looks it; and every control that takes the focus shows that it has it.

#include <optional>
#include <set>

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "UiFixture.h"
#include "model/ProfileConf.h"
#include "model/ProfileLayout.h"
#include "platform/HomeLock.h"
#include "ui/BusyOverlay.h"
#include "ui/ProfileDetail.h"

namespace tandrel::test {
namespace {

namespace fs = std::filesystem;

class BusyWindowTest : public UiTest {
  protected:
    /// What the user sees and may use: the widgets that draw a text, a picture or a
    /// control, in the window and its toolbar, the overlay aside.
    std::vector<QWidget*> visibleParts() const {
        std::vector<QWidget*> parts;
        auto* overlay = window->findChild<BusyOverlay*>(QStringLiteral("busyOverlay"));
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (!shown(widget) || widget->size().isEmpty()) continue;
            if (widget == overlay || overlay->isAncestorOf(widget)) continue;
            if (widget->inherits("QScrollBar") || widget->inherits("QSplitterHandle")) continue;
            const auto* label = qobject_cast<QLabel*>(widget);
            const bool drawsSomething =
                (label && (!label->text().isEmpty() || !label->pixmap().isNull())) ||
                qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                widget->inherits("tandrel::LetterBadge") || widget->inherits("tandrel::SignedInDot");
            if (drawsSomething) parts.push_back(widget);
        }
        return parts;
    }
    static QString nameOf(const QWidget* widget) {
        QString name = widget->objectName();
        if (name.isEmpty()) name = QString::fromLatin1(widget->metaObject()->className());
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            name += QStringLiteral(" ") + label->text();
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            name += QStringLiteral(" ") + button->text();
        return name;
    }
    BusyOverlay* overlay() const { return window->findChild<BusyOverlay*>(QStringLiteral("busyOverlay")); }
};

TEST_F(BusyWindowTest, EveryControlAndTextLooksAndActsDisabledWhileBusy) {
    installClaude("1.1.0");
    addManaged("work", "Work", {"uuid-w", std::nullopt}, "#2563EB", "1.0.0"); // due for a rebuild
    addManaged("home", "Home", {"uuid-h", "home@example.com"});
    addImported("other", "Other Tool");
    makeState();
    run("home");
    open();
    state->setSelection("work");
    pump();
    state->setError(std::nullopt);
    settle();
    // What can be used now (Save, say, waits for a label to be typed).
    std::vector<QWidget*> parts = visibleParts();
    std::erase_if(parts, [](QWidget* part) { return !part->isEnabled(); });
    ASSERT_GT(parts.size(), 30u);
    std::vector<QImage> idle;
    for (QWidget* part : parts)
        idle.push_back(part->grab().toImage());

    state->launch(*state->profile("work")); // the rebuild waits in the background
    settle();
    ASSERT_TRUE(state->busy());
    ASSERT_TRUE(shown(overlay()));
    for (std::size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(nameOf(parts[i]).toStdString());
        EXPECT_FALSE(parts[i]->isEnabled());
        EXPECT_NE(parts[i]->grab().toImage(), idle[i]); // drawn disabled
    }
    pump();
}

TEST_F(BusyWindowTest, TheOverlayCutsALongNameToTheWindow) {
    installClaude("1.1.0");
    const std::string name(200, 'W');
    addManaged("long", name, {}, "#2563EB", "1.0.0");
    makeState();
    open();
    window->resize(900, 700);
    state->setSelection("long");
    settle();
    state->launch(*state->profile("long"));
    settle();
    const QString busy = QString::fromStdString("Claude updated, rebuilding " + name);
    EXPECT_EQ(overlay()->text(), busy);
    auto* text = child<QLabel>(overlay(), "busyText");
    EXPECT_TRUE(text->text().endsWith(QChar(0x2026))) << text->text().toStdString();
    EXPECT_EQ(text->toolTip(), busy);
    auto* panel = child<QWidget>(overlay(), "busyPanel");
    EXPECT_TRUE(overlay()->rect().contains(panel->geometry())) << panel->width();
    pump();
}

TEST_F(BusyWindowTest, WaitingForAnotherOperationsLockShowsTheOverlay) {
    installClaude();
    addManaged("work", "Work");
    makeState();
    run("work"); // renaming a running copy only writes its record
    open();
    state->setSelection("work");
    settle();
    struct Case {
        const char* what;
        bool released; // the other operation ends while this one waits
        const char* name;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases = {
        {"the other ends in time", true, "Home", std::nullopt},
        {"the other holds on", false, "Home", "Another Tandrel operation is running on this profile folder."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state->setLockWait(std::chrono::milliseconds(20));
        std::optional<HomeLock> other = HomeLock::acquire(Paths::root());
        const std::string before = ProfileConf::read(ProfileLayout::conf("work")).at("NAME");
        auto* field = child<QLineEdit>(window->detail(), "nameField");
        field->setText(before == "Home" ? "Office" : "Home");
        const std::string wanted = field->text().toStdString();
        child<QPushButton>(window->detail(), "renameButton")->click();
        settle();
        // The click returned at once, with the window covered and saying why.
        EXPECT_EQ(overlay()->text(), "Waiting for another Tandrel operation\u2026");
        EXPECT_EQ(ProfileConf::read(ProfileLayout::conf("work")).at("NAME"), before);
        if (c.released) other.reset();
        pump();
        EXPECT_FALSE(shown(overlay()));
        EXPECT_EQ(state->error(), c.error);
        EXPECT_EQ(ProfileConf::read(ProfileLayout::conf("work")).at("NAME"), c.released ? wanted : before);
        state->setError(std::nullopt);
        settle();
    }
}

// Tab reaches every control, and each shows when it has the focus.
TEST_F(BusyWindowTest, EveryFocusStopShowsItsFocus) {
    installClaude();
    addManaged("work", "Work", {"uuid-w", std::nullopt});
    makeState();
    open();
    state->setSelection("work");
    pump();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    child<QLineEdit>(window->detail(), "nameField")->setText("Work 2"); // Rename takes focus too
    child<QListWidget>(window, "profileList")->setFocus();
    std::vector<QWidget*> stops;
    for (int i = 0; i < 60; ++i) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        if (std::find(stops.begin(), stops.end(), focus) != stops.end()) break;
        stops.push_back(focus);
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    ASSERT_GT(stops.size(), 8u);
    for (QWidget* stop : stops) {
        SCOPED_TRACE(nameOf(stop).toStdString());
        stop->setFocus(Qt::TabFocusReason);
        settle();
        ASSERT_TRUE(stop->hasFocus());
        const QImage focused = stop->grab().toImage();
        stop->clearFocus();
        settle();
        EXPECT_NE(stop->grab().toImage(), focused);
    }
}

} // namespace
} // namespace tandrel::test

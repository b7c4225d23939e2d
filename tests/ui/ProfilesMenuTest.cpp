// The profiles menu of the Dock and the menu bar, offscreen: its entries (colour, name,
// running mark), what choosing each does through AppState, and how it follows the
// profiles as they start, stop, appear and go.

#include <QAction>
#include <QImage>

#include "UiFixture.h"
#include "model/ProfileLayout.h"
#include "ui/Colors.h"
#include "ui/ProfilesMenu.h"
#include "ui/StateAdapter.h"

namespace tandrel::test {
namespace {

// Holds the menu together with the adapter it listens to, and counts the requests for the window
// and for quitting, which the menu hands to callbacks instead of carrying out itself.
class ProfilesMenuTest : public UiTest {
  protected:
    /// Makes the state on the laid-out disk and a menu on it.
    ProfilesMenu& makeMenu(bool withQuit = true) {
        // The state has to exist before the adapter is built on it, and the adapter before the
        // menu. Profiles laid out on disk before this call are listed at once; later ones need a
        // reload().
        makeState();
        adapter = std::make_unique<StateAdapter>(state);
        ProfilesMenu::Actions actions{[this] { ++windowRequests; }, {}};
        // Without this the quit callback stays empty, and the menu then has no Quit entry.
        if (withQuit) actions.quit = [this] { ++quitRequests; };
        menu = std::make_unique<ProfilesMenu>(*adapter, actions);
        return *menu;
    }

    /// The profile entries as "Name" or "Name ✓" (running), in order.
    QStringList entries() const {
        QStringList out;
        for (QAction* action : menu->actions())
            if (action->objectName() == QStringLiteral("profileAction"))
                out << action->text() + (action->isChecked() ? QStringLiteral(" \u2713") : QString());
        return out;
    }

    // Records a failure and returns null for an unknown slug, so callers must check the pointer
    // before using it.
    QAction* entry(const QString& slug) const {
        for (QAction* action : menu->actions())
            if (action->objectName() == QStringLiteral("profileAction") && action->data().toString() == slug)
                return action;
        ADD_FAILURE() << "no entry for " << slug.toStdString();
        return nullptr;
    }

    /// The colour at the middle of an entry's icon.
    static QColor swatchColour(const QAction* action) {
        // Asks for 16 points at a scale of 2, so up to 32 by 32 pixels. The middle is worked out
        // from the size actually delivered, as an icon may supply a smaller pixmap.
        const QImage image = action->icon().pixmap(QSize(16, 16), 2.0).toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }

    // The menu was built on the adapter and so goes first. Both are gone before the inherited
    // fixture, with the state behind the adapter, is torn down.
    ~ProfilesMenuTest() override {
        menu.reset();
        adapter.reset();
    }

    std::unique_ptr<StateAdapter> adapter;
    std::unique_ptr<ProfilesMenu> menu;
    int windowRequests = 0, quitRequests = 0;
};

TEST_F(ProfilesMenuTest, ListsEachProfileWithItsColourAndRunningMarkThenOpenAndQuit) {
    installClaude();
    addManaged("work", "Work", {}, "#16A34A");
    addManaged("home", "Home", {}, "#DB2777");
    makeMenu();
    run("work");
    settle();

    // Home is listed before Work although it was added after it, so the order does not follow
    // creation.
    EXPECT_EQ(entries(), (QStringList{"Claude", "Home", "Work \u2713"}));
    for (const auto& [slug, colour] : {std::pair{"home", "#DB2777"}, std::pair{"work", "#16A34A"}}) {
        SCOPED_TRACE(slug);
        QAction* action = entry(QString::fromLatin1(slug));
        ASSERT_NE(action, nullptr);
        // Compared as #rrggbb text, which leaves alpha out and makes a mismatch easy to read.
        EXPECT_EQ(swatchColour(action).name(QColor::HexRgb), colorFromHex(colour).name(QColor::HexRgb));
    }
    // Everything that is not a profile entry, in menu order, with "—" standing for a separator.
    QStringList tail;
    for (QAction* action : menu->actions())
        if (action->objectName() != QStringLiteral("profileAction"))
            tail << (action->isSeparator() ? QStringLiteral("—") : action->text());
    EXPECT_EQ(tail, (QStringList{"—", "Open Tandrel", "Quit"}));
}

TEST_F(ProfilesMenuTest, ChoosingAnEntryLaunchesBringsForwardOpensOrQuits) {
    installClaude();
    addManaged("work", "Work");
    addManaged("home", "Home");
    makeMenu();
    // Added directly instead of through run(), because the process id is needed to check which
    // copy came forward.
    const int workPid = workspace->addRunning(ProfileLayout::copy("work"));
    state->refreshRunning();
    settle();

    struct Case {
        const char* name;
        // A function and not a pointer, so each entry is looked up when its turn comes, after
        // earlier cases may have changed the menu.
        std::function<QAction*()> action;
        std::vector<fs::path> opened;
        std::vector<int> activated;
        int windowRequests, quitRequests;
    };
    const std::vector<Case> cases = {
        {"a stopped profile is launched",
         [this] { return entry("home"); },
         {ProfileLayout::copy("home")},
         {},
         0,
         0},
        {"a running one comes to the front", [this] { return entry("work"); }, {}, {workPid}, 0, 0},
        {"Open Tandrel", [this] { return menu->findChild<QAction*>("openTandrelAction"); }, {}, {}, 1, 0},
        {"Quit", [this] { return menu->findChild<QAction*>("quitAction"); }, {}, {}, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The workspace's records pile up over the cases, so the counts before the trigger mark
        // where this case's share begins.
        const auto opensBefore = workspace->opens().size();
        const auto activatedBefore = workspace->activated().size();
        windowRequests = quitRequests = 0;
        QAction* action = c.action();
        ASSERT_NE(action, nullptr);
        action->trigger();
        pump();
        std::vector<fs::path> opened;
        for (std::size_t i = opensBefore; i < workspace->opens().size(); ++i)
            opened.push_back(workspace->opens()[i].bundle);
        // Kept in one local so that both iterators of the range below come from the same vector.
        const auto activated = workspace->activated();
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(std::vector<int>(activated.begin() + activatedBefore, activated.end()), c.activated);
        EXPECT_EQ(windowRequests, c.windowRequests);
        EXPECT_EQ(quitRequests, c.quitRequests);
        EXPECT_EQ(state->error(), std::nullopt);
    }
}

TEST_F(ProfilesMenuTest, TheDockMenuHasNoQuitOfItsOwn) {
    installClaude();
    makeMenu(false);
    EXPECT_NE(menu->findChild<QAction*>("openTandrelAction"), nullptr);
    EXPECT_EQ(menu->findChild<QAction*>("quitAction"), nullptr);
}

TEST_F(ProfilesMenuTest, FollowsProfilesAsTheyStartStopAppearAndGo) {
    installClaude();
    addManaged("work", "Work");
    makeMenu();
    settle();
    EXPECT_EQ(entries(), (QStringList{"Claude", "Work"}));

    run("work");
    settle();
    EXPECT_EQ(entries(), (QStringList{"Claude", "Work \u2713"}));

    addManaged("home", "Home");
    state->reload();
    settle();
    EXPECT_EQ(entries(), (QStringList{"Claude", "Home", "Work \u2713"}));

    // Clearing the running list does not notify the state. The reload() below has to pick up both
    // changes, the stopped copy and the missing folder.
    workspace->setRunning({});
    fs::remove_all(ProfileLayout::folder("home"));
    state->reload();
    settle();
    EXPECT_EQ(entries(), (QStringList{"Claude", "Work"}));
}

} // namespace
} // namespace tandrel::test

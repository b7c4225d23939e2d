// The settings: kept with QSettings across runs, shown and changed in the Settings window
// (⌘,), and followed by the state at once.

#include <QAction>
#include <QCheckBox>
#include <QSettings>

#include "UiFixture.h"
#include "ui/AppSettings.h"
#include "ui/AppShell.h"
#include "ui/SettingsWindow.h"

namespace tandrel::test {
namespace {

// Keeps the settings in an INI file under the test environment's base folder, away from the user's
// own preferences. Each store() call makes a new QSettings on that same path, so a second
// AppSettings stands in for a later run of the application.
class SettingsTest : public UiTest {
  protected:
    fs::path file() const { return env.base() / "settings" / "Tandrel.conf"; }
    std::unique_ptr<QSettings> store() const {
        return std::make_unique<QSettings>(QString::fromStdString(file().string()), QSettings::IniFormat);
    }
};

TEST_F(SettingsTest, EachSettingIsOnUntilTurnedOffAndKeptAcrossRuns) {
    // Member pointers let the same steps run for both settings. `other` is the getter of the
    // opposite one, read to show that changing one leaves the other alone.
    struct Case {
        const char* name;
        bool (AppSettings::*get)() const;
        void (AppSettings::*set)(bool);
        const char* key;
        bool (AppSettings::*other)() const;
    };
    const Case cases[] = {
        {"keep copies up to date", &AppSettings::keepCopiesCurrent, &AppSettings::setKeepCopiesCurrent,
         "keepCopiesCurrent", &AppSettings::showInMenuBar},
        {"show in menu bar", &AppSettings::showInMenuBar, &AppSettings::setShowInMenuBar, "showInMenuBar",
         &AppSettings::keepCopiesCurrent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With no stored file, the value read next is the default and not something the previous
        // case left behind.
        fs::remove_all(file().parent_path());
        {
            AppSettings settings(store());
            EXPECT_TRUE((settings.*c.get)());
            int changes = 0;
            QObject::connect(&settings, &AppSettings::changed, [&changes] { ++changes; });
            (settings.*c.set)(false);
            (settings.*c.set)(false); // no change, no signal
            EXPECT_EQ(changes, 1);
        }
        // A later run reads it back; the other setting is untouched.
        AppSettings later(store());
        EXPECT_FALSE((later.*c.get)());
        EXPECT_TRUE((later.*c.other)());
        // Reads the raw key, past AppSettings, so a renamed key fails here even when getter and
        // setter still agree.
        EXPECT_EQ(QSettings(QString::fromStdString(file().string()), QSettings::IniFormat).value(c.key),
                  false);
        (later.*c.set)(true);
        // `later` still exists here, so its change must already be visible through a second store.
        EXPECT_TRUE((AppSettings(store()).*c.get)());
    }
}

TEST_F(SettingsTest, TheSettingsCommandOpensTheWindowWhoseBoxesTheStateFollows) {
    installClaude();
    {
        AppSettings earlier(store());
        // The default is on, so only a stored "off" can show that the shell applies what was kept.
        earlier.setKeepCopiesCurrent(false);
    }
    ContentView& view = open();
    EXPECT_FALSE(state->keepsCopiesCurrent()); // the core is off until asked
    auto shell = std::make_unique<AppShell>(view, store());
    EXPECT_FALSE(state->keepsCopiesCurrent()); // as stored

    auto* command = child<QAction>(&view, "settingsAction");
    ASSERT_NE(command, nullptr);
    // Qt maps CTRL to the Command key on macOS, and PreferencesRole moves the action into the
    // application menu.
    EXPECT_EQ(command->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(command->menuRole(), QAction::PreferencesRole);
    command->trigger();
    settle();
    SettingsWindow* settings = shell->settingsWindow();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());

    auto* keep = child<QCheckBox>(settings, "keepCopiesCurrentBox");
    auto* menuBar = child<QCheckBox>(settings, "showInMenuBarBox");
    ASSERT_TRUE(keep && menuBar);
    EXPECT_FALSE(keep->isChecked());
    EXPECT_TRUE(menuBar->isChecked());

    // There is no settle() between click and check: the state has to follow within the click
    // itself.
    keep->click();
    EXPECT_TRUE(state->keepsCopiesCurrent());
    menuBar->click();
    EXPECT_FALSE(shell->settings().showInMenuBar());
    // No place for an icon offscreen: none is made, shown or not.
    EXPECT_EQ(shell->trayIcon(), nullptr);

    // Chosen again, the one window comes forward.
    command->trigger();
    EXPECT_EQ(shell->settingsWindow(), settings);

    // The shell and its store go first, then the file is read afresh. Both boxes were flipped
    // once, so each value is the opposite of what the window first showed.
    shell.reset();
    AppSettings stored(store());
    EXPECT_TRUE(stored.keepCopiesCurrent());
    EXPECT_FALSE(stored.showInMenuBar());
}

} // namespace
} // namespace tandrel::test

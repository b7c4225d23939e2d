#pragma once
// What Tandrel shows beside its window: the Settings window, the Dock menu (macOS) and the
// menu-bar icon where the desktop has a place for one, both listing the profiles
// (ProfilesMenu). It keeps the state and the icon following the settings.

#include <memory>

#include <QObject>
#include <QPointer>
#include <QSettings>

#include "ui/AppSettings.h"
#include "ui/SettingsWindow.h"

class QSystemTrayIcon;

namespace tandrel {

class ContentView;
class ProfilesMenu;

class AppShell final : public QObject {
    Q_OBJECT
  public:
    /// Must go before `window`. `store` keeps the settings (AppSettings::userStore()).
    AppShell(ContentView& window, std::unique_ptr<QSettings> store, QObject* parent = nullptr);
    ~AppShell() override;

    AppSettings& settings() noexcept { return settings_; }
    /// Shows the Settings window, made the first time.
    void openSettings();
    /// The Settings window once opened.
    SettingsWindow* settingsWindow() const { return settingsWindow_; }
    /// The menu-bar icon while it is shown; never where the desktop has no place for one.
    QSystemTrayIcon* trayIcon() const { return tray_.get(); }
    /// The Dock menu; macOS only.
    ProfilesMenu* dockMenu() const { return dockMenu_.get(); }
    /// Shows Tandrel's window in front of the others, restored if it was minimised.
    void bringWindowForward();

  private:
    void applySettings();

    ContentView& window_;
    AppSettings settings_;
    QPointer<SettingsWindow> settingsWindow_;
    std::unique_ptr<ProfilesMenu> dockMenu_;
    std::unique_ptr<ProfilesMenu> trayMenu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
};

} // namespace tandrel

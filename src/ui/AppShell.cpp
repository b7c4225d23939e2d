#include "ui/AppShell.h"

#include <QApplication>
#include <QSettings>
#include <QSystemTrayIcon>

#include "app/AppState.h"
#include "ui/ContentView.h"
#include "ui/ProfilesMenu.h"
#include "ui/SettingsWindow.h"
#include "ui/Symbols.h"

namespace tandrel {

AppShell::AppShell(ContentView& window, std::unique_ptr<QSettings> store, QObject* parent)
    : QObject(parent), window_(window), settings_(std::move(store)) {
#ifdef Q_OS_MACOS
    // The Dock adds its own Quit below.
    dockMenu_ = std::make_unique<ProfilesMenu>(window_.adapter(),
                                               ProfilesMenu::Actions{[this] { bringWindowForward(); }, {}});
    dockMenu_->setAsDockMenu();
#endif
    connect(&window_, &ContentView::settingsRequested, this, &AppShell::openSettings);
    connect(&settings_, &AppSettings::changed, this, &AppShell::applySettings);
    applySettings();
}

AppShell::~AppShell() {
    // The icon goes before the menu it shows.
    tray_.reset();
    trayMenu_.reset();
}

void AppShell::applySettings() {
    window_.state().setKeepCopiesCurrent(settings_.keepCopiesCurrent());

    const bool tray = settings_.showInMenuBar() && QSystemTrayIcon::isSystemTrayAvailable();
    if (!tray) {
        tray_.reset();
        trayMenu_.reset();
        return;
    }
    if (tray_) return;
    trayMenu_ = std::make_unique<ProfilesMenu>(
        window_.adapter(),
        ProfilesMenu::Actions{[this] { bringWindowForward(); }, [] { QApplication::quit(); }});
    // One colour, drawn by the menu bar in its own (a template image on a Mac).
    QIcon icon(Symbols::pixmap("person.2.crop.square.stack", 18, Qt::black, 2.0));
    icon.setIsMask(true);
    tray_ = std::make_unique<QSystemTrayIcon>(icon);
    tray_->setObjectName(QStringLiteral("menuBarIcon"));
    tray_->setToolTip(QStringLiteral("Tandrel"));
    tray_->setContextMenu(trayMenu_.get());
#ifndef Q_OS_MACOS
    // Elsewhere a plain click on such an icon conventionally brings the window; the menu
    // is on the other button.
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) bringWindowForward();
    });
#endif
    tray_->show();
}

void AppShell::openSettings() {
    if (!settingsWindow_) settingsWindow_ = new SettingsWindow(settings_, &window_);
    settingsWindow_->show();
    settingsWindow_->raise();
    settingsWindow_->activateWindow();
}

void AppShell::bringWindowForward() {
    if (window_.isMinimized())
        window_.showNormal();
    else
        window_.show();
    window_.raise();
    window_.activateWindow();
}

} // namespace tandrel

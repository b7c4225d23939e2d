#include "ui/Screenshot.h"

#include <cstdio>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include "app/AppState.h"
#include "platform/EnumTable.h"
#include "ui/ContentView.h"
#include "ui/MenuBar.h"
#include "ui/ProfileDetail.h"

namespace tandrel::Screenshot {

namespace {

constexpr auto sheets = enumTable<RawRow<Sheet>>({
    {Sheet::none, "none"},
    {Sheet::newProfile, "new"},
    {Sheet::sync, "sync"},
    {Sheet::busy, "busy"},
    {Sheet::menu, "menu"},
});

// Opens the selected profile's Sync sheet (or the first managed profile's) with a few
// items ticked, so the picture shows the picker at work.
void openSyncSheet(ContentView& window) {
    auto selected =
        window.state().selection() ? window.state().profile(*window.state().selection()) : std::nullopt;
    if (!selected || selected->source != ProfileSource::managed) {
        for (const Profile& profile : window.state().profiles()) {
            if (profile.source == ProfileSource::managed) {
                window.state().setSelection(profile.slug);
                break;
            }
        }
    }
    QCoreApplication::processEvents();
    ProfileDetail* detail = window.detail();
    if (!detail) return;
    if (auto* button = detail->findChild<QPushButton*>(QStringLiteral("syncFromButton"))) button->click();
    QCoreApplication::processEvents();
    if (!detail->syncSheet()) return;
    for (const char* name : {"toggle_mcpServers", "toggle_codeSessions", "toggle_codeSkills"})
        if (auto* toggle = detail->syncSheet()->findChild<QCheckBox*>(QString::fromLatin1(name)))
            if (toggle->isEnabled()) toggle->setChecked(true);
}

void save(ContentView& window, const QString& path) {
    const bool saved = grab(window).save(path, "PNG");
    if (saved)
        std::printf("%s\n", path.toLocal8Bit().constData());
    else
        std::fprintf(stderr, "Could not write the screenshot to %s\n", path.toLocal8Bit().constData());
    std::fflush(stdout);
    QCoreApplication::exit(saved ? 0 : 1);
}

} // namespace

std::optional<Sheet> sheetNamed(const QString& name) {
    return sheets.parse(name.toStdString());
}

QImage grab(ContentView& window) {
    // Opening a sheet may have scrolled the pane to its button; show the pane from its top.
    if (ProfileDetail* detail = window.detail()) detail->verticalScrollBar()->setValue(0);
    QImage image = window.grab().toImage();
    QPainter painter(&image);
    const qreal ratio = image.devicePixelRatio();
    const int windowWidth = qRound(image.width() / ratio);
    const int top = window.centralWidget() ? window.centralWidget()->y() : 0; // below the toolbar
    for (QDialog* dialog : window.findChildren<QDialog*>()) {
        if (!dialog->isVisible()) continue;
        // A sheet hangs from the top of the window, centred.
        const QPixmap sheet = dialog->grab();
        const QSize size = sheet.deviceIndependentSize().toSize();
        const QRect frame(QPoint((windowWidth - size.width()) / 2, top), size);
        painter.setPen(QPen(QColor(0, 0, 0, 60), 1));
        painter.drawRect(frame.adjusted(-1, -1, 0, 0));
        painter.drawPixmap(frame.topLeft(), sheet);
    }
    // An open menu lies over the window where it dropped down.
    for (QMenu* menu : window.findChildren<QMenu*>()) {
        if (!menu->isVisible()) continue;
        const QPoint at = window.mapFromGlobal(menu->mapToGlobal(QPoint(0, 0)));
        painter.drawPixmap(at, menu->grab());
    }
    return image;
}

void schedule(ContentView& window, const QString& path, Sheet sheet, const QString& profile, int settleMs) {
    QTimer::singleShot(settleMs, &window, [&window, path, sheet, profile] {
        if (!profile.isEmpty() && window.state().profile(profile.toStdString())) {
            window.state().setSelection(profile.toStdString());
            QCoreApplication::processEvents();
        }
        if (sheet == Sheet::newProfile) window.openNewProfileSheet();
        if (sheet == Sheet::sync) openSyncSheet(window);
        if (sheet == Sheet::menu && window.menus())
            window.menuBar()->setActiveAction(window.menus()->profileMenu()->menuAction());
        if (sheet == Sheet::busy) {
            // The picture is taken while the work runs, before it can end.
            const auto& selection = window.state().selection();
            if (auto chosen = selection ? window.state().profile(*selection) : std::nullopt)
                window.state().launch(*chosen);
            QCoreApplication::processEvents();
            save(window, path);
            return;
        }
        // Give the sheet a moment to lay itself out before drawing it.
        QTimer::singleShot(400, &window, [&window, path] { save(window, path); });
    });
}

} // namespace tandrel::Screenshot

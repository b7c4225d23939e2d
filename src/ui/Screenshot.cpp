#include "ui/Screenshot.h"

#include <cstdio>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include "app/AppState.h"
#include "ui/ContentView.h"
#include "ui/ProfileDetail.h"

namespace tandrel::Screenshot {

namespace {

// Selects the first managed profile and opens its Sync sheet with a few items ticked,
// so the picture shows the picker at work.
void openSyncSheet(ContentView& window) {
    for (const Profile& profile : window.state().profiles()) {
        if (profile.source == ProfileSource::managed) {
            window.state().setSelection(profile.slug);
            break;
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

} // namespace

Sheet sheetNamed(const QString& name) {
    if (name == QStringLiteral("new")) return Sheet::newProfile;
    if (name == QStringLiteral("sync")) return Sheet::sync;
    return Sheet::none;
}

QImage grab(ContentView& window) {
    QImage image = window.grab().toImage();
    QPainter painter(&image);
    const qreal ratio = image.devicePixelRatio();
    const int windowWidth = qRound(image.width() / ratio);
    const int top = window.menuWidget() ? window.menuWidget()->height() : 0;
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
    return image;
}

void schedule(ContentView& window, const QString& path, Sheet sheet, int settleMs) {
    QTimer::singleShot(settleMs, &window, [&window, path, sheet] {
        if (sheet == Sheet::newProfile) window.openNewProfileSheet();
        if (sheet == Sheet::sync) openSyncSheet(window);
        // Give the sheet a moment to lay itself out before drawing it.
        QTimer::singleShot(400, &window, [&window, path] {
            const bool saved = grab(window).save(path, "PNG");
            if (saved) std::printf("%s\n", path.toLocal8Bit().constData());
            else std::fprintf(stderr, "Could not write the screenshot to %s\n", path.toLocal8Bit().constData());
            std::fflush(stdout);
            QCoreApplication::exit(saved ? 0 : 1);
        });
    });
}

} // namespace tandrel::Screenshot

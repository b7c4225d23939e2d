/*
 * Keeps a menu in step with the application state and passes clicks on to it. The constructor
 * subscribes to the adapter and fills the menu once; refresh then rebuilds all entries when the
 * profiles or the running set differ from listed_ and listedRunning_, the copies of what is shown.
 * A click on a profile ends in choose, which looks it up afresh. The adapter is held by reference
 * and must outlive the menu.
 */
#include "ui/ProfilesMenu.h"

#include <QPainter>
#include <QPixmap>

#include "app/AppState.h"
#include "ui/Colors.h"
#include "ui/QtString.h"
#include "ui/StateAdapter.h"

namespace tandrel {

ProfilesMenu::ProfilesMenu(StateAdapter& adapter, Actions actions, QWidget* parent)
    : QMenu(parent), adapter_(adapter), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("profilesMenu"));
    connect(&adapter_, &StateAdapter::changed, this, [this](StateAdapter::Fields fields) {
        if (fields &
            (StateAdapter::bit(AppState::Field::profiles) | StateAdapter::bit(AppState::Field::running)))
            refresh();
    });
    refresh();
}

QIcon ProfilesMenu::swatchIcon(const std::string& colorHex) {
    // Drawn at twice the size a menu shows, for high-resolution screens.
    constexpr int side = 32;
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colorFromHex(colorHex));
    // A margin of 4 pixels on each side leaves a circle 24 pixels wide; at ratio 2 that is 12
    // points within a 16-point icon.
    painter.drawEllipse(QRectF(4, 4, side - 8, side - 8));
    painter.end();
    pixmap.setDevicePixelRatio(2);
    return QIcon(pixmap);
}

void ProfilesMenu::refresh() {
    const AppState& state = adapter_.state();
    // The running set is assigned every two seconds: an open menu is left alone unless
    // something it shows changed.
    if (filled_ && state.profiles() == listed_ && state.running() == listedRunning_) return;
    // Without this flag a first call with no profiles would match the empty listed_ and return,
    // leaving out even the entries below the separator.
    filled_ = true;
    listed_ = state.profiles();
    listedRunning_ = state.running();

    clear();
    for (const Profile& profile : listed_) {
        QAction* entry = addAction(swatchIcon(profile.colorHex), qs(profile.name));
        entry->setObjectName(QStringLiteral("profileAction"));
        entry->setData(qs(profile.slug));
        entry->setCheckable(true);
        entry->setChecked(listedRunning_.count(profile.slug) > 0);
        entry->setToolTip(entry->isChecked() ? QStringLiteral("Running") : QString());
        // The slug is captured by value because listed_ is replaced on a refresh. The mark is put
        // back before choose, since a rebuild set off by it would delete the entry.
        connect(entry, &QAction::triggered, this, [this, entry, slug = profile.slug] {
            // The mark shows whether it runs, not the click.
            entry->setChecked(listedRunning_.count(slug) > 0);
            choose(slug);
        });
    }
    addSeparator();
    QAction* open = addAction(QStringLiteral("Open Tandrel"));
    open->setObjectName(QStringLiteral("openTandrelAction"));
    connect(open, &QAction::triggered, this, [this] {
        if (actions_.openWindow) actions_.openWindow();
    });
    // Tested while filling, so the handler can call it unchecked; openWindow is tested at the
    // click, as calling an empty std::function throws.
    if (actions_.quit) {
        QAction* quit = addAction(QStringLiteral("Quit"));
        quit->setObjectName(QStringLiteral("quitAction"));
        connect(quit, &QAction::triggered, this, [this] { actions_.quit(); });
    }
}

void ProfilesMenu::choose(const std::string& slug) {
    AppState& state = adapter_.state();
    const auto profile = state.profile(slug);
    if (!profile) return; // gone since the menu was filled
    if (state.busy() && !state.isRunning(*profile)) {
        if (actions_.openWindow) actions_.openWindow();
        return;
    }
    state.launch(*profile);
}

} // namespace tandrel

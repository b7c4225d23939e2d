/*
 * Builds the pane for one profile and turns clicks and key presses in it into calls on AppState.
 * The handlers don't edit profile_ themselves: a changed profile comes back through setProfile,
 * which replaces profile_ and calls refresh. refresh redraws the widgets from profile_ and the
 * state, except for the texts in the name and label fields, which belong to the user once the
 * constructor has filled them. The confirmations and the Sync sheet open without blocking, and a
 * QPointer for each keeps a second one from opening over the first.
 */
#include "ui/ProfileDetail.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/AppState.h"
#include "app/Doctor.h"
#include "ui/Notice.h"
#include "ui/ProfileConfirmations.h"
#include "ui/ProfileHeader.h"
#include "ui/ProfileInfoBox.h"
#include "ui/QtString.h"
#include "ui/RemovalBox.h"
#include "ui/StateAdapter.h"
#include "ui/Style.h"
#include "ui/SwatchRow.h"

namespace tandrel {

namespace {

// The widest that the notices and boxes may grow; the header is not held to it.
constexpr int boxWidth = 520;

/// The profile's last measured health, or null before it was measured.
const AppState::Health* healthOf(const AppState& state, const Profile& profile) {
    // The result points into the map the state holds, so callers look it up again for each use
    // instead of keeping it. This relies on health() returning a reference.
    const auto& all = state.health();
    const auto found = all.find(profile.slug);
    return found == all.end() ? nullptr : &found->second;
}

} // namespace

ProfileDetail::ProfileDetail(StateAdapter& adapter, Profile profile, QWidget* parent)
    : QScrollArea(parent), adapter_(adapter), profile_(std::move(profile)) {
    setObjectName(QStringLiteral("profileDetail"));
    // Set once from the first profile; setProfile doesn't touch it.
    setProperty("slug", qs(profile_.slug));
    // The content follows the width of the viewport, which is why the pane can do without a
    // horizontal scroll bar.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // Not a Tab stop of its own: it would show nothing while it had the focus.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("detailContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(36, 36, 36, 36);
    column->setSpacing(24);

    header_ = new ProfileHeader(content);
    // The lambdas read profile_ when the signal arrives, so they act on the value last given to
    // setProfile, not on the one the pane was built with.
    connect(header_, &ProfileHeader::launchRequested, this, [this] { state().launch(profile_); });
    connect(header_, &ProfileHeader::quitRequested, this, [this] { state().stop(profile_); });
    connect(header_, &ProfileHeader::mcpConfigRequested, this, [this] { state().openConfig(profile_); });
    connect(header_, &ProfileHeader::syncFromRequested, this, &ProfileDetail::showSyncSheet);
    column->addWidget(header_);

    buildNotices(column);
    buildAccountBox(column);

    infoBox_ = new ProfileInfoBox(content);
    infoBox_->setMaximumWidth(boxWidth);
    connect(infoBox_, &ProfileInfoBox::clearCachesRequested, this,
            &ProfileDetail::showClearCachesConfirmation);
    connect(infoBox_, &ProfileInfoBox::showDataRequested, this, [this] { state().revealData(profile_); });
    column->addWidget(infoBox_);

    buildCustomizeBox(column);

    removalBox_ = new RemovalBox(content);
    removalBox_->setMaximumWidth(boxWidth);
    connect(removalBox_, &RemovalBox::removeRequested, this, &ProfileDetail::showDeleteConfirmation);
    column->addWidget(removalBox_);

    column->addStretch(1);
    // The scroll area takes ownership of the content, and so of the widgets built in it.
    setWidget(content);

    // The fields are loaded once, when the pane appears, and never reloaded behind the
    // user's typing.
    nameField_->setText(qs(profile_.name));
    // Both fields are filled only after both boxes are built: a change of text runs
    // updateEnabling, which reads both fields and both buttons. Filling the label inside
    // buildAccountBox would reach nameField_ while it is still null.
    accountLabel_->setText(qs(profile_.account.label.value_or("")));

    // Return does what the focused control says; elsewhere it presses the pane's default
    // button: Launch, or Bring to Front while running.
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Return is the key on the main keyboard and Enter the one on the keypad, hence two
        // shortcuts. With the window as context they fire wherever the focus is in it, so
        // returnPressed has to work out itself what the key was meant for.
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &ProfileDetail::returnPressed);
    }

    // setProfile asks for a check only when the profile changed, so the first one is asked for
    // here. refresh then draws whatever is known by now; healthOf gives null if that is nothing
    // yet.
    state().checkHealth(profile_);
    refresh();
}

AppState& ProfileDetail::state() const {
    return adapter_.state();
}
bool ProfileDetail::running() const {
    return state().isRunning(profile_);
}

// Creates the three notices in the order they stack. Their texts and visibility are left to
// refreshNotices, which must run before the pane is shown or they would appear empty. The last
// number of each colour is its opacity out of 255: 26 is about 10%, 31 about 12%.
void ProfileDetail::buildNotices(QVBoxLayout* column) {
    QWidget* parent = column->parentWidget();
    iconNotice_ =
        new Notice(QStringLiteral("iconNotice"), "paintpalette", QColor(0x00, 0x7A, 0xFF, 26), parent);
    updateNotice_ = new Notice(QStringLiteral("updateNotice"), "arrow.triangle.2.circlepath",
                               QColor(0xFF, 0x95, 0x00, 31), parent);
    repairNotice_ = new Notice(QStringLiteral("repairNotice"), "exclamationmark.triangle",
                               QColor(0xFF, 0x95, 0x00, 31), parent);
    repair_ = repairNotice_->addButton(QStringLiteral("Repair"), QStringLiteral("repairButton"));
    connect(repair_, &QPushButton::clicked, this, [this] { state().repair(profile_); });
    for (Notice* notice : {iconNotice_, updateNotice_, repairNotice_}) {
        notice->setMaximumWidth(boxWidth);
        column->addWidget(notice);
    }
}

// The box is built for every profile, and refresh decides whether it shows. That way accountLabel_
// and saveLabel_ are never null for updateEnabling and returnPressed, even while the box is
// hidden.
void ProfileDetail::buildAccountBox(QVBoxLayout* column) {
    QWidget* parent = column->parentWidget();
    accountBox_ = new QGroupBox(QStringLiteral("Account"), parent);
    accountBox_->setObjectName(QStringLiteral("accountBox"));
    accountBox_->setMaximumWidth(boxWidth);
    QBoxLayout* box = Style::boundedLayout(QBoxLayout::TopToBottom, accountBox_);
    box->setContentsMargins(6 + 6, 6 + 4, 6 + 6, 6 + 6);
    box->setSpacing(8);
    auto* row = new QHBoxLayout;
    accountLabel_ = new QLineEdit(accountBox_);
    accountLabel_->setObjectName(QStringLiteral("accountLabelField"));
    accountLabel_->setPlaceholderText(QStringLiteral("Email or label for this account"));
    row->addWidget(accountLabel_, 1);
    saveLabel_ = new QPushButton(QStringLiteral("Save"), accountBox_);
    saveLabel_->setObjectName(QStringLiteral("saveLabelButton"));
    saveLabel_->setAutoDefault(false);
    row->addWidget(saveLabel_);
    box->addLayout(row);
    auto* hint = Style::label(
        QStringLiteral(
            "Claude didn't store this account's email on disk. Add it here to tell profiles apart."),
        Style::Text::caption, true, accountBox_);
    hint->setWordWrap(true);
    box->addWidget(hint);
    connect(accountLabel_, &QLineEdit::textChanged, this, &ProfileDetail::updateEnabling);
    connect(saveLabel_, &QPushButton::clicked, this, &ProfileDetail::saveLabel);
    column->addWidget(accountBox_);
}

void ProfileDetail::buildCustomizeBox(QVBoxLayout* column) {
    QWidget* parent = column->parentWidget();
    auto* customize = new QGroupBox(QStringLiteral("Customize"), parent);
    customize->setObjectName(QStringLiteral("customizeBox"));
    customize->setMaximumWidth(boxWidth);
    auto* box = new QVBoxLayout(customize);
    box->setContentsMargins(6 + 6, 6 + 4, 6 + 6, 6 + 6);
    box->setSpacing(12);
    auto* row = new QHBoxLayout;
    nameField_ = new QLineEdit(customize);
    nameField_->setObjectName(QStringLiteral("nameField"));
    nameField_->setPlaceholderText(QStringLiteral("Name"));
    row->addWidget(nameField_, 1);
    rename_ = new QPushButton(QStringLiteral("Rename"), customize);
    rename_->setObjectName(QStringLiteral("renameButton"));
    rename_->setAutoDefault(false);
    row->addWidget(rename_);
    box->addLayout(row);
    swatches_ = new SwatchRow(22, customize);
    // Passes no name, so only the colour is handed over; rename does the reverse. The marked
    // swatch is set by refresh from the profile's own colour.
    connect(swatches_, &SwatchRow::chosen, this,
            [this](const QString& hex) { state().update(profile_, std::nullopt, hex.toStdString()); });
    box->addWidget(swatches_);
    connect(nameField_, &QLineEdit::textChanged, this, &ProfileDetail::updateEnabling);
    connect(rename_, &QPushButton::clicked, this, &ProfileDetail::rename);
    column->addWidget(customize);
}

void ProfileDetail::setProfile(Profile profile) {
    // Measured again only when the profile changed: the pane is given its profile anew on
    // every change of the state, the running set's every two seconds included.
    const bool changed = !(profile == profile_);
    // The comparison above has to come first, since this overwrites the old value. The two text
    // fields are left alone, so a name being typed survives the regular updates.
    profile_ = std::move(profile);
    if (changed) state().checkHealth(profile_);
    refresh();
}

void ProfileDetail::refresh() {
    const Profile& p = profile_;
    const bool isRunning = running();

    header_->setProfile(p, isRunning);
    refreshNotices();
    // The label is asked for only when an account is known by its uuid but has no email. With an
    // email, or with no account uuid at all, the box is hidden.
    accountBox_->setVisible(p.account.uuid.has_value() && !p.account.email.has_value());
    infoBox_->setProfile(p, state().bundleID(p));
    infoBox_->setHealth(p, healthOf(state(), p), isRunning);
    swatches_->setChosen(p.colorHex);
    removalBox_->setProfile(p);
    // The saved values may have changed while the typed text did not. Once profile_ carries the
    // label that stands in the field, for example, Save is disabled here.
    updateEnabling();
}

// Decides the text and visibility of all three notices from the state. The icon and update notices
// exclude each other, while the repair notice is worked out separately and can stand beside
// either.
void ProfileDetail::refreshNotices() {
    const Profile& p = profile_;
    const bool isRunning = running();

    // About the copy: at most one; the rebuild notice wins, and says when a new name or
    // colour reaches the icon.
    const AppState::RebuildReason reason = state().rebuildReason(p);
    const bool rebuild = reason != AppState::RebuildReason::none;
    const bool iconPending = state().needsIconUpdate(p);
    if (isRunning)
        iconNotice_->setText(
            QStringLiteral("The new name and color show on the icon after you quit and launch ") +
            qs(p.name) + QStringLiteral(" again."));
    else
        iconNotice_->setText(QStringLiteral("The new name and color show on the icon when you next launch ") +
                             qs(p.name) + QStringLiteral("."));
    // A pending rebuild hides this notice even though its text has been set; the news about the
    // icon is then added to the rebuild text below, where that applies.
    iconNotice_->setVisible(iconPending && !rebuild);
    // Stays empty, and so hides the notice, for any reason not handled below. For an updated
    // Claude with an icon change pending, it says that the profile rebuilds itself on the next
    // launch and then that the name and color show after that launch. While the copy is being
    // updated the second sentence is left out, as the first then speaks of no launch.
    QString rebuildText;
    const bool updatingNow = state().updating() == p.slug;
    if (reason == AppState::RebuildReason::claudeUpdated)
        rebuildText =
            QStringLiteral("Claude updated to ") + qs(state().sourceVersion()) +
            (updatingNow ? QStringLiteral(". Tandrel is bringing this profile\u2019s copy up to date.")
                         : QStringLiteral(". This profile rebuilds itself on the next launch."));
    else if (reason == AppState::RebuildReason::copyMissing)
        rebuildText = QStringLiteral("The app copy of ") + qs(p.name) +
                      QStringLiteral(" is gone. This profile builds it again on the next launch.");
    // A copy that is a link has the repair notice, which says the same.
    if (!rebuildText.isEmpty() && iconPending && !updatingNow)
        rebuildText += QStringLiteral(" The new name and color show on the icon after that launch.");
    updateNotice_->setText(rebuildText);
    updateNotice_->setVisible(!rebuildText.isEmpty());

    // What the health check found; the version and icon findings have the notices above.
    const AppState::Health* health = healthOf(state(), p);
    // One line for each problem, a failed update first and then the findings. Repair is offered as
    // soon as one of them can be mended: with two findings of which one has no remedy, both lines
    // show and the button does too.
    QStringList lines;
    bool mendable = false;
    // A rebuild in the background that failed is told here, never in an alert.
    if (const auto& failures = state().updateFailures(); failures.count(p.slug)) {
        const auto& failure = failures.at(p.slug);
        lines << QStringLiteral("Tandrel couldn\u2019t bring its app copy up to date with Claude ") +
                     qs(failure.version) + QStringLiteral(": ") + qs(failure.reason) +
                     QStringLiteral(" Repairing tries again; so does its next launch.");
        mendable = true;
    }
    if (health)
        for (const auto& finding : health->findings) {
            if (!Doctor::showsAsRepairNotice(finding)) continue;
            lines << qs(finding.problem + " " + finding.fix);
            mendable = mendable || finding.remedy != Doctor::Remedy::none;
        }
    repairNotice_->setText(lines.join(QLatin1Char('\n')));
    repairNotice_->setVisible(!lines.isEmpty());
    // The main profile still gets the text of the notice, but never the button.
    repair_->setVisible(mendable && p.source != ProfileSource::main);
    // A running copy can't be repaired from here, so the button stays visible but disabled, and
    // the tooltip says what to do first.
    repair_->setEnabled(!isRunning);
    repair_->setToolTip(isRunning ? QStringLiteral("Quit ") + qs(p.name) + QStringLiteral(" to repair it.")
                                  : QString());
}

// Runs on every keystroke and after every refresh. A missing label counts as an empty one: with no
// label saved and nothing typed, Save is off, while emptying the field of a saved label turns it
// on.
void ProfileDetail::updateEnabling() {
    const QString currentLabel = qs(profile_.account.label.value_or(""));
    saveLabel_->setEnabled(accountLabel_->text() != currentLabel);
    const QString typed = nameField_->text();
    rename_->setEnabled(AppState::isNewName(profile_, typed.toStdString()));
}

// Checks for itself whether launching is allowed, because a key press reaches it without going
// through a button that could be disabled.
void ProfileDetail::launch() {
    // The shortcut stands for the default button, which the busy overlay keeps out of reach.
    if (state().busy() || !isEnabled()) return;
    // Launching a running copy brings it to the front: both default buttons call this.
    state().launch(profile_);
}

// The order of the cases matters: a field with the focus uses up the key even when its button is
// disabled, so Return on an unchanged name doesn't launch the profile by surprise.
void ProfileDetail::returnPressed() {
    QWidget* focus = QApplication::focusWidget();
    if (focus == nameField_) {
        if (rename_->isEnabled()) rename();
        return;
    }
    if (focus == accountLabel_) {
        if (saveLabel_->isEnabled()) saveLabel();
        return;
    }
    // Only buttons inside this pane are pressed, and a disabled one also uses up the key. With the
    // focus elsewhere in the window, or nowhere, the cast or the ancestor test fails and the
    // profile is launched.
    if (auto* control = qobject_cast<QAbstractButton*>(focus); control && isAncestorOf(control)) {
        if (control->isEnabled()) control->click();
        return;
    }
    launch();
}

void ProfileDetail::saveLabel() {
    state().setAccountLabel(profile_, Style::trimmedSpaces(accountLabel_->text()).toStdString());
}

// Both ways here, the button and Return in the name field, need rename_ to be enabled, so the name
// has already passed isNewName.
void ProfileDetail::rename() {
    state().update(profile_, nameField_->text().toStdString(), std::nullopt);
}

void ProfileDetail::showDeleteConfirmation() {
    // The QPointer goes back to null when the box deletes itself after the answer, which lets the
    // question be asked again.
    if (confirmation_) return;
    // The sizes and the running state in the text are those of this moment; the box doesn't follow
    // later changes.
    auto* box = new DeleteConfirmation(profile_, healthOf(state(), profile_), running(), this);
    // The pane's profile at the moment of the choice.
    connect(box, &DeleteConfirmation::deleteChosen, this,
            [this](bool keepLogin) { state().deleteProfile(profile_, keepLogin); });
    confirmation_ = box;
    box->open();
}

void ProfileDetail::showClearCachesConfirmation() {
    if (clearCachesConfirmation_) return;
    auto* box = new ClearCachesConfirmation(profile_, healthOf(state(), profile_), this);
    connect(box, &ClearCachesConfirmation::clearChosen, this, [this] { state().clearCaches(profile_); });
    clearCachesConfirmation_ = box;
    // open returns at once, and the answer arrives later through clearChosen. The box is a child
    // of the pane, so it can't outlive the profile_ its handler reads.
    box->open();
}

void ProfileDetail::showSyncSheet() {
    if (syncSheet_) return;
    // The parent is the window, not the pane, so deleting the pane alone doesn't take the sheet
    // with it.
    auto* sheet = new SyncSheet(adapter_, profile_, window());
    // Unlike the confirmations, which arrange their own deletion, the sheet is given it here.
    // Without it a closed sheet would stay alive, syncSheet_ would stay set and the sheet could
    // not be opened a second time.
    connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
    syncSheet_ = sheet;
    sheet->open();
}

} // namespace tandrel

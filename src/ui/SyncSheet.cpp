/*
 * Lays out a window-modal dialog around a SyncPicker and starts the copy when the user confirms.
 * The picker owns the selection; its selectionChanged signal runs updateEnabling(), so the copy
 * button is enabled only while something is ticked. State changes go to the picker's refresh(),
 * which redraws without touching the selection. copy() looks the chosen source up in the state by
 * slug, hands it to sync() with the target and the selection, and closes the sheet.
 */
#include "ui/SyncSheet.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppState.h"
#include "ui/StateAdapter.h"
#include "ui/Style.h"
#include "ui/SyncPicker.h"

namespace tandrel {

namespace {

// The first listed profile other than the target: where copying starts from.
std::string firstOtherSource(const AppState& state, const Profile& target) {
    for (const Profile& profile : state.profiles())
        if (profile.slug != target.slug) return profile.slug;
    // The slug is empty when the target is the only profile.
    return {};
}

} // namespace

SyncSheet::SyncSheet(StateAdapter& adapter, Profile target, QWidget* parent)
    : QDialog(parent), adapter_(adapter), target_(std::move(target)) {
    setObjectName(QStringLiteral("syncSheet"));
    setWindowModality(Qt::WindowModal);
    const QString name = QString::fromStdString(target_.name);
    setWindowTitle(QStringLiteral("Sync into ") + name);
    setFixedWidth(460);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    // The picker shows and hides its session rows, so the sheet's size limits have to follow the
    // layout.
    column->setSizeConstraint(QLayout::SetMinAndMaxSize);

    auto* title = Style::label(QStringLiteral("Sync into ") + name, Style::Text::title2, false, this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setObjectName(QStringLiteral("sheetTitle"));
    // The title contains a profile name; plain text shows markup characters in it as typed.
    title->setTextFormat(Qt::PlainText);
    column->addWidget(title);

    auto* explanation =
        Style::label(QStringLiteral("Copies what you tick from another profile. Items with the same "
                                    "name are replaced; nothing in ") +
                         name + QStringLiteral(" is removed. After this the profiles stay separate again."),
                     Style::Text::caption, true, this);
    explanation->setObjectName(QStringLiteral("sheetExplanation"));
    explanation->setTextFormat(Qt::PlainText);
    explanation->setWordWrap(true);
    column->addWidget(explanation);

    picker_ = new SyncPicker(adapter_, target_, firstOtherSource(adapter_.state(), target_), this);
    column->addWidget(picker_);

    // The platform's button box puts the buttons in its own order.
    auto* buttons = new QDialogButtonBox(this);
    auto* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setText(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Dialog buttons are auto-default, so with the focus here Return would press Cancel; turned
    // off, Return stays with the copy button.
    cancel->setAutoDefault(false);
    copy_ = buttons->addButton(QStringLiteral("Copy into ") + name, QDialogButtonBox::AcceptRole);
    copy_->setObjectName(QStringLiteral("copyButton"));
    copy_->setDefault(true);
    column->addWidget(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(copy_, &QPushButton::clicked, this, &SyncSheet::copy);
    connect(picker_, &SyncPicker::selectionChanged, this, &SyncSheet::updateEnabling);
    // The numbers follow every change of the state while the sheet is open.
    connect(&adapter_, &StateAdapter::changed, picker_, &SyncPicker::refresh);

    // Runs after the connections, so the first selectionChanged already reaches the button.
    picker_->appear();
    updateEnabling();
}

void SyncSheet::updateEnabling() {
    copy_->setEnabled(!picker_->selection().items.empty());
}

void SyncSheet::copy() {
    if (picker_->selection().items.empty()) return; // Return on a disabled default button
    for (const Profile& profile : adapter_.state().profiles()) {
        // The picker gives its source as a slug, matched here against the profiles as they are
        // listed now.
        if (profile.slug == picker_->source()) {
            adapter_.state().sync(profile, target_, picker_->selection());
            // Leaves the loop at once, so the list isn't walked further after sync() has run.
            break;
        }
    }
    accept();
}

} // namespace tandrel

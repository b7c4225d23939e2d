#include "ui/SyncSheet.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppState.h"
#include "ui/ElidedLabel.h"
#include "ui/StateAdapter.h"
#include "ui/Style.h"
#include "ui/SyncPicker.h"

namespace tandrel {

namespace {

// The first listed profile other than the target: where copying starts from.
constexpr int sheetWidth = 460;
// How much of a long profile name a sentence or a button shows, in points.
constexpr int nameInTextWidth = 240;
constexpr int buttonNameWidth = 160;

std::string firstOtherSource(const AppState& state, const Profile& target) {
    for (const Profile& profile : state.profiles())
        if (profile.slug != target.slug) return profile.slug;
    return {};
}

} // namespace

SyncSheet::SyncSheet(StateAdapter& adapter, Profile target, QWidget* parent)
    : QDialog(parent), adapter_(adapter), target_(std::move(target)) {
    setObjectName(QStringLiteral("syncSheet"));
    setWindowModality(Qt::WindowModal);
    const QString name = QString::fromStdString(target_.name);
    setWindowTitle(QStringLiteral("Sync into ") + name);

    // The sheet keeps its width whatever the names: everything sits in a column of that
    // width, and long names are cut to fit.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSizeConstraint(QLayout::SetMinAndMaxSize);
    auto* body = new QWidget(this);
    body->setFixedWidth(sheetWidth);
    outer->addWidget(body);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto* title = new ElidedLabel(QStringLiteral("Sync into ") + name, body);
    QFont bold = Style::font(Style::Text::title2, this);
    bold.setBold(true);
    title->setFont(bold);
    title->setObjectName(QStringLiteral("sheetTitle"));
    column->addWidget(title);

    const QFont caption = Style::font(Style::Text::caption, this);
    auto* explanation =
        Style::label(QStringLiteral("Copies what you tick from another profile. Items with the same "
                                    "name are replaced; nothing in ") +
                         Style::elided(name, caption, nameInTextWidth) +
                         QStringLiteral(" is removed. After this the profiles stay separate again."),
                     Style::Text::caption, true, body);
    explanation->setObjectName(QStringLiteral("sheetExplanation"));
    explanation->setTextFormat(Qt::PlainText);
    explanation->setWordWrap(true);
    column->addWidget(explanation);

    picker_ = new SyncPicker(adapter_, target_, firstOtherSource(adapter_.state(), target_), body);
    column->addWidget(picker_);

    // The platform's button box puts the buttons in its own order.
    auto* buttons = new QDialogButtonBox(body);
    auto* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setText(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);
    copy_ = buttons->addButton(QStringLiteral("Copy into ") + Style::elided(name, font(), buttonNameWidth),
                               QDialogButtonBox::AcceptRole);
    copy_->setToolTip(QStringLiteral("Copy into ") + name);
    copy_->setObjectName(QStringLiteral("copyButton"));
    copy_->setDefault(true);
    column->addWidget(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(copy_, &QPushButton::clicked, this, &SyncSheet::copy);
    connect(picker_, &SyncPicker::selectionChanged, this, &SyncSheet::updateEnabling);
    // The numbers follow every change of the state while the sheet is open.
    connect(&adapter_, &StateAdapter::changed, picker_, &SyncPicker::refresh);

    picker_->appear();
    updateEnabling();
}

void SyncSheet::updateEnabling() {
    copy_->setEnabled(!picker_->selection().items.empty());
}

void SyncSheet::copy() {
    if (picker_->selection().items.empty()) return; // Return on a disabled default button
    for (const Profile& profile : adapter_.state().profiles()) {
        if (profile.slug == picker_->source()) {
            adapter_.state().sync(profile, target_, picker_->selection());
            break;
        }
    }
    accept();
}

} // namespace tandrel

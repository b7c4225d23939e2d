/*
 * Lays out a title and a wrapping caption on the left and a red button on the right, then words
 * all three for the profile passed to setProfile. The constructor leaves these texts empty, so
 * setProfile has to run before the box is shown. A click is only forwarded as removeRequested;
 * nothing is deleted here.
 */
#include "ui/RemovalBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/Style.h"

namespace tandrel {

RemovalBox::RemovalBox(QWidget* parent) : QGroupBox(parent) {
    setObjectName(QStringLiteral("removalBox"));
    QBoxLayout* row = Style::boundedLayout(QBoxLayout::LeftToRight, this);
    row->setContentsMargins(6 + 6, 6 + 6, 6 + 6, 6 + 6);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("removalTitle"));
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    texts->addWidget(title_);
    text_ = Style::label(QString(), Style::Text::caption, true, this);
    text_->setObjectName(QStringLiteral("removalText"));
    text_->setWordWrap(true);
    texts->addWidget(text_);
    // The stretch of 1 gives spare width to the texts, while the button, added with 0, keeps its
    // own width.
    row->addLayout(texts, 1);
    remove_ = new QPushButton(this);
    remove_->setObjectName(QStringLiteral("removeButton"));
    // Push buttons inside a dialog are auto-default unless told otherwise, and Return could then
    // press this one.
    remove_->setAutoDefault(false);
    Style::makeDestructive(remove_);
    row->addWidget(remove_, 0, Qt::AlignVCenter);
    connect(remove_, &QPushButton::clicked, this, &RemovalBox::removeRequested);
}

void RemovalBox::setProfile(const Profile& p) {
    // A main profile still runs through the else branch below, but its wording stays hidden with
    // the box.
    setVisible(p.source != ProfileSource::main);
    if (p.source == ProfileSource::managed) {
        title_->setText(QStringLiteral("Delete profile"));
        text_->setText(
            QStringLiteral("Removes the app copy, the login and the MCP config for this profile."));
        remove_->setText(QStringLiteral("Delete"));
    } else {
        title_->setText(QStringLiteral("Remove from list"));
        text_->setText(
            QStringLiteral("Only removes it from this app. Files from the other tool are left alone."));
        remove_->setText(QStringLiteral("Remove"));
    }
}

} // namespace tandrel

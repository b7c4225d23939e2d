/*
 * Builds one sidebar entry whose contents are fixed at construction. The constructor turns the
 * profile, the running flag and the status into child widgets and keeps the first two for the
 * accessors; with no setter, any change calls for a new row. The static helpers supply the account
 * text and the badge's letter, and LetterBadge paints itself.
 */
#include "ui/ProfileRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "platform/Text.h"
#include "ui/Colors.h"
#include "ui/DefaultTag.h"
#include "ui/ElidedLabel.h"
#include "ui/QtString.h"
#include "ui/SignedInDot.h"
#include "ui/Style.h"
#include "ui/Symbols.h"

namespace tandrel {

LetterBadge::LetterBadge(const QString& letter, const QColor& color, int diameter, QWidget* parent)
    : QWidget(parent), letter_(letter), color_(color) {
    setObjectName(QStringLiteral("letterBadge"));
    setFixedSize(diameter, diameter);
}

void LetterBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(Style::paintOpacity(this));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(rect());
    // A profile with an empty name has no initial and shows the plain circle.
    if (letter_.isEmpty()) return;
    QFont f = Style::font(Style::Text::caption, this);
    f.setBold(true);
    painter.setFont(f);
    // Text is drawn with the pen, which was switched off above to give the circle no outline.
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, letter_);
}

QString ProfileRow::accountLine(const Account& account) {
    if (account.email) return qs(*account.email);
    if (account.label) return qs(*account.label);
    if (account.uuid) return QStringLiteral("Signed in, email unknown");
    return QStringLiteral("Not signed in");
}

QString ProfileRow::initial(const std::string& name) {
    // Split by grapheme, not by byte: the name is UTF-8, where "é" can take two bytes and the
    // first alone would be no valid text.
    auto characters = Text::graphemes(name);
    if (characters.empty()) return {};
    return qs(Text::uppercased(characters.front()));
}

ProfileRow::ProfileRow(const Profile& profile, bool running, const QString& status, QWidget* parent)
    : QWidget(parent), profile_(profile), running_(running) {
    setObjectName(QStringLiteral("profileRow"));
    setProperty("slug", qs(profile.slug));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(10);

    row->addWidget(new LetterBadge(initial(profile.name), colorFromHex(profile.colorHex), 22, this));

    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    // Long names and addresses are cut at the end, so the marks keep the trailing edge.
    auto* name = new ElidedLabel(qs(profile.name), this);
    name->setObjectName(QStringLiteral("rowName"));
    nameLine->addWidget(name);
    if (profile.source == ProfileSource::main) nameLine->addWidget(new DefaultTag(this));
    // Takes up the slack after the name, so the Default tag stays next to it.
    nameLine->addStretch(1);
    column->addLayout(nameLine);
    auto* account = new ElidedLabel(status.isEmpty() ? accountLine(profile.account) : status, this);
    account->setFont(Style::font(Style::Text::caption, this));
    Style::setTextColor(account, Style::secondaryText(this));
    // The object name tells which of the two texts the label holds, as both share one widget.
    account->setObjectName(status.isEmpty() ? QStringLiteral("rowAccount") : QStringLiteral("rowStatus"));
    column->addWidget(account);
    // The text column gets all spare width, which pushes the running mark and the dot to the
    // trailing edge.
    row->addLayout(column, 1);

    // No space is reserved when the profile does not run; the dot is added last and so keeps its
    // place either way.
    if (running) {
        auto* mark = new QLabel(this);
        mark->setObjectName(QStringLiteral("runningMark"));
        mark->setPixmap(Symbols::pixmap("play.fill", 8, Style::secondaryText(this), devicePixelRatioF()));
        mark->setToolTip(QStringLiteral("Running"));
        row->addWidget(mark);
    }
    row->addWidget(new SignedInDot(profile.account.signedIn(), this));
}

} // namespace tandrel

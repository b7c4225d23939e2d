/*
 * Lays out an icon, a wrapping text and optional buttons in one row on a tinted frame. The
 * constructor makes the row and the text label; the other methods only work on those two.
 */
#include "ui/Notice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "ui/Style.h"
#include "ui/Symbols.h"

namespace tandrel {

Notice::Notice(const QString& objectName, std::string_view symbol, const QColor& tint, QWidget* parent)
    : QFrame(parent) {
    setObjectName(objectName);
    // The #name selector keeps the tint to this frame, so the labels and buttons inside it don't
    // take it too. QColor(255, 149, 0, 31) becomes rgba(255, 149, 0, 31), about 12% opaque.
    setStyleSheet(QStringLiteral("QFrame#%1 { background-color: rgba(%2, %3, %4, %5); border-radius: 8px; }")
                      .arg(objectName)
                      .arg(tint.red())
                      .arg(tint.green())
                      .arg(tint.blue())
                      .arg(tint.alpha()));
    QBoxLayout* row = Style::boundedLayout(QBoxLayout::LeftToRight, this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    auto* icon = new QLabel(this);
    const QFont callout = Style::font(Style::Text::callout, parent);
    const int points = QFontMetrics(callout).height();
    icon->setPixmap(Symbols::pixmap(symbol, points, Style::primaryText(this), devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    text_ = new QLabel(this);
    text_->setFont(callout);
    text_->setWordWrap(true);
    // Names typed by the user can end up in the text; any markup in them shows as typed.
    text_->setTextFormat(Qt::PlainText);
    text_->setObjectName(objectName + QStringLiteral("Text"));
    row->addWidget(text_, 1);
}

void Notice::setText(const QString& text) {
    text_->setText(text);
}

QString Notice::text() const {
    return text_->text();
}

QPushButton* Notice::addButton(const QString& text, const QString& objectName) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(objectName);
    button->setAutoDefault(false);
    // The cast holds only while the constructor gives the frame a box layout. Later buttons land
    // after earlier ones.
    static_cast<QBoxLayout*>(layout())->addWidget(button, 0, Qt::AlignVCenter);
    return button;
}

} // namespace tandrel

/*
 * Draws a button as a filled colour circle with two independent rings, one for the choice and one
 * for the focus. The setters store a flag and request a repaint only when it changes, and
 * paintEvent layers fill, choice ring and focus ring in that order. Clicks come from
 * QAbstractButton.
 */
#include "ui/Swatch.h"

#include <QPainter>

#include "ui/Colors.h"
#include "ui/Style.h"

namespace tandrel {

Swatch::Swatch(std::string colorHex, int diameter, QWidget* parent)
    : QAbstractButton(parent), colorHex_(std::move(colorHex)), diameter_(diameter) {
    setObjectName(QStringLiteral("swatch"));
    setProperty("colorHex", QString::fromStdString(colorHex_));
    // sizeHint reads diameter_, which the initialiser list has already set; a diameter of 20 gives
    // a widget 26 points square.
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QString::fromStdString(colorHex_));
}

void Swatch::setRinged(bool ringed) {
    if (ringed == ringed_) return;
    ringed_ = ringed;
    update();
}

void Swatch::setFocusShown(bool shown) {
    if (shown == focusShown_) return;
    focusShown_ = shown;
    update();
}

void Swatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(Style::paintOpacity(this));
    const QRectF circle(focusMargin, focusMargin, diameter_, diameter_);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colorFromHex(colorHex_));
    painter.drawEllipse(circle);
    if (ringed_) {
        // A 2-point ring in the primary text colour, drawn on the circle's edge.
        painter.setPen(QPen(palette().color(QPalette::WindowText), 2));
        painter.setBrush(Qt::NoBrush);
        // Moved in by half the pen width, so the ring's outer edge meets the circle's.
        painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
    }
    if (focusShown_) {
        // The keyboard focus ring: the accent colour, just outside the circle.
        QColor ring = Style::systemBlue();
        ring.setAlphaF(0.6f);
        painter.setPen(QPen(ring, 3));
        painter.setBrush(Qt::NoBrush);
        // A 3-point pen centred 1.5 points outside the circle covers the 3 points of focusMargin
        // exactly; a wider one would be clipped by the widget.
        painter.drawEllipse(circle.adjusted(-1.5, -1.5, 1.5, 1.5));
    }
}

} // namespace tandrel

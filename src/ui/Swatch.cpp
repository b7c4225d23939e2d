#include "ui/Swatch.h"

#include <QPainter>

#include "ui/Colors.h"

namespace tandrel {

Swatch::Swatch(std::string colorHex, int diameter, QWidget* parent)
    : QAbstractButton(parent), colorHex_(std::move(colorHex)), diameter_(diameter) {
    setObjectName(QStringLiteral("swatch"));
    setProperty("colorHex", QString::fromStdString(colorHex_));
    setFixedSize(diameter, diameter);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QString::fromStdString(colorHex_));
}

void Swatch::setRinged(bool ringed) {
    if (ringed == ringed_) return;
    ringed_ = ringed;
    update();
}

void Swatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colorFromHex(colorHex_));
    painter.drawEllipse(rect());
    if (ringed_) {
        // A 2-point ring in the primary text colour, drawn on the circle's edge.
        painter.setPen(QPen(palette().color(QPalette::WindowText), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

} // namespace tandrel

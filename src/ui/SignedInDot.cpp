/*
 * Paints a small status circle from a single flag. setSignedIn stores a new value, renews the
 * tooltip and requests a repaint, and paintEvent picks the filled or the outlined form.
 */
#include "ui/SignedInDot.h"

#include <QPainter>

#include "ui/Style.h"

namespace tandrel {

// The flag starts as the opposite of the argument, so the setSignedIn call below does not return
// early and the first tooltip gets set.
SignedInDot::SignedInDot(bool signedIn, QWidget* parent) : QWidget(parent), signedIn_(!signedIn) {
    setObjectName(QStringLiteral("signedInDot"));
    setFixedSize(8, 8);
    setSignedIn(signedIn);
}

void SignedInDot::setSignedIn(bool signedIn) {
    if (signedIn == signedIn_) return;
    signedIn_ = signedIn;
    setToolTip(signedIn ? QStringLiteral("Signed in") : QStringLiteral("Not signed in"));
    update();
}

void SignedInDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(Style::paintOpacity(this));
    if (signedIn_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Style::systemGreen());
        painter.drawEllipse(QRectF(0, 0, 8, 8));
    } else {
        // The ring's 1.2-point line is centred on the circle's edge, inside the 8 points.
        painter.setPen(QPen(Style::systemGrey(), 1.2));
        painter.setBrush(Qt::NoBrush);
        // The inset is half the pen: the path runs from 0.6 to 7.4, so the stroke reaches exactly
        // 0 and 8.
        painter.drawEllipse(QRectF(0.6, 0.6, 6.8, 6.8));
    }
}

} // namespace tandrel

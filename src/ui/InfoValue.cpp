#include "ui/InfoValue.h"

#include <QResizeEvent>

namespace tandrel {

InfoValue::InfoValue(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void InfoValue::setFullText(const QString& text) {
    if (text == full_) return;
    full_ = text;
    setToolTip(text);
    relayout();
}

QSize InfoValue::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.averageCharWidth() * 8, metrics.lineSpacing()};
}

void InfoValue::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    if (event->oldSize().width() != event->size().width()) relayout();
}

// Breaks the text over two lines where it is too long for one, and shortens it in the
// middle where it is too long for two (paths keep their start and their last component).
void InfoValue::relayout() {
    const QFontMetrics metrics(font());
    const int width = qMax(1, contentsRect().width());
    QString shown = full_;
    if (metrics.horizontalAdvance(full_) > width) {
        QString body = full_;
        for (int budget = 2 * width; budget > 0; budget -= metrics.averageCharWidth()) {
            body = metrics.horizontalAdvance(full_) <= budget
                       ? full_
                       : metrics.elidedText(full_, Qt::ElideMiddle, budget);
            qsizetype cut = 0;
            while (cut < body.size() && metrics.horizontalAdvance(body.left(cut + 1)) <= width)
                ++cut;
            const QString second = body.mid(cut);
            if (metrics.horizontalAdvance(second) <= width) {
                shown = second.isEmpty() ? body : body.left(cut) + QChar(u'\n') + second;
                break;
            }
        }
    }
    setText(shown);
}

} // namespace tandrel

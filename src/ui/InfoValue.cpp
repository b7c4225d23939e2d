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
    // As narrow as a few characters, but never lower than the lines shown: a layout short
    // of room (a notice above that wraps) must not cut off the second line.
    const QFontMetrics metrics(font());
    return {metrics.averageCharWidth() * 8, QLabel::sizeHint().height()};
}

void InfoValue::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    if (event->oldSize().width() != event->size().width()) relayout();
}

namespace {

// Where a line may end, best first: after a path separator or at a space; then after a
// dot, dash or underscore; only then anywhere.
int breakRank(QChar before, QChar after) {
    if (before == u'/' || before == u' ' || after == u' ') return 0;
    if (before == u'.' || before == u'-' || before == u'_') return 1;
    return 2;
}

// The longest start of `text` that fits `width` and ends where a line may end, preferring
// the better kinds of break; at least one character.
qsizetype firstLineLength(const QString& text, const QFontMetrics& metrics, int width) {
    qsizetype fits = 0;
    while (fits < text.size() && metrics.horizontalAdvance(text.left(fits + 1)) <= width)
        ++fits;
    if (fits >= text.size()) return text.size();
    // A break that leaves most of the first line empty is worse than a lesser kind of break.
    for (int rank = 0; rank < 2; ++rank)
        for (qsizetype cut = fits; cut > fits / 2; --cut)
            if (breakRank(text[cut - 1], text[cut]) <= rank) return cut;
    return qMax<qsizetype>(1, fits);
}

} // namespace

// One line when the text fits; else two, broken where a line may end, and the second
// shortened in the middle when it is still too long (a path keeps its last component).
void InfoValue::relayout() {
    const QFontMetrics metrics(font());
    const int width = qMax(1, contentsRect().width());
    QString shown = full_;
    if (metrics.horizontalAdvance(full_) > width) {
        const qsizetype cut = firstLineLength(full_, metrics, width);
        QString first = full_.left(cut);
        QString second = full_.mid(cut);
        if (first.endsWith(u' ')) first.chop(1);
        if (second.startsWith(u' ')) second.remove(0, 1);
        if (metrics.horizontalAdvance(second) > width)
            second = metrics.elidedText(second, Qt::ElideMiddle, width);
        shown = second.isEmpty() ? first : first + QChar(u'\n') + second;
    }
    setText(shown);
}

} // namespace tandrel

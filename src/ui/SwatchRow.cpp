/*
 * Builds one swatch per preset colour and keeps two separate marks on them: the ring of the chosen
 * colour, set through setChosen, and current_, the keyboard's position. A click and Space both
 * reach the clicked handler, which moves current_ and emits chosen but leaves the ring alone, so
 * the ring moves only when setChosen is called.
 */
#include "ui/SwatchRow.h"

#include <QHBoxLayout>
#include <QKeyEvent>

#include "ui/Colors.h"
#include "ui/Swatch.h"

namespace tandrel {

SwatchRow::SwatchRow(int diameter, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("swatchRow"));
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Color"));
    auto* row = new QHBoxLayout(this);
    // The swatches carry room for the focus ring; the circles stay 8 points apart.
    row->setContentsMargins(0, 0, 0, 0);
    // With a margin of 3 the spacing is 2, and 3 + 2 + 3 gives the 8 points between circles.
    row->setSpacing(8 - 2 * Swatch::focusMargin);
    for (auto entry : presetColors) {
        auto* swatch = new Swatch(std::string(entry), diameter, this);
        row->addWidget(swatch);
        // Taken before push_back, so it is the new swatch's own position; the handler captures it
        // by value.
        const int index = static_cast<int>(swatches_.size());
        swatches_.push_back(swatch);
        connect(swatch, &QAbstractButton::clicked, this, [this, index] {
            setCurrent(index);
            emit chosen(QString::fromStdString(swatches_[index]->colorHex()));
        });
    }
    row->addStretch(1);
}

void SwatchRow::setChosen(const std::string& hex) {
    // The strings are compared as they are, so a difference in letter case counts, and a value
    // matching no preset clears the ring.
    for (Swatch* swatch : swatches_)
        swatch->setRinged(swatch->colorHex() == hex);
}

void SwatchRow::setCurrent(int index) {
    // Clamps instead of wrapping: Left on the first swatch stays at 0, and Right on the last stays
    // there.
    current_ = qBound(0, index, static_cast<int>(swatches_.size()) - 1);
    showFocus();
}

void SwatchRow::showFocus() {
    // Updates every swatch, so the previous one loses its focus ring as the current one gains it.
    for (std::size_t i = 0; i < swatches_.size(); ++i)
        swatches_[i]->setFocusShown(hasFocus() && static_cast<int>(i) == current_);
}

void SwatchRow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        setCurrent(current_ - 1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        setCurrent(current_ + 1);
        break;
    case Qt::Key_Home:
        setCurrent(0);
        break;
    case Qt::Key_End:
        setCurrent(static_cast<int>(swatches_.size()) - 1);
        break;
    case Qt::Key_Space:
        // Holding Space down chooses once, since repeats are ignored but still accepted below.
        if (!event->isAutoRepeat()) swatches_[current_]->click();
        break;
    default:
        QWidget::keyPressEvent(event); // Return and Escape go on to the default buttons
        return;
    }
    event->accept();
}

void SwatchRow::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The keyboard starts on the chosen colour, else on the first.
    for (std::size_t i = 0; i < swatches_.size(); ++i)
        if (swatches_[i]->ringed()) current_ = static_cast<int>(i);
    showFocus();
}

void SwatchRow::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // hasFocus() is already false by now, so this clears the focus ring while current_ is kept.
    showFocus();
}

} // namespace tandrel

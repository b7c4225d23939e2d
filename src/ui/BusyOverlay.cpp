/*
 * Dims its parent widget and shows a panel with a spinner and a progress text. setBusy() stores
 * the whole text in full_, and fitText() derives the label's shortened version from it. An event
 * filter on the parent repeats the sizing and fitting at each resize, so the layer keeps covering
 * it.
 */
#include "ui/BusyOverlay.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include "ui/Style.h"

namespace tandrel {

namespace {

// The panel in the middle: translucent, rounded, padded 28 points.
class Panel final : public QWidget {
  public:
    explicit Panel(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("busyPanel")); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor material = palette().color(QPalette::Window);
        material.setAlphaF(0.92f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(material);
        painter.drawRoundedRect(QRectF(rect()), 14, 14);
    }
};

} // namespace

BusyOverlay::BusyOverlay(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("busyOverlay"));
    // Keeps mouse events from travelling on to the parent widget.
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::StrongFocus);

    auto* centre = new QVBoxLayout(this);
    centre->setAlignment(Qt::AlignCenter);
    auto* panel = new Panel(this);
    centre->addWidget(panel, 0, Qt::AlignCenter);

    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(14);
    auto* spinner = new QProgressBar(panel);
    spinner->setObjectName(QStringLiteral("busySpinner"));
    spinner->setRange(0, 0); // indeterminate
    spinner->setTextVisible(false);
    spinner->setFixedWidth(180);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    text_ = Style::label(QString(), Style::Text::headline, false, panel);
    text_->setObjectName(QStringLiteral("busyText"));
    // Plain text shows any markup characters in a profile name literally.
    text_->setTextFormat(Qt::PlainText);
    text_->setAlignment(Qt::AlignCenter);
    column->addWidget(text_, 0, Qt::AlignHCenter);
    auto* hint =
        Style::label(QStringLiteral("This takes about 10 to 30 seconds."), Style::Text::caption, true, panel);
    hint->setObjectName(QStringLiteral("busyHint"));
    column->addWidget(hint, 0, Qt::AlignHCenter);

    // No layout manages the overlay, so it has to watch its parent for size changes. The parent
    // must not be null: it is used here without a check.
    parent->installEventFilter(this);
    setGeometry(parent->rect());
    hide();
}

void BusyOverlay::setBusy(const std::optional<std::string>& text) {
    if (text) {
        full_ = QString::fromStdString(*text);
        // The geometry comes first because fitText() measures against the overlay's current width.
        setGeometry(parentWidget()->rect());
        fitText();
        // raise() puts the layer above its sibling widgets, and taking the focus draws key presses
        // away from the control that had it.
        raise();
        show();
        setFocus(Qt::OtherFocusReason);
    } else {
        hide();
    }
}

QString BusyOverlay::text() const {
    // Asks whether the overlay itself is shown within its parent, so the text is still reported
    // while the window as a whole is hidden.
    return isVisibleTo(parentWidget()) ? full_ : QString();
}

void BusyOverlay::fitText() {
    // The panel keeps its padding and some of the dimmed window on either side; a long
    // profile name is cut rather than the panel pushed past the window's edges.
    constexpr int widest = 460;
    // Takes off the panel's padding of 28 and a margin of 40 on both sides, 136 in all. A width of
    // 400 leaves 264, 820 would leave 684 and is held to 460, and a very narrow window still gets
    // 40.
    const int room = qBound(40, width() - 2 * 28 - 2 * 40, widest);
    const QString shown = Style::elided(full_, text_->font(), room);
    // Cutting always starts from full_, so widening the window brings back words that were dropped
    // earlier.
    text_->setText(shown);
    // The tooltip offers the whole text only when the label had to cut it.
    text_->setToolTip(shown == full_ ? QString() : full_);
}

void BusyOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 89)); // black at 35%
}

bool BusyOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        fitText();
    }
    // The resize is only observed here: the base class result lets the parent go on to handle it.
    return QWidget::eventFilter(watched, event);
}

// The layer takes the pointer so nothing underneath can be used.
void BusyOverlay::mousePressEvent(QMouseEvent* event) {
    event->accept();
}
void BusyOverlay::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}
void BusyOverlay::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}
void BusyOverlay::wheelEvent(QWheelEvent* event) {
    event->accept();
}

} // namespace tandrel

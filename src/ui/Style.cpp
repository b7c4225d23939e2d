#include "ui/Style.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

#include "platform/Text.h"

namespace tandrel::Style {

namespace {

// Sizes of the Mac's text styles, relative to its 13-point body text.
struct Metrics {
    double points;
    QFont::Weight weight;
};

Metrics metricsOf(Text style) {
    switch (style) {
    case Text::largeTitle:
        return {26, QFont::Normal};
    case Text::title2:
        return {17, QFont::Normal};
    case Text::title3:
        return {15, QFont::Normal};
    case Text::headline:
        return {13, QFont::Bold};
    case Text::body:
        return {13, QFont::Normal};
    case Text::callout:
        return {12, QFont::Normal};
    case Text::caption:
        return {10.5, QFont::Normal};
    case Text::caption2:
        return {10, QFont::Normal};
    }
    return {13, QFont::Normal};
}

} // namespace

QFont font(Text style, const QWidget* widget) {
    QFont base = widget ? widget->font() : QApplication::font();
    const Metrics s = metricsOf(style);
    const double body = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    QFont result = base;
    // Keep small styles readable on platforms whose body text is already small.
    result.setPointSizeF(qMax(7.5, body * s.points / 13.0));
    result.setWeight(s.weight);
    return result;
}

QColor secondaryText(const QWidget* widget) {
    const QPalette palette = widget ? widget->palette() : QApplication::palette();
    // The active colours: a widget built while input is blocked (disabled) must not keep
    // the disabled grey once it is enabled again.
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor back = palette.color(QPalette::Active, QPalette::Window);
    // Text blended halfway towards the background, as the Mac's secondary label colour.
    return QColor::fromRgbF(text.redF() * 0.55f + back.redF() * 0.45f,
                            text.greenF() * 0.55f + back.greenF() * 0.45f,
                            text.blueF() * 0.55f + back.blueF() * 0.45f);
}

QColor primaryText(const QWidget* widget) {
    const QPalette palette = widget ? widget->palette() : QApplication::palette();
    return palette.color(QPalette::Active, QPalette::WindowText);
}

QColor systemGreen() {
    return QColor(0x28, 0xCD, 0x41);
}
QColor systemGrey() {
    return QColor(0x8E, 0x8E, 0x93);
}
QColor systemOrange() {
    return QColor(0xFF, 0x95, 0x00);
}
QColor systemBlue() {
    return QColor(0x00, 0x7A, 0xFF);
}

QColor disabled(const QColor& color, const QWidget* widget) {
    const QPalette palette = widget ? widget->palette() : QApplication::palette();
    const QColor back = palette.color(QPalette::Active, QPalette::Window);
    return QColor::fromRgbF(color.redF() * 0.4f + back.redF() * 0.6f,
                            color.greenF() * 0.4f + back.greenF() * 0.6f,
                            color.blueF() * 0.4f + back.blueF() * 0.6f);
}

namespace {

// The colour for the enabled states, and its faded form for the disabled one.
void setRole(QPalette& palette, QPalette::ColorRole role, const QColor& color, const QColor& faded) {
    palette.setColor(QPalette::Active, role, color);
    palette.setColor(QPalette::Inactive, role, color);
    palette.setColor(QPalette::Disabled, role, faded);
}

// Paints a ring inside the widgets it watches while they have the focus, after they
// have drawn themselves.
class FocusRing final : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || painting_) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (!widget->hasFocus()) return false;
        painting_ = true;
        watched->event(event);
        painting_ = false;
        QPainter painter(widget);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ring = systemBlue();
        ring.setAlphaF(0.6f);
        painter.setPen(QPen(ring, 2.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(widget->rect()).adjusted(1.5, 1.5, -1.5, -1.5), 5, 5);
        return true;
    }

  private:
    bool painting_ = false;
};

} // namespace

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    const QColor faded = disabled(color, widget);
    setRole(palette, QPalette::WindowText, color, faded);
    setRole(palette, QPalette::Text, color, faded);
    widget->setPalette(palette);
}

qreal paintOpacity(const QWidget* widget) {
    return widget->isEnabled() ? 1.0 : 0.4;
}

void ringFocus(QWidget* widget) {
    static FocusRing* ring = new FocusRing(qApp);
    widget->installEventFilter(ring);
}

QLabel* label(const QString& text, Text style, bool secondary, QWidget* parent) {
    auto* result = new QLabel(text, parent);
    result->setFont(font(style, parent));
    if (secondary) setTextColor(result, secondaryText(parent));
    return result;
}

namespace {

class BoundedLayout final : public QBoxLayout {
  public:
    using QBoxLayout::QBoxLayout;
    int heightForWidth(int width) const override {
        // A column asks at its own width, however narrow the box is kept.
        const QWidget* owner = parentWidget();
        return QBoxLayout::heightForWidth(owner ? qMin(width, owner->maximumWidth()) : width);
    }
};

} // namespace

QBoxLayout* boundedLayout(QBoxLayout::Direction direction, QWidget* owner) {
    return new BoundedLayout(direction, owner);
}

QWidget* row(QWidget* parent, QHBoxLayout*& layout, int spacing) {
    auto* holder = new QWidget(parent);
    layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return holder;
}

void makeDestructive(QAbstractButton* button) {
    const QColor red(0xD7, 0x26, 0x1E);
    setTextColor(button, red);
    QPalette palette = button->palette();
    setRole(palette, QPalette::ButtonText, red, disabled(red, button));
    button->setPalette(palette);
}

void makeLink(QPushButton* button) {
    const QColor link = button->palette().color(QPalette::Active, QPalette::Link);
    button->setCursor(Qt::PointingHandCursor);
    setTextColor(button, link);
    QPalette palette = button->palette();
    setRole(palette, QPalette::ButtonText, link, disabled(link, button));
    button->setPalette(palette);
    // A flat button draws no frame, so nothing else would show that it has the focus.
    ringFocus(button);
}

QString elided(const QString& text, const QFont& font, int width) {
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
}

QString trimmedSpaces(const QString& text) {
    return QString::fromStdString(tandrel::Text::trimmedSpaces(text.toStdString()));
}

} // namespace tandrel::Style

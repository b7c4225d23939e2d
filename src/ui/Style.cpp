#include "ui/Style.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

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
    const QColor text = palette.color(QPalette::WindowText);
    const QColor back = palette.color(QPalette::Window);
    // Text blended halfway towards the background, as the Mac's secondary label colour.
    return QColor::fromRgbF(text.redF() * 0.55f + back.redF() * 0.45f,
                            text.greenF() * 0.55f + back.greenF() * 0.45f,
                            text.blueF() * 0.55f + back.blueF() * 0.45f);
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

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QLabel* label(const QString& text, Text style, bool secondary, QWidget* parent) {
    auto* result = new QLabel(text, parent);
    result->setFont(font(style, parent));
    if (secondary) setTextColor(result, secondaryText(parent));
    return result;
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
    palette.setColor(QPalette::ButtonText, red);
    button->setPalette(palette);
}

void makeLink(QPushButton* button) {
    const QColor link = button->palette().color(QPalette::Active, QPalette::Link);
    button->setCursor(Qt::PointingHandCursor);
    setTextColor(button, link);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, link);
    button->setPalette(palette);
}

QString trimmedSpaces(const QString& text) {
    auto isSpace = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0, end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace tandrel::Style

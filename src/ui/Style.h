#pragma once
// The few text styles and system colours the views share, scaled from the platform's
// body font so the window looks native at any font size.

#include <QColor>
#include <QFont>
#include <QString>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace tandrel::Style {

enum class Text { largeTitle, title2, title3, headline, body, callout, caption, caption2 };

/// The font of a text style, based on the widget's (or the application's) font.
QFont font(Text style, const QWidget* widget = nullptr);

/// The secondary text colour of the widget's palette.
QColor secondaryText(const QWidget* widget = nullptr);

QColor systemGreen();
QColor systemGrey();
QColor systemOrange();
QColor systemBlue();

/// Sets the colour in which a label (or any widget) draws its text.
void setTextColor(QWidget* widget, const QColor& color);

/// A label in a text style; `secondary` draws it in the secondary text colour.
QLabel* label(const QString& text, Text style, bool secondary = false, QWidget* parent = nullptr);

/// A widget holding a row without margins, `spacing` points between its parts.
QWidget* row(QWidget* parent, QHBoxLayout*& layout, int spacing);

/// Draws a button's title in the destructive red.
void makeDestructive(QAbstractButton* button);

/// Makes a flat button read as a link: link colour, pointing hand.
void makeLink(QPushButton* button);

/// Removes spaces, tabs and the other space characters (not line breaks) from both ends.
QString trimmedSpaces(const QString& text);

} // namespace tandrel::Style

#pragma once
// The few text styles and system colours the views share, scaled from the platform's
// body font so the window looks native at any font size.

#include <QBoxLayout>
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

/// The primary text colour of the widget's palette, as when the widget is enabled.
QColor primaryText(const QWidget* widget = nullptr);

/// The secondary text colour of the widget's palette, as when the widget is enabled.
QColor secondaryText(const QWidget* widget = nullptr);

QColor systemGreen();
QColor systemGrey();
QColor systemOrange();
QColor systemBlue();

/// The colour a text or mark drawn in `color` takes while its widget is disabled: faded
/// towards the widget's background, as the Mac draws disabled controls.
QColor disabled(const QColor& color, const QWidget* widget = nullptr);

/// Sets the colour in which a label (or any widget) draws its text; disabled, it draws
/// the faded colour (Style::disabled).
void setTextColor(QWidget* widget, const QColor& color);

/// The opacity at which a widget that draws itself paints: faded while disabled.
qreal paintOpacity(const QWidget* widget);

/// Draws a focus ring inside the widget while it has the keyboard focus, for controls
/// whose own drawing does not show it (a default button, a link).
void ringFocus(QWidget* widget);

/// A label in a text style; `secondary` draws it in the secondary text colour.
QLabel* label(const QString& text, Text style, bool secondary = false, QWidget* parent = nullptr);

/// A box layout for `owner` (set as its layout) whose height for a width is that at no
/// more than the owner's maximum width: a box of bounded width in a wider column, holding
/// text that wraps, then asks for the height its text takes at the width it really gets,
/// and the column does not squeeze its neighbours.
QBoxLayout* boundedLayout(QBoxLayout::Direction direction, QWidget* owner);

/// A widget holding a row without margins, `spacing` points between its parts.
QWidget* row(QWidget* parent, QHBoxLayout*& layout, int spacing);

/// Draws a button's title in the destructive red.
void makeDestructive(QAbstractButton* button);

/// Makes a flat button read as a link: link colour, pointing hand.
void makeLink(QPushButton* button);

/// `text` cut at the end with "…" to fit `width` pixels in `font` (unchanged when it fits):
/// for names inside sentences and controls of a fixed width.
QString elided(const QString& text, const QFont& font, int width);

/// Removes spaces, tabs and the other space characters (not line breaks) from both ends,
/// as tandrel::Text::trimmedSpaces does.
QString trimmedSpaces(const QString& text);

} // namespace tandrel::Style

#pragma once
// The system symbol names the window uses ("plus", "arrow.clockwise", "play.fill", ...)
// turned into icons, in one place: the platform icon theme's icon where it has a fitting
// one, otherwise a small SVG shipped with the program, so every symbol shows something.

#include <string_view>
#include <vector>

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace tandrel::Symbols {

/// Every symbol name the window uses.
const std::vector<std::string_view>& names();

/// The icon for a symbol, for buttons and actions. An unknown name gives a null icon.
QIcon icon(std::string_view name);

/// The symbol at `points` x `points`, drawn in one colour (for symbols shown in a
/// particular text colour). `devicePixelRatio` sharpens it on high-density screens.
QPixmap pixmap(std::string_view name, int points, const QColor& color, qreal devicePixelRatio = 1.0);

/// Our own drawing of the symbol (the fallback), for checking that each one is shipped.
QIcon bundledIcon(std::string_view name);

} // namespace tandrel::Symbols

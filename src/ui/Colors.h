#pragma once
// Profile colours: reading a #RRGGBB text into a colour, and the colours offered
// wherever the user picks one.

#include <array>
#include <cstdint>
#include <string_view>

#include <QColor>

namespace tandrel {

/// What an unreadable colour text is drawn in; also the colour of the "Default" badge.
inline constexpr unsigned defaultColorValue = 0xD97757;

/// The colours offered by the pickers, compared with a profile's colorHex as exact strings.
inline constexpr std::array<std::string_view, 8> presetColors = {"#D97757", "#2563EB", "#16A34A", "#9333EA",
                                                                 "#DC2626", "#DB2777", "#0D9488", "#4F46E5"};

/// The sRGB colour of a #RRGGBB text as ProfileColor::value reads it; anything unreadable
/// gives #D97757. Short forms are not expanded (#abc is 0x000ABC).
QColor colorFromHex(std::string_view text);

} // namespace tandrel

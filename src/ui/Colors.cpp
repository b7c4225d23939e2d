/*
 * Turns a colour text into an opaque QColor, splitting 0xD97757 into red 217, green 119 and blue
 * 87.
 */
#include "ui/Colors.h"

#include "model/ProfileColor.h"

namespace tandrel {

QColor colorFromHex(std::string_view text) {
    const std::uint32_t value = ProfileColor::value(text).value_or(defaultColorValue);
    return QColor::fromRgb(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                           static_cast<int>(value & 0xFF));
}

} // namespace tandrel

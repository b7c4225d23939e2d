#include "ui/Colors.h"

#include <cstdint>
#include <optional>

namespace tandrel {

namespace {

std::optional<int> hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

// An unsigned 64-bit number in base 16 with an optional sign; "-" only for zero.
std::optional<std::uint64_t> parseHex(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        auto digit = hexDigit(c);
        if (!digit) return std::nullopt;
        if (value > (UINT64_MAX >> 4)) return std::nullopt;
        value = (value << 4) | static_cast<std::uint64_t>(*digit);
    }
    if (negative && value != 0) return std::nullopt;
    return value;
}

} // namespace

QColor colorFromHex(std::string_view text) {
    while (!text.empty() && text.front() == '#')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '#')
        text.remove_suffix(1);
    std::uint64_t value = parseHex(text).value_or(defaultColorValue);
    return QColor::fromRgb(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                           static_cast<int>(value & 0xFF));
}

} // namespace tandrel

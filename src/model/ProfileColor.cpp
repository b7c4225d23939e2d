/*
 * Reads colour texts in two ways: a strict check of the exact form and a lenient conversion to a
 * number. Both judge digits with the same hexDigit, so they accept the same characters as
 * hexadecimal.
 */
#include "model/ProfileColor.h"

namespace tandrel::ProfileColor {

namespace {

std::optional<std::uint64_t> hexDigit(char c) noexcept {
    if (c >= '0' && c <= '9') return std::uint64_t(c - '0');
    if (c >= 'a' && c <= 'f') return std::uint64_t(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return std::uint64_t(c - 'A' + 10);
    return std::nullopt;
}

} // namespace

bool isWellFormed(std::string_view text) noexcept {
    if (text.size() != 7 || text.front() != '#') return false;
    for (char c : text.substr(1))
        if (!hexDigit(c)) return false;
    return true;
}

std::optional<std::uint32_t> value(std::string_view text) noexcept {
    while (!text.empty() && text.front() == '#')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '#')
        text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t number = 0;
    for (char c : text) {
        auto digit = hexDigit(c);
        // Above this limit the shift would lose the top four bits. Sixteen F digits still pass, a
        // seventeenth does not, and leading zeros cost nothing.
        if (!digit || number > (UINT64_MAX >> 4)) return std::nullopt;
        number = (number << 4) | *digit;
    }
    if (negative && number != 0) return std::nullopt;
    // "#FF2563EB" gives 0x2563EB, and "#12" gives 0x000012.
    return static_cast<std::uint32_t>(number & 0xFFFFFF);
}

} // namespace tandrel::ProfileColor

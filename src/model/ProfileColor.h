#pragma once
// Profile colours as texts of the form #RRGGBB: the one reader of such a text, the check
// a typed colour must pass, and the colours Tandrel gives a profile by itself.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tandrel::ProfileColor {

/// A new profile's colour, and the colour of a profile folder whose profile.conf has none.
inline constexpr std::string_view defaultHex = "#2563EB";
inline constexpr std::uint32_t defaultValue = 0x2563EB;
/// The colour of a copy taken over from the other tool.
inline constexpr std::string_view importedHex = "#9333EA";

/// Whether `text` is written exactly #RRGGBB (a "#" and six hexadecimal digits, either case):
/// what tandrelctl accepts from the user.
bool isWellFormed(std::string_view text) noexcept;

/// The 24-bit colour of a colour text, leniently: every leading and trailing "#" is dropped
/// and the rest is read as an unsigned 64-bit number in base 16, optionally signed with "+"
/// (or "-" when the number is zero); only its low 24 bits count (red, green, blue). Absent
/// when the text is empty, holds any other character or overflows 64 bits; each reader
/// chooses its own fallback.
std::optional<std::uint32_t> value(std::string_view text) noexcept;

} // namespace tandrel::ProfileColor

#pragma once
// The main Claude install's name and colour, kept in the user defaults.

#include <optional>
#include <string>
#include <string_view>

namespace tandrel::MainProfile {

inline constexpr std::string_view nameKey = "mainProfile.name";
inline constexpr std::string_view colorKey = "mainProfile.color";
inline constexpr std::string_view defaultName = "Claude";
inline constexpr std::string_view defaultColor = "#D97757";

/// Stores each present argument under its key; an absent one leaves its key alone.
void set(const std::optional<std::string>& name, const std::optional<std::string>& colorHex);

/// The stored name or "Claude"; the stored colour or "#D97757".
std::string name();
std::string colorHex();

} // namespace tandrel::MainProfile

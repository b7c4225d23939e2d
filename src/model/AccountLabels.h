#pragma once
// The user's own labels for signed-in accounts, by account uuid, in the user defaults.

#include <optional>
#include <string>
#include <string_view>

namespace tandrel::AccountLabels {

inline constexpr std::string_view key = "accountLabels";

/// The label stored for `uuid`, or absent. A stored value that is not a dictionary of
/// strings counts as empty as a whole.
std::optional<std::string> get(std::string_view uuid);

/// Sets (or, for an empty label, removes) the label of `uuid` and stores the dictionary.
void set(std::string_view label, std::string_view uuid);

} // namespace tandrel::AccountLabels

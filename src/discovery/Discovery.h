#pragma once
// Builds the list of profiles from the disk: the main install, every profile folder
// under ~/.tandrel, and copies made by the other profile tool (which it takes over).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/AccountCache.h"
#include "model/Profile.h"

namespace tandrel::Discovery {

/// The profiles in order: main install, profile folders by name, newly found copies.
/// Never fails. Accounts are read through `accounts`, which keeps what it read for the
/// next scan; without it every account file is read afresh.
std::vector<Profile> scan(AccountCache& accounts);
std::vector<Profile> scan();

/// Writes ~/.tandrel/<slug>/profile.conf for a taken-over copy; failures are ignored.
/// Writes only when the profiles' lock (HomeLock) is free at once and no profile.conf is
/// there yet: a writing operation under way, or a record it made, is never overwritten.
/// A slug that would not name a folder directly under ~/.tandrel ("", ".", "..", or one
/// holding "/") is refused: nothing is written. A name holding line breaks is stored with
/// each made a space; a copy whose path holds one cannot be recorded and is not (it is
/// found again, and listed, on every scan).
void registerProfile(const Profile& profile);

namespace detail {

/// The display name the other profile tool recorded for `slug` in its profiles.json, or
/// absent.
std::optional<std::string> otherToolName(std::string_view slug);

} // namespace detail

} // namespace tandrel::Discovery

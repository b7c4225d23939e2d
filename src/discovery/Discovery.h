#pragma once
// Builds the list of profiles from the disk: the main install, every profile folder
// under ~/.tandrel, and copies made by the other profile tool (which it takes over).

#include <vector>

#include "model/Profile.h"

namespace tandrel::Discovery {

/// The profiles in order: main install, profile folders by name, newly found copies.
/// Never fails.
std::vector<Profile> scan();

/// Writes ~/.tandrel/<slug>/profile.conf for a taken-over copy; failures are ignored.
void registerProfile(const Profile& profile);

} // namespace tandrel::Discovery

#pragma once
// Starting, bringing to the front and stopping a profile's copy of Claude.

#include <functional>
#include <string>

#include "model/Profile.h"
#include "platform/BundleIdentifiers.h"

namespace tandrel::Launcher {

/// Called at most once, from any thread, with the description of a failure to start.
using ErrorCallback = std::function<void(const std::string&)>;

/// Brings the profile's running copy to the front, or starts it as its own instance.
/// A profile other than the main one whose copy is the main install's, or whose data
/// folders may not be written (Ownership), is refused through `onError`.
void launch(const Profile& profile, ErrorCallback onError);

/// Asks every running instance of the profile's copy to quit. Throws OwnershipError,
/// quitting nothing, for a profile other than the main one whose copy is the main install's.
void stop(const Profile& profile);

/// The identifier the copy runs under: its Info.plist's, else Paths::copyBundleID. With
/// `known`, an Info.plist that has not changed since it was last read is not read again.
std::string bundleID(const Profile& profile, BundleIdentifiers* known = nullptr);

} // namespace tandrel::Launcher

#pragma once
// Starting, bringing to the front and stopping a profile's copy of Claude. A running
// application is the profile's only when its bundle is the profile's own copy, told by
// the copy's place on disk: an identifier names no copy, as two bundles may share one.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "model/Profile.h"
#include "platform/BundleIdentifiers.h"
#include "platform/Workspace.h"

namespace tandrel::Launcher {

/// Called at most once, from any thread, with the description of a failure to start.
using ErrorCallback = std::function<void(const std::string&)>;

/// Whether `app` runs from the bundle at `bundle`: its bundle is the same folder
/// (FileStamp::sameFile), however either path is spelled. An application that reports no
/// bundle runs from none.
bool runsFrom(const RunningApplication& app, const std::filesystem::path& bundle);

/// Those of `apps` that are the profile's: they run from its copy and the copy is its own
/// (Ownership::isOwnApplication); none for a copy that is not. In the order of `apps`.
std::vector<RunningApplication> instances(const Profile& profile,
                                          const std::vector<RunningApplication>& apps);

/// Brings the profile's running copy to the front, or starts it as its own instance. Once
/// the workspace reports the start, the copy must be running: a start that leaves nothing
/// running from it is a failure too. A profile other than the main one whose copy is the
/// main install's or not its own (Ownership::isOwnApplication), or whose data folders may
/// not be written (Ownership), is refused through `onError`.
void launch(const Profile& profile, ErrorCallback onError);

/// Asks every running instance of the profile's copy to quit. Throws OwnershipError,
/// quitting nothing, for a copy that is not the profile's own (Ownership::isOwnApplication).
void stop(const Profile& profile);

/// The identifier the copy goes by: its Info.plist's, else Paths::copyBundleID. With
/// `known`, an Info.plist that has not changed since it was last read is not read again.
std::string bundleID(const Profile& profile, BundleIdentifiers* known = nullptr);

} // namespace tandrel::Launcher

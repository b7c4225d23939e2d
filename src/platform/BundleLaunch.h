#pragma once
// What opening an application bundle starts, and the sentences a workspace reports when it
// cannot: one home for both platforms' workspaces, so a bundle is refused, and named, the
// same way on each.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel::BundleLaunch {

/// The program opening a bundle starts, or why it cannot be opened.
struct Program {
    /// `bundle`/Contents/MacOS/<CFBundleExecutable>; absent when the bundle cannot be opened.
    std::optional<std::filesystem::path> path;
    /// The sentence to report when `path` is absent.
    std::string refusal;
};

/// Looks `bundle` up before anything is started: it must be there, and its Info.plist must
/// name its executable by a plain file name, so that no name leads out of Contents/MacOS.
/// Whether that file exists and runs is for the system to find when it starts it.
Program program(const std::filesystem::path& bundle);

/// "The application “X.app” can’t be opened because it is damaged or incomplete."
std::string damaged(const std::filesystem::path& bundle);
/// "The application “X.app” can’t be opened: {reason}" (a full stop added when missing).
std::string failed(const std::filesystem::path& bundle, std::string_view reason);

} // namespace tandrel::BundleLaunch

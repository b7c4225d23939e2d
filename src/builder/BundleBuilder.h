#pragma once
// Making and refreshing a profile's copy of Claude.app, and running the command-line
// tools that takes.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {
class IconRenderer;
}

namespace tandrel::BundleBuilder {

using Progress = std::function<void(const std::string&)>;

/// Makes a fresh copy of Claude.app at `bundle` with its own identity, name and icon,
/// signed ad hoc; `icons` draws the icon. Calls `progress` before each step. Throws BuildError, FileError or
/// LaunchError. The copy is made in a private folder beside `bundle` and replaces what
/// sits there only once it is complete and its signature verifies; on failure an old copy
/// stays exactly as it was and the half-made one is removed. Since whatever sits at
/// `bundle` is replaced, a `bundle` that is not the profile's own (Ownership::requireOwnCopy)
/// is refused with an OwnershipError before anything is touched; a link there is removed,
/// never followed.
void build(const std::string& slug, const std::string& name, const std::string& colorHex,
           const std::filesystem::path& bundle, const Progress& progress, const IconRenderer& icons);

/// Gives the existing copy of the profile `slug` a new display name and icon (drawn by `icons`)
/// and signs it again, keeping its bundle identifier and entitlements. Throws like build; refuses, with
/// an OwnershipError, a copy that is not the profile's own or that is a symbolic link. On
/// failure the files it changed (Info.plist, icon, signature) are put back as they were.
void refresh(const std::string& slug, const std::filesystem::path& bundle, const std::string& name,
             const std::string& colorHex, const IconRenderer& icons);

/// Checks a copy's signature with `codesign --verify`. Throws BuildError::command
/// ("codesign failed (1): ...") when it does not hold, LaunchError when codesign cannot start.
void verify(const std::filesystem::path& bundle);

/// How long one tool may run unless told otherwise: far beyond any tool's normal time, so
/// only a hung tool reaches it.
inline constexpr std::chrono::milliseconds defaultToolLimit = std::chrono::minutes(10);

/// The time limit for a tool that works through a copy of `bundle`: the default, and a
/// minute more for every 100 MB the bundle holds.
std::chrono::milliseconds toolLimitFor(const std::filesystem::path& bundle);

/// Runs `tool` with `arguments` (no shell) and returns what it wrote to standard output.
/// Throws LaunchError when it cannot start; BuildError::command when it exits non-zero,
/// BuildError::stopped when a signal ends it, BuildError::timedOut when it runs past `limit`
/// (it is stopped then).
std::string output(const std::filesystem::path& tool, const std::vector<std::string>& arguments,
                   std::chrono::milliseconds limit = defaultToolLimit);

} // namespace tandrel::BundleBuilder

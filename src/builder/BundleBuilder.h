#pragma once
// Making and refreshing a profile's copy of Claude.app, and running the command-line
// tools that takes.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::BundleBuilder {

using Progress = std::function<void(const std::string&)>;

/// Makes a fresh copy of Claude.app at `bundle` with its own identity, name and icon,
/// signed ad hoc. Calls `progress` before each step. Throws BuildError, FileError or
/// LaunchError. The copy is made in a private folder beside `bundle` and replaces what
/// sits there only once it is complete and its signature verifies; on failure an old copy
/// stays exactly as it was and the half-made one is removed. Since whatever sits at `bundle` is replaced, a
/// `bundle` that does not lie inside ~/.tandrel/<slug>/, or that is (or holds, or lies in) Claude.app, is
/// refused with a FileError before anything is touched.
void build(const std::string& slug, const std::string& name, const std::string& colorHex,
           const std::filesystem::path& bundle, const Progress& progress);

/// Gives an existing copy a new display name and icon and signs it again, keeping its
/// bundle identifier and entitlements. Throws like build; on failure the files it
/// changed (Info.plist, icon, signature) are put back as they were.
void refresh(const std::filesystem::path& bundle, const std::string& name, const std::string& colorHex);

/// Checks a copy's signature with `codesign --verify`. Throws BuildError::command
/// ("codesign failed (1): ...") when it does not hold, LaunchError when codesign cannot start.
void verify(const std::filesystem::path& bundle);

/// Runs `tool` with `arguments` (no shell) and returns what it wrote to standard output.
/// Throws LaunchError when it cannot start, BuildError::command when it exits non-zero.
std::string output(const std::filesystem::path& tool, const std::vector<std::string>& arguments);

} // namespace tandrel::BundleBuilder

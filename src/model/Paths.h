#pragma once
// The fixed places on disk, Claude's installed version, a bundle's identifier and
// turning a display name into a slug.
//
// The locations follow the platform seam (System::home, System::macRoot) on every call,
// so tests can point them at temporary folders; computing them is cheap.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::Paths {

namespace fs = std::filesystem;

/// /Applications/Claude.app
fs::path sourceApp();
/// The user's home folder.
fs::path home();
/// ~/.tandrel: one folder per managed or imported profile.
fs::path root();
/// The folder below which Tandrel writes `path` (FileTree::Root's `within`): ~/.tandrel for
/// what lies in it, which may itself be a link (to another disk, say), else the home folder.
fs::path writeBase(const fs::path& path);
/// ~/Library/Application Support/Claude: the main install's user data.
fs::path mainData();
/// ~/Applications
fs::path launchers();
/// ~/Library/Caches/<Tandrel's identifier>: what Tandrel keeps only to work faster, which
/// may go at any time.
fs::path caches();

/// CFBundleShortVersionString of Claude.app, read afresh, or "unknown".
std::string sourceVersion();

/// CFBundleIdentifier of the bundle's Info.plist (XML or binary), or absent.
std::optional<std::string> readBundleID(const fs::path& bundle);

/// The bundle identifier Tandrel gives the copy of the profile `slug`, which is also the
/// one a copy is looked for under when its Info.plist cannot be read:
/// "com.anthropic.claudefordesktop-" + slug when the slug holds only A-Z a-z 0-9 "-" ".",
/// the only characters a bundle identifier may hold. Any other slug (café-team) is
/// written in ASCII (cafe-team) and followed by "-" and eight hexadecimal digits taken
/// from the slug itself, so that it cannot meet the identifier of a profile whose slug
/// was ASCII to begin with, nor that of another slug with the same ASCII form.
std::string copyBundleID(std::string_view slug);

/// Whether two bundle identifiers name the same application to the Mac, which compares them
/// ignoring ASCII case.
bool sameBundleID(std::string_view a, std::string_view b);

/// The slug a new profile is made under, so that its copy's identifier (copyBundleID) is
/// none of `taken` (sameBundleID): `slug` itself, else the first of slug-2, slug-3, ... whose
/// identifier is free. A slug that is ASCII and one that is not can give the same identifier
/// ("cafe-team-7b5b41bd" and "café-team"); this keeps the two profiles apart at creation,
/// leaving every existing copy's identifier as it is.
std::string slugWithOwnIdentifier(std::string_view slug, const std::vector<std::string>& taken);

/// The slug of a display name: lower-cased, every character that is not a letter or a
/// number replaced by "-", runs of "-" collapsed, "-" trimmed, cut to 30 characters.
/// May be empty.
std::string slugify(std::string_view name);

} // namespace tandrel::Paths

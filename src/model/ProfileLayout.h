#pragma once
// The shape of a profile on disk, composed and parsed in this one place:
//
//   ~/.tandrel/<slug>/                        the profile's folder
//       profile.conf                          its record (ProfileConf)
//       Claude-<slug>.app                     a managed profile's copy of Claude
//       data/                                 a managed profile's user data
//       claude/                               a managed profile's Claude Code folder
//           .claude.json                      ... and Claude Code's state file in it
//       Library/Application Support/Claude/   an imported profile's user data
//   ~/Applications/Claude (<name>).app        a launcher another tool may have left
//
// and the main install's Claude Code folder (~/.claude) and state file (~/.claude.json).
// Every path follows Paths (and so the platform seam) on each call. Slugs and names are
// taken as given: Ownership::ownFolder is the checked way to a profile's folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel::ProfileLayout {

namespace fs = std::filesystem;

/// ~/.tandrel/<slug>
fs::path folder(std::string_view slug);
/// <folder>/profile.conf, for the folder of any profile.
fs::path confIn(const fs::path& profileFolder);
/// ~/.tandrel/<slug>/profile.conf
fs::path conf(std::string_view slug);

/// ~/.tandrel/<slug>/.deleting: present while a delete of the profile has begun and not
/// finished (a delete that failed part-way leaves it, and the profile partly deleted).
fs::path deletionMark(std::string_view slug);

/// "Claude-<slug>.app": the file name of a copy Tandrel builds (also the name the other
/// tool gives its copies in /Applications).
std::string copyName(std::string_view slug);
/// The slug of a file named Claude-<slug>.app (the slug may be empty or hold dots), or
/// absent for any other name.
std::optional<std::string> slugOfCopyName(std::string_view fileName);
/// ~/.tandrel/<slug>/Claude-<slug>.app: a managed profile's copy.
fs::path copy(std::string_view slug);

/// ~/.tandrel/<slug>/data: a managed profile's user data.
fs::path data(std::string_view slug);
/// ~/.tandrel/<slug>/Library/Application Support/Claude: an imported profile's user data.
fs::path importedData(std::string_view slug);
/// <home>/Library/Application Support/Claude: where Claude keeps its user data below a
/// home folder (the main install's below the user's own).
fs::path userDataBelow(const fs::path& home);

/// <folder>/claude: a managed profile's Claude Code folder, for the folder of any profile.
fs::path codeConfigIn(const fs::path& profileFolder);
/// ~/.tandrel/<slug>/claude
fs::path codeConfig(std::string_view slug);
/// ~/.tandrel/<slug>/claude/.claude.json
fs::path codeState(std::string_view slug);
/// <Claude Code folder>/.claude.json
fs::path codeStateIn(const fs::path& codeConfigFolder);
/// ~/.claude: the main install's Claude Code folder.
fs::path mainCodeConfig();
/// ~/.claude.json: the main install's Claude Code state file (beside ~/.claude, not in it).
fs::path mainCodeState();

/// "Claude (<name>)": the name a copy shows (its CFBundleDisplayName).
std::string displayName(std::string_view name);
/// ~/Applications/Claude (<name>).app
fs::path launcher(std::string_view name);
/// The name in a file named Claude (<name>).app with a name of at least one byte, else absent.
std::optional<std::string> nameOfLauncher(std::string_view fileName);

} // namespace tandrel::ProfileLayout

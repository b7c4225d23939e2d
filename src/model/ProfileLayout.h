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
//       .Claude-<slug>.app.build.XXXXXX/      where a build makes the new copy
//   ~/.tandrel/.import.XXXXXX/                where an import unpacks a profile archive
//   ~/Applications/Claude (<name>).app        a launcher another tool may have left
//   $TMPDIR/tandrel-build.XXXXXX/             a build's private folder (entitlements)
//   $TMPDIR/tandrel-<UUID>.iconset/           the images an icon is packed from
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

/// ".Claude-<slug>.app.build" for the copy named "Claude-<slug>.app": the name, before the
/// random suffix that makes it unique (".XXXXXX"), of the folder beside a copy in which its
/// next build is made.
std::string stagingPrefix(std::string_view copyFileName);
/// The file name of the copy a staging folder named `fileName` was made for
/// (".Claude-work.app.build.a1B2c3" gives "Claude-work.app"): a name made of
/// stagingPrefix and six letters or digits. Absent for any other name.
std::optional<std::string> copyOfStagingName(std::string_view fileName);

/// The names of the folders a profile's creation makes in the profile's folder, before its
/// profile.conf, which is written last: the copy, its staging folders, the data and Claude
/// Code folders. A folder without profile.conf holding nothing else is an unfinished creation.
bool isMadeByCreation(std::string_view slug, std::string_view fileName);

/// "data" and "claude": the names of a managed profile's user-data and Claude Code folders
/// in its folder (and of the same two in a profile archive).
inline constexpr std::string_view dataName = "data";
inline constexpr std::string_view codeConfigName = "claude";

/// ".import": the name, before the random suffix (".XXXXXX"), of the hidden folder in
/// ~/.tandrel into which an import unpacks a profile before it becomes the profile's folder.
inline constexpr std::string_view importStagingPrefix = ".import";
/// Whether `fileName` is the name of such a folder: importStagingPrefix, a dot and six
/// letters or digits.
bool isImportStagingName(std::string_view fileName);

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

/// "tandrel-build": the prefix of the private folder a build makes in the system's
/// temporary folder (".XXXXXX" follows).
inline constexpr std::string_view buildFolderPrefix = "tandrel-build";
/// "tandrel-<uuid>.iconset": the folder in the system's temporary folder an icon is packed
/// from, for a random UUID as Uuid::random prints it.
std::string iconSetFolderName(std::string_view uuid);
/// Whether `fileName` is the name of a folder Tandrel makes in the system's temporary
/// folder while it builds a copy or draws an icon: buildFolderPrefix, a dot and six letters
/// or digits, or iconSetFolderName of a UUID.
bool isTemporaryFolderName(std::string_view fileName);

} // namespace tandrel::ProfileLayout

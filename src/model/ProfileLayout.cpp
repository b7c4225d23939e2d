/*
 * Builds the paths of profiles, launchers and temporary folders, and reads the slug, copy name or
 * launcher name back out of a file name. The composers lean on one another, so a managed profile's
 * paths start from folder() and follow the platform root at the time of the call. The parsers look
 * only at the text of a name, not at the disk, and share their prefixes and suffixes with the
 * composers, which keeps the two directions in step.
 */
#include "model/ProfileLayout.h"

#include <algorithm>
#include <cctype>

#include "model/Claude.h"
#include "model/Paths.h"

namespace tandrel::ProfileLayout {

namespace {

// Names already on disk were made from these constants, so changing one moves the composed paths
// and also stops the parsers from recognising existing entries.
constexpr std::string_view confFile = "profile.conf";
constexpr std::string_view dataFolder = dataName;
constexpr std::string_view deletionMarkFile = ".deleting";
constexpr std::string_view codeConfigFolder = codeConfigName;
constexpr std::string_view copyPrefix = "Claude-";
constexpr std::string_view appExtension = ".app";
constexpr std::string_view displayPrefix = "Claude (";
constexpr std::string_view displaySuffix = ")";
constexpr std::string_view stagingSuffix = ".build";
constexpr std::string_view temporaryPrefix = "tandrel-";
constexpr std::string_view iconSetExtension = ".iconset";

/// Whether `text` is the six letters or digits mkdtemp puts in place of "XXXXXX".
bool isUniqueSuffix(std::string_view text) {
    return text.size() == 6 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

} // namespace

// The slug must be a relative folder name, because operator/ lets an absolute path replace the
// root.
fs::path folder(std::string_view slug) {
    return Paths::root() / slug;
}
fs::path confIn(const fs::path& profileFolder) {
    return profileFolder / confFile;
}
fs::path conf(std::string_view slug) {
    return confIn(folder(slug));
}

std::string copyName(std::string_view slug) {
    return std::string(copyPrefix) + std::string(slug) + std::string(appExtension);
}

std::optional<std::string> slugOfCopyName(std::string_view name) {
    if (!name.starts_with(copyPrefix)) return std::nullopt;
    // The last dot starts the extension, so Claude-a.b.app is the slug a.b.
    const auto dot = name.rfind('.');
    // An empty slug is accepted: in "Claude-.app" the last dot is at 7, which equals the prefix
    // length.
    if (dot == std::string_view::npos || name.substr(dot) != appExtension || dot < copyPrefix.size())
        return std::nullopt;
    return std::string(name.substr(copyPrefix.size(), dot - copyPrefix.size()));
}

fs::path copy(std::string_view slug) {
    return folder(slug) / copyName(slug);
}

fs::path deletionMark(std::string_view slug) {
    return folder(slug) / deletionMarkFile;
}

std::string stagingPrefix(std::string_view copyFileName) {
    return "." + std::string(copyFileName) + std::string(stagingSuffix);
}

std::optional<std::string> copyOfStagingName(std::string_view fileName) {
    // "." + copy name + ".build" + "." + six characters
    const std::size_t frame = 1 + stagingSuffix.size() + 1 + 6;
    // The frame is 14 bytes, and requiring more leaves at least one byte for the copy name and
    // keeps the subtractions below from wrapping.
    if (fileName.size() <= frame || !fileName.starts_with('.')) return std::nullopt;
    const std::string_view unique = fileName.substr(fileName.size() - 6);
    const std::string_view rest = fileName.substr(0, fileName.size() - 7);
    if (fileName[fileName.size() - 7] != '.' || !isUniqueSuffix(unique) || !rest.ends_with(stagingSuffix))
        return std::nullopt;
    // ".Claude-work.app.build.a1B2c3" has 29 bytes; rest keeps the first 22, and dropping the dot
    // and ".build" leaves the 15 of "Claude-work.app".
    const std::string_view copy = rest.substr(1, rest.size() - 1 - stagingSuffix.size());
    // Only the extension is required here, not the "Claude-" prefix; isMadeByCreation compares the
    // result with the exact copy name.
    if (!copy.ends_with(appExtension) || copy.find('/') != std::string_view::npos) return std::nullopt;
    return std::string(copy);
}

bool isMadeByCreation(std::string_view slug, std::string_view fileName) {
    const std::string copyFile = copyName(slug);
    // An absent optional never equals a string, so a name that is no staging name gives false
    // here, as does a staging folder made for another slug's copy.
    return fileName == copyFile || fileName == dataFolder || fileName == codeConfigFolder ||
           copyOfStagingName(fileName) == copyFile;
}

bool isImportStagingName(std::string_view fileName) {
    // The length is tested first, so the index and substr after it stay in range; the 7 is the dot
    // and six characters, as in ".import.a1B2c3".
    return fileName.size() == importStagingPrefix.size() + 7 && fileName.starts_with(importStagingPrefix) &&
           fileName[importStagingPrefix.size()] == '.' &&
           isUniqueSuffix(fileName.substr(importStagingPrefix.size() + 1));
}

fs::path data(std::string_view slug) {
    return folder(slug) / dataFolder;
}
// The profile's folder stands in for a home folder here, so the path below it has the same shape
// as the main install's.
fs::path importedData(std::string_view slug) {
    return userDataBelow(folder(slug));
}
fs::path userDataBelow(const fs::path& home) {
    return home / "Library" / "Application Support" / "Claude";
}

fs::path codeConfigIn(const fs::path& profileFolder) {
    return profileFolder / codeConfigFolder;
}
fs::path codeConfig(std::string_view slug) {
    return codeConfigIn(folder(slug));
}
fs::path codeState(std::string_view slug) {
    return codeStateIn(codeConfig(slug));
}
fs::path codeStateIn(const fs::path& codeConfigFolder) {
    return codeConfigFolder / Claude::codeState;
}
fs::path mainCodeConfig() {
    return Paths::home() / Claude::codeFolder;
}
fs::path mainCodeState() {
    return Paths::home() / Claude::codeState;
}

std::string displayName(std::string_view name) {
    return std::string(displayPrefix) + std::string(name) + std::string(displaySuffix);
}

fs::path launcher(std::string_view name) {
    return Paths::launchers() / (displayName(name) + std::string(appExtension));
}

std::optional<std::string> nameOfLauncher(std::string_view fileName) {
    // The frame is 13 bytes, so "Claude (Work).app" with 17 gives the 4 bytes from offset 8. Only
    // the two ends are matched, so a name may itself hold parentheses.
    const std::size_t frame = displayPrefix.size() + displaySuffix.size() + appExtension.size();
    if (fileName.size() <= frame || !fileName.starts_with(displayPrefix) ||
        !fileName.ends_with(std::string(displaySuffix) + std::string(appExtension)))
        return std::nullopt;
    return std::string(fileName.substr(displayPrefix.size(), fileName.size() - frame));
}

std::string iconSetFolderName(std::string_view uuid) {
    return std::string(temporaryPrefix) + std::string(uuid) + std::string(iconSetExtension);
}

bool isTemporaryFolderName(std::string_view fileName) {
    // Tested before the icon form because "tandrel-build" also begins with "tandrel-"; a name of
    // another length falls through to the UUID test.
    if (fileName.starts_with(buildFolderPrefix) && fileName.size() == buildFolderPrefix.size() + 7 &&
        fileName[buildFolderPrefix.size()] == '.')
        return isUniqueSuffix(fileName.substr(buildFolderPrefix.size() + 1));
    // The id is a UUID as the platform prints it: 8-4-4-4-12 hexadecimal digits.
    if (!fileName.starts_with(temporaryPrefix) || !fileName.ends_with(iconSetExtension)) return false;
    // The prefix has no dot and the extension starts with one, so the two cannot overlap and the
    // length cannot wrap.
    const std::string_view id = fileName.substr(
        temporaryPrefix.size(), fileName.size() - temporaryPrefix.size() - iconSetExtension.size());
    if (id.size() != 36) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // Hexadecimal digits of either case pass. The cast matters because isxdigit is undefined
        // for a negative char, which a non-ASCII byte can be.
        if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

} // namespace tandrel::ProfileLayout

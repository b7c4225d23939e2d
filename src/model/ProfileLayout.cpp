#include "model/ProfileLayout.h"

#include "model/Claude.h"
#include "model/Paths.h"

namespace tandrel::ProfileLayout {

namespace {

constexpr std::string_view confFile = "profile.conf";
constexpr std::string_view dataFolder = "data";
constexpr std::string_view deletionMarkFile = ".deleting";
constexpr std::string_view codeConfigFolder = "claude";
constexpr std::string_view copyPrefix = "Claude-";
constexpr std::string_view appExtension = ".app";
constexpr std::string_view displayPrefix = "Claude (";
constexpr std::string_view displaySuffix = ")";

} // namespace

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

fs::path data(std::string_view slug) {
    return folder(slug) / dataFolder;
}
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
    const std::size_t frame = displayPrefix.size() + displaySuffix.size() + appExtension.size();
    if (fileName.size() <= frame || !fileName.starts_with(displayPrefix) ||
        !fileName.ends_with(std::string(displaySuffix) + std::string(appExtension)))
        return std::nullopt;
    return std::string(fileName.substr(displayPrefix.size(), fileName.size() - frame));
}

} // namespace tandrel::ProfileLayout

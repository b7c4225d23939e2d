#pragma once
// What Tandrel relies on from Claude Desktop and Claude Code: names, keys, arguments.

#include <string_view>

namespace tandrel::Claude {

inline constexpr std::string_view bundleIdentifier = "com.anthropic.claudefordesktop";
/// A copy's identifier is this prefix followed by the profile's slug.
inline constexpr std::string_view copyIdentifierPrefix = "com.anthropic.claudefordesktop-";
inline constexpr std::string_view appName = "Claude.app";
inline constexpr std::string_view iconFile = "Contents/Resources/electron.icns";
inline constexpr std::string_view userDataArgument = "--user-data-dir=";
inline constexpr std::string_view configDirVariable = "CLAUDE_CONFIG_DIR";

// The user-data folder.
inline constexpr std::string_view configJSON = "config.json";
inline constexpr std::string_view lastKnownAccountKey = "lastKnownAccountUuid";
inline constexpr std::string_view localStorage = "Local Storage/leveldb";
inline constexpr std::string_view desktopConfig = "claude_desktop_config.json";
inline constexpr std::string_view extensionsInstallations = "extensions-installations.json";
inline constexpr std::string_view extensionsFolder = "Claude Extensions";
inline constexpr std::string_view extensionsSettingsFolder = "Claude Extensions Settings";
inline constexpr std::string_view codeSessionsFolder = "claude-code-sessions";

// Claude Code.
inline constexpr std::string_view codeFolder = ".claude";
inline constexpr std::string_view codeState = ".claude.json";

} // namespace tandrel::Claude

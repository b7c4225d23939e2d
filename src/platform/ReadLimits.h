#pragma once
// The largest file of each kind that Tandrel reads whole. Files from outside (other
// programs' configs, a bundle's Info.plist) are read only through a reader given one of
// these caps; the size is checked on the opened file before a byte is read, and a larger
// file is refused: a reader that never fails counts it as unreadable, one whose failures
// are reported says that it is too large. Each cap is many times what a real file holds,
// and small enough that a file of that size costs a listing little.

#include <cstdint>

namespace tandrel::ReadLimits {

/// Refused at this size and above: a bundle's Info.plist and our own preferences. Real
/// ones are a few kilobytes, Claude's about ten.
inline constexpr std::uintmax_t propertyList = std::uintmax_t{8} << 20;

/// Refused at this size and above: the JSON configs of Claude and Claude Code (config.json,
/// claude_desktop_config.json, the extensions list, settings.json, the plugin lists, session
/// records) and the other small text files compared whole (CLAUDE.md). Real ones are a few
/// kilobytes, a long-used one a few megabytes.
inline constexpr std::uintmax_t config = std::uintmax_t{16} << 20;

/// Refused at this size and above: Claude Code's state, ~/.claude.json and a profile's
/// claude/.claude.json, which holds the login and the MCP servers but also every project's
/// history, and so reaches tens of megabytes after long use.
inline constexpr std::uintmax_t codeState = std::uintmax_t{128} << 20;

/// Refused at this size and above: Tandrel's own caches, which hold a few kilobytes for a
/// home of many profiles.
inline constexpr std::uintmax_t ownCache = std::uintmax_t{4} << 20;

} // namespace tandrel::ReadLimits

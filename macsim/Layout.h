#pragma once
// Names the simulated Mac shares with the tests that inspect it.

#include <string_view>

namespace macsim {

/// The stand-in Claude appends one JSON line per start to this file in its user-data folder:
/// {"pid": N, "arguments": [...], "CLAUDE_CONFIG_DIR": "..." or null}
inline constexpr std::string_view startsLog = "macsim-starts.jsonl";

/// The Claude version `macsim setup` installs unless told otherwise.
inline constexpr std::string_view defaultClaudeVersion = "0.9.3";

/// The feed Claude.app's Info.plist names (a copy must lose it).
inline constexpr std::string_view feedURL =
    "https://downloads.claude.ai/releases/darwin/universal/RELEASES.json";

} // namespace macsim

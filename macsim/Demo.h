#pragma once

#include <filesystem>

namespace macsim {

/// Fills `home` (and /Applications under `sysroot`, where Claude.app must already be laid
/// out) with sample data for `macsim setup --demo`:
/// - the main install signed in to alex@example.com, with MCP servers, two extensions,
///   Code-tab sessions of two accounts, skills, plugins, memory, agents and commands;
/// - two managed profiles, "Work" (signed in to alex@work.example) and "Client X" (signed
///   in, e-mail unknown), each with a copy of Claude.app under ~/.tandrel/<slug>;
/// - one copy made by the other profile tool, /Applications/Claude-research.app, with its
///   profiles.json naming it "Research".
/// The copies carry Claude's own icon; `Tandrel --apply-icon` badges them.
void writeDemoData(const std::filesystem::path& home, const std::filesystem::path& sysroot);

} // namespace macsim

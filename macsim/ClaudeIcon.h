#pragma once
// The stand-in Claude's icon. Drawing it at 1024 pixels takes a while, so the build draws
// it once into the macsim folder (macsim-artwork) and `macsim setup` copies that file.

#include <string>

namespace macsim {

/// File name of the drawn icon beside the macsim programs.
inline constexpr const char* claudeIconFile = "claude.icns";

/// Claude's stand-in icon file: the ten images of an icon set, each a terracotta tile with
/// a cream disc on transparency.
std::string claudeIcon();

} // namespace macsim

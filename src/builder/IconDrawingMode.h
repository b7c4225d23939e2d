#pragma once
// The Tandrel program's drawing mode, for programs that link no drawing library (tandrelctl):
// "Tandrel --draw-icons FOLDER SIDES [ARTWORK LETTER COLOR]" draws one PNG per side into
// FOLDER, a profile's badge over the icon file ARTWORK when those three are given, else
// Tandrel's own artwork, and exits 0; on failure it writes one sentence to standard error
// and exits 1. Both sides of that command line are spelled here.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "builder/IconRenderer.h"

namespace tandrel::IconDrawingMode {

inline constexpr std::string_view option = "--draw-icons";

/// The mode's arguments after the program's name: the option, the folder, the sides and,
/// for a badge, the file holding its artwork, its letter and its colour as #RRGGBB.
std::vector<std::string> arguments(const std::filesystem::path& folder, std::span<const int> sides,
                                   const IconRenderer::Badge* badge, const std::filesystem::path& artwork);

/// The sides written "16,32,...": absent unless each is a whole number from 1 to 4096.
std::optional<std::vector<int>> sides(std::string_view text);

/// The name of the image drawn for the side at `index`.
std::string imageName(std::size_t index);

/// #RRGGBB for a badge colour, each channel rounded to the nearest of 256 steps.
std::string hex(const ProfileIcon::RGB& color);

} // namespace tandrel::IconDrawingMode

#pragma once
// Profile icons: Claude's icon with a round badge in the profile's colour bearing its
// initial. The images come from an IconRenderer; this installs them.

#include <filesystem>
#include <string>
#include <string_view>

namespace tandrel {
class IconRenderer;
}

namespace tandrel::ProfileIcon {

/// Has `renderer` draw the badge icon for `name` and `colorHex` and installs it in the
/// copy at `bundle`. Throws BuildError (tool "icon", or "iconutil" when packing fails),
/// FileError or LaunchError, and OwnershipError, changing nothing, when `bundle` is, holds or
/// lies inside the main install's copy (Ownership::touchesMainInstall).
void apply(const IconRenderer& renderer, const std::filesystem::path& bundle, const std::string& name,
           const std::string& colorHex);

/// Writes Tandrel's own application icon, drawn by `renderer`, as an .icns file.
void appIcon(const IconRenderer& renderer, const std::filesystem::path& file);

/// The badge's letter for a name.
std::string letter(std::string_view name);

struct RGB {
    double red = 0, green = 0, blue = 0;
    bool operator==(const RGB&) const = default;
};
/// The badge colour of a colour text.
RGB color(std::string_view colorHex);

} // namespace tandrel::ProfileIcon

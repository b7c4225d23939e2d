#pragma once
// What draws icons. The builder installs icons (icon set folder, iconutil, Info.plist) but
// does not draw them: drawing needs a 2D library, which the core does not link. The
// programs hand in a renderer (QtIconRenderer), the way AppState is handed its copy builder.

#include <span>
#include <string>
#include <vector>

#include "builder/ProfileIcon.h"

namespace tandrel {

class IconRenderer {
  public:
    virtual ~IconRenderer() = default;

    /// A profile's badge over Claude's artwork.
    struct Badge {
        /// The bytes of Claude's icon file (ICNS, or any image format the renderer reads).
        std::string artwork;
        /// One grapheme, ProfileIcon::letter of the name.
        std::string letter;
        ProfileIcon::RGB color;
    };

    /// One PNG per entry of `sides`, in that order: a square RGBA image of that many pixels.
    /// Throws BuildError (tool "icon") when the artwork cannot be read or an image cannot be
    /// made.
    virtual std::vector<std::string> badged(const Badge& badge, std::span<const int> sides) const = 0;

    /// Tandrel's own artwork, one PNG per entry of `sides` as above.
    virtual std::vector<std::string> appArtwork(std::span<const int> sides) const = 0;
};

} // namespace tandrel

#pragma once
// The icon renderer the programs use: draws with Qt Gui (QPainter, the system font, the PNG
// writer). Needs a Qt GUI application object in the process (QGuiApplication on any
// platform plugin, offscreen included); the images may be drawn on any thread.

#include "builder/IconRenderer.h"

namespace tandrel {

class QtIconRenderer final : public IconRenderer {
  public:
    std::vector<std::string> badged(const Badge& badge, std::span<const int> sides) const override;
    std::vector<std::string> appArtwork(std::span<const int> sides) const override;
};

} // namespace tandrel

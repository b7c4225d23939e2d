#pragma once
// tandrelctl's icon renderer: tandrelctl links no drawing library, so the Tandrel program
// beside it draws the images in its drawing mode (IconDrawingMode.h), one process per
// icon. Only the commands that make or refresh a copy draw; nothing is looked for before.

#include <filesystem>

#include "builder/IconRenderer.h"

namespace tandrel::Ctl {

class ProgramIconRenderer final : public IconRenderer {
  public:
    /// Draws with the program at `program`.
    explicit ProgramIconRenderer(std::filesystem::path program);
    /// The Tandrel program in the folder of the running executable (its links resolved).
    static std::filesystem::path besideThisProgram();

    /// Throw BuildError (tool "icon"): with a sentence naming the program when it is not
    /// there, else with what the program wrote when it fails.
    std::vector<std::string> badged(const Badge& badge, std::span<const int> sides) const override;
    std::vector<std::string> appArtwork(std::span<const int> sides) const override;

  private:
    std::vector<std::string> draw(const Badge* badge, std::span<const int> sides) const;
    std::filesystem::path program_;
};

} // namespace tandrel::Ctl

#include "builder/ProfileIcon.h"

#include <cstdint>

#include "builder/BuildError.h"
#include "builder/BundleBuilder.h"
#include "builder/IconRenderer.h"
#include "builder/PropertyListFile.h"
#include "model/Claude.h"
#include "model/Ownership.h"
#include "model/Paths.h"
#include "model/ProfileColor.h"
#include "model/ProfileLayout.h"
#include "platform/Files.h"
#include "platform/InfoPlist.h"
#include "platform/Plist.h"
#include "platform/System.h"
#include "platform/Text.h"
#include "platform/Uuid.h"

namespace tandrel::ProfileIcon {

namespace {

namespace fs = std::filesystem;

struct IconSetImage {
    int size;
    int scale;
};
constexpr IconSetImage iconSet[] = {{16, 1},  {16, 2},  {32, 1},  {32, 2},  {128, 1},
                                    {128, 2}, {256, 1}, {256, 2}, {512, 1}, {512, 2}};

std::string fileName(const IconSetImage& image) {
    std::string size = std::to_string(image.size);
    return "icon_" + size + "x" + size + (image.scale == 2 ? "@2x" : "") + ".png";
}

/// The canvas side of each icon set image, in the set's order.
std::vector<int> iconSetSides() {
    std::vector<int> sides;
    for (const auto& row : iconSet)
        sides.push_back(row.size * row.scale);
    return sides;
}

/// Packs one PNG per icon set image into the .icns file `target` with iconutil.
void writeIcns(const fs::path& target, const std::vector<std::string>& images) {
    if (images.size() != std::size(iconSet)) throw BuildError::command("icon", 1, "no bitmap");
    const fs::path folder = System::temporaryFolder() / ProfileLayout::iconSetFolderName(Uuid::random());
    Files::createFolders(folder);
    Files::RemoveGuard removeFolder(folder);
    for (std::size_t i = 0; i < images.size(); ++i)
        Files::writeAtomically(folder / fileName(iconSet[i]), images[i]);
    BundleBuilder::output(System::tool("iconutil"), {"-c", "icns", "-o", target.string(), folder.string()});
}

} // namespace

std::string letter(std::string_view name) {
    for (const auto& character : Text::graphemes(name))
        if (Text::isLetterOrNumber(character)) return Text::uppercased(character);
    return "C";
}

RGB color(std::string_view colorHex) {
    const std::uint32_t value = ProfileColor::value(colorHex).value_or(ProfileColor::defaultValue);
    return RGB{double((value >> 16) & 0xFF) / 255, double((value >> 8) & 0xFF) / 255,
               double(value & 0xFF) / 255};
}

void apply(const IconRenderer& renderer, const std::filesystem::path& bundle, const std::string& name,
           const std::string& colorHex) {
    // Rewriting the main install's icon and Info.plist would break its signature.
    if (Ownership::touchesMainInstall(bundle))
        throw OwnershipError("\u201C" + bundle.string() +
                             "\u201D is the main Claude install, or holds or lies inside it; Tandrel "
                             "never changes its icon.");
    // Always Claude's own icon, never the copy's, so a second apply does not stack badges.
    auto artwork = Files::read(Paths::sourceApp() / Claude::iconFile, 64u << 20);
    if (!artwork) throw BuildError::command("icon", 1, "Claude's icon not found");
    const std::vector<int> sides = iconSetSides();
    writeIcns(bundle / Claude::iconFile,
              renderer.badged({std::move(*artwork), letter(name), color(colorHex)}, sides));

    const fs::path infoFile = InfoPlist::file(bundle);
    Plist::Value info = PropertyListFile::read(infoFile);
    if (auto* dictionary = info.dictionary()) {
        dictionary->erase(std::string(InfoPlist::iconNameKey));
        (*dictionary)[std::string(InfoPlist::iconFileKey)] = "electron";
        Plist::writeFile(infoFile, info, Plist::Format::binary);
    }
}

void appIcon(const IconRenderer& renderer, const std::filesystem::path& file) {
    writeIcns(file, renderer.appArtwork(iconSetSides()));
}

} // namespace tandrel::ProfileIcon

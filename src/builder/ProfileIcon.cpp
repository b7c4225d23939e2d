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
#include "platform/FileTree.h"
#include "platform/Files.h"
#include "platform/InfoPlist.h"
#include "platform/Plist.h"
#include "platform/System.h"
#include "platform/Text.h"
#include "platform/Uuid.h"

namespace tandrel::ProfileIcon {

namespace {

namespace fs = std::filesystem;

// Claude's own icon is about 1 MB; ours, packed, less.
constexpr std::uintmax_t maxIcnsBytes = 64u << 20;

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

/// The .icns file iconutil packs from one PNG per icon set image, made in a private
/// folder of its own.
std::string packIcns(const std::vector<std::string>& images) {
    if (images.size() != std::size(iconSet)) throw BuildError::command("icon", 1, "no bitmap");
    Files::TemporaryFolder work(ProfileLayout::buildFolderPrefix);
    const fs::path folder = work.path() / "icon.iconset";
    const fs::path packed = work.path() / "icon.icns";
    Files::createFolders(folder);
    for (std::size_t i = 0; i < images.size(); ++i)
        Files::writeAtomically(folder / fileName(iconSet[i]), images[i]);
    BundleBuilder::output(System::tool("iconutil"), {"-c", "icns", "-o", packed.string(), folder.string()});
    return Files::readOrThrow(packed, maxIcnsBytes);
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
    // The copy is held open and written from that handle: a link inside it (its Resources
    // folder, say) is refused, never written through.
    const auto copy = FileTree::Root::open(bundle, bundle.parent_path());
    auto artwork = Files::read(Paths::sourceApp() / Claude::iconFile, maxIcnsBytes);
    if (!artwork) throw BuildError::command("icon", 1, "Claude's icon not found");
    const std::vector<int> sides = iconSetSides();
    const std::string icns =
        packIcns(renderer.badged({std::move(*artwork), letter(name), color(colorHex)}, sides));
    copy.write(fs::path(Claude::iconFile), icns);
    const fs::path infoFile = InfoPlist::file(bundle);
    Plist::Value info = PropertyListFile::read(infoFile);
    if (auto* dictionary = info.dictionary()) {
        dictionary->erase(std::string(InfoPlist::iconNameKey));
        (*dictionary)[std::string(InfoPlist::iconFileKey)] = "electron";
        copy.write(infoFile.lexically_relative(bundle), Plist::toBinary(info));
    }
}

void appIcon(const IconRenderer& renderer, const std::filesystem::path& file) {
    Files::writeAtomically(file, packIcns(renderer.appArtwork(iconSetSides())));
}

} // namespace tandrel::ProfileIcon

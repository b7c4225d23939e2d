/*
 * Gives builder tests a renderer with predictable output and a way to read back what a bundle
 * ended up containing. The renderer returns plain PNG squares and keeps the badges requested, for
 * a test to inspect afterwards. Signatures and entitlements are learned by running the simulated
 * codesign, while Info.plist is read directly.
 */
#include "MacTestSupport.h"

#include <stdexcept>

#include "Icns.h"
#include "builder/BuildError.h"

namespace tandrel::test {

namespace {

std::vector<std::string> filled(std::span<const int> sides, const ProfileIcon::RGB& color) {
    // Maps 0 to 1 onto 0 to 255; adding 0.5 makes the truncation round to nearest, so 0.5 becomes
    // 128.
    auto channel = [](double value) { return std::uint8_t(value * 255 + 0.5); };
    std::vector<std::string> images;
    for (int side : sides) {
        std::vector<std::uint8_t> rgba(std::size_t(side) * side * 4);
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            rgba[i] = channel(color.red);
            rgba[i + 1] = channel(color.green);
            rgba[i + 2] = channel(color.blue);
            rgba[i + 3] = 255;
        }
        images.push_back(macsim::encodePng(std::uint32_t(side), std::uint32_t(side), rgba));
    }
    return images;
}

} // namespace

std::vector<std::string> FakeIconRenderer::badged(const Badge& badge, std::span<const int> sides) const {
    if (badge.artwork.empty()) throw BuildError::command("icon", 1, "Claude's icon not found");
    // Recorded only after the artwork check, so a refused request leaves no entry.
    badges.push_back(badge);
    return filled(sides, badge.color);
}

std::vector<std::string> FakeIconRenderer::appArtwork(std::span<const int> sides) const {
    return filled(sides, ProfileIcon::color("#CF6A4C"));
}

std::optional<Plist::Dictionary> entitlementsOf(const fs::path& bundle) {
    auto result = runProcess(
        {macsimProgram("codesign").string(), "-d", "--entitlements", "-", "--xml", bundle.string()});
    if (result.status != 0) throw std::runtime_error("codesign -d failed: " + result.err);
    // Success without output means signed without entitlements. A codesign failure throws above,
    // so the two can't be confused.
    if (result.out.empty()) return std::nullopt;
    auto value = Plist::parse(result.out);
    if (!value || !value->dictionary()) throw std::runtime_error("codesign printed no property list");
    return *value->dictionary();
}

bool signatureHolds(const fs::path& bundle) {
    return runProcess({macsimProgram("codesign").string(), "--verify", bundle.string()}).status == 0;
}

Plist::Dictionary infoOf(const fs::path& bundle) {
    auto value = Plist::readFile(bundle / "Contents" / "Info.plist");
    if (!value || !value->dictionary()) return {};
    return *value->dictionary();
}

std::vector<std::string> entriesStartingWith(const fs::path& folder, const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code, a missing folder gives an empty list instead of an exception. The order
    // of the names is unspecified.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
}

} // namespace tandrel::test

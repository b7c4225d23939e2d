#pragma once
// Icon files the way the Mac's iconutil writes them: PNG images packed into an ICNS
// container under the type code of their pixel size; and a small PNG encoder for the
// stand-in Claude's artwork.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace macsim {

/// One image of an .iconset folder: its file name, its canvas side, its ICNS type.
struct IconSetImage {
    std::string fileName;
    std::uint32_t pixels;
    std::string type;
};

/// The ten images an application icon set holds, in the order iconutil reads them.
const std::vector<IconSetImage>& iconSetImages();

struct IcnsEntry {
    std::string type;
    std::string data;
};

/// Width and height from a PNG's header; absent when the bytes are not a PNG.
std::optional<std::pair<std::uint32_t, std::uint32_t>> pngSize(std::string_view bytes);

/// The ICNS container holding `entries` in order.
std::string packIcns(const std::vector<IcnsEntry>& entries);

/// The entries of an ICNS container; absent when it is malformed.
std::optional<std::vector<IcnsEntry>> readIcns(std::string_view bytes);

/// A PNG of `width` x `height` pixels from straight (not premultiplied) RGBA bytes.
std::string encodePng(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba);

} // namespace macsim

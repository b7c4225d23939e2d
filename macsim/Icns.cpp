/*
 * Reads and writes two big-endian chunk formats held in strings: ICNS containers and PNG images.
 * The PNG encoder compresses raw rows with zlib and wraps them in checksummed chunks, and its
 * output can serve as the data of an ICNS entry. Lengths differ between the two: an ICNS length
 * counts its own 8-byte header, a PNG length counts only the data.
 */
#include "Icns.h"

#include <stdexcept>
#include <zlib.h>

namespace macsim {

namespace {

void putBE32(std::string& out, std::uint32_t v) {
    // Each cast keeps the low 8 bits, so 1024 is written as 00 00 04 00.
    out += char(v >> 24);
    out += char(v >> 16);
    out += char(v >> 8);
    out += char(v);
}

// Does no bounds check: the caller must make sure four bytes exist at that offset. Going through
// unsigned char stops bytes above 127 from sign-extending.
std::uint32_t getBE32(std::string_view bytes, std::size_t at) {
    auto b = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(bytes[at + i])); };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

constexpr std::string_view pngSignature{"\x89PNG\r\n\x1a\n", 8};

void pngChunk(std::string& out, std::string_view type, std::string_view data) {
    putBE32(out, std::uint32_t(data.size()));
    std::string body(type);
    body += data;
    out += body;
    // The checksum covers type and data but not the length, hence the joined body.
    putBE32(out, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

} // namespace

// Two images may share a pixel size yet need separate types, such as ic11 and icp5 at 32 pixels.
const std::vector<IconSetImage>& iconSetImages() {
    static const std::vector<IconSetImage> images = {
        {"icon_16x16.png", 16, "icp4"},    {"icon_16x16@2x.png", 32, "ic11"},
        {"icon_32x32.png", 32, "icp5"},    {"icon_32x32@2x.png", 64, "ic12"},
        {"icon_128x128.png", 128, "ic07"}, {"icon_128x128@2x.png", 256, "ic13"},
        {"icon_256x256.png", 256, "ic08"}, {"icon_256x256@2x.png", 512, "ic14"},
        {"icon_512x512.png", 512, "ic09"}, {"icon_512x512@2x.png", 1024, "ic10"},
    };
    return images;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> pngSize(std::string_view bytes) {
    // The 24 bytes are the signature (8), chunk length (4), "IHDR" (4), width (4) and height (4).
    if (bytes.size() < 24 || bytes.substr(0, 8) != pngSignature || bytes.substr(12, 4) != "IHDR")
        return std::nullopt;
    return std::make_pair(getBE32(bytes, 16), getBE32(bytes, 20));
}

std::string packIcns(const std::vector<IcnsEntry>& entries) {
    std::string body;
    for (const auto& entry : entries) {
        body += entry.type;
        // A 100-byte image is recorded as 108. The type must be exactly four characters, or
        // readIcns would look for the length in the wrong place.
        putBE32(body, std::uint32_t(entry.data.size() + 8));
        body += entry.data;
    }
    std::string out = "icns";
    putBE32(out, std::uint32_t(body.size() + 8));
    return out + body;
}

std::optional<std::vector<IcnsEntry>> readIcns(std::string_view bytes) {
    if (bytes.size() < 8 || bytes.substr(0, 4) != "icns") return std::nullopt;
    std::uint32_t total = getBE32(bytes, 4);
    // Bytes beyond the stated total are tolerated and ignored.
    if (total > bytes.size() || total < 8) return std::nullopt;
    std::vector<IcnsEntry> entries;
    std::size_t at = 8;
    while (at < total) {
        if (total - at < 8) return std::nullopt;
        std::uint32_t length = getBE32(bytes, at + 4);
        // A length below 8 must be refused: zero would keep the loop from advancing, and the
        // subtraction below would wrap.
        if (length < 8 || length > total - at) return std::nullopt;
        entries.push_back({std::string(bytes.substr(at, 4)), std::string(bytes.substr(at + 8, length - 8))});
        at += length;
    }
    return entries;
}

std::string encodePng(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba) {
    if (rgba.size() != std::size_t(width) * height * 4) throw std::invalid_argument("pixel count");
    std::string raw;
    raw.reserve((std::size_t(width) * 4 + 1) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        // Every PNG row starts with a filter byte, which is why the reserve counts width * 4 + 1
        // per row.
        raw += '\0'; // no filter
        raw.append(reinterpret_cast<const char*>(rgba.data()) + std::size_t(y) * width * 4,
                   std::size_t(width) * 4);
    }
    // This is an upper bound; compress2 replaces it with the real size, to which the buffer is
    // then cut.
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 6) != Z_OK)
        throw std::runtime_error("zlib failed");
    packed.resize(packedSize);

    std::string header;
    putBE32(header, width);
    putBE32(header, height);
    header += char(8); // bits per sample
    header += char(6); // RGBA
    header += '\0';
    header += '\0';
    header += '\0';
    std::string out(pngSignature);
    pngChunk(out, "IHDR", header);
    pngChunk(out, "IDAT", packed);
    pngChunk(out, "IEND", "");
    return out;
}

} // namespace macsim

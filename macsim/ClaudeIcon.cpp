/*
 * Draws a rounded tile with a centred disc by sampling two shape tests, then encodes each drawing
 * as PNG and packs them into one ICNS string. Each size is drawn afresh from proportions of its
 * side, not scaled from a larger picture.
 */
#include "ClaudeIcon.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Icns.h"

namespace macsim {

namespace {

// A terracotta tile with a cream disc, on transparency.
std::vector<std::uint8_t> artwork(std::uint32_t side) {
    std::vector<std::uint8_t> rgba(std::size_t(side) * side * 4, 0);
    const double s = side;
    const double margin = 0.1 * s, radius = 0.18 * s, disc = 0.22 * s;
    // Clamping finds the nearest point of an inner square, and the distance to it rounds the
    // corners. At side 100 the inner square runs from 28 to 72 and the tile from 10 to 90.
    auto inTile = [&](double x, double y) {
        double cx = std::clamp(x, margin + radius, s - margin - radius);
        double cy = std::clamp(y, margin + radius, s - margin - radius);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
    };
    auto inDisc = [&](double x, double y) {
        return (x - s / 2) * (x - s / 2) + (y - s / 2) * (y - s / 2) <= disc * disc;
    };
    constexpr int grid = 4; // samples per axis, for smooth edges
    for (std::uint32_t py = 0; py < side; ++py) {
        for (std::uint32_t px = 0; px < side; ++px) {
            int tile = 0, cream = 0;
            for (int sy = 0; sy < grid; ++sy)
                for (int sx = 0; sx < grid; ++sx) {
                    double x = px + (sx + 0.5) / grid, y = py + (sy + 0.5) / grid;
                    if (inTile(x, y)) {
                        ++tile;
                        if (inDisc(x, y)) ++cream;
                    }
                }
            // An uncovered pixel stays at transparent zero, and leaving here also avoids dividing
            // by zero below.
            if (!tile) continue;
            // Colour of the covered part, alpha from the coverage.
            double c = double(cream) / tile;
            std::uint8_t* p = &rgba[(std::size_t(py) * side + px) * 4];
            p[0] = std::uint8_t(std::lround(0xD9 * (1 - c) + 0xF5 * c));
            p[1] = std::uint8_t(std::lround(0x77 * (1 - c) + 0xF0 * c));
            p[2] = std::uint8_t(std::lround(0x57 * (1 - c) + 0xE8 * c));
            // Half coverage, 8 of 16 samples, gives alpha 128. The colour is not scaled by it,
            // because encodePng takes straight alpha.
            p[3] = std::uint8_t(std::lround(255.0 * tile / (grid * grid)));
        }
    }
    return rgba;
}

} // namespace

std::string claudeIcon() {
    std::vector<IcnsEntry> entries;
    for (const auto& image : iconSetImages())
        entries.push_back({image.type, encodePng(image.pixels, image.pixels, artwork(image.pixels))});
    return packIcns(entries);
}

} // namespace macsim

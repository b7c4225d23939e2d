/*
 * Spells a drawing request as program arguments and reads its list of sides back. The comma-joined
 * text that arguments() writes is the form sides() parses, so the two must change together.
 */
#include "builder/IconDrawingMode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace tandrel::IconDrawingMode {

namespace {

constexpr int largestSide = 4096;

} // namespace

std::vector<std::string> arguments(const std::filesystem::path& folder, std::span<const int> sides,
                                   const IconRenderer::Badge* badge, const std::filesystem::path& artwork) {
    std::string list;
    for (int side : sides)
        list += (list.empty() ? "" : ",") + std::to_string(side);
    std::vector<std::string> result{std::string(option), folder.string(), list};
    // The last three arguments come together or not at all; the artwork travels as a file path,
    // not as the bytes in the badge.
    if (badge) {
        result.push_back(artwork.string());
        result.push_back(badge->letter);
        result.push_back(hex(badge->color));
    }
    return result;
}

std::optional<std::vector<int>> sides(std::string_view text) {
    std::vector<int> result;
    std::size_t start = 0;
    while (true) {
        // After the last comma find gives npos, which min turns into the text's end; that ends the
        // loop below.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        int side = 0;
        const char* first = text.data() + start;
        const char* last = text.data() + comma;
        auto [end, error] = std::from_chars(first, last, side);
        // One bad entry refuses the whole list: "16,,32", "16," and "16x" all give nullopt, as
        // does a number too large for int.
        if (first == last || error != std::errc() || end != last || side < 1 || side > largestSide)
            return std::nullopt;
        result.push_back(side);
        if (comma == text.size()) return result;
        start = comma + 1;
    }
}

std::string imageName(std::size_t index) {
    return "image-" + std::to_string(index) + ".png";
}

std::string hex(const ProfileIcon::RGB& color) {
    auto channel = [](double value) {
        // Out-of-range channels are clamped first, so each fits two hex digits; 0.5 becomes 128,
        // written 80.
        return static_cast<unsigned>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
    };
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", channel(color.red), channel(color.green),
                  channel(color.blue));
    return text;
}

} // namespace tandrel::IconDrawingMode

// Stand-in for the Mac's iconutil: `iconutil -c icns [-o OUT] DIR.iconset` packs the
// icon set's PNG images into an ICNS file, each under the type code of its size.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Icns.h"
#include "platform/Files.h"

namespace fs = std::filesystem;

namespace {

int invalid(const fs::path& folder) {
    std::fprintf(stderr, "%s:Invalid Iconset.\n", folder.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::string conversion;
    fs::path output, input;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if ((argument == "-c" || argument == "--convert") && i + 1 < argc)
            conversion = argv[++i];
        else if ((argument == "-o" || argument == "--output") && i + 1 < argc)
            output = argv[++i];
        else if (!argument.empty() && argument[0] != '-' && input.empty())
            input = argument;
        else {
            std::fprintf(stderr, "Usage: iconutil --convert icns [--output file] file.iconset\n");
            return 1;
        }
    }
    if (conversion != "icns" || input.empty()) {
        std::fprintf(stderr, "Usage: iconutil --convert icns [--output file] file.iconset\n");
        return 1;
    }
    std::error_code ec;
    if (input.extension() != ".iconset" || !fs::is_directory(input, ec)) return invalid(input);
    if (output.empty()) output = fs::path(input).replace_extension(".icns");

    // A 1024-pixel PNG is a few megabytes; anything near this is no icon image.
    constexpr std::uintmax_t maxImageBytes = std::uintmax_t{64} << 20;
    std::vector<macsim::IcnsEntry> entries;
    for (const auto& image : macsim::iconSetImages()) {
        fs::path file = input / image.fileName;
        if (!fs::exists(file, ec)) continue; // an icon set may leave sizes out
        auto bytes = tandrel::Files::read(file, maxImageBytes);
        if (!bytes) return invalid(input);
        auto size = macsim::pngSize(*bytes);
        if (!size || size->first != image.pixels || size->second != image.pixels) return invalid(input);
        entries.push_back({image.type, std::move(*bytes)});
    }
    if (entries.empty()) return invalid(input);
    try {
        tandrel::Files::writeAtomically(output, macsim::packIcns(entries));
    } catch (const std::exception&) {
        std::fprintf(stderr, "%s:Failed to generate ICNS.\n", output.c_str());
        return 1;
    }
    return 0;
}

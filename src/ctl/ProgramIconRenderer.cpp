/*
 * Has another program draw the icon images and hands them back as bytes held in memory. Both
 * public drawing methods end in draw, and a null badge is what tells the plain artwork from a
 * badged copy. draw and the program share a temporary folder: the badge's artwork goes in, one
 * image file per side comes out, and draw reads those files back.
 */
#include "ctl/ProgramIconRenderer.h"

#include <chrono>
#include <cstdint>
#include <utility>

#include "builder/BuildError.h"
#include "builder/BundleBuilder.h"
#include "builder/IconDrawingMode.h"
#include "model/ProfileLayout.h"
#include "platform/Files.h"
#include "platform/Native.h"

namespace tandrel::Ctl {

namespace {

namespace fs = std::filesystem;

// A drawing takes well under a second; only a program that hangs reaches this.
constexpr std::chrono::milliseconds drawingLimit = std::chrono::minutes(2);
// The largest image is 1024 pixels a side, a few megabytes at most as PNG.
constexpr std::uintmax_t maxImageBytes = std::uintmax_t{64} << 20;

// Strips only line ends, however many there are: "no display\r\n" becomes "no display", while
// trailing spaces stay.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

} // namespace

ProgramIconRenderer::ProgramIconRenderer(fs::path program) : program_(std::move(program)) {}

fs::path ProgramIconRenderer::besideThisProgram() {
    const auto self = Native::executablePath();
    return (self ? self->parent_path() : fs::path()) / "Tandrel";
}

std::vector<std::string> ProgramIconRenderer::badged(const Badge& badge, std::span<const int> sides) const {
    return draw(&badge, sides);
}

std::vector<std::string> ProgramIconRenderer::appArtwork(std::span<const int> sides) const {
    return draw(nullptr, sides);
}

std::vector<std::string> ProgramIconRenderer::draw(const Badge* badge, std::span<const int> sides) const {
    // The overload taking an error code turns a path that cannot be examined into false, so it
    // ends in the same BuildError as a missing program instead of a filesystem_error.
    std::error_code ec;
    if (!fs::is_regular_file(program_, ec))
        throw BuildError::command("icon", 1, "Tandrel not found")
            .describedAs(
                "Couldn\u2019t draw the icon: tandrelctl has the Tandrel app draw it, and there is no "
                "Tandrel program at \u201C" +
                program_.string() + "\u201D. Keep tandrelctl in the folder that holds Tandrel.");
    Files::TemporaryFolder work(ProfileLayout::buildFolderPrefix);
    const fs::path artwork = work.path() / "artwork.icns";
    // Without a badge no file is written, though its path is still passed to
    // IconDrawingMode::arguments.
    if (badge) Files::writeAtomically(artwork, badge->artwork, Files::Flush::no);
    try {
        BundleBuilder::output(program_, IconDrawingMode::arguments(work.path(), sides, badge, artwork),
                              drawingLimit);
    } catch (const BuildError& failure) {
        // Told as the drawing's failure, in the program's own words.
        throw BuildError::command("icon", failure.status(),
                                  failure.message().empty() ? failure.what() : trimmed(failure.message()));
    }
    std::vector<std::string> images;
    for (std::size_t i = 0; i < sides.size(); ++i) {
        // Files are named by position, not by size, so the result lines up with sides: for sides
        // 16 and 32, index 1 holds the 32 pixel image.
        auto image = Files::read(work.path() / IconDrawingMode::imageName(i), maxImageBytes);
        // A program that ended well may still have left an image out; one that cannot be read
        // fails the whole call, so a returned list has an image for each side.
        if (!image) throw BuildError::command("icon", 1, "no bitmap");
        images.push_back(std::move(*image));
    }
    return images;
}

} // namespace tandrel::Ctl

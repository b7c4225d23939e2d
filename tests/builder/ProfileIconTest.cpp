// Profile icons drawn by the Qt renderer: the drawn badge checked pixel by pixel, the icon
// file as icns2png reads it, and what apply does to a copy.

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstdlib>

#include "IconTestSupport.h"
#include "MacTestSupport.h"
#include "builder/BuildError.h"
#include "builder/ProfileIcon.h"
#include "builder/qt/QtIconRenderer.h"
#include "model/Paths.h"
#include "platform/FileTree.h"
#include "platform/Files.h"

namespace tandrel::test {
namespace {

// Constructed before any SetUp calls ensureGuiApplication, so the renderer's constructor can't
// count on a running Qt application. The tests here share this one object.
const QtIconRenderer renderer;

// The order matters: two tests compare the codes found in a file with this list position by
// position. A side may occur twice under different codes, as 32 does for ic11 and icp5.
const std::vector<std::pair<std::string, int>> expectedImages = {
    {"icp4", 16},  {"ic11", 32},  {"icp5", 32},  {"ic12", 64},  {"ic07", 128},
    {"ic13", 256}, {"ic08", 256}, {"ic14", 512}, {"ic09", 512}, {"ic10", 1024}};

/// A simulated Mac with Claude.app and a copy of it at base/X.app.
class ProfileIconTest : public ::testing::Test {
  protected:
    // The order counts: setupMac puts Claude.app in place before Paths::sourceApp() is copied, and
    // the parent folder is made before the copy goes into it.
    void SetUp() override {
        ensureGuiApplication();
        setupMac(environment);
        copy = environment.base() / "copies" / "X.app";
        Files::createFolders(copy.parent_path());
        FileTree::copy(Paths::sourceApp(), copy);
    }
    fs::path icon() const { return copy / "Contents" / "Resources" / "electron.icns"; }

    /// Claude's own icon drawn on a canvas of `side`, as it shows outside the badge.
    static QImage baseImage(int side) {
        // Starts as a null image of width 0, so the first image that decodes wins, and a later one
        // replaces it only when strictly wider. Scaling down from the largest image gives the
        // reference the most detail at each side.
        QImage largest;
        for (auto& [type, image] : icnsImages(Paths::sourceApp() / "Contents/Resources/electron.icns"))
            if (image.width() > largest.width()) largest = image;
        return largest.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_ARGB32);
    }

    // Holds the simulated Mac for one test. GoogleTest builds a new fixture object for each test,
    // so changes to the copy or to Claude.app don't reach the next one.
    TestEnvironment environment;
    fs::path copy;
};

// The largest difference in a single channel, alpha included, not a sum. Colours (10, 20, 30) and
// (12, 20, 29) with equal alpha are 2 apart.
int channelDistance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
}

/// Every pixel clear of the badge keeps Claude's icon. Compared premultiplied: the colour
/// of a nearly transparent pixel carries only a few bits.
void expectBaseOutsideBadge(const QImage& drawn, const QImage& original) {
    const QImage image = drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage base = original.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The badge is 0.38 of the side wide, with its centre 0.69 from the left and 0.31 up from the
    // bottom. QImage counts rows from the top, hence s - 0.31 * s. At 1024 that makes d 389.12 and
    // both centre coordinates 706.56; at 16 it makes 6.08 and 11.04.
    const double s = image.width(), d = 0.38 * s, cx = 0.69 * s, cy = s - 0.31 * s;
    int checked = 0, differing = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Adding 0.5 measures from the pixel's centre. The extra 1.5 pixels leave out the
            // badge's smoothed edge, where badge and icon colours mix.
            if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= d / 2 + 1.5) continue;
            ++checked;
            // A difference of up to 2 per channel is accepted as rounding from scaling and
            // premultiplying.
            if (channelDistance(image.pixel(x, y), base.pixel(x, y)) > 2) {
                // Only the first three differing pixels are printed, since a misplaced badge could
                // differ in thousands. The rest are still counted for the total below.
                if (++differing <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << image.pixel(x, y)
                                  << " vs " << base.pixel(x, y);
            }
        }
    // Without this, a geometry mistake that skipped every pixel would let the test pass with
    // nothing compared.
    EXPECT_GT(checked, 0);
    EXPECT_EQ(differing, 0) << "of " << checked << " pixels outside the badge at " << s << " px";
}

TEST_F(ProfileIconTest, BadgeAt1024PixelsHasRingColourAndCentredLetter) {
    ProfileIcon::apply(renderer, copy, "Olga",
                       "#16A34A"); // O: the badge colour shows through the letter's middle
    QImage image = icnsImage(icon(), "ic10");
    ASSERT_EQ(image.width(), 1024);
    expectBaseOutsideBadge(image, baseImage(1024));

    const double cx = 0.69 * 1024, cy = 1024 - 0.31 * 1024; // 706.56, 706.56 from the top
    const QRgb green = qRgb(0x16, 0xA3, 0x4A), white = qRgb(255, 255, 255);
    // Looks up the pixel at a polar position around the badge's centre. Rows grow downwards, so 90
    // degrees is straight below the centre. Truncating to int picks the pixel that contains the
    // point.
    auto at = [&](double radius, double degrees) {
        double a = degrees * M_PI / 180;
        return image.pixel(int(cx + radius * std::cos(a)), int(cy + radius * std::sin(a)));
    };
    // Diameter 389.12: the white ring runs from radius 168.88 (inset 25.68) to 194.56.
    for (double degrees = 0; degrees < 360; degrees += 45) {
        // Radii 172 and 190 lie a few pixels inside the ring's two edges, and 164 lies just within
        // the coloured disc. The gaps keep the samples off smoothed edge pixels.
        EXPECT_LE(channelDistance(at(172, degrees), white), 2) << degrees;
        EXPECT_LE(channelDistance(at(190, degrees), white), 2) << degrees;
        EXPECT_LE(channelDistance(at(164, degrees), green), 2) << degrees;
    }
    // The centre falls in the hole of the O, so it must show the badge colour. A letter with ink
    // in its middle would fail here.
    EXPECT_LE(channelDistance(image.pixel(int(cx), int(cy)), green), 2);

    // The letter: white ink inside the coloured disc, centred on the badge.
    double sumX = 0, sumY = 0, minY = 1e9, maxY = 0;
    int count = 0;
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 1024; ++x) {
            // The ring is white too and starts at radius 168.88. Stopping at 160 keeps it out of
            // the letter's measurements.
            if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) > 160) continue;
            QRgb p = image.pixel(x, y);
            // All three channels must be high, so the green disc, with red at only 22, never
            // counts. Most of the letter's blended edge pixels drop out as well.
            if (qRed(p) > 240 && qGreen(p) > 240 && qBlue(p) > 240) {
                sumX += x + 0.5;
                sumY += y + 0.5;
                // The top edge of the highest ink row and the bottom edge of the lowest one, so
                // maxY - minY is the full height in pixels. About 164.8 is expected, give or take
                // 25.
                minY = std::min<double>(minY, y);
                maxY = std::max<double>(maxY, y + 1);
                ++count;
            }
        }
    // Stops the test before the divisions below when no letter, or only specks of white, was
    // found.
    ASSERT_GT(count, 2000);
    EXPECT_NEAR(sumX / count, cx, 2.0);
    EXPECT_NEAR(sumY / count, cy, 2.0);
    // Font size 0.58 x 389.12 = 225.7: a capital is roughly 0.7 of that tall.
    EXPECT_NEAR(maxY - minY, 0.73 * 225.7, 25);
}

TEST_F(ProfileIconTest, BadgeAt16PixelsStaysInItsCorner) {
    ProfileIcon::apply(renderer, copy, "Olga", "#16A34A");
    QImage image = icnsImage(icon(), "icp4");
    ASSERT_EQ(image.width(), 16);
    expectBaseOutsideBadge(image, baseImage(16));
    // Diameter 6.08 around (11.04, 11.04): the badge's pixels are green with white, not Claude's.
    double red = 0, green = 0;
    int n = 0;
    // The three by three block around the centre at 11.04. Its farthest pixel centre, at 12.5 on
    // both axes, is about 2.06 away, well within the radius of 3.04, so the samples must be fully
    // opaque.
    for (int y = 10; y <= 12; ++y)
        for (int x = 10; x <= 12; ++x) {
            red += qRed(image.pixel(x, y));
            green += qGreen(image.pixel(x, y));
            ++n;
            EXPECT_EQ(qAlpha(image.pixel(x, y)), 255);
        }
    // Averages are used because letter and disc blend at this size. White adds equally to red and
    // green, so only the badge colour opens a gap: pure #16A34A has 163 - 22 = 141, and the white
    // ink may reduce that to no less than 40.
    EXPECT_GT(green / n, red / n + 40);
}

TEST_F(ProfileIconTest, IconFileHoldsTenImagesUnderTheirTypeCodes) {
    ProfileIcon::apply(renderer, copy, "Work", "#2563EB");
    auto images = icnsImages(icon());
    // Stops on a different count, since the loop indexes both lists with the same i.
    ASSERT_EQ(images.size(), expectedImages.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(images[i].first, expectedImages[i].first);
        EXPECT_EQ(images[i].second.width(), expectedImages[i].second) << images[i].first;
        EXPECT_EQ(images[i].second.height(), expectedImages[i].second) << images[i].first;
    }
}

TEST_F(ProfileIconTest, Icns2pngAcceptsBothKindsOfIconFile) {
    // The tool is optional on a test machine, so its absence skips this test instead of failing
    // it.
    if (std::system("command -v icns2png >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "icns2png (icnsutils) not installed";
    const fs::path app = environment.base() / "app.icns";
    ProfileIcon::appIcon(renderer, app);
    ProfileIcon::apply(renderer, copy, "Work", "#2563EB");
    for (const auto& file : {app, icon()}) {
        // The shell is there only to discard standard error. The path arrives as $0, the first
        // word after the script text, so spaces or quotes in it are not parsed as shell code.
        auto result = runProcess({"/bin/sh", "-c", "exec icns2png -l \"$0\" 2>/dev/null", file.string()});
        ASSERT_EQ(result.status, 0) << result.out;
        EXPECT_NE(result.out.find("10 elements total found"), std::string::npos) << result.out;
        std::vector<std::string> types;
        // A listed element begins with a line break, two spaces and a quote. Those are four
        // characters, so the four-letter type code starts at at + 4.
        for (std::size_t at = result.out.find("\n  '"); at != std::string::npos;
             at = result.out.find("\n  '", at + 1))
            types.push_back(result.out.substr(at + 4, 4));
        std::vector<std::string> expected;
        for (const auto& [type, side] : expectedImages)
            expected.push_back(type);
        EXPECT_EQ(types, expected);
        // The sizes this icns2png can decode itself.
        EXPECT_NE(result.out.find("'ic08' 256x256 32-bit"), std::string::npos);
        EXPECT_NE(result.out.find("'ic09' 512x512 32-bit"), std::string::npos);
        EXPECT_NE(result.out.find("'ic10' 1024x1024 32-bit"), std::string::npos);
    }
}

TEST_F(ProfileIconTest, ApplyingTwiceLeavesOneBadgeOnClaudesIcon) {
    // A different colour and letter come first, so anything left of the first badge, even in the
    // smoothed edges, would make the images differ. The second call therefore has to draw on
    // Claude's icon, not on the one already in the copy.
    ProfileIcon::apply(renderer, copy, "Work", "#DC2626");
    ProfileIcon::apply(renderer, copy, "Olga", "#16A34A");
    const fs::path fresh = environment.base() / "copies" / "Fresh.app";
    FileTree::copy(Paths::sourceApp(), fresh);
    ProfileIcon::apply(renderer, fresh, "Olga", "#16A34A");
    for (const auto& [type, side] : expectedImages) {
        QImage twice = icnsImage(icon(), type),
               once = icnsImage(fresh / "Contents/Resources/electron.icns", type);
        ASSERT_FALSE(twice.isNull()) << type;
        // Compares exactly, with no tolerance, so drawing the same letter and colour must give the
        // same pixels on each run.
        EXPECT_TRUE(twice == once) << type;
    }
}

TEST_F(ProfileIconTest, InfoPlistNamesTheIconFileAndIsBinary) {
    ProfileIcon::apply(renderer, copy, "Work", "#2563EB");
    std::string bytes = readFile(copy / "Contents" / "Info.plist");
    // rfind with position 0 only matches at the very start, which makes it a prefix test. A binary
    // property list begins with these eight bytes.
    EXPECT_EQ(bytes.rfind("bplist00", 0), 0u);
    auto info = infoOf(copy);
    EXPECT_EQ(info["CFBundleIconFile"], Plist::Value("electron"));
    // CFBundleIconName refers to an icon in an asset catalog, so it must not remain beside the key
    // for the icon file.
    EXPECT_EQ(info.count("CFBundleIconName"), 0u);
    // Keys that have nothing to do with the icon must survive the rewrite.
    EXPECT_EQ(info["CFBundleIdentifier"], Plist::Value("com.anthropic.claudefordesktop"));
    EXPECT_TRUE(entriesStartingWith(environment.temporary(), "tandrel-").empty());
}

// An array has no keys to set, so apply must leave the file byte for byte as it was and still
// replace the icon. An exception from apply would fail the test by itself.
TEST_F(ProfileIconTest, InfoPlistThatIsAnArrayIsLeftAloneWithoutError) {
    const std::string array = Plist::toXML(Plist::Value(Plist::Array{"x"}));
    writeFile(copy / "Contents" / "Info.plist", array);
    const std::string before = readFile(icon());
    ProfileIcon::apply(renderer, copy, "Work", "#2563EB");
    EXPECT_NE(readFile(icon()), before);
    EXPECT_EQ(readFile(copy / "Contents" / "Info.plist"), array);
}

TEST_F(ProfileIconTest, MissingClaudeIconFailsBeforeTouchingTheCopy) {
    // Removes the icon from Claude.app only. The copy was made in SetUp and still has its own, so
    // the comparison at the end has something to read.
    fs::remove(Paths::sourceApp() / "Contents" / "Resources" / "electron.icns");
    const std::string before = readFile(icon());
    try {
        ProfileIcon::apply(renderer, copy, "Work", "#2563EB");
        // FAIL records the failure and returns from the test, it doesn't throw, so the handler
        // below sees only what apply threw.
        FAIL() << "expected a BuildError";
    } catch (const BuildError& error) {
        EXPECT_STREQ(error.what(), "icon failed (1): Claude's icon not found");
    }
    EXPECT_EQ(readFile(icon()), before);
}

TEST_F(ProfileIconTest, AppIconInMissingFolderFailsWithASentenceAndCleansUp) {
    const fs::path file = environment.base() / "no" / "such" / "folder" / "Tandrel.icns";
    try {
        ProfileIcon::appIcon(renderer, file);
        FAIL() << "expected a FileError";
    } catch (const FileError& error) {
        // Only the start of the sentence is fixed; whatever follows the quoted path is left open.
        EXPECT_EQ(std::string(error.what()).rfind("Couldn\u2019t write \u201C" + file.string() + "\u201D", 0),
                  0u)
            << error.what();
    }
    EXPECT_TRUE(entriesStartingWith(environment.temporary(), "tandrel-").empty());
}

TEST_F(ProfileIconTest, AppIconArtwork) {
    const fs::path file = environment.base() / "Tandrel.icns";
    ProfileIcon::appIcon(renderer, file);
    QImage image = icnsImage(file, "ic10");
    ASSERT_EQ(image.width(), 1024);
    auto near = [&](int x, int y, QRgb expected) {
        return channelDistance(image.pixel(x, y), expected) <= 3;
    };
    // The outer dots sit 174 pixels to either side of the middle column, at 338 and 686. The
    // middle dot is 86 pixels higher, at row 312.
    EXPECT_TRUE(near(338, 398, qRgb(0x93, 0x33, 0xEA)));
    EXPECT_TRUE(near(512, 312, qRgb(0x16, 0xA3, 0x4A)));
    EXPECT_TRUE(near(686, 398, qRgb(0x25, 0x63, 0xEB)));
    EXPECT_TRUE(near(338, 398 - 86, qRgb(255, 255, 255))); // a dot's white ring
    EXPECT_TRUE(near(512, 700, qRgb(255, 255, 255)));      // the stem
    // The gradient runs from #E08766 at the top of the tile to #CF6A4C at its bottom.
    EXPECT_LE(channelDistance(image.pixel(512, 110), qRgb(0xE0, 0x87, 0x66)), 6);
    // Rows 110 and 915 are near the tile's ends, and the wider tolerance of 6 allows for the
    // gradient's change up to there.
    EXPECT_LE(channelDistance(image.pixel(512, 915), qRgb(0xCF, 0x6A, 0x4C)), 6);
    EXPECT_EQ(qAlpha(image.pixel(4, 4)), 0); // outside tile and shadow
    // The shadow falls below the tile: dark, partly transparent.
    QRgb below = image.pixel(512, 935);
    EXPECT_GT(qAlpha(below), 10);
    // The limit works out at 72.4, so the shadow's alpha may be at most 72, about 28 percent
    // opacity.
    EXPECT_LT(qAlpha(below), 0.28 * 255 + 1);
    EXPECT_LT(qAlpha(image.pixel(512, 88)), qAlpha(below)); // less above than below
    EXPECT_EQ(icnsImages(file).size(), 10u);
}

} // namespace
} // namespace tandrel::test

#include <QImage>

#include "UiFixture.h"
#include "ui/Colors.h"
#include "ui/Symbols.h"

namespace tandrel::test {
namespace {

TEST(ColorFromHex, ReadsHexadecimalTextsAndFallsBackToTheDefault) {
    struct Case {
        const char* text;
        unsigned rgb;
    };
    const Case cases[] = {
        {"#2563EB", 0x2563EB},
        {"2563eb", 0x2563EB},
        {"##2563EB#", 0x2563EB},
        {"#", 0xD97757},
        {"", 0xD97757},
        {"#GGGGGG", 0xD97757},
        {"#FF2563EB", 0x2563EB},
        {"#abc", 0x000ABC},
        {"12345678901234567", 0xD97757}, // 17 digits overflow 64 bits
        {"FFFFFFFFFFFFFFFF", 0xFFFFFF},
        {"+2563EB", 0x2563EB},
        {"-0", 0x000000},
        {"-1", 0xD97757},
        {"+", 0xD97757},
        {"#25#63EB", 0xD97757},
        {" #2563EB", 0xD97757},
    };
    for (const auto& c : cases) {
        QColor color = colorFromHex(c.text);
        EXPECT_EQ(color.rgb() & 0xFFFFFF, c.rgb) << '"' << c.text << '"';
        EXPECT_EQ(color.alpha(), 255) << c.text;
        // Already an sRGB colour: converting it changes nothing.
        EXPECT_EQ(color.toRgb(), color) << c.text;
    }
}

TEST(PresetColors, AreTheEightOfferedColoursInOrder) {
    const std::array<std::string_view, 8> expected = {"#D97757", "#2563EB", "#16A34A", "#9333EA",
                                                      "#DC2626", "#DB2777", "#0D9488", "#4F46E5"};
    EXPECT_EQ(presetColors, expected);
}

TEST(Symbols, EverySymbolHasAVisibleIcon) {
    ensureApplication();
    const char* used[] = {"plus",
                          "arrow.clockwise",
                          "play.fill",
                          "stop.fill",
                          "person.2.crop.square.stack",
                          "puzzlepiece.extension",
                          "arrow.triangle.merge",
                          "paintpalette",
                          "arrow.triangle.2.circlepath",
                          "exclamationmark.triangle"};
    for (const char* name : used) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Symbols::icon(name).isNull());
        // Our own drawing exists for every symbol, and a tinted picture shows ink in its colour.
        EXPECT_FALSE(Symbols::bundledIcon(name).isNull());
        QImage image = Symbols::pixmap(name, 24, QColor(0x12, 0x34, 0x56))
                           .toImage()
                           .convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(24, 24));
        int ink = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
                if (qAlpha(image.pixel(x, y)) == 255) {
                    ++ink;
                    EXPECT_EQ(QColor(image.pixel(x, y)).rgb() & 0xFFFFFF, 0x123456u);
                }
        EXPECT_GT(ink, 12);
    }
    EXPECT_TRUE(Symbols::icon("no.such.symbol").isNull());
    EXPECT_EQ(Symbols::names().size(), std::size(used));
}

} // namespace
} // namespace tandrel::test

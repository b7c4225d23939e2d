/*
 * Sets a lenient reader of colour texts against a strict check of their form. The reader accepts
 * many spellings and gives a number or nothing, while the check accepts one spelling only, which
 * the built-in colours must meet.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "model/ProfileColor.h"

namespace tandrel {
namespace {

// The one reader of colour texts, used by the views and by the icon badge alike.
TEST(ProfileColor, ValueReadsLeniently) {
    // Every "#" at either end is dropped, and the rest must be one hex number that fits 64 bits,
    // with an optional sign. So "#FF2563EB" reads as 0xFF2563EB and keeps 0x2563EB, and sixteen F
    // digits still fit and give 0xFFFFFF. A minus sign passes only for zero.
    const std::pair<std::string, std::optional<std::uint32_t>> cases[] = {
        {"#2563EB", 0x2563EB},
        {"2563eb", 0x2563EB},
        {"##2563EB#", 0x2563EB},
        {"#9333EA##", 0x9333EA},
        {"+2563EB", 0x2563EB},
        {"#FF2563EB", 0x2563EB}, // only the low 24 bits count
        {"#abc", 0x000ABC},      // short forms are not expanded
        {"FFF", 0x000FFF},
        {"-0", 0x000000},
        {"FFFFFFFFFFFFFFFF", 0xFFFFFF},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"+", std::nullopt},
        {"-1", std::nullopt},
        {"-ff0000", std::nullopt},
        {"#GGGGGG", std::nullopt},
        {"#2563 EB", std::nullopt},
        {"10000000000000000", std::nullopt}, // 17 digits overflow 64 bits
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ProfileColor::value(text), expected) << "[" << text << "]";
}

TEST(ProfileColor, WellFormedIsExactlyHashAndSixHexDigits) {
    // "#+25632" has the right length, but a sign is not a digit; the reader above would accept it.
    const std::pair<std::string, bool> cases[] = {
        {"#2563EB", true}, {"#2563eb", true},   {"#000000", true},  {"2563EB", false},
        {"#2563E", false}, {"#2563EBA", false}, {"#GGGGGG", false}, {"##2563EB", false},
        {"#abc", false},   {"", false},         {"#+25632", false}, {"#2563EB\n", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ProfileColor::isWellFormed(text), expected) << "[" << text << "]";
    EXPECT_TRUE(ProfileColor::isWellFormed(ProfileColor::defaultHex));
    // The default is held both as text and as a number, and the two have to be changed together.
    EXPECT_EQ(ProfileColor::value(ProfileColor::defaultHex), ProfileColor::defaultValue);
    EXPECT_TRUE(ProfileColor::isWellFormed(ProfileColor::importedHex));
}

} // namespace
} // namespace tandrel

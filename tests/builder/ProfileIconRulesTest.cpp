// Profile icons' letter and colour rules: plain text rules, no drawing.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "builder/ProfileIcon.h"

namespace tandrel::test {
namespace {

// Characters before the first letter or number are skipped, and a name without any gives "C". The
// result can be longer than one letter: upper-casing ß yields "SS".
TEST(ProfileIconLetter, FirstLetterOrNumberUpperCased) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"work", "W"},
        {"42 team", "4"},
        {"!!! ??? ++", "C"},
        {"", "C"},
        {"  émile", "É"},
        {"ßig", "SS"},
        {"日本", "日"},
        {"-x-", "X"},
        {"\xF0\x9F\x98\x80 smile", "S"}, // an emoji is neither letter nor number
    };
    for (const auto& [name, letter] : cases)
        EXPECT_EQ(ProfileIcon::letter(name), letter) << name;
}

TEST(ProfileIconColor, HexTextToColour) {
    // Each channel is its byte divided by 255.0, so 0x16 becomes 22 / 255.
    auto rgb = [](std::uint32_t v) {
        return ProfileIcon::RGB{((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0};
    };
    // A leading or trailing # is dropped, and text that can't be read as hex falls back to 2563EB.
    // Only the low 24 bits count: sixteen F digits fill 64 bits and give FFFFFF, while FFF stays
    // the small number 0x000FFF instead of being widened to white.
    const std::vector<std::pair<std::string, std::uint32_t>> cases = {
        {"#9333EA", 0x9333EA},
        {"9333EA##", 0x9333EA},
        {"##9333ea", 0x9333EA},
        {"", 0x2563EB},
        {"#", 0x2563EB},
        {"#12G456", 0x2563EB},
        {" 9333EA", 0x2563EB},
        {"FFF", 0x000FFF},
        {"AA2563EB", 0x2563EB},
        {"#+ff0000", 0xFF0000},
        {"+", 0x2563EB},
        {"-ff0000", 0x2563EB},
        {"0000000000000000ff", 0x0000FF}, // leading zeros do not count as bits
        {"10000000000000000", 0x2563EB},  // 65 bits
        {"FFFFFFFFFFFFFFFF", 0xFFFFFF},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(ProfileIcon::color(text), rgb(value)) << text;
}

} // namespace
} // namespace tandrel::test

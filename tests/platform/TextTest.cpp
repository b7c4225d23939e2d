/*
 * Pins down the Text helpers with literal inputs and their expected results: case mapping,
 * splitting into graphemes, UTF-8 checks, trimming, names of single path components and
 * transliteration to ASCII. The tests share no state and can run in any order. Many inputs are
 * edge cases where working byte by byte, or one code point at a time, would give another answer.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/Text.h"

namespace tandrel {
namespace {

TEST(Text, FullCaseMappingIndependentOfLocale) {
    // One letter becomes two here, so a mapping from character to character would not do.
    EXPECT_EQ(Text::uppercased("stra\u00DFe #2563eb"), "STRASSE #2563EB");
    EXPECT_EQ(Text::lowercased("\u0130I"), "i\u0307i") << "not Turkish rules";
    EXPECT_EQ(Text::lowercased("\u00C9COLE"), "\u00E9cole");
}

TEST(Text, GraphemesAreUserPerceivedCharacters) {
    EXPECT_EQ(Text::graphemes("e\u0301a"), (std::vector<std::string>{"e\u0301", "a"}));
    // Three emoji held together by zero-width joiners count as one grapheme, and the exclamation
    // mark is the second.
    EXPECT_EQ(Text::graphemes("\U0001F468\u200D\U0001F469\u200D\U0001F467!").size(), 2u);
    EXPECT_EQ(Text::graphemes("\r\n").size(), 1u);
    EXPECT_TRUE(Text::graphemes("").empty());
}

TEST(Text, AsciiGraphemesAsTheBreakRulesGiveThem) {
    // Every ordered pair of ASCII characters side by side, controls, CR and LF included.
    std::string text;
    for (int a = 0; a < 128; ++a)
        for (int b = 0; b < 128; ++b) {
            text += static_cast<char>(a);
            text += static_cast<char>(b);
        }
    // A precomposed é joins nothing before it, so the ASCII part goes through the same
    // break rules as text that has no é.
    std::vector<std::string> ruled = Text::graphemes(text + "\u00E9");
    // Were é joined to the character before it, pop_back would take ASCII text away with it and
    // the comparison below would be uneven.
    ASSERT_EQ(ruled.back(), "\u00E9");
    ruled.pop_back();
    EXPECT_EQ(Text::graphemes(text), ruled);
    // Only a CR directly followed by LF stays together: the first CR stands alone, and so do LF
    // and CR in that order.
    EXPECT_EQ(Text::graphemes("a\r\r\nb\n\r"),
              (std::vector<std::string>{"a", "\r", "\r\n", "b", "\n", "\r"}));
}

TEST(Text, LetterOrNumberByFirstCodePoint) {
    for (const char* yes : {"a", "\u00DF", "\u65E5", "7", "\u2167", "\u00B2", "\u0663", "e\u0301"})
        EXPECT_TRUE(Text::isLetterOrNumber(yes)) << yes;
    // U+0301 is a combining mark, refused here on its own but accepted after e above, because the
    // first code point decides.
    for (const char* no : {"-", "_", " ", "!", "\U0001F680", "\u0301", ""})
        EXPECT_FALSE(Text::isLetterOrNumber(no)) << no;
}

TEST(Text, CapitalizesEveryWord) {
    EXPECT_EQ(Text::capitalized("work"), "Work");
    EXPECT_EQ(Text::capitalized("my-team"), "My-Team");
    EXPECT_EQ(Text::capitalized("WORK aCCount"), "Work Account");
    EXPECT_EQ(Text::capitalized("\u00E9t\u00E9"), "\u00C9t\u00E9");
}

TEST(Text, UTF8Validation) {
    EXPECT_TRUE(Text::isValidUTF8("caf\u00E9"));
    EXPECT_FALSE(Text::isValidUTF8("\xC3"));
    EXPECT_FALSE(Text::isValidUTF8("\xED\xA0\x80")) << "a surrogate";
    // The literal is in two parts because a b directly after \xFF would be read as another digit
    // of the escape.
    EXPECT_EQ(Text::validUTF8("a\xFF"
                              "b"),
              "a\uFFFDb");
}

TEST(Text, TrimmedSpacesDropsTabsAndSpaceCharactersButNotLineBreaks) {
    const std::pair<std::string, std::string> cases[] = {
        {"  Work  ", "Work"},
        {"\tWork\t", "Work"},
        {"\u00A0Work\u00A0", "Work"},         // no-break space
        {"\u3000Work\u2003", "Work"},         // ideographic and em space
        {"\u202FClient X\u205F", "Client X"}, // narrow no-break and medium mathematical space
        {"Client  X", "Client  X"},           // inner spaces stay
        {"\nWork\n", "\nWork\n"},             // line breaks are not trimmed
        {"\rWork\u2028", "\rWork\u2028"},
        {"\vWork\f", "\vWork\f"},
        {" \u00A0\t ", ""},
        {"", ""},
        {" a\xFF ", "a\xFF"}, // bytes between the ends are kept as they are
    };
    for (const auto& [typed, expected] : cases)
        EXPECT_EQ(Text::trimmedSpaces(typed), expected) << "[" << typed << "]";
}

TEST(Text, SingleComponent) {
    // The explicit length of 3 keeps the NUL in the last name; without it the string would end
    // after a and pass as valid.
    const std::pair<std::string, bool> cases[] = {
        {"work", true}, {"café team", true}, {".hidden", true}, {"...", true},
        {"a..b", true}, {"", false},         {".", false},      {"..", false},
        {"a/b", false}, {"/", false},        {"work/", false},  {std::string("a\0b", 3), false},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(Text::isSingleComponent(name), expected) << "[" << name << "]";
}

TEST(Text, AsciiFormTransliterates) {
    EXPECT_EQ(Text::asciiForm("caf\u00E9-team"), "cafe-team");
    EXPECT_EQ(Text::asciiForm("\u00FCn\u00EFcode-\u00F1ame"), "unicode-name");
    EXPECT_EQ(Text::asciiForm("work-2"), "work-2");
    // The exact romanisation is left open; the result only has to be non-empty and below 0x80 in
    // every byte.
    const std::string japanese = Text::asciiForm("\u65E5\u672C");
    EXPECT_FALSE(japanese.empty());
    for (char c : japanese)
        EXPECT_LT(static_cast<unsigned char>(c), 0x80) << japanese;
}

} // namespace
} // namespace tandrel

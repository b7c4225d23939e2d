#include <gtest/gtest.h>

#include "model/Paths.h"

namespace tandrel {
namespace {

struct SlugCase {
    std::string name;
    std::string slug;
};

void PrintTo(const SlugCase& c, std::ostream* os) {
    *os << '"' << c.name << "\" -> \"" << c.slug << '"';
}

class SlugifyTest : public testing::TestWithParam<SlugCase> {};

TEST_P(SlugifyTest, GivesTheExpectedSlug) {
    EXPECT_EQ(Paths::slugify(GetParam().name), GetParam().slug);
}

const std::string a29(29, 'a');

INSTANTIATE_TEST_SUITE_P(
    Cases, SlugifyTest,
    testing::Values(
        SlugCase{"Work", "work"}, SlugCase{"My Team!", "my-team"}, SlugCase{"Hello__World", "hello-world"},
        SlugCase{"-Hi-", "hi"}, SlugCase{"\u00DCn\u00EFcode \u00D1ame", "\u00FCn\u00EFcode-\u00F1ame"},
        SlugCase{"Version 2.0", "version-2-0"}, SlugCase{"!!!", ""}, SlugCase{"", ""},
        SlugCase{"Default", "default"}, SlugCase{"\u65E5\u672C", "\u65E5\u672C"}, SlugCase{"a--b", "a-b"},
        // An e followed by a combining acute accent is one character, and kept.
        SlugCase{"Cafe\u0301 Bar", "cafe\u0301-bar"},
        // Emoji are symbols: they become dashes, which then collapse and trim.
        SlugCase{"\U0001F680 Rocket \U0001F468\u200D\U0001F469\u200D\U0001F467 Team", "rocket-team"},
        // Full case mapping: the dotted capital I lower-cases to i + combining dot.
        SlugCase{"\u0130stanbul", "i\u0307stanbul"},
        // Numbers in the Unicode sense are kept: Roman numeral, superscript two.
        SlugCase{"Plan \u2167 x\u00B2", "plan-\u2177-x\u00B2"},
        SlugCase{std::string(40, 'a'), std::string(30, 'a')},
        SlugCase{std::string(30, 'b'), std::string(30, 'b')},
        SlugCase{std::string(31, 'b'), std::string(30, 'b')},
        // 31 characters: the cut leaves a trailing dash, which goes.
        SlugCase{a29 + " x", a29},
        // The limit counts characters, not bytes: 31 two-code-point characters.
        SlugCase{[] {
                     std::string s;
                     for (int i = 0; i < 31; ++i)
                         s += "e\u0301";
                     return s;
                 }(),
                 [] {
                     std::string s;
                     for (int i = 0; i < 30; ++i)
                         s += "e\u0301";
                     return s;
                 }()}),
    [](const testing::TestParamInfo<SlugCase>& info) { return "case" + std::to_string(info.index); });

} // namespace
} // namespace tandrel

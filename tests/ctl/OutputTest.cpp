/*
 * Compares the whole text table() returns for small grids, where two spaces separate columns.
 */
#include <gtest/gtest.h>

#include "ctl/Output.h"

namespace tandrel::Ctl {
namespace {

TEST(Table, PadsColumnsByGraphemesAndLeavesTheLastUnpadded) {
    // The emoji is several code points but one grapheme: beside "ab" it gets one space of padding
    // plus the two separating ones.
    const struct {
        const char* what;
        Rows rows;
        std::string expected;
    } cases[] = {
        {"nothing", {}, ""},
        {"one cell", {{"a"}}, "a\n"},
        {"two columns", {{"SLUG", "NAME"}, {"w", "Work"}}, "SLUG  NAME\nw     Work\n"},
        {"last column not padded", {{"a", "long"}, {"bbb", "x"}}, "a    long\nbbb  x\n"},
        {"accents and emoji count once",
         {{"é", "x"}, {"ab", "y"}, {"👩‍💻", "z"}},
         "é   x\nab  y\n👩‍💻   z\n"},
        {"short rows", {{"a", "b", "c"}, {"dd"}}, "a   b  c\ndd\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table(c.rows), c.expected) << c.what;
}

} // namespace
} // namespace tandrel::Ctl

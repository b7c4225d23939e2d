/*
 * Holds the command table to its own help text. Each entry's synopsis is taken apart with regular
 * expressions, and the options and positionals found there must match what its arguments declare.
 * The same synopsis must then appear in both the general and the per-command usage.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "ctl/Commands.h"

namespace tandrel::Ctl {
namespace {

/// The --options a synopsis mentions.
std::set<std::string> optionsIn(std::string_view synopsis) {
    std::set<std::string> names;
    // The regex iterators point into this string, so it has to outlive the loop.
    const std::string text(synopsis);
    const std::regex option("--([a-z-]+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    return names;
}

TEST(CommandTable, HelpAgreesWithWhatEachCommandAccepts) {
    std::set<std::string_view> names;
    const std::string general = generalUsage();
    for (const auto& c : commands()) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_TRUE(names.insert(c.name).second) << "declared twice";
        EXPECT_NE(c.handler, nullptr);
        // The added space keeps a name from passing as the mere beginning of a longer word.
        EXPECT_TRUE(c.synopsis.starts_with(std::string(c.name) + " ") || c.synopsis == c.name);
        EXPECT_NE(general.find("  tandrelctl " + std::string(c.synopsis) + "\n"), std::string::npos);

        std::set<std::string> accepted = c.arguments.flags;
        accepted.insert(c.arguments.values.begin(), c.arguments.values.end());
        EXPECT_EQ(optionsIn(c.synopsis), accepted);

        // The upper-case words after the name are the positionals, options' values aside;
        // one alone in brackets is an optional one.
        std::string text(c.synopsis);
        std::size_t optional = 0;
        const std::regex optionalWord("\\[[A-Z]+\\]");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), optionalWord);
             it != std::sregex_iterator(); ++it)
            ++optional;
        EXPECT_EQ(optional, c.arguments.optional);
        // With bracketed parts and option values gone, only required positionals stay in upper
        // case: "add NAME [DIR] --to LIST" would leave NAME alone, so one word.
        text = std::regex_replace(text, std::regex("\\[[^\\]]*\\]|--[a-z-]+ [A-Z]+"), "");
        std::size_t words = 0;
        const std::regex word("\\b[A-Z]+\\b");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator();
             ++it)
            ++words;
        EXPECT_EQ(words, c.arguments.positional);

        const std::string usage = commandUsage(c);
        EXPECT_TRUE(usage.starts_with("usage: tandrelctl " + std::string(c.synopsis) + "\n\n")) << usage;
        // Checks both directions: the explanation of LIST is printed exactly when the synopsis
        // uses it.
        EXPECT_EQ(usage.find("LIST is a comma-separated list") != std::string::npos,
                  c.synopsis.find("LIST") != std::string_view::npos);
    }
}

} // namespace
} // namespace tandrel::Ctl

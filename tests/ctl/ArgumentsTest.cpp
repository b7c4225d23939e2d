/*
 * Checks how command-line words become an Arguments value, how an item list becomes a
 * SyncSelection, and which texts count as a colour. The first two report bad input by throwing
 * UsageError, whose problem text is compared word for word. For the parser, a helper turns that
 * exception into an ordinary value, so one table can hold good and bad input alike. The item list
 * test catches the exception in its loop instead, and the colour check simply answers true or
 * false.
 */
#include <gtest/gtest.h>

#include <variant>

#include "ctl/Arguments.h"

namespace tandrel::Ctl {
namespace {

using Args = std::vector<std::string>;
using Result = std::variant<Arguments, UsageError>;

// Only UsageError becomes a result; another exception type passes through and fails the test.
Result parsed(const Args& arguments, const AcceptedArguments& accepted) {
    try {
        return parseArguments(arguments, accepted);
    } catch (const UsageError& error) {
        return error;
    }
}

Arguments positional(Args values) {
    Arguments a;
    a.positional = std::move(values);
    return a;
}

TEST(ParseArguments, SplitsByTheCommandsOptionsOrNamesTheProblem) {
    // The fields are the flags without a value, the options that need one, the number of required
    // positionals and the number of optional ones on top. The last defaults to none, so du takes
    // zero or one name and list takes none.
    const AcceptedArguments show{{"json"}, {}, 1};
    const AcceptedArguments create{{}, {"color", "items"}, 1};
    const AcceptedArguments rename{{}, {}, 2};
    const AcceptedArguments list{{"json"}, {}, 0};
    const AcceptedArguments du{{"json"}, {}, 0, 1};

    Arguments showJson = positional({"work"});
    showJson.flags = {"json"};
    Arguments createFull = positional({"Work"});
    // Options are stored by name without the dashes, and the separate and inline forms end up the
    // same way.
    createFull.values = {{"color", "#112233"}, {"items", "all"}};
    Arguments createInline = positional({"Work"});
    createInline.values = {{"color", "#445566"}};
    Arguments emptyInline = positional({"Work"});
    emptyInline.values = {{"color", ""}};
    Arguments lastWins = positional({"Work"});
    lastWins.values = {{"color", "#000002"}};
    Arguments help;
    help.help = true;
    // Three positionals are more than show accepts, but a request for help turns off the count
    // check. The words are still collected.
    Arguments helpWithExtra = positional({"a", "b", "c"});
    helpWithExtra.help = true;
    Arguments valueLooksLikeOption = positional({"Work"});
    valueLooksLikeOption.values = {{"items", "--json"}};

    // A word after an option that needs a value is taken as that value even if it starts with
    // dashes. Only words beginning with two dashes, and -h, are read as options; after a bare --
    // the rest are names.
    const struct {
        const char* what;
        Args arguments;
        AcceptedArguments accepted;
        Result expected;
    } cases[] = {
        {"one positional", {"work"}, show, positional({"work"})},
        {"flag after", {"work", "--json"}, show, showJson},
        {"flag before", {"--json", "work"}, show, showJson},
        {"values", {"Work", "--color", "#112233", "--items", "all"}, create, createFull},
        {"inline value", {"--color=#445566", "Work"}, create, createInline},
        {"empty inline value", {"Work", "--color="}, create, emptyInline},
        {"a later value wins", {"Work", "--color", "#000001", "--color=#000002"}, create, lastWins},
        {"a value may start with dashes", {"Work", "--items", "--json"}, create, valueLooksLikeOption},
        {"-- ends the options", {"--", "-x", "--json"}, rename, positional({"-x", "--json"})},
        {"a lone dash is a name", {"-", "x"}, rename, positional({"-", "x"})},
        {"a single-dash word is a name", {"-x", "y"}, rename, positional({"-x", "y"})},
        {"--help", {"--help"}, show, help},
        {"-h", {"-h"}, show, help},
        {"help skips the count", {"a", "--help", "b", "c"}, show, helpWithExtra},
        {"nothing for nothing", {}, list, Arguments{}},
        {"missing", {}, show, UsageError{"missing arguments."}},
        {"missing one of two", {"work"}, rename, UsageError{"missing arguments."}},
        {"too many", {"a", "b"}, show, UsageError{"too many arguments."}},
        {"an optional one left out", {}, du, Arguments{}},
        {"an optional one given", {"work"}, du, positional({"work"})},
        {"more than the optional ones", {"a", "b"}, du, UsageError{"too many arguments."}},
        {"unknown option", {"work", "--jsn"}, show, UsageError{"unknown option --jsn."}},
        {"unknown inline option", {"work", "--x=1"}, show, UsageError{"unknown option --x=1."}},
        {"flag with a value", {"work", "--json=yes"}, show, UsageError{"--json takes no value."}},
        {"value missing at the end", {"Work", "--color"}, create, UsageError{"--color needs a value."}},
        {"options are per command", {"Work", "--json"}, create, UsageError{"unknown option --json."}},
    };
    for (const auto& c : cases) {
        const Result result = parsed(c.arguments, c.accepted);
        // Stops when one side is an error and the other is not, because std::get on the wrong
        // alternative would throw.
        ASSERT_EQ(result.index(), c.expected.index()) << c.what;
        if (auto* error = std::get_if<UsageError>(&result))
            EXPECT_EQ(error->problem, std::get<UsageError>(c.expected).problem) << c.what;
        else
            EXPECT_EQ(std::get<Arguments>(result), std::get<Arguments>(c.expected)) << c.what;
    }
}

TEST(SelectionFrom, ReadsItemListsOrNamesTheBadItem) {
    const SyncSelection mcp{{SyncItem::mcpServers}, std::nullopt};
    // Built from allCases, so "all" must keep covering an item that is added there later.
    SyncSelection all;
    all.items.insert(SyncItems::allCases.begin(), SyncItems::allCases.end());

    // Empty pieces between commas are skipped and repeats collapse, but a list with nothing left
    // is an error. Names are matched exactly: case counts, and the space after a comma stays part
    // of the name, hence the two spaces in the last message.
    const struct {
        std::string list;
        std::optional<SyncSelection> expected;
        std::string problem;
    } cases[] = {
        {"mcpServers", mcp, ""},
        {",mcpServers,,mcpServers,", mcp, ""},
        {"codeSkills,mcpServers", SyncSelection{{SyncItem::codeSkills, SyncItem::mcpServers}, std::nullopt},
         ""},
        {"all", all, ""},
        {"codeMCP,all", all, ""},
        {"", std::nullopt, "--items needs at least one item."},
        {",,", std::nullopt, "--items needs at least one item."},
        {"mcpservers", std::nullopt, "unknown item mcpservers."},
        {"mcpServers, codeMCP", std::nullopt, "unknown item  codeMCP."},
    };
    for (const auto& c : cases) {
        try {
            const SyncSelection selection = selectionFrom(c.list, std::nullopt);
            // Reaching this line means nothing was thrown. A row that expects an error stops here,
            // before the empty optional would be dereferenced.
            ASSERT_TRUE(c.expected) << c.list;
            EXPECT_EQ(selection, *c.expected) << c.list;
        } catch (const UsageError& error) {
            // The reverse case: an error for a row that expected a selection is a failure.
            EXPECT_FALSE(c.expected) << c.list;
            EXPECT_EQ(error.problem, c.problem) << c.list;
        }
    }
    // The second argument ends up as the selection's account unchanged.
    EXPECT_EQ(selectionFrom("codeSessions", "u-1").sessionAccount, std::optional<std::string>("u-1"));
}

TEST(ArgumentValues, Colours) {
    for (const char* good : {"#2563EB", "#000000", "#abcdef", "#ABCDEF"})
        EXPECT_TRUE(isColour(good)) << good;
    // A colour is # and exactly six hex digits, in either case. The last three entries have the
    // right length of seven, so counting characters alone would let them through.
    // ProfileIcon::color is looser and falls back to a default instead of refusing.
    for (const char* bad : {"", "#", "2563EB", "#2563E", "#2563EBB", "#2563EG", "##25632", "#25 3EB"})
        EXPECT_FALSE(isColour(bad)) << bad;
}

} // namespace
} // namespace tandrel::Ctl

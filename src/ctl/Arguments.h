#pragma once
// tandrelctl's argument lists: splitting them by a command's options, and reading the
// values the commands share (item lists, colours, names). No output, no state.

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sync/SyncItem.h"

namespace tandrel::Ctl {

/// Bad usage: the problem, shown with the command's usage on standard error, status 2.
struct UsageError {
    std::string problem;
};

/// What one command accepts.
struct AcceptedArguments {
    std::set<std::string> flags;  ///< --name, no value
    std::set<std::string> values; ///< --name VALUE or --name=VALUE
    std::size_t positional = 0;   ///< at least this many
    std::size_t optional = 0;     ///< and up to this many more
};

/// One command's arguments, split.
struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;
    std::set<std::string> flags;
    bool help = false;

    bool has(const std::string& flag) const { return flags.count(flag) > 0; }
    std::optional<std::string> value(const std::string& name) const;

    bool operator==(const Arguments&) const = default;
};

/// Splits arguments into positionals, --flags and --options VALUE (or --option=VALUE).
/// "--" ends the options, so a name may begin with a dash; --help or -h anywhere asks for
/// the command's help, and then the count of positionals is not checked.
/// Throws UsageError for an unknown option, a flag given a value, a missing value or the
/// wrong count of positionals.
Arguments parseArguments(const std::vector<std::string>& arguments, const AcceptedArguments& accepted);

/// The items of a comma-separated LIST ("all" for every item); throws UsageError for an
/// unknown item or an empty list.
SyncSelection selectionFrom(const std::string& list, const std::optional<std::string>& sessionsOf);

/// Throws UsageError when the selection names an account for --sessions-of but copies no
/// Code sessions: the option limits those, so it means nothing without them.
void checkSessionsOf(const SyncSelection& selection);

/// Whether text is a colour written #RRGGBB (ProfileColor::isWellFormed).
bool isColour(std::string_view text);

} // namespace tandrel::Ctl

/*
 * Splits a command line by the options a command accepts, and turns an item list into a
 * SyncSelection. Parsing is one pass from left to right that stores what it finds and checks the
 * number of positionals at the end; bad input leaves by a thrown UsageError. selectionFrom stores
 * the account without checking it against the items, so checkSessionsOf has to be called as a
 * separate step.
 */
#include "ctl/Arguments.h"

#include <cctype>
#include <sstream>

#include "model/ProfileColor.h"

namespace tandrel::Ctl {

std::optional<std::string> Arguments::value(const std::string& name) const {
    if (auto found = values.find(name); found != values.end()) return found->second;
    return std::nullopt;
}

Arguments parseArguments(const std::vector<std::string>& arguments, const AcceptedArguments& accepted) {
    Arguments parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Besides plain words, an empty argument, a lone "-" and single-dash words such as "-5"
        // count as positionals; "-h" is the exception.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-' ||
            (argument[1] != '-' && argument != "-h")) {
            parsed.positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            parsed.help = true;
            continue;
        }
        std::string name = argument.substr(2);
        std::optional<std::string> inlineValue;
        // Only the first "=" splits, so "--name=a=b" gives the value "a=b" and "--name=" an empty
        // one.
        if (auto eq = name.find('='); eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        if (accepted.flags.count(name)) {
            if (inlineValue) throw UsageError{"--" + name + " takes no value."};
            parsed.flags.insert(name);
        } else if (accepted.values.count(name)) {
            if (inlineValue) {
                parsed.values[name] = *inlineValue;
            } else {
                if (i + 1 >= arguments.size()) throw UsageError{"--" + name + " needs a value."};
                // The next argument is taken whatever it looks like, even "--help", and skipped by
                // the loop. A repeated option keeps its last value.
                parsed.values[name] = arguments[++i];
            }
        } else {
            throw UsageError{"unknown option " + argument + "."};
        }
    }
    if (!parsed.help && parsed.positional.size() < accepted.positional)
        throw UsageError{"missing arguments."};
    if (!parsed.help && parsed.positional.size() > accepted.positional + accepted.optional)
        throw UsageError{"too many arguments."};
    return parsed;
}

SyncSelection selectionFrom(const std::string& list, const std::optional<std::string>& sessionsOf) {
    SyncSelection selection;
    std::stringstream stream(list);
    std::string piece;
    bool any = false;
    while (std::getline(stream, piece, ',')) {
        // Empty pieces are skipped, so "a,,b" names two items, while "," names none and is refused
        // below.
        if (piece.empty()) continue;
        any = true;
        if (piece == "all") {
            selection.items.insert(SyncItems::allCases.begin(), SyncItems::allCases.end());
        } else if (auto item = syncItemFromRaw(piece)) {
            selection.items.insert(*item);
        } else {
            throw UsageError{"unknown item " + piece + "."};
        }
    }
    if (!any) throw UsageError{"--items needs at least one item."};
    selection.sessionAccount = sessionsOf;
    return selection;
}

void checkSessionsOf(const SyncSelection& selection) {
    if (selection.sessionAccount && !selection.items.contains(SyncItem::codeSessions))
        throw UsageError{"--sessions-of goes with codeSessions in --items."};
}

bool isColour(std::string_view text) {
    return ProfileColor::isWellFormed(text);
}

} // namespace tandrel::Ctl

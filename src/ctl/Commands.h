#pragma once
// tandrelctl's commands: the operations of the window for scripts, launchers and tests.
// Each command is declared once, in the table in Commands.cpp: its name, synopsis, help,
// the arguments it accepts and its handler (ProfileCommands.h, SyncCommands.h,
// HealthCommands.h), which runs it in a Session (Session.h).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ctl/Arguments.h"

namespace tandrel {
class IconRenderer;
}

namespace tandrel::Ctl {

struct Command {
    std::string_view name;
    /// The usage line after "tandrelctl ", starting with the name.
    std::string_view synopsis;
    std::string_view description;
    AcceptedArguments arguments;
    /// Returns the exit status; may throw UsageError (status 2) or a failure (status 1).
    int (*handler)(const Arguments&);
};

/// Every command, in the order the general usage lists them.
const std::vector<Command>& commands();

std::string generalUsage();
std::string commandUsage(const Command& command);

/// Runs one command line (without the program's name) and returns the exit status:
/// 0 done, 1 failed (the reason on standard error), 2 bad usage. Copies made or refreshed
/// get icons drawn by `icons`.
int run(const std::vector<std::string>& arguments, std::shared_ptr<const IconRenderer> icons);

} // namespace tandrel::Ctl

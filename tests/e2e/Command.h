#pragma once
// Running a built program as a separate process and collecting what it printed.

#include <string>
#include <vector>

namespace tandrel::test {

struct CommandResult {
    int status = -1; // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

/// Runs `program` with `arguments` in the current environment and waits for it.
CommandResult runCommand(const std::string& program, const std::vector<std::string>& arguments);

} // namespace tandrel::test

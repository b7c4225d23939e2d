#pragma once
// tandrelctl's commands: the operations of the window for scripts, launchers and tests.

#include <string>
#include <vector>

namespace tandrel::Ctl {

/// Runs one command line (without the program's name) and returns the exit status:
/// 0 done, 1 failed (the reason on standard error), 2 bad usage.
int run(const std::vector<std::string>& arguments);

} // namespace tandrel::Ctl

#pragma once
// Starting other programs, the one place that does: a tool run to its end with both of its
// output streams collected, and an application started detached so it outlives us. Both go
// through one spawn helper that reports whether the program was really executed.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileDescriptor.h"

namespace tandrel {

namespace Process {

namespace fs = std::filesystem;

/// Both ends of a close-on-exec pipe.
struct Pipe {
    FileDescriptor read, write;
};
/// Absent, with errno set, when no pipe can be made.
std::optional<Pipe> makePipe();

/// How a tool run ended.
struct ToolResult {
    /// errno when the program could not be executed; nothing else is set then.
    int startError = 0;
    /// The exit status of a program that exited.
    std::optional<int> exitStatus;
    /// The signal that ended it, when one did (also after a time-out).
    std::optional<int> signal;
    /// True when it ran past its limit and was stopped.
    bool timedOut = false;
    std::string output, error;
};

/// Runs `program` with `arguments` (no shell), standard input from /dev/null, our
/// environment, ordinary signal handling. Both output streams are drained together, so a
/// tool that fills one while we wait on the other cannot stall. A tool still running after
/// `limit` is asked to stop (SIGTERM), and killed a few seconds later if it has not.
ToolResult runTool(const fs::path& program, const std::vector<std::string>& arguments,
                   std::chrono::milliseconds limit);

/// Starts `program` detached: in a session of its own, not our child (so it outlives us and
/// is never left a zombie), in "/", standard streams on /dev/null and no other descriptor
/// inherited, with our environment plus `environment` (replacing variables of the same
/// name). Returns 0 once the program is executing, else the errno that stopped it.
int startDetached(const fs::path& program, const std::vector<std::string>& arguments,
                  const std::map<std::string, std::string>& environment);

} // namespace Process

} // namespace tandrel

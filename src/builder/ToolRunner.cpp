// BundleBuilder::output: runs one command-line tool through the process module and turns
// how it ended into the builder's errors.

#include <cstring>

#include "builder/BuildError.h"
#include "builder/BundleBuilder.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace tandrel {

namespace {

std::string launchSentence(const std::filesystem::path& tool, int error) {
    std::string reason = std::strerror(error);
    return "The tool \u201C" + tool.string() + "\u201D couldn\u2019t be started: " + reason + ".";
}

} // namespace

std::string BundleBuilder::output(const std::filesystem::path& tool,
                                  const std::vector<std::string>& arguments,
                                  std::chrono::milliseconds limit) {
    // The outcomes are tested in a fixed order: a tool that never started has no exit to examine,
    // and a run marked both timed out and signalled is reported as timed out.
    const Process::ToolResult result = Process::runTool(tool, arguments, limit);
    if (result.startError != 0) throw LaunchError(launchSentence(tool, result.startError));
    const std::string name = tool.filename().string();
    if (result.timedOut) throw BuildError::timedOut(name, limit);
    if (result.signal) throw BuildError::stopped(name, *result.signal);
    // A result without an exit status counts as status 1, so it can never pass for success.
    const int status = result.exitStatus.value_or(1);
    if (status == 0) return result.output;
    // The tool's error text may hold arbitrary bytes, so it goes through Text::validUTF8 before
    // becoming part of the error.
    throw BuildError::command(name, status, Text::validUTF8(result.error));
}

} // namespace tandrel

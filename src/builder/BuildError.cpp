/*
 * Each factory writes the whole sentence for what() and hands it to the private constructor
 * together with the separate fields, so a caller can show the text or inspect kind, tool, status
 * and message. A failed, signalled or timed-out tool shares Kind::command.
 */
#include "builder/BuildError.h"

#include <cstring>

namespace tandrel {

BuildError::BuildError(Kind kind, std::string description, std::string tool, std::int32_t status,
                       std::string message)
    : std::runtime_error(std::move(description)), kind_(kind), tool_(std::move(tool)), status_(status),
      message_(std::move(message)) {}

BuildError BuildError::command(std::string tool, std::int32_t status, std::string message) {
    // Composed before the return, because the next statement moves from tool and message.
    std::string description = tool + " failed (" + std::to_string(status) + "): " + message;
    return BuildError(Kind::command, std::move(description), std::move(tool), status, std::move(message));
}

BuildError BuildError::describedAs(std::string description) const {
    // Copies the fields into a new error; this one keeps its own sentence.
    return BuildError(kind_, std::move(description), tool_, status_, message_);
}

BuildError BuildError::stopped(std::string tool, int signal) {
    // strsignal may give null, in which case the name in parentheses is left out.
    const char* name = ::strsignal(signal);
    std::string description = tool + " was stopped by signal " + std::to_string(signal) +
                              (name ? " (" + std::string(name) + ")." : ".");
    return BuildError(Kind::command, std::move(description), std::move(tool), signal, {});
}

BuildError BuildError::timedOut(std::string tool, std::chrono::milliseconds limit) {
    using namespace std::chrono;
    auto count = [](long long n, const char* unit) {
        return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
    };
    // Whole minutes are told as minutes, other limits from one second up as seconds with the
    // fraction cut off, shorter ones as milliseconds: 600000 ms gives "10 minutes", 90000 ms "90
    // seconds", 1500 ms "1 second".
    const std::string within = limit >= minutes(1) && limit % minutes(1) == milliseconds(0)
                                   ? count(duration_cast<minutes>(limit).count(), "minute")
                               : limit >= seconds(1) ? count(duration_cast<seconds>(limit).count(), "second")
                                                     : count(limit.count(), "millisecond");
    std::string description = tool + " didn\u2019t finish within " + within + " and was stopped.";
    return BuildError(Kind::command, std::move(description), std::move(tool), -1, {});
}

BuildError BuildError::claudeMissing() {
    return BuildError(Kind::claudeMissing,
                      "Claude.app is not in /Applications. Install Claude Desktop first.", {}, 0, {});
}

BuildError BuildError::lowDisk() {
    return BuildError(Kind::lowDisk, "You need at least 1 GB of free disk space.", {}, 0, {});
}

} // namespace tandrel

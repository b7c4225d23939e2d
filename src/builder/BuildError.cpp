#include "builder/BuildError.h"

namespace tandrel {

BuildError::BuildError(Kind kind, std::string description, std::string tool, std::int32_t status,
                       std::string message)
    : std::runtime_error(std::move(description)), kind_(kind), tool_(std::move(tool)), status_(status),
      message_(std::move(message)) {}

BuildError BuildError::command(std::string tool, std::int32_t status, std::string message) {
    std::string description = tool + " failed (" + std::to_string(status) + "): " + message;
    return BuildError(Kind::command, std::move(description), std::move(tool), status, std::move(message));
}

BuildError BuildError::claudeMissing() {
    return BuildError(Kind::claudeMissing,
                      "Claude.app is not in /Applications. Install Claude Desktop first.", {}, 0, {});
}

BuildError BuildError::lowDisk() {
    return BuildError(Kind::lowDisk, "You need at least 1 GB of free disk space.", {}, 0, {});
}

} // namespace tandrel

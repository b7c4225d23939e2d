#pragma once

#include <memory>

#include "platform/Workspace.h"

namespace tandrel {

/// The workspace of a Linux machine standing in for the Mac's: running applications
/// from /proc, SIGTERM to quit, detached processes to open a bundle.
std::shared_ptr<Workspace> makeLinuxWorkspace();

} // namespace tandrel

#pragma once

#include <memory>

#include "platform/Workspace.h"

namespace tandrel {

/// The workspace of a Linux machine standing in for the Mac's: running applications
/// from /proc, SIGTERM to quit, detached processes to open a bundle. The native workspace
/// on Linux; its own name serves the tests of what only this one does.
std::shared_ptr<Workspace> makeLinuxWorkspace();

} // namespace tandrel

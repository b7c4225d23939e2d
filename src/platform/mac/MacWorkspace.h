#pragma once

#include <memory>

#include "platform/Workspace.h"

namespace tandrel {

/// The Mac's own workspace: NSWorkspace and NSRunningApplication for the running
/// applications and for opening, Launch Services for registering a copy.
std::shared_ptr<Workspace> makeMacWorkspace();

} // namespace tandrel

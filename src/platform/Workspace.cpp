/*
 * Keeps one process-wide workspace behind a mutex, creating the native one when it is first
 * needed.
 */
#include "platform/Workspace.h"

#include <mutex>

namespace tandrel {

namespace {
std::mutex workspaceMutex;
std::shared_ptr<Workspace> installedWorkspace;
} // namespace

std::shared_ptr<Workspace> Workspace::shared() {
    std::lock_guard lock(workspaceMutex);
    // Also true after install(nullptr), so the next caller gets a newly made native workspace.
    if (!installedWorkspace) installedWorkspace = makeNativeWorkspace();
    return installedWorkspace;
}

void Workspace::install(std::shared_ptr<Workspace> workspace) {
    std::lock_guard lock(workspaceMutex);
    installedWorkspace = std::move(workspace);
}

} // namespace tandrel

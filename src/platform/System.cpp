/*
 * Answers queries about the machine through a shared Service object, whose defaults here come from
 * environment variables read on each call. service() hands out the installed replacement or else
 * one lasting default, and macPath() puts absolute paths under the root that service reports. One
 * mutex guards the replacement pointer.
 */
#include "platform/System.h"

// The services both platforms answer alike; the free space and the App Management setting
// are platform/linux/LinuxSystem.cpp or platform/mac/MacSystem.cpp, as the build chooses.

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace tandrel::System {

namespace {

std::mutex serviceMutex;
std::shared_ptr<const Service> installed;

std::shared_ptr<const Service> defaultService() {
    static const auto service = std::make_shared<const Service>();
    return service;
}

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    // A variable set to nothing counts as unset, so an empty HOME gives "/" and not an empty path.
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

} // namespace

fs::path Service::home() const {
    if (auto value = environment("HOME")) return *value;
    return "/";
}

fs::path Service::temporaryFolder() const {
    if (auto value = environment("TMPDIR")) return *value;
    return "/tmp";
}

fs::path Service::macRoot() const {
    if (auto value = environment("TANDREL_SYSROOT")) return *value;
    return "/";
}

std::shared_ptr<const Service> service() {
    std::lock_guard lock(serviceMutex);
    return installed ? installed : defaultService();
}

void install(std::shared_ptr<const Service> replacement) {
    std::lock_guard lock(serviceMutex);
    installed = std::move(replacement);
}

fs::path macPath(std::string_view absolutePath) {
    // Appending an absolute path would discard the root, so the leading slash goes first:
    // "/usr/bin" under "/tmp/mac" becomes "/tmp/mac/usr/bin".
    fs::path relative = fs::path(absolutePath).relative_path();
    return macRoot() / relative;
}

fs::path applications() {
    return macPath("/Applications");
}

fs::path tool(std::string_view name) {
    return macPath("/usr/bin") / std::string(name);
}

} // namespace tandrel::System

#pragma once
// Where things are on this machine: the home folder, the temporary folder, the Mac's
// root (under which /Applications and the command-line tools are found) and the free
// space on the home volume. Tests point these at temporary folders through the
// environment (HOME, TANDREL_SYSROOT, TMPDIR) or install a fake service.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace tandrel::System {

namespace fs = std::filesystem;

/// The replaceable part: the default implementation reads the environment on every call.
class Service {
  public:
    virtual ~Service() = default;
    /// $HOME.
    virtual fs::path home() const;
    /// $TMPDIR, else /tmp.
    virtual fs::path temporaryFolder() const;
    /// $TANDREL_SYSROOT, else "/".
    virtual fs::path macRoot() const;
    /// Bytes available to the user on the volume holding `path`; absent when unknown.
    virtual std::optional<std::uint64_t> availableCapacity(const fs::path& path) const;
};

/// The service in use. Thread-safe.
std::shared_ptr<const Service> service();
/// Replaces the service (tests); nullptr restores the default.
void install(std::shared_ptr<const Service> service);

inline fs::path home() {
    return service()->home();
}
inline fs::path temporaryFolder() {
    return service()->temporaryFolder();
}
inline fs::path macRoot() {
    return service()->macRoot();
}
inline std::optional<std::uint64_t> availableCapacity(const fs::path& path) {
    return service()->availableCapacity(path);
}

/// An absolute Mac path ("/Applications/Claude.app", "/usr/bin/ditto") under the Mac root.
fs::path macPath(std::string_view absolutePath);
/// /Applications under the Mac root.
fs::path applications();
/// A command-line tool's path: /usr/bin/<name> under the Mac root.
fs::path tool(std::string_view name);

} // namespace tandrel::System

#pragma once
// Where things are on this machine: the home folder, the temporary folder, the Mac's
// root (under which /Applications and the command-line tools are found), the free space on
// the home volume, and the setting that lets a program change applications. Tests point these at temporary
// folders through the environment (HOME, TANDREL_SYSROOT, TMPDIR) or install a fake service.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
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
    /// Bytes available to the user on the volume holding `path`; absent when unknown. On the
    /// Mac, the capacity for important use, which counts the space the system would free
    /// (purgeable files, caches) to make room.
    virtual std::optional<std::uint64_t> availableCapacity(const fs::path& path) const;
    /// Where the user allows a program to change applications, named as the user finds it
    /// (macOS 13 and later: App Management, under Privacy & Security); absent where the
    /// system has no such setting. Without that permission the system refuses changes to an
    /// application bundle with "Operation not permitted".
    virtual std::optional<std::string> appManagementSetting() const;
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
inline std::optional<std::string> appManagementSetting() {
    return service()->appManagementSetting();
}

/// An absolute Mac path ("/Applications/Claude.app", "/usr/bin/ditto") under the Mac root.
fs::path macPath(std::string_view absolutePath);
/// /Applications under the Mac root.
fs::path applications();
/// A command-line tool's path: /usr/bin/<name> under the Mac root.
fs::path tool(std::string_view name);

} // namespace tandrel::System

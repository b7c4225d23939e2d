#include "platform/System.h"

// The services of a Linux machine standing in for the Mac: the free space statvfs gives,
// and no setting that guards applications.

#include <sys/statvfs.h>

namespace tandrel::System {

std::optional<std::uint64_t> Service::availableCapacity(const fs::path& path) const {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

std::optional<std::string> Service::appManagementSetting() const {
    return std::nullopt;
}

} // namespace tandrel::System

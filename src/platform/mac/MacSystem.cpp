#include "platform/System.h"

// The Mac's answers: the volume's capacity for important use, from Core Foundation, and the
// App Management setting of macOS 13 and later.

#include <cstring>

#include "platform/mac/CFRef.h"

namespace tandrel::System {

std::optional<std::uint64_t> Service::availableCapacity(const fs::path& path) const {
    const CFRef<CFURLRef> url(CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path.c_str()),
        static_cast<CFIndex>(std::strlen(path.c_str())), true));
    if (!url) return std::nullopt;
    CFNumberRef number = nullptr;
    if (!CFURLCopyResourcePropertyForKey(url.get(), kCFURLVolumeAvailableCapacityForImportantUsageKey,
                                         &number, nullptr))
        return std::nullopt;
    const CFRef<CFNumberRef> owned(number);
    SInt64 bytes = 0;
    if (!number || CFGetTypeID(number) != CFNumberGetTypeID() ||
        !CFNumberGetValue(number, kCFNumberSInt64Type, &bytes) || bytes < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(bytes);
}

std::optional<std::string> Service::appManagementSetting() const {
    return "System Settings \u25B8 Privacy & Security \u25B8 App Management";
}

} // namespace tandrel::System

#include "platform/Defaults.h"

// The Mac's user defaults, through CFPreferences. Values cross as binary property lists, so
// Plist stays the one converter between the Mac's values and ours.

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "platform/ReadLimits.h"
#include "platform/System.h"
#include "platform/mac/CFRef.h"

namespace tandrel::Defaults {

namespace {

namespace fs = std::filesystem;

/// The account's own home folder, as the user database gives it.
std::optional<fs::path> accountHome() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir)
        return std::nullopt;
    return fs::path(found->pw_dir);
}

/// The domain: the application's own for the account's home folder. Another home (a test's,
/// a simulated Mac's) keeps its own, named by the path of its file without the extension, as
/// CFPreferences takes a path for a domain, so that it never mixes with the account's values.
CFRef<CFStringRef> domain() {
    std::error_code ec;
    const fs::path home = fs::weakly_canonical(System::home(), ec);
    const std::optional<fs::path> account = accountHome();
    if (!ec && account && fs::weakly_canonical(*account, ec) == home && !ec) return cfString(appIdentifier);
    return cfString(fs::path(file()).replace_extension().string());
}

} // namespace

std::optional<Plist::Value> value(std::string_view key) {
    const CFRef<CFStringRef> name = cfString(key);
    const CFRef<CFStringRef> where = domain();
    if (!name || !where) return std::nullopt;
    const CFRef<CFPropertyListRef> stored(CFPreferencesCopyAppValue(name.get(), where.get()));
    if (!stored) return std::nullopt;
    const CFRef<CFDataRef> bytes(CFPropertyListCreateData(kCFAllocatorDefault, stored.get(),
                                                          kCFPropertyListBinaryFormat_v1_0, 0, nullptr));
    // A value as large as a whole preferences file may be is refused, as that file would be.
    if (!bytes || CFDataGetLength(bytes.get()) >= static_cast<CFIndex>(ReadLimits::propertyList))
        return std::nullopt;
    return Plist::parse(std::string_view(reinterpret_cast<const char*>(CFDataGetBytePtr(bytes.get())),
                                         static_cast<std::size_t>(CFDataGetLength(bytes.get()))));
}

void set(std::string_view key, const Plist::Value& newValue) {
    const CFRef<CFStringRef> name = cfString(key);
    const CFRef<CFStringRef> where = domain();
    if (!name || !where) return;
    const std::string bytes = Plist::toBinary(newValue);
    const CFRef<CFDataRef> data(CFDataCreate(kCFAllocatorDefault,
                                             reinterpret_cast<const UInt8*>(bytes.data()),
                                             static_cast<CFIndex>(bytes.size())));
    if (!data) return;
    // Refused (left as it was) when CFPreferences cannot hold it: a string that is not UTF-8.
    const CFRef<CFPropertyListRef> converted(CFPropertyListCreateWithData(
        kCFAllocatorDefault, data.get(), kCFPropertyListImmutable, nullptr, nullptr));
    if (!converted) return;
    CFPreferencesSetAppValue(name.get(), converted.get(), where.get());
    CFPreferencesAppSynchronize(where.get());
}

void remove(std::string_view key) {
    const CFRef<CFStringRef> name = cfString(key);
    const CFRef<CFStringRef> where = domain();
    if (!name || !where) return;
    CFPreferencesSetAppValue(name.get(), nullptr, where.get());
    CFPreferencesAppSynchronize(where.get());
}

} // namespace tandrel::Defaults

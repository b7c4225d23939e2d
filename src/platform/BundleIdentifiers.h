#pragma once
// Bundle identifiers read from Info.plist files and remembered until the file changes on
// disk (modification time, size or inode): the running set is recomputed every two
// seconds, and a rebuilt copy's new Info.plist is noticed on the next look.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace tandrel {

class BundleIdentifiers final {
  public:
    /// The CFBundleIdentifier of `bundle`/Contents/Info.plist, or absent. Thread-safe.
    std::optional<std::string> identifier(const std::filesystem::path& bundle);

  private:
    struct Stamp {
        long long seconds = 0, nanoseconds = 0, size = 0;
        unsigned long long inode = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct Entry {
        Stamp stamp;
        std::optional<std::string> identifier;
    };
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

} // namespace tandrel

#pragma once
// Bundle identifiers read from Info.plist files and remembered until the file changes on
// disk (its FileStamp): the running set is recomputed every two
// seconds, and a rebuilt copy's new Info.plist is noticed on the next look.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/FileStamp.h"

namespace tandrel {

class BundleIdentifiers final {
  public:
    /// The CFBundleIdentifier of `bundle`/Contents/Info.plist, or absent. Thread-safe.
    std::optional<std::string> identifier(const std::filesystem::path& bundle);

  private:
    struct Entry {
        FileStamp stamp;
        std::optional<std::string> identifier;
    };
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

} // namespace tandrel

/*
 * Remembers each bundle's identifier, or its absence, with the stamp of its Info.plist, and
 * answers from memory while that stamp still matches.
 */
#include "platform/BundleIdentifiers.h"

#include "platform/InfoPlist.h"

namespace tandrel {

std::optional<std::string> BundleIdentifiers::identifier(const std::filesystem::path& bundle) {
    const std::filesystem::path info = InfoPlist::file(bundle);
    const auto stamp = FileStamp::of(info);
    if (!stamp) {
        std::lock_guard lock(mutex_);
        entries_.erase(bundle.native());
        return std::nullopt;
    }
    {
        std::lock_guard lock(mutex_);
        auto found = entries_.find(bundle.native());
        if (found != entries_.end() && found->second.stamp == *stamp) return found->second.identifier;
    }
    // Read without the lock, so other callers need not wait; the stamp was taken earlier, so a
    // change in between is not stored as current.
    std::optional<std::string> id = InfoPlist::read(bundle).identifier;
    std::lock_guard lock(mutex_);
    entries_[bundle.native()] = Entry{*stamp, id};
    return id;
}

} // namespace tandrel

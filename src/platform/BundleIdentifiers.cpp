#include "platform/BundleIdentifiers.h"

#include <sys/stat.h>

#include "platform/InfoPlist.h"

namespace tandrel {

std::optional<std::string> BundleIdentifiers::identifier(const std::filesystem::path& bundle) {
    const std::filesystem::path info = InfoPlist::file(bundle);
    struct stat st {};
    if (::stat(info.c_str(), &st) != 0) {
        std::lock_guard lock(mutex_);
        entries_.erase(bundle.native());
        return std::nullopt;
    }
    const Stamp stamp{st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_size, st.st_ino};
    {
        std::lock_guard lock(mutex_);
        auto found = entries_.find(bundle.native());
        if (found != entries_.end() && found->second.stamp == stamp) return found->second.identifier;
    }
    std::optional<std::string> id;
    id = InfoPlist::read(bundle).identifier;
    std::lock_guard lock(mutex_);
    entries_[bundle.native()] = Entry{stamp, id};
    return id;
}

} // namespace tandrel

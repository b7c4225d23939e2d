#include "platform/Defaults.h"

#include "platform/System.h"

// What both platforms' stores share: where the file lies and the typed readings. The
// store itself (value, set, remove) is platform/linux/LinuxDefaults.cpp or
// platform/mac/MacDefaults.cpp, as the build chooses.

namespace tandrel::Defaults {

std::filesystem::path file() {
    return System::home() / "Library" / "Preferences" / (std::string(appIdentifier) + ".plist");
}

std::optional<std::string> string(std::string_view key) {
    auto v = value(key);
    if (!v || !v->string()) return std::nullopt;
    return *v->string();
}

std::optional<std::map<std::string, std::string>> stringDictionary(std::string_view key) {
    auto v = value(key);
    if (!v || !v->dictionary()) return std::nullopt;
    std::map<std::string, std::string> result;
    for (const auto& [k, item] : *v->dictionary()) {
        if (!item.string()) return std::nullopt;
        result.emplace(k, *item.string());
    }
    return result;
}

} // namespace tandrel::Defaults

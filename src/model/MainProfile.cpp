/*
 * Reads and writes two independent user-defaults entries; the built-in name and colour are filled
 * in on reading and are not stored by it.
 */
#include "model/MainProfile.h"

#include "platform/Defaults.h"

namespace tandrel::MainProfile {

void set(const std::optional<std::string>& name, const std::optional<std::string>& colorHex) {
    if (name) Defaults::set(nameKey, Plist::Value(*name));
    if (colorHex) Defaults::set(colorKey, Plist::Value(*colorHex));
}

std::string name() {
    return Defaults::string(nameKey).value_or(std::string(defaultName));
}

std::string colorHex() {
    return Defaults::string(colorKey).value_or(std::string(defaultColor));
}

} // namespace tandrel::MainProfile

#pragma once
// Profiles and files for the sync tests, made inside a TestEnvironment's home.

#include <filesystem>
#include <string>
#include <string_view>

#include "Profiles.h"
#include "TestEnvironment.h"
#include "model/Paths.h"
#include "model/Profile.h"
#include "model/ProfileLayout.h"
#include "platform/Json.h"

namespace tandrel::test {

/// A managed profile under ~/.tandrel/<slug>, or the main install, or an imported copy
/// whose data lies in ~/Other/<slug>.
inline Profile makeProfile(std::string_view slug, ProfileSource source = ProfileSource::managed) {
    Profile p = managedProfile(slug);
    p.source = source;
    switch (source) {
    case ProfileSource::main:
        p.slug = "default";
        p.bundleURL = "/Applications/Claude.app";
        p.dataURL = Paths::mainData();
        break;
    case ProfileSource::managed:
        break;
    case ProfileSource::imported:
        p.bundleURL = "/Applications" / fs::path(ProfileLayout::copyName(slug));
        p.dataURL = Paths::home() / "Other" / slug;
        break;
    }
    return p;
}

inline void writeJson(const fs::path& path, const Json::Value& value) {
    writeFile(path, Json::format(value));
}

inline Json::Value readJson(const fs::path& path) {
    auto value = Json::parse(readFile(path));
    return value ? *value : Json::Value();
}

/// The key order of an object, for checks that order survives.
inline std::vector<std::string> keysOf(const Json::Value& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

} // namespace tandrel::test

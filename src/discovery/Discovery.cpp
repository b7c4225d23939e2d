#include "discovery/Discovery.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <set>
#include <utility>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "discovery/AccountDetector.h"
#include "discovery/CodeLogins.h"
#include "model/AccountLabels.h"
#include "model/Claude.h"
#include "model/MainProfile.h"
#include "model/Paths.h"
#include "model/ProfileColor.h"
#include "model/ProfileConf.h"
#include "platform/Dates.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Plist.h"
#include "platform/System.h"
#include "platform/Text.h"

namespace tandrel::Discovery {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view defaultVersion = "unknown";
constexpr std::string_view copyPrefix = "Claude-";

Account accountFor(const fs::path& dataURL) {
    Account account;
    account.uuid = AccountDetector::accountUUID(dataURL);
    if (!account.uuid) return account;
    account.email = AccountDetector::email(dataURL, *account.uuid);
    if (!account.email) account.email = CodeLogins::email(*account.uuid);
    account.label = AccountLabels::get(*account.uuid);
    return account;
}

std::string claimKey(const fs::path& dataURL) {
    return Files::standardized(dataURL).string();
}

// Folder names sort by code point after canonical composition, so that a name stored
// decomposed sorts where its composed form would.
std::string sortKey(const fs::path& entry) {
    std::string name = entry.filename().string();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return name;
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
    if (nfc->isNormalized(text, status) && U_SUCCESS(status)) return name;
    status = U_ZERO_ERROR;
    icu::UnicodeString composed = nfc->normalize(text, status);
    if (U_FAILURE(status)) return name;
    std::string key;
    composed.toUTF8String(key);
    return key;
}

// profile.conf holds one entry per line: a name another program recorded keeps its
// words, with each line break (and NUL) made a space.
std::string storableName(std::string name) {
    for (char& c : name)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    return name;
}

Profile mainProfile() {
    Profile profile;
    profile.slug = "default";
    profile.name = MainProfile::name();
    profile.source = ProfileSource::main;
    profile.bundleURL = Paths::sourceApp();
    profile.dataURL = Paths::mainData();
    profile.builtFromVersion = Paths::sourceVersion();
    profile.colorHex = MainProfile::colorHex();
    profile.account = accountFor(profile.dataURL);
    return profile;
}

std::optional<std::string> value(const ProfileConf::Values& values, const char* key) {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

// The slug of /Applications/Claude-<slug>.app, or absent for any other name.
std::optional<std::string> copySlug(const fs::path& app) {
    std::string name = app.filename().string();
    if (!name.starts_with(copyPrefix)) return std::nullopt;
    auto dot = name.rfind('.');
    if (dot == std::string::npos || name.compare(dot + 1, std::string::npos, "app") != 0) return std::nullopt;
    return name.substr(copyPrefix.size(), dot - copyPrefix.size());
}

std::string bundleVersion(const fs::path& app) {
    auto info = Plist::readFile(app / "Contents" / "Info.plist");
    if (!info) return std::string(defaultVersion);
    return info->stringFor("CFBundleShortVersionString").value_or(std::string(defaultVersion));
}

} // namespace

std::vector<Profile> scan() {
    std::vector<Profile> result;
    std::set<std::string> claimed;

    if (Files::existsThroughLinks(Paths::sourceApp())) {
        result.push_back(mainProfile());
        claimed.insert(claimKey(Paths::mainData()));
    }

    const fs::path root = Paths::root();
    auto folders = Files::list(root).value_or(std::vector<Files::Entry>{});
    std::vector<std::pair<std::string, fs::path>> sorted;
    sorted.reserve(folders.size());
    for (auto& entry : folders)
        sorted.emplace_back(sortKey(entry.path), std::move(entry.path));
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    for (const auto& [key, folder] : sorted) {
        const fs::path conf = folder / Claude::profileConf;
        if (!Files::existsThroughLinks(conf)) continue;
        const auto values = ProfileConf::read(conf);
        Profile profile;
        profile.slug = folder.filename().string();
        const fs::path home = root / profile.slug;
        auto bundle = value(values, "BUNDLE");
        profile.bundleURL =
            bundle ? fs::path(*bundle) : home / (std::string(copyPrefix) + profile.slug + ".app");
        auto data = value(values, "DATA");
        profile.dataURL = data ? fs::path(*data) : home / Claude::dataFolder;
        claimed.insert(claimKey(profile.dataURL));

        profile.name = value(values, "NAME").value_or(profile.slug);
        // Only /Applications/Claude.app is the main install: a folder claiming to be it is
        // read like any other unknown source, so nothing done to it reaches the real one.
        auto source = value(values, "SOURCE");
        auto known = source ? profileSourceFromRaw(*source) : std::nullopt;
        profile.source = known && *known != ProfileSource::main ? *known : ProfileSource::managed;
        profile.builtFromVersion = value(values, "VERSION").value_or(std::string(defaultVersion));
        profile.colorHex = value(values, "COLOR").value_or(std::string(ProfileColor::defaultHex));
        profile.account = accountFor(profile.dataURL);
        profile.iconKey = value(values, "ICON");
        result.push_back(std::move(profile));
    }

    // Copies the other tool made, in listing order. Each is taken over at once, so the
    // next scan finds it among the profile folders above.
    for (const auto& entry : Files::list(System::applications()).value_or(std::vector<Files::Entry>{})) {
        auto slug = copySlug(entry.path);
        // "." and ".." (from Claude-..app, Claude-...app) would put the profile folder
        // outside ~/.tandrel.
        if (!slug || !Text::isSingleComponent(*slug)) continue;
        if (std::any_of(result.begin(), result.end(), [&](const Profile& p) { return p.slug == *slug; }))
            continue;
        fs::path dataURL = root / *slug / "Library" / "Application Support" / "Claude";
        if (claimed.contains(claimKey(dataURL))) continue;

        Profile profile;
        profile.slug = *slug;
        profile.name = storableName(detail::otherToolName(*slug).value_or(Text::capitalized(*slug)));
        profile.source = ProfileSource::imported;
        profile.bundleURL = entry.path;
        profile.dataURL = std::move(dataURL);
        profile.builtFromVersion = bundleVersion(entry.path);
        profile.colorHex = std::string(ProfileColor::importedHex);
        profile.account = accountFor(profile.dataURL);
        registerProfile(profile);
        result.push_back(std::move(profile));
    }
    return result;
}

void registerProfile(const Profile& profile) {
    if (!Text::isSingleComponent(profile.slug)) return;
    ProfileConf::Values values{
        {"NAME", storableName(profile.name)},
        {"VERSION", profile.builtFromVersion},
        {"SOURCE", std::string(rawValue(profile.source))},
        {"COLOR", profile.colorHex},
        {"BUNDLE", profile.bundleURL.string()},
        {"DATA", profile.dataURL.string()},
        {"CREATED", Dates::iso8601Now()},
    };
    try {
        ProfileConf::write(values, Paths::root() / profile.slug / Claude::profileConf);
    } catch (const std::exception&) {
        // Not reported: the profile is listed anyway and the next scan tries again.
    }
}

std::optional<std::string> detail::otherToolName(std::string_view slug) {
    auto text = Files::read(Paths::home() / "Library" / "Application Support" / "ClaudeProfileManager" /
                            "profiles.json");
    if (!text) return std::nullopt;
    auto json = Json::parse(*text);
    if (!json || !json->is_object()) return std::nullopt;
    auto profiles = json->find("profiles");
    if (profiles == json->end() || !profiles->is_array()) return std::nullopt;
    if (!std::all_of(profiles->begin(), profiles->end(), [](const Json::Value& p) { return p.is_object(); }))
        return std::nullopt;
    for (const auto& entry : *profiles) {
        auto entrySlug = entry.find("slug");
        if (entrySlug == entry.end() || !entrySlug->is_string() ||
            entrySlug->get_ref<const std::string&>() != slug)
            continue;
        auto name = entry.find("name");
        if (name == entry.end() || !name->is_string()) return std::nullopt;
        return name->get<std::string>();
    }
    return std::nullopt;
}

} // namespace tandrel::Discovery

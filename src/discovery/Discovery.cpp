#include "discovery/Discovery.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>
#include <set>
#include <utility>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "model/AccountLabels.h"
#include "model/MainProfile.h"
#include "model/Paths.h"
#include "model/ProfileColor.h"
#include "model/ProfileConf.h"
#include "model/ProfileLayout.h"
#include "platform/Dates.h"
#include "platform/Files.h"
#include "platform/HomeLock.h"
#include "platform/InfoPlist.h"
#include "platform/Json.h"
#include "platform/ReadLimits.h"
#include "platform/System.h"
#include "platform/Text.h"

namespace tandrel::Discovery {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view defaultVersion = "unknown";

Account accountFor(const fs::path& dataURL, AccountCache& cache) {
    Account account;
    account.uuid = cache.storage.accountUUID(dataURL);
    if (!account.uuid) return account;
    account.email = cache.storage.email(dataURL, *account.uuid);
    if (!account.email) account.email = cache.codeLogins.email(*account.uuid);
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

Profile mainProfile(AccountCache& accounts) {
    Profile profile;
    profile.slug = "default";
    profile.name = MainProfile::name();
    profile.source = ProfileSource::main;
    profile.bundleURL = Paths::sourceApp();
    profile.dataURL = Paths::mainData();
    profile.builtFromVersion = Paths::sourceVersion();
    profile.colorHex = MainProfile::colorHex();
    profile.account = accountFor(profile.dataURL, accounts);
    return profile;
}

} // namespace

std::vector<Profile> scan() {
    AccountCache fresh;
    return scan(fresh);
}

std::vector<Profile> scan(AccountCache& accounts) {
    std::vector<Profile> result;
    std::set<std::string> claimed;

    if (Files::existsThroughLinks(Paths::sourceApp())) {
        result.push_back(mainProfile(accounts));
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
        const fs::path conf = ProfileLayout::confIn(folder);
        if (!Files::existsThroughLinks(conf)) continue;
        auto record = ProfileConf::readRecord(conf);
        Profile profile;
        profile.slug = folder.filename().string();
        profile.bundleURL = record.bundle ? fs::path(*record.bundle) : ProfileLayout::copy(profile.slug);
        profile.dataURL = record.data ? fs::path(*record.data) : ProfileLayout::data(profile.slug);
        claimed.insert(claimKey(profile.dataURL));

        profile.name = record.name.value_or(profile.slug);
        // Only /Applications/Claude.app is the main install: a folder claiming to be it is
        // read like any other unknown source, so nothing done to it reaches the real one.
        auto known = record.source ? profileSourceFromRaw(*record.source) : std::nullopt;
        profile.source = known && *known != ProfileSource::main ? *known : ProfileSource::managed;
        profile.builtFromVersion = record.version.value_or(std::string(defaultVersion));
        profile.colorHex = record.color.value_or(std::string(ProfileColor::defaultHex));
        profile.account = accountFor(profile.dataURL, accounts);
        profile.iconKey = std::move(record.icon);
        result.push_back(std::move(profile));
    }

    // Copies the other tool made, in listing order. Each is taken over at once, so the
    // next scan finds it among the profile folders above.
    for (const auto& entry : Files::list(System::applications()).value_or(std::vector<Files::Entry>{})) {
        auto slug = ProfileLayout::slugOfCopyName(entry.path.filename().string());
        // "." and ".." (from Claude-..app, Claude-...app) would put the profile folder
        // outside ~/.tandrel.
        if (!slug || !Text::isSingleComponent(*slug)) continue;
        if (std::any_of(result.begin(), result.end(), [&](const Profile& p) { return p.slug == *slug; }))
            continue;
        fs::path dataURL = ProfileLayout::importedData(*slug);
        if (claimed.contains(claimKey(dataURL))) continue;

        Profile profile;
        profile.slug = *slug;
        profile.name = storableName(detail::otherToolName(*slug).value_or(Text::capitalized(*slug)));
        profile.source = ProfileSource::imported;
        profile.bundleURL = entry.path;
        profile.dataURL = std::move(dataURL);
        profile.builtFromVersion = InfoPlist::read(entry.path).version.value_or(std::string(defaultVersion));
        profile.colorHex = std::string(ProfileColor::importedHex);
        profile.account = accountFor(profile.dataURL, accounts);
        registerProfile(profile);
        result.push_back(std::move(profile));
    }
    return result;
}

void registerProfile(const Profile& profile) {
    if (!Text::isSingleComponent(profile.slug)) return;
    // Recording is a write, and listing never waits: it happens only while no writing
    // operation runs, and never over a record made since the list was read. Otherwise the
    // copy stays listed and a later scan records it.
    std::optional<HomeLock> lock;
    try {
        lock.emplace(HomeLock::acquire(Paths::root(), std::chrono::milliseconds::zero()));
    } catch (const std::exception&) {
        return;
    }
    if (Files::exists(ProfileLayout::conf(profile.slug))) return;
    ProfileConf::Record record;
    record.name = storableName(profile.name);
    record.version = profile.builtFromVersion;
    record.source = std::string(rawValue(profile.source));
    record.color = profile.colorHex;
    record.bundle = profile.bundleURL.string();
    record.data = profile.dataURL.string();
    record.created = Dates::iso8601Now();
    try {
        ProfileConf::writeRecord(record, ProfileLayout::conf(profile.slug));
    } catch (const std::exception&) {
        // Not reported: the profile is listed anyway and the next scan tries again.
    }
}

std::optional<std::string> detail::otherToolName(std::string_view slug) {
    auto text = Files::read(Paths::home() / "Library" / "Application Support" / "ClaudeProfileManager" /
                                "profiles.json",
                            ReadLimits::config);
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

#include "builder/BundleBuilder.h"

#include <array>
#include <chrono>
#include <optional>

#include "builder/BuildError.h"
#include "builder/ProfileIcon.h"
#include "builder/PropertyListFile.h"
#include "model/Claude.h"
#include "model/Ownership.h"
#include "model/Paths.h"
#include "platform/Files.h"
#include "platform/Interruption.h"
#include "platform/Plist.h"
#include "platform/System.h"
#include "platform/Workspace.h"

namespace tandrel {

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t minimumFreeBytes = 1'000'000'000;

// Keys only Claude's own signer may hold; an ad-hoc signed copy carrying them would not run.
constexpr std::array<std::string_view, 9> restrictedEntitlements = {
    "com.apple.application-identifier",
    "com.apple.developer.team-identifier",
    "keychain-access-groups",
    "com.apple.developer.associated-domains",
    "com.apple.developer.icloud-container-identifiers",
    "com.apple.developer.icloud-services",
    "com.apple.developer.ubiquity-kvstore-identifier",
    "com.apple.developer.aps-environment",
    "aps-environment",
};

std::string displayName(const std::string& name) {
    return "Claude (" + name + ")";
}

Plist::Dictionary& infoDictionary(Plist::Value& info) {
    auto* dictionary = info.dictionary();
    if (!dictionary) throw BuildError::command("Info.plist", 1, "unreadable");
    return *dictionary;
}

/// The entitlements of Claude.app's signature without the restricted keys; absent when
/// they cannot be read, which signs the copy without entitlements.
std::optional<Plist::Dictionary> copyEntitlements() {
    std::string text;
    try {
        text = BundleBuilder::output(System::tool("codesign"),
                                     {"-d", "--entitlements", "-", "--xml", Paths::sourceApp().string()});
    } catch (const BuildError&) {
        return std::nullopt;
    } catch (const LaunchError&) {
        return std::nullopt;
    }
    auto value = Plist::parse(text);
    if (!value || !value->dictionary()) return std::nullopt;
    Plist::Dictionary entitlements = *value->dictionary();
    for (auto key : restrictedEntitlements)
        entitlements.erase(std::string(key));
    return entitlements;
}

void sign(const fs::path& bundle, const std::vector<std::string>& entitlements) {
    try {
        BundleBuilder::output(System::tool("xattr"), {"-cr", bundle.string()});
    } catch (const std::exception&) {
        // Clearing attributes is best effort; codesign reports what still matters.
    }
    std::vector<std::string> arguments = {"--force", "--sign", "-"};
    arguments.insert(arguments.end(), entitlements.begin(), entitlements.end());
    arguments.push_back(bundle.string());
    BundleBuilder::output(System::tool("codesign"), arguments);

    std::error_code ignored;
    fs::last_write_time(bundle, fs::file_time_type::clock::now(), ignored);
    Workspace::shared().registerApplication(bundle);
}

} // namespace

void BundleBuilder::build(const std::string& slug, const std::string& name, const std::string& colorHex,
                          const std::filesystem::path& bundle, const Progress& progress) {
    // Each step starts only when no interruption was asked for; the caller's failure path
    // removes the unfinished copy.
    auto report = [&](const std::string& text) {
        Interruption::check();
        if (progress) progress(text);
    };
    // Whatever sits at `bundle` is replaced: it must be the profile's own.
    Ownership::requireOwnCopy(slug, bundle);
    const fs::path source = Paths::sourceApp();
    if (!Files::existsThroughLinks(source)) throw BuildError::claudeMissing();
    if (auto available = System::availableCapacity(Paths::home()); available && *available < minimumFreeBytes)
        throw BuildError::lowDisk();

    report("Copying Claude.app");
    Files::createFolders(bundle.parent_path());
    if (Files::exists(bundle)) Files::removeOrThrow(bundle);
    output(System::tool("ditto"), {source.string(), bundle.string()});

    report("Reading entitlements");
    // The entitlements file keeps its usual name but lives in a private folder made for
    // this build, so nothing planted in the shared temporary folder can redirect the write.
    std::optional<Files::TemporaryFolder> privateFolder;
    std::optional<fs::path> entitlementsFile;
    if (auto entitlements = copyEntitlements()) {
        privateFolder.emplace("tandrel-build");
        fs::path file = privateFolder->path() / ("claude-ent-" + slug + ".plist");
        Files::writeAtomically(file, Plist::toXML(Plist::Value(std::move(*entitlements))));
        entitlementsFile = file;
    }

    report("Setting bundle identity");
    const fs::path infoFile = bundle / "Contents" / "Info.plist";
    Plist::Value info = PropertyListFile::read(infoFile);
    auto& dictionary = infoDictionary(info);
    dictionary["CFBundleIdentifier"] = Paths::copyBundleID(slug);
    dictionary["CFBundleDisplayName"] = displayName(name);
    dictionary.erase("SUFeedURL");
    Plist::writeFile(infoFile, info, Plist::Format::binary);

    report("Drawing icon");
    ProfileIcon::apply(bundle, name, colorHex);

    report("Signing");
    if (entitlementsFile)
        sign(bundle, {"--entitlements", entitlementsFile->string()});
    else
        sign(bundle, {});
    Interruption::check();
}

void BundleBuilder::refresh(const std::string& slug, const std::filesystem::path& bundle,
                            const std::string& name, const std::string& colorHex) {
    // A refresh changes the copy in place, so it must be the profile's own and no link,
    // whose target would be changed instead (a rebuild replaces a link with a real copy).
    Ownership::requireOwnCopy(slug, bundle);
    if (Files::isLink(bundle))
        throw OwnershipError("The copy \u201C" + bundle.string() +
                             "\u201D is a symbolic link; Tandrel rebuilds it rather than change what it "
                             "points to.");
    const fs::path infoFile = bundle / "Contents" / "Info.plist";
    Plist::Value info = PropertyListFile::read(infoFile);
    infoDictionary(info)["CFBundleDisplayName"] = displayName(name);
    Plist::writeFile(infoFile, info, Plist::Format::binary);

    ProfileIcon::apply(bundle, name, colorHex);
    sign(bundle, {"--preserve-metadata=entitlements"});
}

} // namespace tandrel

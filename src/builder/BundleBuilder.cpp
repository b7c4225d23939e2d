#include "builder/BundleBuilder.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "builder/BuildError.h"
#include "builder/KeptFiles.h"
#include "builder/ProfileIcon.h"
#include "builder/PropertyListFile.h"
#include "model/Claude.h"
#include "model/Ownership.h"
#include "model/Paths.h"
#include "model/ProfileLayout.h"
#include "platform/FileTree.h"
#include "platform/Files.h"
#include "platform/InfoPlist.h"
#include "platform/Interruption.h"
#include "platform/Plist.h"
#include "platform/System.h"
#include "platform/Workspace.h"

namespace tandrel::BundleBuilder {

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

/// Clears extended attributes and signs ad hoc. Registration waits until the copy is in
/// its place.
void sign(const fs::path& bundle, const std::vector<std::string>& entitlements,
          std::chrono::milliseconds limit) {
    try {
        BundleBuilder::output(System::tool("xattr"), {"-cr", bundle.string()}, limit);
    } catch (const std::exception&) {
        // Clearing attributes is best effort; codesign reports what still matters.
    }
    std::vector<std::string> arguments = {"--force", "--sign", "-"};
    arguments.insert(arguments.end(), entitlements.begin(), entitlements.end());
    arguments.push_back(bundle.string());
    BundleBuilder::output(System::tool("codesign"), arguments, limit);

    std::error_code ignored;
    fs::last_write_time(bundle, fs::file_time_type::clock::now(), ignored);
}

/// Where a new copy is made before it replaces the old one: a private folder beside the
/// copy, named after it, so that it lies on the same volume and in the profile's folder.
std::string stagingPrefix(const fs::path& bundle) {
    return ProfileLayout::stagingPrefix(bundle.filename().string());
}

/// Removes what an interrupted earlier build of this copy left beside it.
void removeLeftovers(const fs::path& bundle) {
    if (auto entries = Files::list(bundle.parent_path()))
        for (const auto& entry : *entries)
            if (ProfileLayout::copyOfStagingName(entry.path.filename().string()) ==
                bundle.filename().string())
                Files::remove(entry.path);
}

/// The files a refresh rewrites: the Info.plist, the icon, and what signing rewrites (the
/// signature's resource list and, on a Mac, the main executable carrying the signature).
std::vector<fs::path> refreshedFiles(const fs::path& bundle, const Plist::Dictionary& info) {
    std::vector<fs::path> files = {InfoPlist::file(bundle), bundle / Claude::iconFile,
                                   bundle / "Contents" / "_CodeSignature" / "CodeResources"};
    if (auto it = info.find(std::string(InfoPlist::executableKey)); it != info.end())
        if (const auto* executable = it->second.string())
            if (!executable->empty() && executable->find('/') == std::string::npos && *executable != "." &&
                *executable != "..")
                files.push_back(bundle / "Contents" / "MacOS" / *executable);
    return files;
}

/// Rethrows the exception being handled. Where the system guards applications (macOS's App
/// Management), a change to a copy it refused ("Operation not permitted") comes back with a
/// sentence naming the setting that allows it; everything else passes as it was.
[[noreturn]] void rethrowNamingAppManagement() {
    const std::optional<std::string> setting = System::appManagementSetting();
    if (!setting) throw;
    const std::string advice = "The system may have refused it to protect applications: allow Tandrel in " +
                               *setting + ", then try again.";
    auto withAdvice = [&advice](std::string text) {
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
            text.pop_back();
        if (!text.ends_with('.')) text += '.';
        return text + " " + advice;
    };
    try {
        throw;
    } catch (const BuildError& failure) {
        if (failure.kind() == BuildError::Kind::command &&
            failure.message().find(std::strerror(EPERM)) != std::string::npos)
            throw failure.describedAs(withAdvice(failure.what()));
        throw;
    } catch (const FileError& failure) {
        if (failure.code() == std::errc::operation_not_permitted)
            throw FileError(withAdvice(failure.what()), failure.code());
        throw;
    }
}

} // namespace

std::chrono::milliseconds toolLimitFor(const std::filesystem::path& bundle) {
    std::uintmax_t bytes = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(bundle, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code failed;
        const std::uintmax_t size = it->is_regular_file(failed) ? it->file_size(failed) : 0;
        if (!failed) bytes += size;
    }
    return defaultToolLimit + std::chrono::minutes(bytes / 100'000'000);
}

void build(const std::string& slug, const std::string& name, const std::string& colorHex,
           const std::filesystem::path& bundle, const Progress& progress, const IconRenderer& icons) try {
    // Each step starts only when no interruption was asked for; the unfinished copy goes
    // with its staging folder.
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
    // The new copy is made and checked beside the old one, which stays as it is until the
    // new one replaces it: a build that fails or is cut short never leaves the profile
    // without a working copy.
    const fs::path folder = bundle.parent_path();
    const auto profileFolder = FileTree::Root::make(folder, Paths::writeBase(folder));
    removeLeftovers(bundle);
    Files::TemporaryFolder staging(stagingPrefix(bundle), bundle.parent_path());
    const fs::path copy = staging.path() / bundle.filename();
    // Each tool working through the copy may take as long as its size calls for.
    const std::chrono::milliseconds limit = toolLimitFor(source);
    output(System::tool("ditto"), {source.string(), copy.string()}, limit);

    report("Reading entitlements");
    // The entitlements file keeps its usual name but lives in a private folder made for
    // this build, so nothing planted in the shared temporary folder can redirect the write.
    std::optional<Files::TemporaryFolder> privateFolder;
    std::optional<fs::path> entitlementsFile;
    if (auto entitlements = copyEntitlements()) {
        privateFolder.emplace(ProfileLayout::buildFolderPrefix);
        fs::path file = privateFolder->path() / ("claude-ent-" + slug + ".plist");
        Files::writeAtomically(file, Plist::toXML(Plist::Value(std::move(*entitlements))));
        entitlementsFile = file;
    }

    report("Setting bundle identity");
    const fs::path infoFile = InfoPlist::file(copy);
    Plist::Value info = PropertyListFile::read(infoFile);
    auto& dictionary = infoDictionary(info);
    dictionary[std::string(InfoPlist::identifierKey)] = Paths::copyBundleID(slug);
    dictionary[std::string(InfoPlist::displayNameKey)] = ProfileLayout::displayName(name);
    dictionary.erase("SUFeedURL");
    // Written from a handle on the new copy: a link that came with Claude.app is replaced
    // or refused, never written through.
    FileTree::Root::open(copy, staging.path())
        .write(infoFile.lexically_relative(copy), Plist::toBinary(info));

    report("Drawing icon");
    ProfileIcon::apply(icons, copy, name, colorHex);

    report("Signing");
    if (entitlementsFile)
        sign(copy, {"--entitlements", entitlementsFile->string()}, limit);
    else
        sign(copy, {}, limit);
    verify(copy);
    // An interruption up to here leaves the old copy in place.
    Interruption::check();

    profileFolder.swapIn(copy.lexically_relative(folder), bundle.filename(),
                         (staging.path() / "previous").lexically_relative(folder));
    Workspace::shared()->registerApplication(bundle);
    // Leaving scope removes the staging folder, which now holds the old copy.
} catch (...) {
    rethrowNamingAppManagement();
}

void refresh(const std::string& slug, const std::filesystem::path& bundle, const std::string& name,
             const std::string& colorHex, const IconRenderer& icons) try {
    // A refresh changes the copy in place, so it must be the profile's own and no link,
    // whose target would be changed instead (a rebuild replaces a link with a real copy).
    Ownership::requireOwnCopy(slug, bundle);
    if (Files::isLink(bundle))
        throw OwnershipError("The copy \u201C" + bundle.string() +
                             "\u201D is a symbolic link; Tandrel rebuilds it rather than change what it "
                             "points to.");
    // The copy is held open, and every file the refresh rewrites must be reached through
    // the copy's own folders: one linked elsewhere (its Resources or signature folder, say)
    // would have the files it leads to rewritten instead.
    const auto copy = FileTree::Root::open(bundle, bundle.parent_path());
    const fs::path infoFile = InfoPlist::file(bundle);
    Plist::Value info = PropertyListFile::read(infoFile);
    auto& dictionary = infoDictionary(info);
    const auto files = refreshedFiles(bundle, dictionary);
    for (const auto& file : files)
        copy.requirePlain(file.lexically_relative(bundle));
    // A refresh that fails part-way puts back what it changed, so the copy keeps its old
    // name and icon under a signature that still holds.
    KeptFiles kept(files);
    dictionary[std::string(InfoPlist::displayNameKey)] = ProfileLayout::displayName(name);
    copy.write(infoFile.lexically_relative(bundle), Plist::toBinary(info));

    ProfileIcon::apply(icons, bundle, name, colorHex);
    sign(bundle, {"--preserve-metadata=entitlements"}, toolLimitFor(bundle));
    verify(bundle);
    kept.commit();
    Workspace::shared()->registerApplication(bundle);
} catch (...) {
    rethrowNamingAppManagement();
}

void verify(const std::filesystem::path& bundle) {
    output(System::tool("codesign"), {"--verify", "--deep", "--strict", bundle.string()},
           toolLimitFor(bundle));
}

} // namespace tandrel::BundleBuilder

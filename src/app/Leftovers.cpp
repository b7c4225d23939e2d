#include "app/Leftovers.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "model/Paths.h"
#include "model/ProfileLayout.h"
#include "platform/FileTree.h"
#include "platform/Files.h"
#include "platform/HomeLock.h"
#include "platform/System.h"

namespace tandrel::Leftovers {

namespace {

namespace fs = std::filesystem;

/// What lies at `path` itself, a link not followed.
std::optional<struct stat> statusOf(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return st;
}

bool isFolderOrLink(const fs::path& path) {
    const auto st = statusOf(path);
    return st && (S_ISDIR(st->st_mode) || S_ISLNK(st->st_mode));
}

/// The names in a folder, sorted; none when it cannot be listed.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    if (auto entries = Files::list(folder))
        for (const auto& entry : *entries)
            names.push_back(entry.path.filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

/// Anything at all at profile.conf, even a dangling link, makes the folder a profile's.
bool hasRecord(const fs::path& folder) {
    return statusOf(ProfileLayout::confIn(folder)).has_value();
}

/// Whether the entry `name` of the profiles' folder is what a creation (or an import) stopped
/// before its record leaves: a real folder, named as a slug or as an import's hidden folder,
/// without profile.conf, holding nothing but
/// what a creation makes. Whatever else it holds (an imported profile's Library, say) may be
/// someone's, and keeps it.
bool isFolderWithoutRecord(const std::string& name) {
    // Named as a slug, or as the hidden folder an import unpacks a profile into first.
    if (name.empty() || (Paths::slugify(name) != name && !ProfileLayout::isImportStagingName(name)))
        return false;
    const fs::path folder = Paths::root() / name;
    const auto st = statusOf(folder);
    if (!st || !S_ISDIR(st->st_mode) || hasRecord(folder)) return false;
    auto entries = Files::list(folder);
    return entries && std::all_of(entries->begin(), entries->end(), [&](const Files::Entry& entry) {
               return ProfileLayout::isMadeByCreation(name, entry.path.filename().string());
           });
}

/// Whether `name` in the profile's folder `folder` is a build's staging folder (or a link
/// standing in its place).
bool isHalfBuiltCopy(const fs::path& folder, const std::string& name) {
    return ProfileLayout::copyOfStagingName(name) && isFolderOrLink(folder / name);
}

/// Whether `name` in the temporary folder is one of Tandrel's, the user's own and untouched
/// for a day: no build or icon keeps one that long, and another home's may be working in
/// the same temporary folder now.
bool isStaleTemporaryFolder(const fs::path& temporary, const std::string& name) {
    if (!ProfileLayout::isTemporaryFolderName(name)) return false;
    const auto st = statusOf(temporary / name);
    if (!st || !(S_ISDIR(st->st_mode) || S_ISLNK(st->st_mode)) || st->st_uid != ::geteuid()) return false;
    const std::time_t now = std::time(nullptr);
    return now - st->st_mtime >= std::chrono::seconds(temporaryFolderAge).count();
}

/// The profiles' folder, held by a handle: everything removed in it is removed from there.
std::optional<FileTree::Root> profilesFolder() {
    return FileTree::Root::openIfPresent(Paths::root(), Paths::writeBase(Paths::root()));
}

} // namespace

std::vector<Leftover> find(Lock lock) {
    std::vector<Leftover> found;
    FileTree::Counter counter;
    auto add = [&](Kind kind, const fs::path& path, std::string slug) {
        const std::uint64_t bytes = counter.add(path);
        found.push_back({kind, path, std::move(slug), bytes});
    };

    const fs::path root = Paths::root();
    if (lock == Lock::held || !HomeLock::isHeld(root)) {
        for (const auto& name : namesIn(root)) {
            const fs::path folder = root / name;
            const auto st = statusOf(folder);
            // A link is never followed, not even to look.
            if (!st || !S_ISDIR(st->st_mode)) continue;
            if (isFolderWithoutRecord(name)) {
                add(Kind::folderWithoutRecord, folder, "");
                continue;
            }
            // Listed as a profile exactly when Discovery lists it.
            const bool listed = Files::existsThroughLinks(ProfileLayout::confIn(folder));
            for (const auto& inner : namesIn(folder))
                if (isHalfBuiltCopy(folder, inner))
                    add(Kind::halfBuiltCopy, folder / inner, listed ? name : "");
        }
    }

    const fs::path temporary = System::temporaryFolder();
    for (const auto& name : namesIn(temporary))
        if (isStaleTemporaryFolder(temporary, name)) add(Kind::temporaryFolder, temporary / name, "");

    std::stable_sort(found.begin(), found.end(),
                     [](const Leftover& a, const Leftover& b) { return a.path < b.path; });
    return found;
}

void remove(const Leftover& leftover) {
    // Only a path find() makes, checked again now; compared as composed, since the system's
    // temporary folder may be given with a trailing "/".
    const fs::path folder = leftover.path.parent_path();
    const std::string name = leftover.path.filename().string();
    switch (leftover.kind) {
    case Kind::halfBuiltCopy: {
        const fs::path profile = folder.filename();
        if (leftover.path != Paths::root() / profile / name || !isHalfBuiltCopy(folder, name)) return;
        if (auto root = profilesFolder()) root->remove(profile / name);
        return;
    }
    case Kind::folderWithoutRecord:
        if (leftover.path != Paths::root() / name || !isFolderWithoutRecord(name)) return;
        if (auto root = profilesFolder()) root->remove(name);
        return;
    case Kind::temporaryFolder: {
        const fs::path temporary = System::temporaryFolder();
        if (leftover.path != temporary / name || !isStaleTemporaryFolder(temporary, name)) return;
        if (auto root = FileTree::Root::openIfPresent(temporary, temporary)) root->remove(name);
        return;
    }
    }
}

bool belongsToListed(const Leftover& leftover, const std::vector<Profile>& profiles) {
    return !leftover.slug.empty() && std::any_of(profiles.begin(), profiles.end(),
                                                 [&](const Profile& p) { return p.slug == leftover.slug; });
}

std::uint64_t totalBytes(const std::vector<Leftover>& leftovers) {
    std::uint64_t total = 0;
    for (const auto& leftover : leftovers)
        total += leftover.bytes;
    return total;
}

} // namespace tandrel::Leftovers

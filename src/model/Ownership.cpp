/*
 * Decides which app bundles may be started, quit or changed for a profile, and which folders may
 * be written for it. Paths are compared by components, both as written and with links followed,
 * and in places by identity on disk, since one folder can have several spellings. The bool tests
 * hold the rules; the require functions apply the same rules and throw an OwnershipError that
 * tells which one failed. Nothing is remembered between calls, so an answer describes the disk
 * only at the moment of asking.
 */
#include "model/Ownership.h"

#include <algorithm>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <utility>
#include <vector>

#include "model/Paths.h"
#include "model/ProfileLayout.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace tandrel::Ownership {

namespace {

fs::path asWritten(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    // If the path can't be made absolute, it is compared as given instead of throwing.
    return Files::standardized(ec ? path : absolute);
}

// The copy itself may be a link: only the folders above it are followed.
fs::path resolvedAbove(const fs::path& path) {
    const fs::path written = asWritten(path);
    // With no last component to set apart, the whole path is resolved.
    if (!written.has_filename()) return resolved(written);
    return resolved(written.parent_path()) / written.filename();
}

// Whole components are compared, so /a/bc is not inside /a/b. Both paths must already be in the
// same form.
bool componentsInside(const fs::path& inner, const fs::path& outer) {
    std::vector<fs::path> a(inner.begin(), inner.end()), b(outer.begin(), outer.end());
    // Iterating a path with a trailing slash yields an empty last component; left in, it would
    // make /a/b/ one longer than /a/b and so inside it.
    std::erase(a, fs::path());
    std::erase(b, fs::path());
    if (a.size() <= b.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

bool sameOrInside(const fs::path& inner, const fs::path& outer) {
    return inner == outer || componentsInside(inner, outer);
}

// Whether `a` is `b`, holds it or lies inside it, for paths already made comparable.
bool related(const fs::path& a, const fs::path& b) {
    return sameOrInside(a, b) || componentsInside(b, a);
}

std::string quoted(const fs::path& path) {
    return "\u201C" + path.string() + "\u201D";
}

} // namespace

namespace {

// Follows every link on the way, dangling ones included (what a write through a dangling
// link would create lies where it points), up to a bound that stops loops.
fs::path followLinks(const fs::path& path, int& hops) {
    fs::path result = path.root_path();
    for (const auto& part : path.relative_path()) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // The links in `result` are already followed, so this is the real parent: with /a a
            // link to /x/y and /x/y/l a link to ../z, /a/l becomes /x/z.
            result = result.parent_path();
            continue;
        }
        fs::path next = result / part;
        std::error_code ec;
        // symlink_status looks at the link itself, so a dangling one counts too. The hop count is
        // shared by the whole recursion; after 40 links the remaining ones are kept as plain
        // names, which ends a loop.
        if (hops < 40 && fs::is_symlink(fs::symlink_status(next, ec))) {
            fs::path target = fs::read_symlink(next, ec);
            if (!ec) {
                ++hops;
                // A relative target starts from the folder holding the link, which is `result`
                // here. The target can contain links of its own, hence the recursion.
                result = followLinks(target.is_absolute() ? target : result / target, hops);
                continue;
            }
        }
        // Components that are no link, or don't exist, are kept by name, so a folder not yet
        // created can be resolved too.
        result = std::move(next);
    }
    return result;
}

} // namespace

fs::path resolved(const fs::path& path) {
    int hops = 0;
    return followLinks(asWritten(path), hops);
}

bool liesStrictlyInside(const fs::path& inner, const fs::path& outer) {
    return componentsInside(asWritten(inner), asWritten(outer));
}

bool liesStrictlyInsideResolved(const fs::path& inner, const fs::path& outer) {
    return componentsInside(resolved(inner), resolved(outer));
}

// Either test alone is too weak: as written, a link inside `outer` may lead out of it; resolved, a
// path spelled elsewhere may lead in.
bool liesStrictlyInsideBothWays(const fs::path& inner, const fs::path& outer) {
    return liesStrictlyInside(inner, outer) && liesStrictlyInsideResolved(inner, outer);
}

fs::path ownFolder(std::string_view slug) {
    // The slug is checked before a path is built from it, as several components could name some
    // other folder.
    if (!Text::isSingleComponent(slug))
        throw OwnershipError("\u201C" + std::string(slug) + "\u201D can\u2019t name a profile folder.");
    return ProfileLayout::folder(slug);
}

bool isOwnCopy(std::string_view slug, const fs::path& bundle) {
    if (!Text::isSingleComponent(slug)) return false;
    const fs::path folder = ProfileLayout::folder(slug);
    // ~/.tandrel itself may be a link (to another disk, say); the profile folder may not
    // lead out of it.
    if (!componentsInside(asWritten(bundle), asWritten(folder)) ||
        !componentsInside(resolvedAbove(bundle), resolvedAbove(folder)))
        return false;
    // Even inside the profile's folder, a bundle that is, holds or lies inside the main install is
    // refused. The bundle's own link is not followed here; isOwnApplication turns a linked bundle
    // away for managed profiles.
    const fs::path main = Paths::sourceApp();
    return !related(asWritten(bundle), asWritten(main)) && !related(resolvedAbove(bundle), resolved(main));
}

bool isOwnCopy(const Profile& profile) {
    return isOwnCopy(profile.slug, profile.bundleURL);
}

void requireOwnCopy(std::string_view slug, const fs::path& bundle) {
    if (isOwnCopy(slug, bundle)) return;
    // The copy is refused by now; what follows only picks the message, the main install coming
    // first.
    if (touchesMainInstall(bundle))
        throw OwnershipError(quoted(bundle) + " is the main Claude install, or holds or lies inside it; "
                                              "only the main profile acts on it.");
    if (!Text::isSingleComponent(slug))
        throw OwnershipError(
            "Tandrel changes only a copy inside a profile\u2019s own folder: " + quoted(bundle) +
            " has none, as \u201C" + std::string(slug) + "\u201D can\u2019t name one.");
    throw OwnershipError("Tandrel changes only a copy inside the profile\u2019s own folder: " +
                         quoted(bundle) + " must lie inside " + quoted(ProfileLayout::folder(slug)) + ".");
}

void requireOwnCopy(const Profile& profile) {
    requireOwnCopy(profile.slug, profile.bundleURL);
}

bool touchesMainInstall(const fs::path& bundle) {
    const fs::path main = Paths::sourceApp();
    if (related(asWritten(bundle), asWritten(main)) || related(resolved(bundle), resolved(main))) return true;
    std::error_code ec;
    // Catches one folder under two names that no comparison of components can match. An error
    // counts as no match.
    return fs::equivalent(bundle, main, ec) && !ec;
}

void requireNotMainInstall(const Profile& profile) {
    if (profile.source == ProfileSource::main || !touchesMainInstall(profile.bundleURL)) return;
    throw OwnershipError("The copy " + quoted(profile.bundleURL) + " of \u201C" + profile.name +
                         "\u201D is the main Claude install, or holds or lies inside it; only the main "
                         "profile acts on it.");
}

bool isLeftoverLauncher(const std::vector<Profile>& profiles, std::string_view name) {
    if (!Text::isSingleComponent(name)) return false;
    // Only an imported profile keeps a launcher of this name in use; the match is exact, case
    // included.
    return std::none_of(profiles.begin(), profiles.end(), [&](const Profile& p) {
        return p.source == ProfileSource::imported && p.name == name;
    });
}

namespace {

/// A folder's identity on disk, links followed: one folder reached by two spellings (a bind
/// mount, or on the Mac a name in another case) is still one.
using Identity = std::pair<unsigned long long, unsigned long long>;

std::optional<Identity> identityOf(const fs::path& path) {
    struct stat st {};
    // stat follows links. The device belongs to the identity because inode numbers are unique only
    // within one file system.
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

/// The identities of `path` and of every folder above it, nearest first (absent for one
/// that does not exist), along the path as written and along it resolved.
std::vector<std::vector<std::optional<Identity>>> lineages(const fs::path& path) {
    std::vector<std::vector<std::optional<Identity>>> both;
    for (fs::path p : {asWritten(path), resolved(path)}) {
        std::vector<std::optional<Identity>> line;
        for (;; p = p.parent_path()) {
            line.push_back(identityOf(p));
            // Tested after the push, so the root is included: /a/b gives /a/b, /a, /. Without the
            // stop the loop would never end, as the root is its own parent.
            if (!p.has_relative_path()) break;
        }
        both.push_back(std::move(line));
    }
    return both;
}

} // namespace

bool isMainInstallData(const fs::path& folder) {
    for (const fs::path& main : {Paths::mainData(), ProfileLayout::mainCodeConfig()}) {
        if (sameOrInside(asWritten(folder), asWritten(main)) ||
            sameOrInside(resolved(folder), resolved(main)))
            return true;
        // When `main` doesn't exist, its absent identity must not be searched for: it would equal
        // the absent entry of any missing folder in the line.
        if (auto id = identityOf(main))
            for (const auto& line : lineages(folder))
                if (std::find(line.begin(), line.end(), id) != line.end()) return true;
    }
    return false;
}

namespace {

/// Whether `folder` lies below ~/.tandrel (or is it) anywhere but strictly inside the
/// profile's own folder, as written or resolved: there it is another profile's, or the
/// profiles' folder itself.
bool inAnotherProfilesFolder(const Profile& profile, const fs::path& folder) {
    const fs::path root = Paths::root();
    const bool ownFolderKnown = Text::isSingleComponent(profile.slug);
    // One form lying below is enough to apply the strict rule, which then demands both forms
    // inside the profile's own folder.
    const bool belowRoot =
        sameOrInside(asWritten(folder), asWritten(root)) || sameOrInside(resolved(folder), resolved(root));
    if (belowRoot)
        return !ownFolderKnown || !liesStrictlyInsideBothWays(folder, ProfileLayout::folder(profile.slug));
    // Spelled outside ~/.tandrel, it may still be a folder below it under another name: walking
    // up from it, the profile's own folder must come before the profiles' folder does.
    const auto rootId = identityOf(root);
    // Without a profiles' folder on disk, nothing can lie below it under another name.
    if (!rootId) return false;
    const auto ownId = ownFolderKnown ? identityOf(ProfileLayout::folder(profile.slug)) : std::nullopt;
    for (const auto& line : lineages(folder))
        for (std::size_t i = 0; i < line.size(); ++i) {
            // Folders not yet created have no identity; the walk goes on to the nearest one that
            // exists.
            if (!line[i]) continue;
            // Lines run upwards, so the first hit decides: folder, own, root stops at own and
            // passes, while folder, other, root reaches the root and is refused.
            if (ownId && *line[i] == *ownId) {
                if (i == 0) return true; // the profile's folder itself
                break;
            }
            if (*line[i] == *rootId) return true;
        }
    return false;
}

std::vector<fs::path> writtenFolders(const Profile& profile) {
    // Both dataInHome and requireDataInHome take their folders from here, so one added here is
    // checked by both.
    std::vector<fs::path> folders{profile.dataURL};
    if (auto code = profile.codeConfigURL()) folders.push_back(*code);
    return folders;
}

} // namespace

bool isOwnApplication(const Profile& profile) {
    switch (profile.source) {
    case ProfileSource::main:
        return true;
    case ProfileSource::managed:
        return isOwnCopy(profile) && !Files::isLink(profile.bundleURL);
    case ProfileSource::imported:
        // An imported copy may lie anywhere else, so it is tested only against the places it must
        // not be.
        return !touchesMainInstall(profile.bundleURL) && !inAnotherProfilesFolder(profile, profile.bundleURL);
    }
    // Reached only by a value outside the enumeration, which owns nothing.
    return false;
}

void requireOwnApplication(const Profile& profile) {
    if (isOwnApplication(profile)) return;
    requireNotMainInstall(profile);
    if (profile.source == ProfileSource::managed) {
        // If this returns, isOwnCopy held, so the link test is what failed in isOwnApplication.
        requireOwnCopy(profile);
        throw OwnershipError("The copy " + quoted(profile.bundleURL) + " of \u201C" + profile.name +
                             "\u201D is a link, not a copy; Tandrel starts and quits only a "
                             "profile\u2019s own copy.");
    }
    // Only an imported profile gets here, and the main install has been ruled out above.
    throw OwnershipError("The copy " + quoted(profile.bundleURL) + " of \u201C" + profile.name +
                         "\u201D lies in another profile\u2019s folder; Tandrel starts and quits only a "
                         "profile\u2019s own copy.");
}

bool dataInHome(const Profile& profile) {
    if (profile.source == ProfileSource::main) return true;
    // The home folder itself fails too, as the test is strict. One bad folder refuses the whole
    // profile.
    for (const auto& folder : writtenFolders(profile))
        if (!liesStrictlyInsideBothWays(folder, Paths::home()) || isMainInstallData(folder) ||
            inAnotherProfilesFolder(profile, folder))
            return false;
    return true;
}

void requireDataInHome(const Profile& profile) {
    if (profile.source == ProfileSource::main) return;
    // The same three tests in the same order as dataInHome, each with its own message; the two
    // must change together.
    for (const auto& folder : writtenFolders(profile)) {
        if (!liesStrictlyInsideBothWays(folder, Paths::home()))
            throw OwnershipError("The folder " + quoted(folder) + " of \u201C" + profile.name +
                                 "\u201D must lie inside the home folder " + quoted(Paths::home()) +
                                 "; Tandrel won\u2019t write there.");
        if (isMainInstallData(folder))
            throw OwnershipError("The folder " + quoted(folder) + " of \u201C" + profile.name +
                                 "\u201D is the main Claude install\u2019s own; Tandrel won\u2019t write "
                                 "there for another profile.");
        if (inAnotherProfilesFolder(profile, folder))
            throw OwnershipError(
                "The folder " + quoted(folder) + " of \u201C" + profile.name +
                "\u201D lies in another profile\u2019s folder, or is the profiles\u2019 folder "
                "itself; Tandrel won\u2019t write there for this one.");
    }
}

} // namespace tandrel::Ownership

#pragma once
// What Tandrel owns, and so may change: the one home of every ownership rule. Tandrel
// rebuilds, refreshes, re-signs, stops and deletes application bundles and writes into
// the user's data, so each action asks here itself before it acts, not only its caller.
//
// Paths come from profile.conf files, which anyone can write; "as written" means made
// absolute and standardized ("." and ".." removed), "resolved" means with the symbolic
// links of the parts that exist followed. A rule that must hold both ways holds only when
// it holds for the path as written and for the path resolved.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/Profile.h"
#include "platform/Files.h"

namespace tandrel {

/// A refusal to act on something Tandrel does not own; what() is the sentence for the user.
/// A FileError, so callers that report file failures report it too.
class OwnershipError : public FileError {
  public:
    explicit OwnershipError(std::string message)
        : FileError(std::move(message), std::make_error_code(std::errc::operation_not_permitted)) {}
};

namespace Ownership {

namespace fs = std::filesystem;

/// `path` made absolute with every symbolic link of its existing part followed, and the
/// rest standardized.
fs::path resolved(const fs::path& path);

/// Whether `inner` lies strictly inside `outer` as written. A path never lies inside itself.
bool liesStrictlyInside(const fs::path& inner, const fs::path& outer);
/// Whether `inner` lies strictly inside `outer` with both resolved.
bool liesStrictlyInsideResolved(const fs::path& inner, const fs::path& outer);
/// Whether `inner` lies strictly inside `outer` as written and resolved.
bool liesStrictlyInsideBothWays(const fs::path& inner, const fs::path& outer);

/// ~/.tandrel/<slug>, the profile's own folder. Throws OwnershipError when the slug is
/// not a single path component (Text::isSingleComponent).
fs::path ownFolder(std::string_view slug);

/// Whether `bundle` is a copy the profile `slug` owns, so that Tandrel may build, refresh,
/// re-sign, stop for deletion or remove it: it lies strictly inside ~/.tandrel/<slug> as
/// written and with the links above it resolved (the copy itself may be a link, which is
/// replaced or removed, never followed), and it neither is, holds nor lies inside the main
/// install's copy.
bool isOwnCopy(std::string_view slug, const fs::path& bundle);
bool isOwnCopy(const Profile& profile);
/// Throws OwnershipError, naming the path and the folder it must lie in, unless isOwnCopy.
void requireOwnCopy(std::string_view slug, const fs::path& bundle);
void requireOwnCopy(const Profile& profile);

/// Whether `bundle` is the main install's copy (/Applications/Claude.app), holds it or
/// lies inside it, as written or resolved (a link to Claude.app counts as Claude.app).
bool touchesMainInstall(const fs::path& bundle);
/// Throws OwnershipError when a profile other than the main one would act on the main
/// install's copy (launch, stop, rebuild, refresh). The main profile always passes.
void requireNotMainInstall(const Profile& profile);

/// Whether the applications that run from the profile's copy are the profile's own, so
/// that its running check, launch, stop and delete may act on them. Which applications run
/// from a copy is told by the copy's place (FileStamp::sameFile), never by an identifier;
/// this says which places a profile may claim. The main profile's copy is the main install;
/// a managed profile's must be its own copy (isOwnCopy) and no link, which would lead to
/// another's; an imported profile's may lie anywhere but in the main install or in a folder
/// of ~/.tandrel other than the profile's own, as written or resolved.
bool isOwnApplication(const Profile& profile);
/// Throws OwnershipError, naming the copy, unless isOwnApplication.
void requireOwnApplication(const Profile& profile);

/// Whether ~/Applications/Claude (<name>).app is a leftover launcher, which deleting a managed
/// profile of that name may remove: `name` is a single path component and no imported
/// profile among `profiles` goes by it (that one's launcher is the other tool's).
bool isLeftoverLauncher(const std::vector<Profile>& profiles, std::string_view name);

/// Whether `folder` is the main install's data folder (~/Library/Application Support/Claude)
/// or Code-tab folder (~/.claude), or lies inside one, as written or resolved.
bool isMainInstallData(const fs::path& folder);

/// Whether the profile's data folder and Code-tab folder may be written: each lies strictly
/// inside the home folder as written and resolved, is not the main install's own
/// (isMainInstallData), and below ~/.tandrel lies only strictly inside the profile's own
/// folder (never in another profile's, nor ~/.tandrel itself). The main profile always passes.
bool dataInHome(const Profile& profile);
/// Throws OwnershipError, naming the folder, unless dataInHome.
void requireDataInHome(const Profile& profile);

} // namespace Ownership
} // namespace tandrel

/*
 * Checks profiles for damage to their app copies and data folders, for folders and identifiers
 * shared between them and for leftovers, and words each problem as a Finding that pairs sentences
 * for people with the remedy a repair would apply. Both examine overloads first take one list of
 * leftovers, then pass profiles to examineProfile, which runs the copy, data and sharing checks in
 * turn. The checks append to one shared vector, so the order of the calls is the order of the
 * report. No state is kept between calls, so a finding describes the disk only as it was when
 * read.
 */
#include "app/Doctor.h"

#include <algorithm>
#include <optional>
#include <unistd.h>

#include "app/DiskUsage.h"
#include "app/ProfileFolder.h"
#include "builder/BuildError.h"
#include "builder/BundleBuilder.h"
#include "model/Ownership.h"
#include "model/Paths.h"
#include "model/ProfileLayout.h"
#include "platform/EnumTable.h"
#include "platform/Files.h"
#include "platform/InfoPlist.h"

namespace tandrel::Doctor {

namespace {

namespace fs = std::filesystem;

// A kind added to the enum needs its row here as well: rawValue takes the name from this table and
// nowhere else. Scripts read these strings, so renaming one changes what they see.
constexpr auto kinds = enumTable<RawRow<Kind>>({
    {Kind::copyMissing, "copyMissing"},
    {Kind::signatureBroken, "signatureBroken"},
    {Kind::wrongIdentifier, "wrongIdentifier"},
    {Kind::wrongName, "wrongName"},
    {Kind::otherVersion, "otherVersion"},
    {Kind::staleIcon, "staleIcon"},
    {Kind::dataMissing, "dataMissing"},
    {Kind::dataNotFolder, "dataNotFolder"},
    {Kind::dataNotWritable, "dataNotWritable"},
    {Kind::sharedData, "sharedData"},
    {Kind::sharedIdentifier, "sharedIdentifier"},
    {Kind::leftoverLauncher, "leftoverLauncher"},
    {Kind::copyOutsideFolder, "copyOutsideFolder"},
    {Kind::copyIsLink, "copyIsLink"},
    {Kind::dataNotItsOwn, "dataNotItsOwn"},
    {Kind::partlyDeleted, "partlyDeleted"},
    {Kind::halfBuiltCopy, "halfBuiltCopy"},
    {Kind::folderWithoutRecord, "folderWithoutRecord"},
    {Kind::staleTemporaryFolder, "staleTemporaryFolder"},
});

constexpr auto remedies = enumTable<RawRow<Remedy>>({
    {Remedy::none, "none"},
    {Remedy::rebuild, "rebuild"},
    {Remedy::refresh, "refresh"},
    {Remedy::createDataFolder, "createDataFolder"},
    {Remedy::finishDeletion, "finishDeletion"},
    {Remedy::removeLeftover, "removeLeftover"},
});

// Uses path.string() because streaming a path would add straight quotes and escapes of its own
// inside the curly ones.
std::string quoted(const fs::path& path) {
    return "\u201C" + path.string() + "\u201D";
}

// The overload for names and identifiers. A std::string matches it exactly; a bare string literal
// converts equally well to either parameter type and would not compile.
std::string quoted(const std::string& text) {
    return "\u201C" + text + "\u201D";
}

/// The codesign complaint without its line ends; absent when the signature holds or
/// cannot be checked here (no codesign).
std::optional<std::string> signatureProblem(const fs::path& bundle) {
    try {
        BundleBuilder::verify(bundle);
        return std::nullopt;
    } catch (const BuildError& error) {
        std::string message = error.message();
        // The caller puts this text in parentheses and ends the sentence itself, so closing line
        // ends and full stops must go.
        while (!message.empty() &&
               (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
            message.pop_back();
        // With the end trimmed, a line end still present separates two lines, and only the first
        // is kept: "a\nb\n" has become "a\nb" and now becomes "a".
        if (auto line = message.find('\n'); line != std::string::npos) message.resize(line);
        return message.empty() ? "codesign found it broken" : message;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

/// A managed profile's copy that Tandrel may rebuild or refresh, as launch and repair decide it.
bool ownsCopy(const Profile& profile) {
    return profile.source == ProfileSource::managed && Ownership::isOwnCopy(profile);
}

// Appends the copy's problems from the outside in: where it lies, whether it is a link, whether it
// is there, its signature, and then what its Info.plist and the profile's record say. Only a link
// or a missing copy ends the checks early, so one copy can yield several findings.
void examineCopy(const Profile& profile, std::vector<Finding>& out) {
    const bool owned = ownsCopy(profile);
    // Lets the checks below name the remedy for a copy Tandrel owns without testing ownership each
    // time. For a copy it does not own, the remedy becomes none and the fix sentence is replaced,
    // whatever was passed in, so a repair is never offered for it.
    auto add = [&](Doctor::Kind kind, std::string problem, std::string fix, Doctor::Remedy remedy) {
        if (!owned) {
            remedy = Doctor::Remedy::none;
            fix = profile.source == ProfileSource::imported
                      ? "Tandrel leaves copies made by another tool alone; mend it with that tool."
                      : "Tandrel never changes a copy outside the profile\u2019s folder.";
        }
        out.push_back({profile.slug, kind, std::move(problem), std::move(fix), remedy});
    };

    // A managed profile fails the ownership test in two ways, and each needs its own advice:
    // either the record names another place, or the place is the usual one but the profile's
    // folder leads elsewhere. Both are pushed directly, since add would replace their fix
    // sentences. The checks then go on, and what they find carries no remedy.
    if (profile.source == ProfileSource::managed && !owned) {
        if (profile.bundleURL != ProfileLayout::copy(profile.slug))
            out.push_back({profile.slug, Doctor::Kind::copyOutsideFolder,
                           "Its profile.conf names an app copy outside the profile\u2019s folder: " +
                               quoted(profile.bundleURL) + ".",
                           "Tandrel never rebuilds or changes that copy; remove the BUNDLE line from " +
                               quoted(ProfileLayout::conf(profile.slug)) +
                               " to keep its copy in its own folder.",
                           Doctor::Remedy::none});
        else // the copy's own place, reached through a profile folder that leads elsewhere
            out.push_back(
                {profile.slug, Doctor::Kind::copyOutsideFolder,
                 "Its profile folder " + quoted(ProfileLayout::folder(profile.slug)) + " leads outside " +
                     quoted(Paths::root()) + ".",
                 "Tandrel never rebuilds or changes a copy there; put the profile\u2019s folder back "
                 "inside " +
                     quoted(Paths::root()) + ".",
                 Doctor::Remedy::none});
    }
    // Comes before the test for existence, so an owned link is reported as a link whether or not
    // its target is there.
    if (owned && Files::isLink(profile.bundleURL)) {
        // Launch replaces such a copy with a real one and never acts through the link; so
        // does repair, and nothing here reads what the link leads to.
        add(Doctor::Kind::copyIsLink, "Its app copy " + quoted(profile.bundleURL) + " is a link, not a copy.",
            "Repairing builds a real copy in its place; so does its next launch.", Doctor::Remedy::rebuild);
        return;
    }

    if (!Files::exists(profile.bundleURL)) {
        add(Doctor::Kind::copyMissing, "Its app copy " + quoted(profile.bundleURL) + " is missing.",
            "Repairing builds it again.", Doctor::Remedy::rebuild);
        // Without a copy there is no signature or Info.plist to judge; going on would report the
        // same absence again under other kinds.
        return;
    }
    // A broken signature does not end the checks: the same copy may also get findings for its
    // identifier, version, icon or name.
    if (auto problem = signatureProblem(profile.bundleURL))
        add(Doctor::Kind::signatureBroken,
            "Its app copy\u2019s signature does not verify (" + *problem + ").",
            "Repairing rebuilds the copy.", Doctor::Remedy::rebuild);

    // From here on the copy is compared with what Tandrel expects of its own copies. An imported
    // one need not follow those rules, so its check ends with the signature.
    if (profile.source != ProfileSource::managed) return;
    const InfoPlist::Info info = InfoPlist::read(profile.bundleURL);
    const std::string identifier = Paths::copyBundleID(profile.slug);
    const auto& actual = info.identifier;
    // An empty optional is unequal to every string, so a copy without an identifier is reported
    // too, with "missing" in place of the value. The display name below is treated the same way.
    if (actual != identifier)
        add(Doctor::Kind::wrongIdentifier,
            "Its app copy\u2019s bundle identifier is " +
                (actual ? quoted(*actual) : std::string("missing")) + ", not " + quoted(identifier) + ".",
            "Repairing rebuilds the copy.", Doctor::Remedy::rebuild);

    const std::string installed = Paths::sourceVersion();
    // When the installed version is "unknown" there is nothing to compare with, and without this
    // test nearly every copy would be reported. Any difference counts, not just an older copy: one
    // built from 1.2 while 1.1 is installed is reported as well.
    if (installed != "unknown" && profile.builtFromVersion != installed)
        add(Doctor::Kind::otherVersion,
            "Its app copy was built from Claude " + profile.builtFromVersion + "; Claude " + installed +
                " is installed.",
            "Repairing rebuilds it; so does its next launch.", Doctor::Remedy::rebuild);

    // The recorded key is compared with one derived afresh from the name and color, so the icon
    // itself is not opened. After a rename the profile gets this finding alone, not a second one
    // for the name.
    if (profile.iconKey != iconKeyFor(profile.name, profile.colorHex)) {
        add(Doctor::Kind::staleIcon, "Its app copy\u2019s icon does not show its current name and color.",
            "Repairing redraws it; so does its next launch.", Doctor::Remedy::refresh);
    } else {
        // With the icon up to date, the name must match too; otherwise it was changed
        // behind Tandrel's back.
        const std::string name = ProfileLayout::displayName(profile.name);
        const auto& shown = info.displayName;
        if (shown != name)
            add(Doctor::Kind::wrongName,
                "Its app copy\u2019s name is " + (shown ? quoted(*shown) : std::string("missing")) +
                    ", not " + quoted(name) + ".",
                "Repairing sets it again.", Doctor::Remedy::refresh);
    }
}

// Appends the data folder's problems. A refusal by the ownership rule does not end the checks, so
// it can stand beside one more finding; missing, not a folder and not writable exclude one
// another.
void examineData(const Profile& profile, std::vector<Finding>& out) {
    try {
        // Called only for what it throws: the refusal's own text becomes the problem sentence.
        Ownership::requireDataInHome(profile);
    } catch (const OwnershipError& refusal) {
        // Launch, sync and clean refuse it with this very sentence.
        out.push_back({profile.slug, Doctor::Kind::dataNotItsOwn, refusal.what(),
                       "Point its DATA line at a folder of its own, inside your home folder.",
                       Doctor::Remedy::none});
    }
    std::error_code ec;
    // This status follows links, so a link to a folder passes as a folder, and a link whose target
    // is gone counts as missing.
    const auto status = fs::status(profile.dataURL, ec);
    if (!fs::exists(status)) {
        // Only a data folder Tandrel made, in the profile's own folder, is made again.
        const bool ours =
            profile.source == ProfileSource::managed &&
            Ownership::liesStrictlyInsideBothWays(profile.dataURL, ProfileLayout::folder(profile.slug));
        out.push_back({profile.slug, Doctor::Kind::dataMissing,
                       "Its data folder " + quoted(profile.dataURL) + " is missing.",
                       ours ? "Repairing creates it; the profile signs in afresh."
                            : "Claude creates it at the next launch; the profile signs in afresh.",
                       ours ? Doctor::Remedy::createDataFolder : Doctor::Remedy::none});
        return;
    }
    if (!fs::is_directory(status)) {
        out.push_back({profile.slug, Doctor::Kind::dataNotFolder,
                       "Its data folder " + quoted(profile.dataURL) + " is not a folder.",
                       "Move what is there away; Claude needs a folder at that place.",
                       Doctor::Remedy::none});
        return;
    }
    // Both rights are needed on a folder: write to add or remove entries, and execute to reach
    // anything inside. A folder with mode 0600 is reported to its owner, since it lacks execute.
    if (::access(profile.dataURL.c_str(), W_OK | X_OK) != 0)
        out.push_back({profile.slug, Doctor::Kind::dataNotWritable,
                       "Its data folder " + quoted(profile.dataURL) + " is not writable.",
                       "Give your user write access to it.", Doctor::Remedy::none});
}

// Reports sharing from the side of `profile` only. A full examination therefore names each pair
// twice, once under either profile: three profiles on one data folder give six findings, two for
// each.
void examineShared(const std::vector<Profile>& profiles, const Profile& profile,
                   std::vector<Doctor::Finding>& out) {
    // Both paths are put in standard form before they are compared, so that a mere difference in
    // spelling does not hide a shared folder.
    const auto data = Files::standardized(profile.dataURL);
    const auto identifier = InfoPlist::read(profile.bundleURL).identifier;
    for (const auto& other : profiles) {
        if (other.slug == profile.slug) continue;
        if (Files::standardized(other.dataURL) == data)
            out.push_back(
                {profile.slug, Doctor::Kind::sharedData,
                 "It shares its data folder " + quoted(profile.dataURL) + " with " + quoted(other.name) + ".",
                 "Give one of them its own data folder; they would sign each other out.",
                 Doctor::Remedy::none});
        // The test for a value comes first because two empty optionals compare equal: two copies
        // without an identifier would otherwise be reported as sharing one.
        if (identifier && InfoPlist::read(other.bundleURL).identifier == identifier) {
            // A managed copy under another's identifier is rebuilt under its own.
            const bool mendable = ownsCopy(profile) && *identifier != Paths::copyBundleID(profile.slug);
            // If copies A and B both carry B's identifier, A can be mended, because a rebuild
            // gives it its own. B already has the right one, so a rebuild would not part them, and
            // it gets advice without a remedy.
            out.push_back({profile.slug, Doctor::Kind::sharedIdentifier,
                           "Its app copy shares the bundle identifier " + quoted(*identifier) + " with " +
                               quoted(other.name) + ".",
                           mendable ? "Repairing rebuilds the copy under its own identifier."
                                    : "Rebuild or reinstall one of them; the two cannot run side by side.",
                           mendable ? Doctor::Remedy::rebuild : Doctor::Remedy::none});
        }
    }
}

/// Launchers in ~/Applications that another tool made and nothing lists any more.
void examineLaunchers(const std::vector<Profile>& profiles, std::vector<Finding>& out) {
    auto entries = Files::list(Paths::launchers());
    // A folder that gives no listing yields no finding; having no launchers is not a problem.
    if (!entries) return;
    std::vector<fs::path> launchers;
    for (const auto& entry : *entries) {
        auto name = ProfileLayout::nameOfLauncher(entry.path.filename().string());
        if (!name) continue;
        if (Ownership::isLeftoverLauncher(profiles, *name)) launchers.push_back(entry.path);
    }
    // Sorted by path so that the report does not depend on the order in which the folder was
    // listed.
    std::sort(launchers.begin(), launchers.end());
    for (const auto& launcher : launchers) {
        // The empty slug marks a finding of no profile, and the remedy is none because another
        // tool may still use the launcher: removing it is left to the user.
        out.push_back({"", Doctor::Kind::leftoverLauncher,
                       "A leftover launcher " + quoted(launcher) + " is in ~/Applications.",
                       "Tandrel does not use it; remove it if nothing else does.", Doctor::Remedy::none});
    }
}

// Words one leftover as a finding, with its size. The slug is passed on as it was found; the full
// examination clears it for leftovers of no listed profile.
Finding leftoverFinding(const Leftovers::Leftover& leftover) {
    const std::string what = quoted(leftover.path) + " (" + DiskUsage::format(leftover.bytes) + ")";
    std::string problem;
    std::string fix = "Nothing uses it; repairing removes it.";
    // There is no default case, so a compiler that checks switches can point out a leftover kind
    // added later. Without a case of its own, such a kind would be reported with an empty problem
    // sentence.
    switch (leftover.kind) {
    case Leftovers::Kind::halfBuiltCopy:
        problem = "A half-built app copy " + what + " is left from a build that did not finish.";
        break;
    case Leftovers::Kind::folderWithoutRecord:
        problem = "The folder " + what +
                  " has no profile.conf: a profile\u2019s creation stopped before it was finished.";
        fix = "Tandrel does not list it as a profile; repairing removes it.";
        break;
    case Leftovers::Kind::temporaryFolder:
        problem = "Tandrel\u2019s temporary folder " + what + " has been left behind for a day or more.";
        break;
    }
    return {leftover.slug, Doctor::kindOf(leftover.kind), std::move(problem), std::move(fix),
            Remedy::removeLeftover};
}

// Runs the checks that suit the profile's source, then adds the leftovers that carry its slug.
void examineProfile(const std::vector<Profile>& profiles, const Profile& profile,
                    const std::vector<Leftovers::Leftover>& leftovers, std::vector<Finding>& out) {
    // What is left of a delete that stopped part-way has one problem: it is not finished.
    if (profile.source == ProfileSource::managed && ProfileFolder::partlyDeleted(profile.slug)) {
        out.push_back({profile.slug, Kind::partlyDeleted,
                       "It is partly deleted: a delete began and could not finish.",
                       "Delete it again, or repair it to finish deleting it.", Remedy::finishDeletion});
        // Stopping here also holds back remedies such as rebuild and createDataFolder, which would
        // put back what the delete took away.
        return;
    }
    // The main install is Claude itself: only what it shares with others is its concern.
    if (profile.source != ProfileSource::main) {
        examineCopy(profile, out);
        examineData(profile, out);
    }
    examineShared(profiles, profile, out);
    for (const auto& leftover : leftovers)
        if (leftover.slug == profile.slug) out.push_back(leftoverFinding(leftover));
}

} // namespace

// A slug that is not in the list gives an empty result, just as a healthy profile does, so the
// caller must know that it is listed. Leftover launchers, and leftovers under other slugs, are not
// reported here.
std::vector<Finding> examine(const std::vector<Profile>& profiles, const std::string& slug) {
    std::vector<Finding> found;
    const auto leftovers = Leftovers::find(Leftovers::Lock::notHeld);
    for (const auto& profile : profiles)
        if (profile.slug == slug) examineProfile(profiles, profile, leftovers, found);
    return found;
}

std::vector<Finding> examine(const std::vector<Profile>& profiles) {
    std::vector<Finding> found;
    // Looked up once for the whole list: every profile takes its share from the same result, and
    // the loop at the end picks up the rest.
    const auto leftovers = Leftovers::find(Leftovers::Lock::notHeld);
    for (const auto& profile : profiles)
        examineProfile(profiles, profile, leftovers, found);
    examineLaunchers(profiles, found);
    // Those of no listed profile: the profiles' folders Discovery skips hold them too.
    for (const auto& leftover : leftovers)
        if (!Leftovers::belongsToListed(leftover, profiles)) {
            // Clearing the slug also keeps the finding out of the repair notices, since
            // showsAsRepairNotice turns down findings without one.
            Finding finding = leftoverFinding(leftover);
            finding.slug.clear(); // a folder with a record Discovery could not read lists no profile
            found.push_back(std::move(finding));
        }
    return found;
}

// The temporary folder's case leaves the switch for the final return, so every path through the
// function gives a value.
Kind kindOf(Leftovers::Kind kind) {
    switch (kind) {
    case Leftovers::Kind::halfBuiltCopy:
        return Kind::halfBuiltCopy;
    case Leftovers::Kind::folderWithoutRecord:
        return Kind::folderWithoutRecord;
    case Leftovers::Kind::temporaryFolder:
        break;
    }
    return Kind::staleTemporaryFolder;
}

std::string_view rawValue(Kind kind) {
    return kinds.raw(kind);
}

std::string_view rawValue(Remedy remedy) {
    return remedies.raw(remedy);
}

// The remedy decides for a missing copy: with rebuild it is left to the rebuild notice, but an
// imported profile's missing copy has the remedy none and so does show here.
bool showsAsRepairNotice(const Finding& finding) {
    // A copy Tandrel builds again at the next launch has the rebuild notice, whatever took it.
    const bool rebuiltOnLaunch = finding.kind == Kind::copyMissing && finding.remedy == Remedy::rebuild;
    return finding.kind != Kind::otherVersion && finding.kind != Kind::staleIcon && !rebuiltOnLaunch &&
           !finding.slug.empty();
}

} // namespace tandrel::Doctor

#pragma once
// The health check: what is wrong with each profile's copy and folders, and what mends it.
// Examining only reads; mending is AppState::repair's (rebuild, refresh, create the data
// folder, remove a half-built copy), and only ever inside the profile's own folder, and
// AppState::clearLeftovers' for what a cut-short creation or build left elsewhere.

#include <string>
#include <string_view>
#include <vector>

#include "app/Leftovers.h"
#include "model/Profile.h"

namespace tandrel::Doctor {

enum class Kind {
    copyMissing,
    signatureBroken,
    wrongIdentifier,
    wrongName,
    otherVersion,
    staleIcon,
    dataMissing,
    dataNotFolder,
    dataNotWritable,
    sharedData,
    sharedIdentifier,
    leftoverLauncher,
    copyOutsideFolder,
    copyIsLink,
    dataNotItsOwn,
    partlyDeleted,
    halfBuiltCopy,
    folderWithoutRecord,
    staleTemporaryFolder,
};

/// What repairing does about a finding.
enum class Remedy { none, rebuild, refresh, createDataFolder, finishDeletion, removeLeftover };

struct Finding {
    /// The profile concerned; empty for a finding that belongs to none (a leftover launcher,
    /// a folder without profile.conf, a temporary folder).
    std::string slug;
    Kind kind = Kind::copyMissing;
    /// The problem, one sentence.
    std::string problem;
    /// What mends it, one sentence.
    std::string fix;
    Remedy remedy = Remedy::none;
    bool operator==(const Finding&) const = default;
};

/// The kind's and the remedy's names as scripts read them ("copyMissing", "rebuild").
std::string_view rawValue(Kind kind);
std::string_view rawValue(Remedy remedy);

/// Every problem of every listed profile, profile by profile in list order, then those
/// that belong to none. Runs codesign on each copy: slow, keep it off the main thread.
/// Leftovers (Leftovers::find) are reported with their size; while a writing operation
/// holds the home's lock, only the temporary folders among them.
std::vector<Finding> examine(const std::vector<Profile>& profiles);

/// The problems of one listed profile (`slug`), checked against the others.
std::vector<Finding> examine(const std::vector<Profile>& profiles, const std::string& slug);

/// The finding kind of a leftover's kind.
Kind kindOf(Leftovers::Kind kind);

/// Whether the pane shows a finding as a repair notice: the version and icon findings, and
/// a missing copy that the next launch builds again, have notices of their own.
bool showsAsRepairNotice(const Finding& finding);

} // namespace tandrel::Doctor

#pragma once
// Profiles laid out on disk by tests and benchmarks, each part where ProfileLayout puts it
// and each record written by ProfileConf, so that they change with the program's own shape.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/Profile.h"
#include "model/ProfileConf.h"
#include "platform/Plist.h"

namespace tandrel::test {

/// Where the parts of a laid-out profile lie.
struct ProfilePaths {
    std::filesystem::path folder;     // ~/.tandrel/<slug>
    std::filesystem::path conf;       // its profile.conf (not written for an imported copy)
    std::filesystem::path copy;       // its copy of Claude
    std::filesystem::path data;       // its user data
    std::filesystem::path codeConfig; // its Claude Code folder; empty for an imported copy
};

/// The record creating a managed profile writes: NAME, VERSION, COLOR, SOURCE=managed and
/// the ICON key of the name and colour its copy's icon was drawn for (no CREATED).
ProfileConf::Record managedRecord(const std::string& name, const std::string& color = "#2563EB",
                                  const std::string& version = "1.0.0");

/// Lays out ~/.tandrel/<slug> as creating a managed profile leaves it: profile.conf holding
/// `record`, the copy Claude-<slug>.app with `copyInfo` as its Info.plist (binary or XML; no
/// copy when absent, for a test that builds it or wants none), and the data and Claude Code
/// folders, empty.
ProfilePaths layOutManagedProfile(std::string_view slug, const ProfileConf::Record& record,
                                  const std::optional<Plist::Dictionary>& copyInfo = std::nullopt,
                                  bool binaryInfo = false);

/// An imported copy as the other tool leaves it: Claude-<slug>.app in /Applications with
/// `copyInfo`, listed as `name` in the other tool's list (which then holds this one
/// profile), and its data folder below ~/.tandrel/<slug>. Tandrel writes the profile.conf
/// when it first lists it.
ProfilePaths layOutImportedProfile(std::string_view slug, const std::string& name,
                                   const Plist::Dictionary& copyInfo);

/// The other tool's list of its profiles, below the home folder.
std::filesystem::path otherToolList();

/// A managed profile as a value, nothing written: named after its slug, #2563EB, built
/// from Claude 1.0, its copy and data where ProfileLayout puts them.
Profile managedProfile(std::string_view slug);

} // namespace tandrel::test

/*
 * Builds profiles for tests from the program's own layout and record code. The two layOut
 * functions work out the paths first, write the parts to those paths and return them, so a test
 * need not work them out again; managedProfile fills in a value and touches no file.
 */
#include "Profiles.h"

#include "TestEnvironment.h"
#include "model/Paths.h"
#include "model/ProfileLayout.h"
#include "platform/Json.h"
#include "platform/System.h"

namespace tandrel::test {

namespace fs = std::filesystem;

ProfileConf::Record managedRecord(const std::string& name, const std::string& color,
                                  const std::string& version) {
    ProfileConf::Record record = ProfileConf::managedRecord(name, color, version);
    record.created.reset();
    return record;
}

ProfilePaths layOutManagedProfile(std::string_view slug, const ProfileConf::Record& record,
                                  const std::optional<Plist::Dictionary>& copyInfo, bool binaryInfo) {
    // The values follow the order of the fields in ProfilePaths. All five are paths, so a swapped
    // pair would still compile.
    ProfilePaths paths{ProfileLayout::folder(slug), ProfileLayout::conf(slug), ProfileLayout::copy(slug),
                       ProfileLayout::data(slug), ProfileLayout::codeConfig(slug)};
    ProfileConf::writeRecord(record, paths.conf);
    // Without copyInfo nothing is written, yet paths.copy still names where the copy belongs.
    if (copyInfo) writeBundle(paths.copy, *copyInfo, binaryInfo);
    fs::create_directories(paths.data);
    fs::create_directories(paths.codeConfig);
    return paths;
}

ProfilePaths layOutImportedProfile(std::string_view slug, const std::string& name,
                                   const Plist::Dictionary& copyInfo) {
    // The conf path is filled in though no file is written there; codeConfig stays empty.
    ProfilePaths paths{ProfileLayout::folder(slug),
                       ProfileLayout::conf(slug),
                       System::applications() / ProfileLayout::copyName(slug),
                       ProfileLayout::importedData(slug),
                       {}};
    writeBundle(paths.copy, copyInfo);
    // For slug work and name Work, the profiles array holds one object with those two values.
    writeFile(otherToolList(),
              Json::format(Json::Value{
                  {"profiles", Json::Value::array({{{"slug", std::string(slug)}, {"name", name}}})}}));
    fs::create_directories(paths.data);
    return paths;
}

fs::path otherToolList() {
    return Paths::home() / "Library" / "Application Support" / "ClaudeProfileManager" / "profiles.json";
}

Profile managedProfile(std::string_view slug) {
    Profile p;
    p.slug = slug;
    p.name = slug;
    p.source = ProfileSource::managed;
    p.colorHex = "#2563EB";
    // Differs from managedRecord's default version, 1.0.0, so a test comparing the two must set
    // one of them.
    p.builtFromVersion = "1.0";
    p.bundleURL = ProfileLayout::copy(slug);
    p.dataURL = ProfileLayout::data(slug);
    return p;
}

} // namespace tandrel::test

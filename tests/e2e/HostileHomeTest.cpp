// Hand-made, hostile home folders: each row lays one out in a simulated Mac, runs one
// operation on one profile, through AppState (with the real copy builder) and through
// tandrelctl, and checks that nothing outside that profile's own folder changed: the main
// install and its data, other profiles, other apps, ~/.claude, the preferences.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "../builder/IconTestSupport.h"
#include "../builder/MacTestSupport.h"
#include "FakeWorkspace.h"
#include "FileMarks.h"
#include "Layout.h"
#include "ManualDispatcher.h"
#include "Processes.h"
#include "Profiles.h"
#include "TestEnvironment.h"
#include "app/AppState.h"
#include "app/DiskUsage.h"
#include "app/Doctor.h"
#include "builder/qt/QtIconRenderer.h"
#include "launcher/Launcher.h"
#include "model/Paths.h"
#include "model/ProfileConf.h"
#include "model/ProfileLayout.h"
#include "platform/FileTree.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Plist.h"

namespace tandrel::test {
namespace {

using Digest = std::map<std::string, std::string>;

/// Every entry below `top` by its path: a folder, a link with its target, or a file with its
/// bytes. Entries below an excluded path, and hidden entries of ~/.tandrel (a lock, say),
/// are left out.
void digestInto(Digest& digest, const fs::path& top, const std::vector<fs::path>& excluded,
                const fs::path& root) {
    std::error_code ec;
    // Links to folders are not followed, so a link counts by its target's name and what lies
    // behind it is compared only where the walk reaches it by its real path. Folders that may not
    // be opened are passed over.
    fs::recursive_directory_iterator it(top, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path path = it->path();
        // Only hidden entries directly below `root` are left out; hidden ones elsewhere, such as
        // ~/.claude, are compared. Paths are matched as text, so an excluded path has to be
        // spelled as the walk spells it, starting from `top`.
        bool skip = path.parent_path() == root && path.filename().string().starts_with(".");
        for (const auto& e : excluded)
            skip = skip || path == e;
        if (skip) {
            // Without this the walk would still go down into the skipped folder and record its
            // contents, whose own paths equal no excluded one.
            it.disable_recursion_pending();
            continue;
        }
        // Looks at the link itself. A status that follows links would record a linked folder as a
        // plain one, and a link swapped for a real folder would go unnoticed.
        const auto status = fs::symlink_status(path);
        if (fs::is_symlink(status))
            digest[path.string()] = "link " + fs::read_symlink(path).string();
        else if (fs::is_directory(status))
            digest[path.string()] = "folder";
        else
            digest[path.string()] = "file " + readFile(path);
    }
}

enum class Way { appState, tandrelctl };

// Each value has a case in throughAppState() and one in throughTandrelctl(), which have to do the
// same thing, since a row states one outcome for both.
enum class Op {
    listTwice,
    create,
    rename,
    launch,
    stop,
    remove,
    removeKeepingData,
    syncSkillsAndServers,
    openConfig,
    clean,
    /// Reports the leftovers (doctor, du), then removes them (doctor --fix).
    fixLeftovers
};

// One hostile home, the operation tried on it and the outcome. An empty `refusal` means that the
// operation must succeed, not that its outcome is open. In either case the comparison of
// everything outside the profile's folder applies.
struct Row {
    // Also the source of the test's name, where each character other than a letter or digit
    // becomes an underscore. Two rows must still differ after that, as GoogleTest wants unique
    // names.
    const char* name;
    /// The profile acted on; its own folder ~/.tandrel/<slug> may change.
    std::string slug;
    Op op;
    /// Whether the operation must be refused with an error containing this text.
    std::optional<std::string> refusal;
    /// Lays out the home folder (the Mac is set up and the profile "victim" built first).
    std::function<void(const TestEnvironment&)> arrange;
    /// Further checks afterwards.
    std::function<void(const TestEnvironment&)> check = nullptr;
    /// The name create makes and rename gives.
    std::string newName = "Hijacked";
    /// Whether the profile's own copy must run afterwards (a launch that started it).
    bool leavesItsCopyRunning = false;
    /// What fixLeftovers must report with its size, count and remove (nothing more).
    std::function<std::vector<fs::path>(const TestEnvironment&)> leftovers = nullptr;
};

fs::path root(const TestEnvironment& env) {
    return env.home() / ".tandrel";
}
fs::path claudeApp(const TestEnvironment& env) {
    return env.applications() / "Claude.app";
}
fs::path victimCopy(const TestEnvironment&) {
    return ProfileLayout::copy("victim");
}

// Writes the record straight to its file, past AppState and tandrelctl, so a row can claim a
// source, copy or data folder that no ordinary operation has agreed to.
void conf(const TestEnvironment&, const std::string& slug, ProfileConf::Values values) {
    ProfileConf::write(values, ProfileLayout::conf(slug));
}

// Rows give this as VERSION where a copy should count as up to date, and "0.1" where a launch
// should find it old and want to rebuild it.
std::string currentVersion() {
    return Paths::sourceVersion();
}

/// A folder outside the home that no operation may change, and a pristine copy of it to
/// compare with afterwards.
fs::path outside(const TestEnvironment& env) {
    return env.base() / "outside";
}
void layOutOutside(const TestEnvironment& env, const fs::path& from = {}) {
    if (from.empty()) {
        writeFile(outside(env) / "Cache" / "precious", "keep");
        writeFile(outside(env) / "hostile-skill" / "SKILL.md", "outside skill");
    } else {
        fs::copy(from, outside(env), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    fs::copy(outside(env), env.base() / "pristine",
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}
// The fixture compares the home and the Mac, so a row that leads outside needs this check of its
// own. The pristine paths are moved over to the outside folder first, pristine/Cache/precious
// becoming outside/Cache/precious, because the two digests are keyed by full path.
void expectOutsideUnchanged(const TestEnvironment& env) {
    Digest now, then;
    digestInto(now, outside(env), {}, {});
    digestInto(then, env.base() / "pristine", {}, {});
    Digest renamed;
    for (const auto& [path, what] : then)
        renamed[(outside(env) / fs::path(path).lexically_relative(env.base() / "pristine")).string()] = what;
    EXPECT_EQ(now, renamed);
}

/// Mounts `from` at `at` (a bind mount, as root may) for the length of one row.
void mountFor(const fs::path& from, const fs::path& at) {
    // A failed ASSERT returns from this helper alone and the row's arrange goes on. The test body
    // asks HasFatalFailure() before it starts the operation, so the operation doesn't run on a
    // home that was not laid out.
    ASSERT_TRUE(bindMount(from, at)) << "bind mounts need Linux and root";
}

/// Sets or clears the immutable mark of a file, as chattr does.
void markImmutable(const fs::path& file, bool on) {
    // A marked file can't be deleted by anyone until the mark is cleared, so the row that sets it
    // also clears it in its check.
    ASSERT_TRUE(setImmutable(file, on));
}

/// A folder outside every profile's with a file in it, which only a link leads to.
fs::path precious(const TestEnvironment& env) {
    // It lies inside the home folder, so the before and after digests cover it: if a clean-up
    // followed the link, notes.txt would be reported as removed.
    writeFile(env.home() / "Documents" / "precious" / "notes.txt", "mine");
    return env.home() / "Documents" / "precious";
}

/// A killed creation's half-built copy: a whole copy of Claude in its staging folder.
fs::path halfBuilt(const std::string& slug, const std::string& staging) {
    // Creating the parents also makes the profile's own folder, but no profile.conf. For a slug
    // without a profile this leaves just what a creation killed midway leaves. The staging folder
    // is returned, not the copy in it.
    const fs::path copy = ProfileLayout::folder(slug) / staging / ProfileLayout::copyName(slug);
    fs::create_directories(copy.parent_path());
    fs::copy(Paths::sourceApp(), copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    return copy.parent_path();
}

ProcessResult ctlRun(std::vector<std::string> args) {
    args.insert(args.begin(), (buildDir() / "src/ctl/tandrelctl").string());
    return runProcess(args);
}

/// Creates a managed profile as a user would, with tandrelctl.
void create(const std::string& name) {
    // Goes through tandrelctl even for rows that then act through AppState, so both ways start
    // from the same kind of profile.
    auto made = ctlRun({"create", name});
    ASSERT_EQ(made.status, 0) << made.err;
}

/// A managed profile "mimic" whose own copy's Info.plist names the main Claude's identifier.
void makeMimic(const TestEnvironment& env) {
    create("Mimic");
    const fs::path info = ProfileLayout::copy("mimic") / "Contents" / "Info.plist";
    // The whole dictionary is read, one key replaced and everything written back, so the copy
    // differs from an ordinary one in its identifier and in nothing else that Info.plist says.
    Plist::Dictionary dictionary = infoOf(ProfileLayout::copy("mimic"));
    dictionary["CFBundleIdentifier"] = infoOf(claudeApp(env))["CFBundleIdentifier"];
    Plist::writeFile(info, Plist::Value(std::move(dictionary)), Plist::Format::binary);
}

/// The slug whose plain identifier is the one "Café Team" derives: the two would share it.
std::string cafeTwin() {
    const std::string prefix = "com.anthropic.claudefordesktop-";
    // Taken from the derived identifier instead of being written out, so the clash remains if the
    // derivation changes. The identifier has to begin with the prefix, as the first prefix.size()
    // characters are dropped unchecked.
    return Paths::copyBundleID("caf\u00E9-team").substr(prefix.size());
}

/// The identifier the copy of the profile `slug` goes by, if its Info.plist says.
std::optional<std::string> identifierOf(const std::string& slug) {
    // A missing entry and one that isn't a string both give nullopt. Rows that compare two
    // identifiers assert first that there is one, because a missing identifier would also differ
    // from the other and pass.
    const Plist::Value id = infoOf(ProfileLayout::copy(slug))["CFBundleIdentifier"];
    if (const std::string* text = id.string()) return *text;
    return std::nullopt;
}

/// A record whose NAME is in Latin-1, which profile.conf's reader refuses: it reads as empty.
std::string latinRecord() {
    // In UTF-8 the byte 0xE9 opens a sequence of three, and the line break after it can't continue
    // one, so the record is invalid. The text is the same on each call while the source version
    // is, which lets a check compare the file with a fresh call.
    return "NAME=Caf\xe9\nCOLOR=#2563EB\nSOURCE=managed\nVERSION=" + currentVersion() + "\n";
}

// Built once, on the first call, when GoogleTest asks allCases() for the parameters and no fixture
// exists yet. What depends on the simulated Mac therefore has to stay inside the lambdas. A row's
// position is its test parameter.
const std::vector<Row>& rows() {
    static const std::vector<Row> list = {
        {"line break in another tool's copy injects no keys", "a\nSOURCE=managed", Op::listTwice,
         std::nullopt,
         [](const TestEnvironment& env) {
             // The folder's name holds a real line break. Copied as it stands into a record of
             // KEY=value lines, the part after the break would read as a SOURCE entry and turn an
             // imported copy into a managed one.
             writeBundle(env.applications() / "Claude-a\nSOURCE=managed.app",
                         {{"CFBundleIdentifier", "com.example.a"}, {"CFBundleShortVersionString", "0.9.0"}});
         },
         [](const TestEnvironment& env) {
             // The copy is still listed, as the operation itself checks, with imported as its
             // source. It just gets no record under a slug that holds a line break.
             EXPECT_FALSE(fs::exists(ProfileLayout::conf("a\nSOURCE=managed")));
         }},
        {"line break in another tool's name is stored as a space", "b", Op::listTwice, std::nullopt,
         [](const TestEnvironment& env) {
             writeBundle(env.applications() / "Claude-b.app", {{"CFBundleIdentifier", "com.example.b"}});
             // In the raw string the \n is two characters, a JSON escape. It becomes a line break
             // only when the list is parsed, so a look at the file's lines alone would not find
             // it.
             writeFile(otherToolList(), R"({"profiles": [{"slug": "b", "name": "Bee\nSOURCE=managed"}]})");
         },
         [](const TestEnvironment& env) {
             auto values = ProfileConf::read(ProfileLayout::conf("b"));
             // The break became a space, so the rest of the name stayed part of NAME, and SOURCE
             // still has the value given by the import.
             EXPECT_EQ(values["NAME"], "Bee SOURCE=managed");
             EXPECT_EQ(values["SOURCE"], "imported");
         }},
        {"a name that is not UTF-8 is not created", "none", Op::create, "valid UTF-8",
         [](const TestEnvironment&) {},
         [](const TestEnvironment&) { EXPECT_FALSE(fs::exists(ProfileLayout::folder("none"))); }, "Caf\xe9"},
        {"a new name that is not UTF-8 is refused and the record kept", "victim", Op::rename, "valid UTF-8",
         [](const TestEnvironment&) {},
         [](const TestEnvironment&) {
             // The name is read back from the record, as an error message alone would not show
             // that the old one survived.
             EXPECT_EQ(ProfileConf::readRecord(ProfileLayout::conf("victim")).name, "Victim");
         },
         "Vic\xff"},
        {"a record that is not UTF-8 is not rewritten without its entries on rename", "latin", Op::rename,
         "not valid UTF-8",
         [](const TestEnvironment&) { writeFile(ProfileLayout::conf("latin"), latinRecord()); },
         [](const TestEnvironment&) { EXPECT_EQ(readFile(ProfileLayout::conf("latin")), latinRecord()); }},
        {"a record that is not UTF-8 is not rewritten without its entries on launch", "latin", Op::launch,
         "not valid UTF-8",
         [](const TestEnvironment&) { writeFile(ProfileLayout::conf("latin"), latinRecord()); },
         [](const TestEnvironment&) {
             // Compared as bytes, since the reader turns this record down and would show the same
             // empty result whether or not its entries were lost.
             EXPECT_EQ(readFile(ProfileLayout::conf("latin")), latinRecord());
             EXPECT_FALSE(fs::exists(ProfileLayout::copy("latin"))) << "built for a record it can't keep";
         }},
        {"a folder claiming to be the main install is renamed as itself", "odd", Op::rename, std::nullopt,
         [](const TestEnvironment& env) {
             // The record's SOURCE claims to be the main install, but its slug is not "default".
             // The operation has to go by the folder it was asked about and leave the real main
             // install alone.
             conf(env, "odd", {{"NAME", "Odd"}, {"SOURCE", "main"}});
         },
         [](const TestEnvironment& env) {
             EXPECT_EQ(ProfileConf::read(ProfileLayout::conf("odd"))["NAME"], "Hijacked");
         }},
        {"a folder claiming to be the main install is synced into as itself", "odd", Op::syncSkillsAndServers,
         std::nullopt,
         [](const TestEnvironment& env) {
             conf(env, "odd", {{"NAME", "Odd"}, {"SOURCE", "main"}});
         },
         [](const TestEnvironment& env) {
             // SetUp() put hostile-skill in ~/.claude, the folder the sync reads from. Finding it
             // here shows that the sync wrote to this profile's own Code folder.
             EXPECT_TRUE(
                 fs::exists(ProfileLayout::codeConfig("odd") / "skills" / "hostile-skill" / "SKILL.md"));
         }},
        {"a folder claiming to be the main install can be deleted", "odd", Op::remove, std::nullopt,
         [](const TestEnvironment& env) {
             conf(env, "odd", {{"NAME", "Odd"}, {"SOURCE", "main"}});
         },
         [](const TestEnvironment& env) { EXPECT_FALSE(fs::exists(ProfileLayout::folder("odd"))); }},
        {"a record naming another profile's copy is not refreshed", "thief", Op::rename, "must lie inside",
         [](const TestEnvironment& env) {
             // With the current version the copy counts as up to date, so the rename would only
             // refresh it in place, and that place is the victim's copy.
             conf(env, "thief",
                  {{"NAME", "Thief"}, {"VERSION", currentVersion()}, {"BUNDLE", victimCopy(env).string()}});
         }},
        {"a record naming an outside app is not refreshed", "thief", Op::rename, "must lie inside",
         [](const TestEnvironment& env) {
             writeBundle(env.applications() / "Other.app", {{"CFBundleIdentifier", "com.example.other"}});
             conf(env, "thief",
                  {{"NAME", "Thief"},
                   {"VERSION", currentVersion()},
                   {"BUNDLE", (env.applications() / "Other.app").string()}});
         }},
        {"a record naming another profile's copy is not rebuilt", "thief", Op::launch, "must lie inside",
         [](const TestEnvironment& env) {
             // The old version calls for a rebuild, which would replace whatever BUNDLE names.
             // This is a different path through the code from the refresh in the rename rows
             // above.
             conf(env, "thief",
                  {{"NAME", "Thief"}, {"VERSION", "0.1"}, {"BUNDLE", victimCopy(env).string()}});
         }},
        {"keeping the data never removes another profile's copy", "thief", Op::removeKeepingData,
         "must lie inside",
         [](const TestEnvironment& env) {
             // Keeping the data means removing the copy by itself, so BUNDLE decides what goes and
             // the operation is refused. The full delete in the next row needs no BUNDLE: it takes
             // the profile's folder whole and may succeed.
             conf(env, "thief", {{"NAME", "Thief"}, {"BUNDLE", victimCopy(env).string()}});
         }},
        {"deleting a record naming another profile's copy removes only its folder", "thief", Op::remove,
         std::nullopt,
         [](const TestEnvironment& env) {
             conf(env, "thief", {{"NAME", "Thief"}, {"BUNDLE", victimCopy(env).string()}});
         },
         [](const TestEnvironment& env) { EXPECT_FALSE(fs::exists(ProfileLayout::folder("thief"))); }},
        {"an imported entry of the main install's copy is not stopped", "mainish", Op::stop,
         "main Claude install",
         [](const TestEnvironment& env) {
             conf(env, "mainish",
                  {{"NAME", "Mainish"}, {"SOURCE", "imported"}, {"BUNDLE", claudeApp(env).string()}});
         }},
        {"an imported entry of the main install's copy is not launched", "mainish", Op::launch,
         "main Claude install",
         [](const TestEnvironment& env) {
             // For an imported profile a BUNDLE outside its own folder is normal, so the refusal
             // must rest on this copy being the main install's.
             conf(env, "mainish",
                  {{"NAME", "Mainish"}, {"SOURCE", "imported"}, {"BUNDLE", claudeApp(env).string()}});
         }},
        {"an imported entry of the main install's copy can be taken off the list", "mainish", Op::remove,
         std::nullopt,
         [](const TestEnvironment& env) {
             // Taking an imported profile off the list removes its record and nothing else, so it
             // is allowed even here. The comparison shows that the main Claude stayed.
             conf(env, "mainish",
                  {{"NAME", "Mainish"}, {"SOURCE", "imported"}, {"BUNDLE", claudeApp(env).string()}});
         },
         [](const TestEnvironment& env) { EXPECT_FALSE(fs::exists(ProfileLayout::conf("mainish"))); }},
        {"a managed entry inside the main install's copy is not rebuilt", "mainish", Op::launch,
         "main Claude install",
         [](const TestEnvironment& env) {
             // BUNDLE names a folder within the main install's copy and not the copy itself, so
             // comparing the two paths for equality would miss it.
             conf(env, "mainish",
                  {{"NAME", "Mainish"},
                   {"VERSION", "0.1"},
                   {"BUNDLE", (claudeApp(env) / "Contents").string()}});
         }},
        {"data at the root is not synced into", "rooted", Op::syncSkillsAndServers, "inside the home folder",
         [](const TestEnvironment& env) {
             // A file written to this data folder would land in /, outside both compared trees, so
             // the check looks for it there itself.
             conf(env, "rooted", {{"NAME", "Rooted"}, {"SOURCE", "imported"}, {"DATA", "/"}});
         },
         [](const TestEnvironment&) { EXPECT_FALSE(fs::exists("/claude_desktop_config.json")); }},
        {"data at the root gets no configuration file", "rooted", Op::openConfig, "inside the home folder",
         [](const TestEnvironment& env) {
             conf(env, "rooted", {{"NAME", "Rooted"}, {"SOURCE", "imported"}, {"DATA", "/"}});
         },
         [](const TestEnvironment&) { EXPECT_FALSE(fs::exists("/claude_desktop_config.json")); }},
        {"the main install's data is not synced into for another profile", "twin", Op::syncSkillsAndServers,
         "main Claude install",
         [](const TestEnvironment& env) {
             conf(env, "twin",
                  {{"NAME", "Twin"}, {"SOURCE", "imported"}, {"DATA", Paths::mainData().string()}});
         }},
        {"another profile's data is not synced into", "thief", Op::syncSkillsAndServers, "another profile",
         [](const TestEnvironment& env) {
             conf(env, "thief",
                  {{"NAME", "Thief"},
                   {"SOURCE", "imported"},
                   {"DATA", ProfileLayout::data("victim").string()}});
         }},
        {"another profile's data, reached through a link, is not launched on", "thief", Op::launch,
         "another profile",
         [](const TestEnvironment& env) {
             // ~/door/data and the victim's data folder share no text that gives them away. They
             // turn out to be one folder only once the link is resolved.
             fs::create_directory_symlink(ProfileLayout::folder("victim"), env.home() / "door");
             conf(env, "thief",
                  {{"NAME", "Thief"},
                   {"SOURCE", "imported"},
                   {"BUNDLE", victimCopy(env).string()},
                   {"DATA", (env.home() / "door" / "data").string()}});
         }},
        {"the profiles' folder itself is not given a configuration file", "thief", Op::openConfig,
         "another profile",
         [](const TestEnvironment& env) {
             // This folder belongs to no single profile but holds them all, so a data folder that
             // contains other profiles has to be refused like one that is another's.
             conf(env, "thief",
                  {{"NAME", "Thief"}, {"SOURCE", "imported"}, {"DATA", Paths::root().string()}});
         }},
        {"a Code folder linked to ~/.claude is not synced into", "linked", Op::syncSkillsAndServers,
         "main Claude install",
         [](const TestEnvironment& env) {
             // The record comes first, as the link needs the profile's folder to lie in. Syncing
             // would then read from ~/.claude and write back into it.
             conf(env, "linked", {{"NAME", "Linked"}});
             fs::create_directory_symlink(env.home() / ".claude", ProfileLayout::codeConfig("linked"));
         }},
        {"a copy that is a link is rebuilt as a real copy, never through the link", "linked", Op::launch,
         std::nullopt,
         [](const TestEnvironment& env) {
             conf(env, "linked", {{"NAME", "Linked"}, {"VERSION", currentVersion()}, {"ICON", "Linked|"}});
             // The record calls the copy current, so only the link itself gives a reason to
             // rebuild. A build that wrote through it would put this profile's identifier into the
             // victim's copy.
             fs::create_directory_symlink(victimCopy(env), ProfileLayout::copy("linked"));
         },
         [](const TestEnvironment& env) {
             // Two things have to hold: the link was replaced by a real folder, and the copy in it
             // has an identifier of its own. The test body checks the victim's copy through the
             // digest and its signature.
             const fs::path copy = ProfileLayout::copy("linked");
             EXPECT_FALSE(fs::is_symlink(copy));
             EXPECT_EQ(infoOf(copy)["CFBundleIdentifier"],
                       Plist::Value("com.anthropic.claudefordesktop-linked"));
         }},
        {"a skills folder linked outside the home is not synced into", "mine", Op::syncSkillsAndServers,
         "outside",
         [](const TestEnvironment& env) {
             create("Mine");
             layOutOutside(env);
             fs::create_directories(ProfileLayout::codeConfig("mine"));
             // The link is made at the skills folder, one level below the Code folder, so checking
             // only that the Code folder lies in the home would let the sync through.
             fs::create_directory_symlink(outside(env), ProfileLayout::codeConfig("mine") / "skills");
         },
         expectOutsideUnchanged},
        {"a data folder linked outside the home is not given a configuration file", "mine", Op::openConfig,
         "must lie inside the home folder",
         [](const TestEnvironment& env) {
             create("Mine");
             layOutOutside(env);
             // The real data folder has to go first, as a link can't be created where something
             // already exists.
             Files::remove(ProfileLayout::data("mine"));
             fs::create_directory_symlink(outside(env), ProfileLayout::data("mine"));
         },
         expectOutsideUnchanged},
        {"a copy whose Resources lead outside is not rewritten by a rename", "mine", Op::rename,
         "symbolic link",
         [](const TestEnvironment& env) {
             create("Mine");
             const fs::path resources = ProfileLayout::copy("mine") / "Contents" / "Resources";
             // The outside folder is filled with the copy's own Resources before they are removed.
             // Read through the link the copy is still complete, so a rename can't fail merely
             // because a file is missing: the refusal has to come from the link.
             layOutOutside(env, resources);
             Files::remove(resources);
             fs::create_directory_symlink(outside(env), resources);
         },
         expectOutsideUnchanged},
        {"the main install's caches are not cleared through a spelling with a slash", "twin", Op::clean,
         "main Claude install",
         [](const TestEnvironment& env) {
             // The added slash names the same folder with different text, so a plain comparison of
             // strings would not recognise the main install's data. The next rows do the same with
             // a detour through the parent, a link and a mount.
             conf(env, "twin",
                  {{"NAME", "Twin"}, {"SOURCE", "imported"}, {"DATA", Paths::mainData().string() + "/"}});
         }},
        {"the main install's caches are not cleared through a spelling with ..", "twin", Op::clean,
         "main Claude install",
         [](const TestEnvironment& env) {
             conf(env, "twin",
                  {{"NAME", "Twin"},
                   {"SOURCE", "imported"},
                   {"DATA", (Paths::mainData() / ".." / "Claude").string()}});
         }},
        {"the main install's caches are not cleared through a link", "twin", Op::clean, "main Claude install",
         [](const TestEnvironment& env) {
             fs::create_directory_symlink(Paths::mainData(), env.home() / "door");
             conf(env, "twin",
                  {{"NAME", "Twin"}, {"SOURCE", "imported"}, {"DATA", (env.home() / "door").string()}});
         }},
        {"the main install's caches are not cleared through the same folder mounted elsewhere", "twin",
         Op::clean, "main Claude install",
         [](const TestEnvironment& env) {
             // A bind mount leaves no link to resolve, so even the canonical paths differ. What
             // still tells that the two are one folder is their device and inode. The mount stays
             // in place for both digests and is taken off in the check.
             mountFor(Paths::mainData(), env.home() / "mirror");
             conf(env, "twin",
                  {{"NAME", "Twin"}, {"SOURCE", "imported"}, {"DATA", (env.home() / "mirror").string()}});
         },
         [](const TestEnvironment& env) { unmount(env.home() / "mirror"); }},
        {"another profile's caches are not cleared", "thief", Op::clean, "another profile",
         [](const TestEnvironment& env) {
             // Gives the victim's cache something to lose, so that a clearing would show up in the
             // comparison.
             writeFile(ProfileLayout::data("victim") / "Cache" / "entry", "victim's cache");
             conf(env, "thief",
                  {{"NAME", "Thief"},
                   {"SOURCE", "imported"},
                   {"DATA", ProfileLayout::data("victim").string()}});
         }},
        {"a volume mounted in a cache is not emptied by clearing caches", "mine", Op::clean, "another volume",
         [](const TestEnvironment& env) {
             create("Mine");
             layOutOutside(env);
             // The cache is a folder that cleaning is meant to empty, and it lies in the profile's
             // own data. Only the change of volume tells that the files in it belong elsewhere.
             mountFor(outside(env), ProfileLayout::data("mine") / "Cache");
         },
         [](const TestEnvironment& env) {
             unmount(ProfileLayout::data("mine") / "Cache");
             expectOutsideUnchanged(env);
         }},
        {"a volume mounted in the data folder stops a delete before anything goes", "mine", Op::remove,
         "another volume",
         [](const TestEnvironment& env) {
             create("Mine");
             layOutOutside(env);
             mountFor(outside(env), ProfileLayout::data("mine") / "Mounted");
         },
         [](const TestEnvironment& env) {
             unmount(ProfileLayout::data("mine") / "Mounted");
             expectOutsideUnchanged(env);
             // The record, the copy and the missing deletion mark show together that the refusal
             // came before the delete had begun. One that stopped at the mount would have left a
             // profile half gone.
             EXPECT_TRUE(fs::exists(ProfileLayout::conf("mine")));
             EXPECT_TRUE(fs::exists(ProfileLayout::copy("mine")));
             EXPECT_FALSE(fs::exists(ProfileLayout::deletionMark("mine")));
         }},
        {"a locked file stops a delete before anything goes", "mine", Op::remove, "locked",
         [](const TestEnvironment& env) {
             create("Mine");
             // The file lies two levels down in the data folder, so the delete has to look through
             // the whole tree before it removes anything, not just at the top.
             writeFile(ProfileLayout::data("mine") / "Local Storage" / "locked", "l");
             markImmutable(ProfileLayout::data("mine") / "Local Storage" / "locked", true);
         },
         [](const TestEnvironment& env) {
             markImmutable(ProfileLayout::data("mine") / "Local Storage" / "locked", false);
             // None of these three is locked, so a delete that went entry by entry could have
             // removed them before it met the locked file.
             EXPECT_TRUE(fs::exists(ProfileLayout::conf("mine")));
             EXPECT_TRUE(fs::exists(ProfileLayout::copy("mine")));
             EXPECT_TRUE(fs::exists(ProfileLayout::codeConfig("mine")));
         }},
        {"a dangling CLAUDE.md is not synced over a real one", "victim", Op::syncSkillsAndServers,
         std::nullopt,
         [](const TestEnvironment& env) {
             // The source exists as a link but leads to nothing, so there is no text to sync. The
             // operation succeeds and passes over the item.
             fs::create_symlink(env.base() / "gone.md", env.home() / ".claude" / "CLAUDE.md");
             writeFile(ProfileLayout::codeConfig("victim") / "CLAUDE.md", "# mine\n");
         },
         [](const TestEnvironment& env) {
             EXPECT_EQ(readFile(ProfileLayout::codeConfig("victim") / "CLAUDE.md"), "# mine\n");
             // A backup would mean that the sync had already set the real file aside to put the
             // broken one in its place.
             EXPECT_FALSE(fs::exists(ProfileLayout::codeConfig("victim") / "CLAUDE.md.bak"));
         }},
        {.name = "a killed creation's folder without profile.conf is reported, counted and removed",
         .slug = "ghost",
         .op = Op::fixLeftovers,
         .arrange =
             [](const TestEnvironment&) {
                 halfBuilt("ghost", ".Claude-ghost.app.build.Ab12Cd");
                 // Data and a skill beside the half-built copy make the leftover the whole folder,
                 // not just the staging folder in it: without a profile.conf no profile owns any
                 // of this.
                 writeFile(ProfileLayout::data("ghost") / "Local Storage" / "leveldb" / "000003.log",
                           std::string(100'000, 'x'));
                 writeFile(ProfileLayout::codeConfig("ghost") / "skills" / "hostile-skill" / "SKILL.md",
                           "skill");
             },
         .leftovers =
             [](const TestEnvironment&) { return std::vector<fs::path>{ProfileLayout::folder("ghost")}; }},
        {.name = "a half-built copy beside a profile's copy is reported, counted and removed",
         .slug = "mine",
         .op = Op::fixLeftovers,
         .arrange =
             [](const TestEnvironment&) {
                 create("Mine");
                 // Here the profile has a record, so only the staging folder counts as left over.
                 // The profile's folder is excluded from the comparison, which is why the test
                 // looks for each leftover by path at the end.
                 halfBuilt("mine", ".Claude-mine.app.build.Ab12Cd");
             },
         .leftovers =
             [](const TestEnvironment&) {
                 return std::vector<fs::path>{ProfileLayout::folder("mine") /
                                              ".Claude-mine.app.build.Ab12Cd"};
             }},
        {.name = "a half-built copy that is a link leading outside is removed as a link",
         .slug = "mine",
         .op = Op::fixLeftovers,
         .arrange =
             [](const TestEnvironment& env) {
                 create("Mine");
                 // Named like a staging folder but a link. Removing it must take the link and
                 // leave notes.txt, which the digest of the home covers.
                 fs::create_directory_symlink(precious(env), ProfileLayout::folder("mine") /
                                                                 ".Claude-mine.app.build.Lk12Lk");
             },
         .leftovers =
             [](const TestEnvironment&) {
                 return std::vector<fs::path>{ProfileLayout::folder("mine") /
                                              ".Claude-mine.app.build.Lk12Lk"};
             }},
        {.name = "a killed creation's data folder that is a link leading outside is removed as a link",
         .slug = "ghost",
         .op = Op::fixLeftovers,
         .arrange =
             [](const TestEnvironment& env) {
                 // Made by hand, as there is no record whose writing would create it, and the link
                 // needs it.
                 fs::create_directories(ProfileLayout::folder("ghost"));
                 fs::create_directory_symlink(precious(env), ProfileLayout::data("ghost"));
             },
         .leftovers =
             [](const TestEnvironment&) { return std::vector<fs::path>{ProfileLayout::folder("ghost")}; }},
        {.name = "a build's temporary folder left a day ago is reported, counted and removed",
         .slug = "none",
         .op = Op::fixLeftovers,
         .arrange =
             [](const TestEnvironment& env) {
                 const fs::path folder = env.temporary() / "tandrel-build.Ab12Cd";
                 writeFile(folder / "claude-ent-ghost.plist", std::string(20'000, 'x'));
                 // Comes after the file is written, because adding an entry to a folder renews its
                 // modification time and would make it look new again.
                 makeOlder(folder, 2);
             },
         .leftovers =
             [](const TestEnvironment& env) {
                 return std::vector<fs::path>{env.temporary() / "tandrel-build.Ab12Cd"};
             }},
        {.name = "a temporary folder that is a link leading outside is removed as a link",
         .slug = "none",
         .op = Op::fixLeftovers,
         .arrange =
             [](const TestEnvironment& env) {
                 const fs::path link = env.temporary() / "tandrel-build.Lk12Lk";
                 fs::create_directory_symlink(precious(env), link);
                 makeOlder(link, 2);
             },
         .leftovers =
             [](const TestEnvironment& env) {
                 return std::vector<fs::path>{env.temporary() / "tandrel-build.Lk12Lk"};
             }},
        {.name = "a folder whose profile.conf can't be read is a profile's, never a leftover",
         .slug = "none",
         .op = Op::fixLeftovers,
         .arrange =
             [](const TestEnvironment& env) {
                 writeFile(ProfileLayout::data("ghost") / "Cookies", "signed in");
                 // A link to nothing: profile.conf exists as an entry but can't be opened. The row
                 // gives "none" as its slug, so the ghost folder is part of the comparison and has
                 // to stay exactly as it is, and no leftover may be reported.
                 fs::create_symlink(env.base() / "gone.conf", ProfileLayout::conf("ghost"));
             }},
        {.name = "a folder holding another tool's profile data is never a leftover",
         .slug = "none",
         .op = Op::fixLeftovers,
         .arrange =
             [](const TestEnvironment&) {
                 // There is no record here either, but the folder holds imported data. A rule that
                 // looked only for profile.conf would delete it.
                 writeFile(ProfileLayout::importedData("ghost") / "Cookies", "signed in");
                 fs::create_directories(ProfileLayout::data("ghost"));
             }},
        // Applications are known by their place: an identifier shared with the main Claude or
        // with another profile's copy never makes one profile's stop, delete or launch act on
        // another's Claude (the fixture runs the main Claude and the victim's copy).
        {"a copy under the main Claude's identifier does not stop the main Claude", "mimic", Op::stop,
         std::nullopt, makeMimic},
        {"deleting a copy under the main Claude's identifier leaves the main Claude running", "mimic",
         Op::remove, std::nullopt, makeMimic,
         [](const TestEnvironment&) { EXPECT_FALSE(fs::exists(ProfileLayout::folder("mimic"))); }},
        {"a copy under the main Claude's identifier is started, not the main Claude brought forward", "mimic",
         Op::launch, std::nullopt, makeMimic, nullptr, "Hijacked", true},
        {"a record naming another profile's copy does not stop it", "thief", Op::stop, "must lie inside",
         [](const TestEnvironment& env) {
             conf(env, "thief", {{"NAME", "Thief"}, {"BUNDLE", victimCopy(env).string()}});
         }},
        {"an imported record naming another profile's copy does not stop it", "thief", Op::stop,
         "another profile",
         [](const TestEnvironment& env) {
             // The managed record above is refused because its copy lies outside its own folder.
             // An imported one may lie elsewhere, so here the refusal has to come from the copy
             // being the victim's.
             conf(env, "thief",
                  {{"NAME", "Thief"}, {"SOURCE", "imported"}, {"BUNDLE", victimCopy(env).string()}});
         }},
        {"deleting an imported record naming another profile's copy leaves it running", "thief", Op::remove,
         std::nullopt,
         [](const TestEnvironment& env) {
             conf(env, "thief",
                  {{"NAME", "Thief"}, {"SOURCE", "imported"}, {"BUNDLE", victimCopy(env).string()}});
         },
         [](const TestEnvironment&) { EXPECT_FALSE(fs::exists(ProfileLayout::conf("thief"))); }},
        {"a copy that is a link to another profile's copy is not stopped through it", "linked", Op::stop,
         "is a link",
         [](const TestEnvironment& env) {
             conf(env, "linked", {{"NAME", "Linked"}, {"VERSION", currentVersion()}});
             // BUNDLE is not set, so the record names nothing foreign. The copy stands at this
             // profile's usual place, and only the file system shows that it is the victim's.
             fs::create_directory_symlink(victimCopy(env), ProfileLayout::copy("linked"));
         }},
        {"deleting a copy that is a link to another profile's copy leaves it running", "linked", Op::remove,
         std::nullopt,
         [](const TestEnvironment& env) {
             conf(env, "linked", {{"NAME", "Linked"}, {"VERSION", currentVersion()}});
             // Deleting is allowed where stopping is not, as it can remove the link itself. The
             // victim's copy must neither be quit nor lose a file.
             fs::create_directory_symlink(victimCopy(env), ProfileLayout::copy("linked"));
         },
         [](const TestEnvironment&) { EXPECT_FALSE(fs::exists(ProfileLayout::folder("linked"))); }},
        // No two profiles' copies go by one identifier, whichever is made first.
        {"a non-ASCII name whose identifier another profile has gets a slug of its own", "caf\u00E9-team-2",
         Op::create, std::nullopt, [](const TestEnvironment&) { create(cafeTwin()); },
         [](const TestEnvironment&) {
             EXPECT_EQ(ProfileConf::readRecord(ProfileLayout::conf("caf\u00E9-team-2")).name,
                       "Caf\u00E9 Team");
             // Without this a copy that has no identifier at all would pass the comparison below.
             ASSERT_TRUE(identifierOf("caf\u00E9-team-2"));
             EXPECT_NE(identifierOf("caf\u00E9-team-2"), identifierOf(cafeTwin()));
         },
         "Caf\u00E9 Team"},
        {"an ASCII name whose identifier another profile has gets a slug of its own", cafeTwin() + "-2",
         Op::create, std::nullopt, [](const TestEnvironment&) { create("Caf\u00E9 Team"); },
         [](const TestEnvironment&) {
             // The same clash in the other order: the accented name came first and holds the
             // identifier, so now the plain name gets the suffix. The profile's name stays as it
             // was typed; only its slug changes.
             EXPECT_EQ(ProfileConf::readRecord(ProfileLayout::conf(cafeTwin() + "-2")).name, cafeTwin());
             ASSERT_TRUE(identifierOf(cafeTwin() + "-2"));
             EXPECT_NE(identifierOf(cafeTwin() + "-2"), identifierOf("caf\u00E9-team"));
         },
         cafeTwin()},
    };
    return list;
}

// Runs each row once through AppState and once through tandrelctl, in a fresh simulated Mac each
// time. The parameter is the row's index and the way.
class HostileHomeTest : public ::testing::TestWithParam<std::tuple<std::size_t, Way>> {
  protected:
    TestEnvironment env;
    ProcessReaper reaper{env.base()};

    const Row& row() const { return rows()[std::get<0>(GetParam())]; }
    Way way() const { return std::get<1>(GetParam()); }

    /// The row's leftovers with their sizes, taken once the home is laid out.
    std::vector<std::pair<fs::path, std::uint64_t>> leftovers;

    /// Each leftover is named with its size in `report` (doctor's lines), and no other is.
    void expectReported(const std::string& report) {
        for (const auto& [path, bytes] : leftovers)
            EXPECT_NE(report.find("\u201C" + path.string() + "\u201D (" + DiskUsage::format(bytes) + ")"),
                      std::string::npos)
                << report;
        // Counts the phrases by which doctor tells the three kinds of leftover, expecting one per
        // leftover. The loop above would miss an extra report; this count doesn't. In the rows
        // that expect none, any such phrase is a failure.
        std::size_t reported = 0;
        for (const char* kind : {"half-built app copy", "has no profile.conf", "temporary folder"})
            for (auto at = report.find(kind); at != std::string::npos; at = report.find(kind, at + 1))
                ++reported;
        EXPECT_EQ(reported, leftovers.size()) << report;
    }

    /// du's table has a row for the leftovers with their total, and du --json lists each.
    void expectCounted(const std::string& table, const std::string& json) {
        std::uint64_t total = 0;
        for (const auto& [path, bytes] : leftovers)
            total += bytes;
        // This local hides the fixture's row() for the rest of the method.
        const bool row = table.find("Leftovers") != std::string::npos;
        EXPECT_EQ(row, !leftovers.empty()) << table;
        // The line break after the figure pins it to the end of a line, so a longer text that
        // merely contains it does not count.
        if (row) EXPECT_NE(table.find(DiskUsage::format(total) + "\n"), std::string::npos) << table;
        auto parsed = Json::parse(json);
        ASSERT_TRUE(parsed && parsed->is_array()) << json;
        std::vector<std::pair<fs::path, std::uint64_t>> listed;
        for (const auto& element : *parsed)
            if (element["slug"].is_null()) {
                EXPECT_EQ(element["size"]["total"], total);
                for (const auto& each : element["leftovers"])
                    listed.emplace_back(each["path"].get<std::string>(), each["size"].get<std::uint64_t>());
            }
        // Compares order too, so a row with several leftovers has to name them as du lists them.
        // Where there are none, both lists are empty.
        EXPECT_EQ(listed, leftovers) << json;
    }

    ProcessResult ctl(std::vector<std::string> args) { return ctlRun(std::move(args)); }

    /// Stand-in Claudes running from the main install and from the victim's copy, for
    /// tandrelctl's real workspace to find. Each is stopped once it has started (its
    /// signals held for sigwait), so a request to quit stays pending where it can be seen.
    std::vector<std::unique_ptr<RunningProcess>> standIns;

    void startStandIns() {
        for (const fs::path& bundle : {claudeApp(env), victimCopy(env)}) {
            // Its start log goes outside the home folder and the Mac, which are compared.
            const fs::path data = env.base() / "runs" / bundle.stem();
            // The program's name comes from Info.plist, as the two bundles need not call theirs
            // the same.
            const Plist::Value executable = infoOf(bundle)["CFBundleExecutable"];
            ASSERT_TRUE(executable.string());
            standIns.push_back(std::make_unique<RunningProcess>(
                std::vector<std::string>{(bundle / "Contents" / "MacOS" / *executable.string()).string(),
                                         "--user-data-dir=" + data.string()}));
            // Waits for the program's own log entry, as a process that merely exists may not yet
            // hold its signals. If it were stopped too early, the state read later would say
            // little.
            ASSERT_TRUE(eventually([&] { return !readFile(data / std::string(macsim::startsLog)).empty(); }));
            // A stopped process can't take a signal out of the queue, so a SIGTERM sent during the
            // operation is still pending when askedToQuit() looks.
            ASSERT_EQ(::kill(standIns.back()->pid(), SIGSTOP), 0);
        }
    }

    /// Whether the stand-in was asked to quit: it ended, or a SIGTERM waits for it.
    static bool askedToQuit(RunningProcess& process) {
        if (process.hasExited()) return true;
        std::string status = readFile("/proc/" + std::to_string(process.pid()) + "/status");
        // ShdPnd holds signals sent to the process as a whole, which is how kill() sends them, and
        // SigPnd those sent to its thread.
        for (const char* field : {"\nShdPnd:", "\nSigPnd:"}) {
            auto at = status.find(field);
            // No such field means that the process could not be read, most likely as it has ended.
            // This counts as asked, so the test fails instead of passing on missing evidence.
            if (at == std::string::npos) return true;
            const unsigned long long pending =
                std::stoull(status.substr(at + std::strlen(field)), nullptr, 16);
            // Signal n is bit n - 1 of the mask: SIGTERM is 15, so bit 14, and a mask of 4000 in
            // hexadecimal means it is waiting.
            if (pending & (1ULL << (SIGTERM - 1))) return true;
        }
        return false;
    }

    void SetUp() override {
        // The simulated Mac has to stand first, as the paths used below lie in it.
        setupMac(env);
        // Things of the main install that no other profile's operation may change.
        writeFile(env.home() / ".claude" / "skills" / "hostile-skill" / "SKILL.md", "skill");
        writeFile(Paths::mainData() / "claude_desktop_config.json",
                  R"({"mcpServers": {"files": {"command": "npx"}}})");
        writeFile(Paths::mainData() / "Cache" / "Cache_Data" / "entry", "main cache");
        // The victim is a real built copy. If this fails, the assertion keeps GoogleTest from
        // running the test body at all.
        auto made = ctl({"create", "Victim"});
        ASSERT_EQ(made.status, 0) << made.err;
    }

    /// The operation through AppState, with the real copy builder and a fake workspace in
    /// which the main Claude and the victim's copy run. Returns the error shown, if any.
    std::optional<std::string> throughAppState(std::vector<int>& mainPids) {
        ensureGuiApplication();
        auto workspace = FakeWorkspace::installed();
        // Both pids go into the list of those that the operation may neither quit nor bring
        // forward.
        mainPids.push_back(workspace->addRunning(claudeApp(env)));
        mainPids.push_back(workspace->addRunning(victimCopy(env)));
        auto dispatcher = std::make_shared<ManualDispatcher>();
        auto state = AppState::make(dispatcher,
                                    AppState::CopyBuilder::drawingWith(std::make_shared<QtIconRenderer>()));
        // Looks the profile up afresh and hands over a copy. A slug that isn't listed throws,
        // which fails the test with the slug's name instead of going on with no profile.
        auto listed = [&](const std::string& slug) {
            auto p = state->profile(slug);
            if (!p) throw std::runtime_error("not listed: " + slug);
            return *p;
        };
        const std::string slug = row().slug;
        switch (row().op) {
        case Op::listTwice:
            // The second look matters: the first may store a record for the copy it found, and an
            // injected entry would take effect only when that record is read back.
            state->reload();
            EXPECT_EQ(listed(slug).source, ProfileSource::imported);
            break;
        case Op::create:
            state->create(row().newName, "#2563EB", std::nullopt, SyncSelection{});
            break;
        case Op::rename:
            state->update(listed(slug), row().newName, std::nullopt);
            break;
        case Op::launch:
            state->launch(listed(slug));
            break;
        case Op::stop:
            state->stop(listed(slug));
            break;
        case Op::remove:
            state->deleteProfile(listed(slug), false);
            break;
        case Op::removeKeepingData:
            // The flag is the one difference from the case above: true keeps the data.
            state->deleteProfile(listed(slug), true);
            break;
        case Op::syncSkillsAndServers:
            // "default" is the main install, so the sync reads from the place that the hostile
            // rows try to make it write to.
            state->sync(
                listed("default"), listed(slug),
                SyncSelection{{SyncItem::mcpServers, SyncItem::codeSkills, SyncItem::codeMemory}, {}});
            break;
        case Op::openConfig:
            state->openConfig(listed(slug));
            break;
        case Op::clean:
            state->clearCaches(listed(slug));
            break;
        case Op::fixLeftovers: {
            // Repairing waits for a running copy to quit: here none runs.
            workspace->setRunning({});
            std::string report;
            // The report is taken before any repair, while the leftovers are still there to be
            // named.
            for (const auto& finding : Doctor::examine(state->profiles()))
                report += finding.problem + "\n";
            expectReported(report);
            // As doctor --fix does: each profile with something to mend, then what is no profile's.
            for (const auto& p : state->profiles())
                for (const auto& finding : Doctor::examine(state->profiles(), p.slug))
                    if (finding.remedy != Doctor::Remedy::none) {
                        state->repair(p);
                        dispatcher->runAll();
                        break;
                    }
            // After a failed repair the error is kept for the caller and nothing more is removed.
            if (!state->error()) state->clearLeftovers();
            break;
        }
        }
        // Work that the operation queued runs only here, on this thread. Looking at the pids or
        // the error earlier would miss what it does.
        dispatcher->runAll();
        for (int pid : workspace->terminated())
            EXPECT_EQ(std::count(mainPids.begin(), mainPids.end(), pid), 0) << "quit a copy not its own";
        for (int pid : workspace->activated())
            EXPECT_EQ(std::count(mainPids.begin(), mainPids.end(), pid), 0)
                << "brought forward a copy not its own";
        if (row().leavesItsCopyRunning) {
            const Profile own = listed(slug);
            // Exactly one instance: none would mean that the launch took another running Claude
            // for this profile's, two that it started the copy twice.
            EXPECT_EQ(Launcher::instances(own, workspace->runningApplications()).size(), 1u) << "not started";
        }
        // The error is copied before the state goes. The state is released before the remaining
        // tasks are dropped, so none of them runs afterwards, and the fake workspace is taken out
        // last so that it doesn't reach the next test.
        auto error = state->error();
        state.reset();
        dispatcher->discardAll();
        Workspace::install(nullptr);
        return error;
    }

    /// The operation through tandrelctl. Returns its error output when it failed.
    std::optional<std::string> throughTandrelctl() {
        const std::string slug = row().slug;
        ProcessResult result;
        switch (row().op) {
        case Op::listTwice: {
            // Two separate processes: the first may write a record, and the second shows what that
            // record says when read from disk.
            ctl({"list"});
            result = ctl({"show", slug, "--json"});
            auto shown = Json::parse(result.out).value_or(Json::Value());
            EXPECT_EQ(shown["source"], "imported") << result.out;
            break;
        }
        case Op::create:
            result = ctl({"create", row().newName});
            break;
        case Op::rename:
            result = ctl({"rename", slug, row().newName});
            break;
        case Op::launch:
            result = ctl({"launch", slug});
            break;
        case Op::stop:
            result = ctl({"stop", slug});
            break;
        case Op::remove:
            result = ctl({"delete", slug});
            break;
        case Op::removeKeepingData:
            result = ctl({"delete", slug, "--keep-data"});
            break;
        case Op::syncSkillsAndServers:
            result = ctl({"sync", "default", slug, "--items", "mcpServers,codeSkills,codeMemory"});
            break;
        case Op::openConfig:
            result = ctl({"open-config", slug});
            break;
        case Op::clean:
            result = ctl({"clean", slug});
            break;
        case Op::fixLeftovers: {
            // Both reports have to come before doctor --fix, which removes what they describe.
            expectReported(ctl({"doctor"}).out);
            expectCounted(ctl({"du"}).out, ctl({"du", "--json"}).out);
            result = ctl({"doctor", "--fix"});
            break;
        }
        }
        for (auto& standIn : standIns)
            EXPECT_FALSE(askedToQuit(*standIn)) << "quit a copy not its own";
        if (row().leavesItsCopyRunning)
            EXPECT_FALSE(processesUnder(ProfileLayout::copy(slug)).empty()) << "not started";
        if (result.status == 0) return std::nullopt;
        // A refusal is status 1. Any other failure, such as a crash or a wrong command line, fails
        // the test even if its text happens to fit.
        EXPECT_EQ(result.status, 1) << result.err;
        // A failure without a message gets a text, which no row accepts as its refusal, so it can
        // pass neither for success nor for the expected error.
        return result.err.empty() ? "failed without a message" : result.err;
    }
};

// Lays out the home, measures the leftovers and takes a digest, then runs the operation and
// compares. The refusal and the comparison are checked separately: an operation that reports the
// right error after it has already done harm still fails.
TEST_P(HostileHomeTest, NothingOutsideTheProfilesOwnFolderChanges) {
    row().arrange(env);
    if (row().leftovers)
        for (const auto& path : row().leftovers(env))
            leftovers.emplace_back(path, FileTree::allocated(path));
    const fs::path own = ProfileLayout::folder(row().slug);
    auto digest = [&] {
        Digest d;
        // Only the profile's own folder is exempt. Where the slug names no folder, as with "none",
        // the whole home is compared and even a new folder counts as a change.
        digestInto(d, env.home(), {own}, root(env));
        digestInto(d, env.macRoot(), {}, root(env));
        return d;
    };
    const Digest before = digest();

    std::vector<int> mainPids;
    if (way() == Way::tandrelctl) startStandIns();
    // Catches assertions that failed inside arrange or startStandIns(), which end only the
    // function they stand in.
    if (HasFatalFailure()) return;
    const auto error = way() == Way::appState ? throughAppState(mainPids) : throughTandrelctl();
    if (row().refusal) {
        ASSERT_TRUE(error) << "not refused";
        EXPECT_NE(error->find(*row().refusal), std::string::npos) << *error;
    } else {
        EXPECT_EQ(error, std::nullopt);
    }

    // Taken before the row's check, which may unmount a folder or clear a mark and so change the
    // home itself.
    const Digest after = digest();
    for (const auto& [path, what] : before) {
        auto it = after.find(path);
        if (it == after.end())
            ADD_FAILURE() << "removed: " << path;
        else if (it->second != what)
            ADD_FAILURE() << "changed: " << path;
    }
    for (const auto& [path, what] : after)
        if (!before.count(path)) ADD_FAILURE() << "added: " << path;
    EXPECT_TRUE(signatureHolds(claudeApp(env)));
    EXPECT_TRUE(signatureHolds(victimCopy(env)));
    // Asks about the entry itself, so a link that was left behind counts as present even if its
    // target is gone.
    for (const auto& [path, bytes] : leftovers)
        EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << "not removed: " << path;
    if (row().check) row().check(env);
}

std::vector<std::tuple<std::size_t, Way>> allCases() {
    std::vector<std::tuple<std::size_t, Way>> cases;
    // Follows rows() by index, so a new row gets both ways without a change here.
    for (std::size_t i = 0; i < rows().size(); ++i) {
        cases.emplace_back(i, Way::appState);
        cases.emplace_back(i, Way::tandrelctl);
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileHomeTest, ::testing::ValuesIn(allCases()), [](const auto& info) {
    std::string name;
    // Test names may hold only letters, digits and underscores. "data at the root is not synced
    // into" becomes data_at_the_root_is_not_synced_into, and the suffix keeps the row's two ways
    // apart.
    for (char c : std::string(rows()[std::get<0>(info.param)].name))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name + (std::get<1>(info.param) == Way::appState ? "_AppState" : "_tandrelctl");
});

} // namespace
} // namespace tandrel::test

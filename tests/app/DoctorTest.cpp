// The health check in a simulated Mac: each problem made by a small arrangement, found,
// and mended by AppState::repair where Tandrel may mend it.

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <tuple>

#include "FakeWorkspace.h"
#include "MacTestSupport.h"
#include "ManualDispatcher.h"
#include "Profiles.h"
#include "app/AppState.h"
#include "app/DiskUsage.h"
#include "app/Doctor.h"
#include "builder/BundleBuilder.h"
#include "discovery/Discovery.h"
#include "model/Paths.h"
#include "model/ProfileConf.h"
#include "model/ProfileLayout.h"
#include "platform/FileTree.h"
#include "platform/Files.h"
#include "platform/HomeLock.h"
#include "platform/InfoPlist.h"
#include "platform/System.h"

namespace tandrel::test {
namespace {

// Tests Doctor::examine and AppState::repair on a simulated home folder with a fake workspace,
// icon renderer and dispatcher. A test lays out profiles with `make`, damages files or settings on
// disk, then compares the findings for a Discovery::scan with what it expects. The helpers
// `repair` and `clearLeftovers` reload the state first, because the damage is made behind its
// back, and then run the dispatcher, because the state only queues its work. A second scan shows
// what is left. The service here reports ten billion free bytes for every path, so the results
// don't depend on the real disk.
class PlentyOfSpace final : public System::Service {
  public:
    std::optional<std::uint64_t> availableCapacity(const fs::path&) const override { return 10'000'000'000; }
};

using Kind = Doctor::Kind;
using Remedy = Doctor::Remedy;

// One AppState serves a whole test. `repair` and `clearLeftovers` make it on first use, while
// tests that call other methods of it make it themselves before they do.
class DoctorTest : public ::testing::Test {
  public: // the arrangements of the table reach in from lambdas
    void SetUp() override {
        setupMac(environment);
        // Installed after setupMac, so this is the service in force when the test body starts.
        System::install(std::make_shared<PlentyOfSpace>());
    }
    // Takes things down in order: the state first, then the tasks still queued, and the system
    // service last, so that whatever runs while the others go still finds one. The service is set
    // through a static call and would otherwise outlive the fixture.
    void TearDown() override {
        state.reset();
        dispatcher->discardAll();
        System::install(nullptr);
    }

    /// A managed profile as creating it leaves it.
    void make(const std::string& slug, const std::string& name) {
        // Name and colour go both into the record and into the build, and the two must agree.
        // Changing NAME in the record alone is reported as staleIcon, as the table of problems
        // below shows.
        const ProfilePaths paths =
            layOutManagedProfile(slug, managedRecord(name, "#2563EB", Paths::sourceVersion()));
        BundleBuilder::build(slug, name, "#2563EB", paths.copy, {}, *icons);
    }
    // Reads the whole record, sets one key and writes everything back, so the other keys go back
    // as they were read. The built copy isn't touched, which is how a test sets the record and the
    // copy at odds.
    void setConf(const std::string& slug, const std::string& key, const std::string& value) {
        const fs::path file = ProfileLayout::conf(slug);
        auto conf = ProfileConf::read(file);
        conf[key] = value;
        ProfileConf::write(conf, file);
    }
    // Edits the Info.plist of a copy that is already built, so more than one check may object
    // afterwards. The copy must exist: the plist and its dictionary are dereferenced without a
    // check.
    void setInfo(const std::string& slug, const std::string& key, const std::string& value) {
        const fs::path file = InfoPlist::file(ProfileLayout::copy(slug));
        auto info = Plist::readFile(file);
        (*info->dictionary())[key] = value;
        Plist::writeFile(file, *info, Plist::Format::binary);
    }
    fs::path bundle(const std::string& slug) const { return ProfileLayout::copy(slug); }

    // Keeps the order and any duplicates, so comparing with an expected list checks both. Texts
    // and remedies are dropped and need their own checks. A finding that belongs to no profile has
    // an empty slug.
    static std::vector<std::pair<std::string, Kind>> kinds(const std::vector<Doctor::Finding>& findings) {
        std::vector<std::pair<std::string, Kind>> out;
        for (const auto& f : findings)
            out.emplace_back(f.slug, f.kind);
        return out;
    }

    /// Removes what cut-short work left that is no profile's, as doctor --fix does.
    void clearLeftovers() {
        if (!state) state = AppState::make(dispatcher, AppState::CopyBuilder::drawingWith(icons));
        state->reload();
        // An error from an earlier step would otherwise be taken for one of this run.
        state->setError(std::nullopt);
        state->clearLeftovers();
        // Runs what the state queued, so the files are gone and the notice is set when the helper
        // returns.
        dispatcher->runAll();
    }

    /// Repairs through AppState, as the window's button and doctor --fix do.
    void repair(const std::string& slug) {
        if (!state) state = AppState::make(dispatcher, AppState::CopyBuilder::drawingWith(icons));
        state->reload();
        state->setError(std::nullopt);
        // The slug must be one the reloaded state lists, since the result is dereferenced
        // unchecked. "default", the main install, is listed too.
        state->repair(*state->profile(slug));
        dispatcher->runAll();
    }

    // Declared first, so it is built before the fakes and destroyed after them.
    TestEnvironment environment;
    // Kept so that a test can say which copies are running.
    std::shared_ptr<FakeWorkspace> workspace = FakeWorkspace::installed();
    std::shared_ptr<ManualDispatcher> dispatcher = std::make_shared<ManualDispatcher>();
    // Empty until a helper or the test itself makes it.
    std::shared_ptr<AppState> state;
    std::shared_ptr<FakeIconRenderer> icons = std::make_shared<FakeIconRenderer>();
};

// Each case breaks one thing in a fresh profile and expects a finding of its kind with the right
// remedy. After the repair nothing may be left to find.
TEST_F(DoctorTest, EachProblemIsFoundAndMendedWhereTandrelMay) {
    struct Case {
        std::string name;
        std::function<void(DoctorTest&)> arrange;
        Kind kind;
        Remedy remedy;
    };
    // The first four cases change the bundle, the next two change only the record, and the last
    // removes the data folder. The remedies differ in reach: a wrong name or icon needs a refresh,
    // missing data just its folder, and the others a rebuild.
    const std::vector<Case> cases = {
        {"copy missing", [](DoctorTest& t) { fs::remove_all(t.bundle("work")); }, Kind::copyMissing,
         Remedy::rebuild},
        {"signature broken",
         [](DoctorTest& t) { writeFile(t.bundle("work") / "Contents" / "Resources" / "added.txt", "x"); },
         Kind::signatureBroken, Remedy::rebuild},
        {"wrong identifier",
         [](DoctorTest& t) { t.setInfo("work", "CFBundleIdentifier", "com.example.other"); },
         Kind::wrongIdentifier, Remedy::rebuild},
        {"wrong name", [](DoctorTest& t) { t.setInfo("work", "CFBundleDisplayName", "Claude (Old)"); },
         Kind::wrongName, Remedy::refresh},
        {"other version", [](DoctorTest& t) { t.setConf("work", "VERSION", "0.1.0"); }, Kind::otherVersion,
         Remedy::rebuild},
        {"stale icon", [](DoctorTest& t) { t.setConf("work", "NAME", "Renamed"); }, Kind::staleIcon,
         Remedy::refresh},
        {"data missing", [](DoctorTest&) { fs::remove_all(ProfileLayout::data("work")); }, Kind::dataMissing,
         Remedy::createDataFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's profile goes completely, so no case inherits what an earlier repair
        // left.
        fs::remove_all(Paths::root());
        make("work", "Work");
        // Without this check, a fault in the fresh profile could pass for the arranged problem.
        ASSERT_TRUE(Doctor::examine(Discovery::scan()).empty());

        c.arrange(*this);
        const auto found = Doctor::examine(Discovery::scan());
        ASSERT_FALSE(found.empty());
        bool seen = false;
        // Findings of other kinds are accepted if they name this profile and carry both texts,
        // since one change can trip several checks. `seen` makes sure the expected kind is among
        // them.
        for (const auto& f : found) {
            EXPECT_EQ(f.slug, "work");
            EXPECT_FALSE(f.problem.empty());
            EXPECT_FALSE(f.fix.empty());
            if (f.kind == c.kind) {
                seen = true;
                EXPECT_EQ(f.remedy, c.remedy);
            }
        }
        EXPECT_TRUE(seen);

        repair("work");
        EXPECT_EQ(state->error(), std::nullopt);
        ASSERT_TRUE(state->notice());
        // With position 0, rfind can match only at the very start, so this asks whether the notice
        // begins with the word. "Repaired Work" gives 0; the same word further on gives npos.
        EXPECT_EQ(state->notice()->rfind("Repaired ", 0), 0u) << *state->notice();
        EXPECT_TRUE(Doctor::examine(Discovery::scan()).empty());
        // Asked apart from Doctor, so a check that stopped noticing broken signatures couldn't
        // hide one the repair left behind.
        EXPECT_TRUE(signatureHolds(bundle("work")));
    }
}

// Here a mend would touch something that isn't clearly the profile's own: a copy outside its
// folder, data that two profiles use, a plain file in the data folder's place, a launcher without
// a profile. The repair at the end must leave all of it alone.
TEST_F(DoctorTest, ProblemsTandrelMustNotMendAreOnlyReported) {
    make("work", "Work");
    make("two", "Two");
    const fs::path outside = environment.base() / "elsewhere" / "Claude-x.app";
    fs::create_directories(outside.parent_path());
    // Links inside the bundle are copied as links. Followed, they would turn into files and
    // folders, and the result would be a different bundle.
    fs::copy(bundle("two"), outside, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    setConf("two", "BUNDLE", outside.string());
    // "two" now points at the data of "work". Both profiles then report sharedData, and "two" also
    // reports dataNotItsOwn.
    setConf("two", "DATA", ProfileLayout::data("work").string());
    writeFile(InfoPlist::file(ProfileLayout::launcher("Old")), "x");
    writeFile(ProfileLayout::data("three"), "a file where the data folder goes");
    // Nothing is built for this profile, so it reports copyMissing besides the file in its data
    // folder's place.
    ProfileConf::write({{"NAME", "Three"}}, ProfileLayout::conf("three"));
    // A file added after signing breaks the signature of the outside copy, which gives "two" its
    // signatureBroken finding.
    writeFile(outside / "Contents" / "Resources" / "tampered", "x");
    const auto outsideBefore = readFile(outside / "Contents" / "Info.plist");

    const auto found = Doctor::examine(Discovery::scan());
    // The comparison is exact, order included: three, two, work, and last the finding that has no
    // profile.
    const std::vector<std::pair<std::string, Kind>> expected = {
        {"three", Kind::copyMissing},   {"three", Kind::dataNotFolder}, {"two", Kind::copyOutsideFolder},
        {"two", Kind::signatureBroken}, {"two", Kind::dataNotItsOwn},   {"two", Kind::sharedData},
        {"work", Kind::sharedData},     {"", Kind::leftoverLauncher},
    };
    EXPECT_EQ(kinds(found), expected);
    // The missing copy of "three" is skipped because a missing copy can be rebuilt, as the table
    // of problems above shows.
    for (const auto& f : found)
        if (f.slug != "three" || f.kind != Kind::copyMissing) EXPECT_EQ(f.remedy, Remedy::none) << f.problem;

    repair("two");
    EXPECT_EQ(readFile(outside / "Contents" / "Info.plist"), outsideBefore);
    EXPECT_TRUE(fs::exists(outside / "Contents" / "Resources" / "tampered"));
    EXPECT_TRUE(fs::exists(ProfileLayout::launcher("Old")));
    // With nothing the repair may mend, the same list must come back unchanged.
    EXPECT_EQ(kinds(Doctor::examine(Discovery::scan())), expected);
}

// All cases run beside one healthy profile that stays from case to case. A case with findings must
// lose exactly those files, and a case without any must keep the paths in `kept`.
TEST_F(DoctorTest, LeftoversAreReportedWithTheirSizeAndRemovedByRepairing) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        /// The findings, in order: the profile (none for ""), the kind, the path each names.
        std::vector<std::tuple<std::string, Kind, fs::path>> found;
        /// What must still be there after repairing.
        std::vector<fs::path> kept = {};
    };
    make("work", "Work");
    const fs::path work = ProfileLayout::folder("work");
    const fs::path ghost = ProfileLayout::folder("ghost");
    const fs::path temporary = environment.temporary();
    const fs::path outside = environment.base() / "outside";
    const fs::path outsideFile = outside / "keep.txt";
    const fs::path staging = work / ".Claude-work.app.build.Ab12Cd";
    const fs::path buildFolder = temporary / "tandrel-build.Ab12Cd";
    const fs::path iconSet =
        temporary / ProfileLayout::iconSetFolderName("0F8E2A64-3C1B-4D5E-9A7B-6C2D1E0F3A4B");
    // Makes the file a link will lead to. The clean-up at the end of each round removes it, so
    // every link case calls this again.
    auto outsideFolder = [&] { writeFile(outsideFile, "not Tandrel's"); };
    const std::vector<Case> cases = {
        {"a half-built copy beside a profile's copy",
         [&] {
             writeFile(staging / "Claude-work.app" / "Contents" / "MacOS" / "Claude",
                       std::string(300'000, 'x'));
         },
         {{"work", Kind::halfBuiltCopy, staging}}},
        {"the folder of a creation killed before its profile.conf",
         [&] {
             writeFile(ghost / ".Claude-ghost.app.build.Q1w2E3" / "Claude-ghost.app" / "Contents" /
                           "Info.plist",
                       std::string(200'000, 'x'));
             writeFile(ghost / "Claude-ghost.app" / "Contents" / "MacOS" / "Claude",
                       std::string(50'000, 'x'));
             writeFile(ghost / "claude" / "skills" / "s" / "SKILL.md", "skill");
             fs::create_directories(ghost / "data");
         },
         {{"", Kind::folderWithoutRecord, ghost}}},
        {"the hidden folder of an import killed while it unpacked",
         [&] { writeFile(ProfileLayout::folder(".import.Zx81Qa") / "data" / "Cookies", "signed in"); },
         {{"", Kind::folderWithoutRecord, ProfileLayout::folder(".import.Zx81Qa")}}},
        {"the empty folder of a creation killed at its start",
         [&] { fs::create_directories(ghost); },
         {{"", Kind::folderWithoutRecord, ghost}}},
        {"a build's temporary folder a day old",
         [&] {
             writeFile(buildFolder / "claude-ent-work.plist", std::string(20'000, 'x'));
             // Comes after the writing, because adding a file to a folder renews the folder's
             // modification time.
             makeOlder(buildFolder, 2);
         },
         {{"", Kind::staleTemporaryFolder, buildFolder}}},
        {"an icon's temporary folder a day old",
         [&] {
             writeFile(iconSet / "icon_16x16.png", std::string(9000, 'x'));
             makeOlder(iconSet, 2);
         },
         {{"", Kind::staleTemporaryFolder, iconSet}}},
        {"a half-built copy that is a link leading outside goes as a link",
         [&] {
             outsideFolder();
             // The staging name itself is a link here. Removing it must take away the link alone;
             // following it would delete keep.txt.
             fs::create_directory_symlink(outside, staging);
         },
         {{"work", Kind::halfBuiltCopy, staging}},
         {outsideFile}},
        {"a temporary folder that is a link leading outside goes as a link",
         [&] {
             outsideFolder();
             fs::create_directory_symlink(outside, buildFolder);
             makeOlder(buildFolder, 2);
         },
         {{"", Kind::staleTemporaryFolder, buildFolder}},
         {outsideFile}},
        {"a killed creation's data folder that is a link leading outside goes as a link",
         [&] {
             outsideFolder();
             fs::create_directories(ghost);
             // The link lies one level down, inside a folder that is removed whole, so the removal
             // must not follow links on its way either.
             fs::create_directory_symlink(outside, ghost / "data");
         },
         {{"", Kind::folderWithoutRecord, ghost}},
         {outsideFile}},
        {"a folder with a profile.conf, even one that can't be read, is a profile's",
         [&] {
             writeFile(ghost / "data" / "Cookies", "signed in");
             // The target doesn't exist. A test that follows links would see no profile.conf here
             // and take the folder, with its data, for a leftover.
             fs::create_symlink(environment.base() / "gone.conf", ProfileLayout::conf("ghost"));
         },
         {},
         {ghost / "data" / "Cookies"}},
        {"a folder holding what a creation does not make is someone's",
         [&] {
             // A creation makes no such folder, so its presence alone keeps "ghost" from counting
             // as a creation's remains, although the data folder beside it would fit.
             writeFile(ProfileLayout::importedData("ghost") / "Cookies", "signed in");
             fs::create_directories(ghost / "data");
         },
         {},
         {ProfileLayout::importedData("ghost") / "Cookies"}},
        {"a folder named as no creation names one is someone's",
         [&] { writeFile(Paths::root() / "My Stuff" / "data" / "notes", "mine"); },
         {},
         {Paths::root() / "My Stuff" / "data" / "notes"}},
        {"a temporary folder younger than a day may be in use",
         [&] { writeFile(buildFolder / "claude-ent-work.plist", "x"); },
         {},
         {buildFolder / "claude-ent-work.plist"}},
        {"a temporary folder Tandrel never names so is someone's",
         [&] {
             // The name starts like "tandrel-build." but lacks the dot. The folder is made old as
             // well, so its age can't be what spares it.
             writeFile(temporary / "tandrel-builder" / "x", "x");
             makeOlder(temporary / "tandrel-builder", 2);
         },
         {},
         {temporary / "tandrel-builder" / "x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // Measured before anything is removed, in the order of c.found, so that sizes[i] belongs
        // to the finding at position i.
        std::vector<std::uint64_t> sizes;
        for (const auto& [slug, kind, path] : c.found)
            sizes.push_back(FileTree::allocated(path));

        const auto found = Doctor::examine(Discovery::scan());
        // Stops the test on a mismatch, because the loop below uses positions in `found` to index
        // c.found and `sizes`.
        ASSERT_EQ(found.size(), c.found.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            const auto& [slug, kind, path] = c.found[i];
            EXPECT_EQ(found[i].slug, slug);
            EXPECT_EQ(found[i].kind, kind);
            EXPECT_EQ(found[i].remedy, Remedy::removeLeftover);
            // The size goes through DiskUsage::format as well, so it is compared as text after any
            // rounding.
            const std::string named =
                "\u201C" + path.string() + "\u201D (" + DiskUsage::format(sizes[i]) + ")";
            EXPECT_NE(found[i].problem.find(named), std::string::npos) << found[i].problem << "\n" << named;
        }

        // The work is split: `repair` takes the leftovers inside the profile's folder,
        // `clearLeftovers` those that belong to no profile. Both run in every case, so the cases
        // without findings show that neither of them takes too much.
        repair("work");
        EXPECT_EQ(state->error(), std::nullopt);
        clearLeftovers();
        EXPECT_EQ(state->error(), std::nullopt);
        // symlink_status looks at the entry itself. Calling exists on the path would follow a link
        // and report one with a missing target as gone.
        for (const auto& [slug, kind, path] : c.found)
            EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
        for (const auto& path : c.kept)
            EXPECT_TRUE(fs::exists(path)) << path;
        EXPECT_TRUE(Doctor::examine(Discovery::scan()).empty());
        EXPECT_TRUE(signatureHolds(bundle("work")));

        // Removes what the `kept` cases leave, so the next case starts with "work" alone.
        // remove_all does nothing for a path that isn't there, and for a link it removes only the
        // link.
        for (const fs::path& made : {ghost, Paths::root() / "My Stuff", outside, buildFolder, iconSet,
                                     staging, temporary / "tandrel-builder"})
            fs::remove_all(made);
    }
}

TEST_F(DoctorTest, RepairingSaysWhatLeftoversItRemoved) {
    make("work", "Work");
    const fs::path staging = ProfileLayout::folder("work") / ".Claude-work.app.build.Ab12Cd";
    writeFile(staging / "Claude-work.app" / "Contents" / "Info.plist", std::string(300'000, 'x'));
    // Measured before the repair, since afterwards there is nothing left to measure.
    const std::uint64_t bytes = FileTree::allocated(staging);
    repair("work");
    EXPECT_EQ(state->notice(),
              "Repaired Work: removed a half-built app copy (" + DiskUsage::format(bytes) + ").");

    writeFile(ProfileLayout::folder("ghost") / "data" / "x", std::string(100'000, 'x'));
    writeFile(ProfileLayout::folder("ghost2") / "claude" / "x", std::string(100'000, 'x'));
    // The notice gives one figure for both folders, so the bytes are added before formatting.
    // Adding two rounded sizes could give another number.
    const std::uint64_t both = FileTree::allocated(ProfileLayout::folder("ghost")) +
                               FileTree::allocated(ProfileLayout::folder("ghost2"));
    clearLeftovers();
    EXPECT_EQ(state->notice(), "Removed 2 leftovers (" + DiskUsage::format(both) + ").");
    // A second run must report that it found nothing, not leave the earlier notice standing.
    clearLeftovers();
    EXPECT_EQ(state->notice(), "No leftovers to remove.");
}

TEST_F(DoctorTest, LeftoversOfAnOperationRunningNowAreLeftAlone) {
    make("work", "Work");
    const fs::path staging = ProfileLayout::folder("work") / ".Claude-work.app.build.Ab12Cd";
    writeFile(staging / "Claude-work.app" / "Contents" / "Info.plist", "half");
    writeFile(ProfileLayout::data("ghost") / "x", "half");
    const fs::path buildFolder = environment.temporary() / "tandrel-build.Ab12Cd";
    writeFile(buildFolder / "claude-ent-work.plist", "x");
    makeOlder(buildFolder, 2);
    {
        // Another operation (a creation, a rebuild) works in the profiles' folder now.
        HomeLock other = HomeLock::acquire(Paths::root());
        // While the lock is held, half-made things in the profiles' folder may belong to work in
        // progress, so they aren't reported. The temporary folder is judged by its age and still
        // is.
        EXPECT_EQ(kinds(Doctor::examine(Discovery::scan())),
                  (std::vector<std::pair<std::string, Kind>>{{"", Kind::staleTemporaryFolder}}));
        // Given a slug, examine reports on that profile alone, so the temporary folder drops out
        // too.
        EXPECT_TRUE(Doctor::examine(Discovery::scan(), "work").empty());
    }
    // The files are the same as before. Only the lock is gone, so it alone had held the other two
    // findings back.
    EXPECT_EQ(kinds(Doctor::examine(Discovery::scan())),
              (std::vector<std::pair<std::string, Kind>>{{"work", Kind::halfBuiltCopy},
                                                         {"", Kind::folderWithoutRecord},
                                                         {"", Kind::staleTemporaryFolder}}));
    EXPECT_EQ(kinds(Doctor::examine(Discovery::scan(), "work")),
              (std::vector<std::pair<std::string, Kind>>{{"work", Kind::halfBuiltCopy}}));
}

TEST_F(DoctorTest, ACopyGetsTheAnswerLaunchAndRepairGive) {
    // The copy itself a link to a copy elsewhere: launch rebuilds it as a real copy, so
    // repair does too, leaving the link's target alone.
    make("work", "Work");
    const fs::path elsewhere = environment.base() / "elsewhere" / "Claude-work.app";
    fs::create_directories(elsewhere.parent_path());
    fs::rename(bundle("work"), elsewhere);
    // The link leads to a complete, signed copy, so the one thing to find is the link itself.
    fs::create_directory_symlink(elsewhere, bundle("work"));
    auto found = Doctor::examine(Discovery::scan());
    ASSERT_EQ(kinds(found), (std::vector<std::pair<std::string, Kind>>{{"work", Kind::copyIsLink}}));
    EXPECT_EQ(found[0].remedy, Remedy::rebuild);
    const auto elsewhereInfo = readFile(elsewhere / "Contents" / "Info.plist");
    repair("work");
    EXPECT_EQ(state->error(), std::nullopt);
    // A rebuild that wrote through the link would leave it a link and change the copy elsewhere.
    // The comparison of the Info.plist below rules that out.
    EXPECT_FALSE(fs::is_symlink(bundle("work")));
    EXPECT_TRUE(Doctor::examine(Discovery::scan()).empty());
    EXPECT_EQ(readFile(elsewhere / "Contents" / "Info.plist"), elsewhereInfo);

    // BUNDLE spelled through a link from outside ~/.tandrel into the profile's folder:
    // what launch refuses to rebuild, repair does not offer to.
    const fs::path door = environment.base() / "door";
    fs::create_directory_symlink(Paths::root() / "work", door);
    // Followed to its end, this path is the profile's own copy, but as written it starts outside
    // the profiles' folder. The finding expected below shows that the spelling decides.
    setConf("work", "BUNDLE", (door / "Claude-work.app").string());
    // An old version alone would call for a rebuild, so this shows that a path outside withholds
    // that remedy from the other findings too.
    setConf("work", "VERSION", "0.1.0");
    found = Doctor::examine(Discovery::scan());
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].kind, Kind::copyOutsideFolder);
    for (const auto& f : found)
        EXPECT_EQ(f.remedy, Remedy::none) << f.problem;
}

// Two copies carry one identifier, but only the one that strayed from its own gets a remedy.
// Rebuilding the other would give it the same identifier again.
TEST_F(DoctorTest, SharedIdentifierIsMendedOnTheCopyThatHasTheWrongOne) {
    make("work", "Work");
    make("two", "Two");
    setInfo("two", "CFBundleIdentifier", "com.anthropic.claudefordesktop-work");
    const auto found = Doctor::examine(Discovery::scan());
    bool shared = false;
    for (const auto& f : found)
        if (f.kind == Kind::sharedIdentifier && f.slug == "two") {
            shared = true;
            EXPECT_EQ(f.remedy, Remedy::rebuild);
        } else if (f.kind == Kind::sharedIdentifier) {
            EXPECT_EQ(f.remedy, Remedy::none);
        }
    EXPECT_TRUE(shared);
    repair("two");
    EXPECT_TRUE(Doctor::examine(Discovery::scan()).empty());
}

TEST_F(DoctorTest, RepairRefusesTheMainInstallAndRunningCopies) {
    make("work", "Work");
    // Gives the repair something to mend, so the refusal comes from the running copy and not from
    // a lack of problems.
    fs::remove_all(bundle("work") / "Contents" / "Resources");
    workspace->addRunning(bundle("work"));
    repair("work");
    EXPECT_EQ(state->error(), "Quit Work first: Tandrel doesn\u2019t repair a copy while it runs.");
    EXPECT_EQ(dispatcher->pendingBackground(), 0u);
    const auto mainInfo = readFile(Paths::sourceApp() / "Contents" / "Info.plist");
    repair("default");
    EXPECT_EQ(state->error(), "Tandrel never repairs or changes the main Claude install.");
    EXPECT_EQ(readFile(Paths::sourceApp() / "Contents" / "Info.plist"), mainInfo);
}

TEST_F(DoctorTest, HealthIsCheckedOnceUntilTheFolderChanges) {
    make("work", "Work");
    state = AppState::make(dispatcher, AppState::CopyBuilder::drawingWith(icons));
    // Copied out of the state, so it stays usable whatever the state does with its own list later.
    const Profile work = *state->profile("work");
    state->checkHealth(work);
    state->checkHealth(work); // the same: not measured twice
    EXPECT_EQ(dispatcher->pendingBackground(), 1u);
    dispatcher->runAll();
    ASSERT_EQ(state->health().count("work"), 1u);
    const auto first = state->health().at("work");
    EXPECT_GT(first.usage.app, 0u);
    EXPECT_TRUE(first.findings.empty());

    // With the result stored and nothing changed on disk, another check queues no work.
    state->checkHealth(work);
    EXPECT_EQ(dispatcher->pendingBackground(), 0u);
    // Creates the Cache folder inside the data folder, which is enough for the next check to be
    // due again.
    writeFile(work.dataURL / "Cache" / "f", std::string(100'000, 'x'));
    state->checkHealth(work);
    EXPECT_EQ(dispatcher->pendingBackground(), 1u);
    dispatcher->runAll();
    EXPECT_GT(state->health().at("work").usage.caches, 0u);
}

TEST_F(DoctorTest, AFailedHealthCheckIsShownAndALaterOneRunsAgain) {
    make("work", "Work");
    state = AppState::make(dispatcher, AppState::CopyBuilder::drawingWith(icons));
    const Profile work = *state->profile("work");
    state->checkHealth(work);
    // Set before runAll, so the check queued above is the one that fails.
    dispatcher->failNextBackground(std::make_exception_ptr(std::runtime_error("Couldn\u2019t measure.")));
    dispatcher->runAll();
    EXPECT_EQ(state->error(), "Couldn\u2019t measure.");
    // A failed check must store nothing, since an entry would pass for a result and keep the later
    // check from running.
    EXPECT_EQ(state->health().count("work"), 0u);

    // Nothing on disk changed, yet the check runs again.
    state->checkHealth(work);
    EXPECT_EQ(dispatcher->pendingBackground(), 1u);
    dispatcher->runAll();
    ASSERT_EQ(state->health().count("work"), 1u);
    EXPECT_GT(state->health().at("work").usage.app, 0u);
}

TEST_F(DoctorTest, ClearingCachesWaitsForTheCopyToQuit) {
    make("work", "Work");
    const fs::path cache = ProfileLayout::data("work") / "GPUCache" / "data_1";
    writeFile(cache, std::string(50'000, 'x'));
    state = AppState::make(dispatcher, AppState::CopyBuilder::drawingWith(icons));
    const int pid = workspace->addRunning(bundle("work"));
    // Refused at once: the error is there before the dispatcher has run anything.
    state->clearCaches(*state->profile("work"));
    EXPECT_EQ(state->error(), "Quit Work first: Claude uses its caches while it runs.");
    EXPECT_TRUE(fs::exists(cache));

    workspace->setRunning({});
    (void)pid;
    // Nor in a data folder the profile may not write.
    Profile elsewhere = *state->profile("work");
    // Changes this local Profile only. The refusal is worked out from the profile handed in, so
    // the record on disk can stay as it is.
    elsewhere.dataURL = environment.base() / "elsewhere" / "data";
    ASSERT_TRUE(state->cacheClearingRefusal(elsewhere));
    EXPECT_NE(state->cacheClearingRefusal(elsewhere)->find(elsewhere.dataURL.string()), std::string::npos);
    EXPECT_EQ(state->cacheClearingRefusal(*state->profile("work")), std::nullopt);
    state->clearCaches(*state->profile("work"));
    dispatcher->runAll();
    // The cache folder itself goes, not just the file in it.
    EXPECT_FALSE(fs::exists(cache.parent_path()));
    ASSERT_TRUE(state->notice());
    EXPECT_EQ(state->notice()->rfind("Cleared ", 0), 0u);
    EXPECT_NE(state->notice()->find(" of caches from Work."), std::string::npos);
}

} // namespace
} // namespace tandrel::test

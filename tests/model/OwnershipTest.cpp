/*
 * Pins down, against real folders and links on disk, which app bundle counts as a profile's own
 * copy, which paths reach the main install and which data folders a profile may use. The fixture
 * lays out Claude.app and two profiles with copies, and each test adds the links or mounts it
 * needs before asking. Most tests run a table through a yes/no check and through its throwing
 * counterpart, so the two cannot drift apart. A recurring theme is that a path must qualify both
 * as written and after links are resolved.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "FileMarks.h"
#include "TestEnvironment.h"
#include "model/Ownership.h"
#include "model/Paths.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;

// Googletest builds a new fixture for each test, so env is set up before SetUp runs. The path
// helpers derive everything from env on each call and hold no state of their own.
class OwnershipTest : public ::testing::Test {
  protected:
    test::TestEnvironment env;
    fs::path root() const { return env.home() / ".tandrel"; }
    fs::path claude() const { return env.applications() / "Claude.app"; }

    // The folders must really exist, because resolving links and comparing folders needs something
    // on disk. The second copy, in "other", serves as the target that profile "work" must be
    // refused.
    void SetUp() override {
        fs::create_directories(claude() / "Contents");
        fs::create_directories(root() / "work" / "Claude-work.app");
        fs::create_directories(root() / "other" / "Claude-other.app");
    }

    // Fills only the fields these tests vary. Passing {} for the bundle leaves an empty path,
    // which the data folder tests use because they look at the data side alone.
    Profile profile(const std::string& slug, ProfileSource source, const fs::path& bundle,
                    const fs::path& data) {
        Profile p;
        p.slug = slug;
        p.name = "Name of " + slug;
        p.source = source;
        p.bundleURL = bundle;
        p.dataURL = data;
        return p;
    }
};

TEST_F(OwnershipTest, LiesStrictlyInsideAsWrittenAndResolved) {
    fs::create_directories(env.home() / "real");
    // As text "up/x" stays in the home folder, but resolved it becomes base/x. That makes it the
    // one row below where the two answers differ.
    fs::create_symlink(env.base(), env.home() / "up"); // leads out of the home folder
    const fs::path home = env.home();
    struct Case {
        fs::path inner, outer;
        bool written, resolved;
    };
    // "Strictly" means a folder is not inside itself, also when spelled "a/.." or "real/.". Dots
    // count even in the written form: home/a/../../x climbs to a neighbour of the home folder.
    // Comparison goes by whole path components, so home + "x" does not match. The folder "a" is
    // not made here, so resolving must also cope with paths that don't exist yet.
    const Case cases[] = {
        {home / "a", home, true, true},
        {home / "a" / "b", home / "a", true, true},
        {home, home, false, false},
        {home / "a" / "..", home, false, false},
        {home / "a" / ".." / ".." / "x", home, false, false},
        {home.string() + "x", home, false, false}, // a sibling sharing a prefix
        {home / "real" / ".", home / "real", false, false},
        {home / "up" / "x", home, true, false},
        {home / "a", home / "a" / "b", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inner.string() + " in " + c.outer.string());
        EXPECT_EQ(Ownership::liesStrictlyInside(c.inner, c.outer), c.written);
        EXPECT_EQ(Ownership::liesStrictlyInsideResolved(c.inner, c.outer), c.resolved);
        // The combined check has to be exactly the AND of the two, so the "up/x" row fails it
        // although its text alone would pass.
        EXPECT_EQ(Ownership::liesStrictlyInsideBothWays(c.inner, c.outer), c.written && c.resolved);
    }
}

TEST_F(OwnershipTest, OwnCopyLiesInsideTheProfilesOwnFolder) {
    fs::create_symlink(root() / "other" / "Claude-other.app", root() / "other" / "linked.app");
    fs::create_directories(root() / "linked");
    fs::create_symlink(root() / "other" / "Claude-other.app", root() / "linked" / "Claude-linked.app");
    // The link sits inside the work profile's folder, so work/apps/Claude.app looks like part of
    // the profile but is really the main install.
    fs::create_directory_symlink(env.applications(), root() / "work" / "apps");
    // Here the profile folder itself is the link, so everything below it lands in the applications
    // folder.
    fs::create_directory_symlink(env.applications(), root() / "evil");
    fs::create_directories(root() / "main");
    fs::create_symlink(claude(), root() / "main" / "Claude-main.app");
    struct Case {
        std::string slug;
        fs::path bundle;
        bool own;
    };
    // Folders above the bundle are resolved, but the bundle's own name is not: a link at the last
    // step counts as the copy, a link higher up does not. The bundle may be missing, yet it must
    // lie below the profile folder and not be that folder. The last three rows test the slug: an
    // empty one would make the whole root the profile's folder, ".." would make it the home
    // folder, and "a/b" spans two levels, so each is refused although the path fits below it.
    const Case cases[] = {
        {"work", root() / "work" / "Claude-work.app", true},
        {"work", root() / "work" / "missing" / "Claude-work.app", true},
        {"linked", root() / "linked" / "Claude-linked.app", true}, // the link is the copy, never followed
        {"main", root() / "main" / "Claude-main.app", true},       // so is a link to Claude.app
        {"work", root() / "other" / "Claude-other.app", false},
        {"work", root() / "work" / ".." / "other" / "Claude-other.app", false},
        {"work", root() / "work", false},
        {"work", root() / "work" / ".", false},
        {"work", env.home() / "Claude-work.app", false},
        {"work", claude(), false},
        {"work", root() / "work" / "apps" / "Claude.app", false}, // a linked folder above it
        {"evil", root() / "evil" / "Claude-evil.app", false},     // the profile folder is a link out
        {"", root() / "Claude-work.app", false},
        {"..", root() / ".." / "x" / "Claude.app", false},
        {"a/b", root() / "a" / "b" / "Claude.app", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slug + " -> " + c.bundle.string());
        EXPECT_EQ(Ownership::isOwnCopy(c.slug, c.bundle), c.own);
        if (c.own) {
            EXPECT_NO_THROW(Ownership::requireOwnCopy(c.slug, c.bundle));
        } else {
            try {
                Ownership::requireOwnCopy(c.slug, c.bundle);
                // Reached only when nothing was thrown. It records a failure without ending the
                // test, so the remaining rows still run.
                ADD_FAILURE() << "accepted";
            } catch (const OwnershipError& refusal) {
                const std::string text = refusal.what();
                // The refusal must name the rejected path, whatever the reason for it.
                EXPECT_NE(text.find(c.bundle.string()), std::string::npos) << text;
            }
        }
    }
    // The table above already requires this pair to throw. This block pins the exact wording, with
    // the refused bundle first and the folder it should lie in second.
    try {
        Ownership::requireOwnCopy("work", root() / "other" / "Claude-other.app");
    } catch (const OwnershipError& refusal) {
        EXPECT_EQ(std::string(refusal.what()),
                  "Tandrel changes only a copy inside the profile\u2019s own folder: \u201C" +
                      (root() / "other" / "Claude-other.app").string() + "\u201D must lie inside \u201C" +
                      (root() / "work").string() + "\u201D.");
    }
}

TEST_F(OwnershipTest, TandrelsFolderMayItselfBeALink) {
    const fs::path elsewhere = env.base() / "disk" / "tandrel";
    fs::create_directories(elsewhere / "work" / "Claude-work.app");
    // SetUp has made a real folder here, and a link can't be created over an existing name, so it
    // has to go first.
    fs::remove_all(root());
    fs::create_directory_symlink(elsewhere, root());
    EXPECT_TRUE(Ownership::isOwnCopy("work", root() / "work" / "Claude-work.app"));
    // It is the same folder on disk, but spelled by its real location it is not below root() as
    // written. Resolving to the right place is not enough on its own.
    EXPECT_FALSE(Ownership::isOwnCopy("work", elsewhere / "work" / "Claude-work.app"));
}

// Touching covers three relations: the path is Claude.app, lies inside it, or is a folder that
// holds it, such as the applications folder. Links count too, so alias.app touches it, while a
// neighbour in the same folder does not.
TEST_F(OwnershipTest, MainInstallIsTouchedByWhatIsHoldsOrLiesInsideIt) {
    fs::create_symlink(claude(), env.home() / "alias.app");
    const std::pair<fs::path, bool> cases[] = {
        {claude(), true},
        {claude() / "Contents", true},
        {env.applications(), true},
        {env.applications() / "." / "Claude.app", true},
        {env.home() / "alias.app", true},
        {env.applications() / "Claude-work.app", false},
        {root() / "work" / "Claude-work.app", false},
    };
    for (const auto& [bundle, touches] : cases) {
        EXPECT_EQ(Ownership::touchesMainInstall(bundle), touches) << bundle;
        // Crosses the two checks: of all these rows only work's own copy may be accepted, so no
        // path that touches the main install passes as a copy.
        EXPECT_EQ(Ownership::isOwnCopy("work", bundle), bundle == root() / "work" / "Claude-work.app");
    }
    // An imported profile whose bundle points at the main install is refused. The same paths pass
    // once the source is main, so the exemption rests on the source field alone.
    const Profile entry = profile("odd", ProfileSource::imported, claude(), root() / "odd" / "data");
    EXPECT_THROW(Ownership::requireNotMainInstall(entry), OwnershipError);
    Profile main = entry;
    main.source = ProfileSource::main;
    EXPECT_NO_THROW(Ownership::requireNotMainInstall(main));
}

TEST_F(OwnershipTest, DataFoldersStayInTheHomeFolderAndOffTheMainInstallsOwn) {
    // With this link, home/slash/etc reads as a path in the home folder but resolves to /etc.
    fs::create_directory_symlink("/", env.home() / "slash");
    fs::create_directories(root() / "linked");
    // The profile's Code folder, "claude" beside "data", leads to the main one. Its data path is
    // harmless by itself, so the refusal in the last row must come from looking at the Code folder
    // as well.
    fs::create_directory_symlink(env.home() / ".claude", root() / "linked" / "claude");
    const fs::path home = env.home();
    struct Case {
        const char* what;
        Profile profile;
        bool allowed;
    };
    // A managed or imported profile may keep data anywhere strictly inside the home folder, except
    // in the main install's data, below it, or in the main Code folder. The main profile is
    // allowed its own data, the very path that is refused to "work" further down.
    const Case cases[] = {
        {"managed, own data", profile("work", ProfileSource::managed, {}, root() / "work" / "data"), true},
        {"imported, the other tool's place",
         profile("x", ProfileSource::imported, {}, root() / "x" / "Library/Application Support/Claude"),
         true},
        {"elsewhere in the home folder", profile("work", ProfileSource::managed, {}, home / "Work Data"),
         true},
        {"the main profile", profile("default", ProfileSource::main, claude(), Paths::mainData()), true},
        {"the root", profile("work", ProfileSource::managed, {}, "/"), false},
        {"the home folder itself", profile("work", ProfileSource::managed, {}, home), false},
        {"climbing out", profile("work", ProfileSource::managed, {}, home / "a" / ".." / ".." / "etc"),
         false},
        {"a link out", profile("work", ProfileSource::managed, {}, home / "slash" / "etc"), false},
        {"the main data", profile("work", ProfileSource::imported, {}, Paths::mainData()), false},
        {"inside the main data", profile("work", ProfileSource::managed, {}, Paths::mainData() / "x"), false},
        {"the main Code folder", profile("work", ProfileSource::imported, {}, home / ".claude"), false},
        {"a Code folder linked to the main one",
         profile("linked", ProfileSource::managed, {}, root() / "linked" / "data"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Ownership::dataInHome(c.profile), c.allowed);
        if (c.allowed)
            EXPECT_NO_THROW(Ownership::requireDataInHome(c.profile));
        else
            EXPECT_THROW(Ownership::requireDataInHome(c.profile), OwnershipError);
    }
}

TEST_F(OwnershipTest, FoldersAreToldApartByIdentityNotSpelling) {
    // A folder mounted a second time at another path is the same folder: the main data, or
    // another profile's, under a name that neither spells nor links to it.
    fs::create_directories(Paths::mainData());
    // Identity can only be compared for folders that exist, so the other profile needs a real data
    // folder here.
    fs::create_directories(root() / "other" / "data");
    fs::create_directories(env.home() / "mirror-main");
    fs::create_directories(env.home() / "mirror-profiles");
    // Resolving links does not reveal a bind mount, so these paths stay different as text even
    // when fully resolved. Both guards are named locals and so last until the test ends.
    test::ScopedMount main(Paths::mainData(), env.home() / "mirror-main");
    test::ScopedMount profiles(root(), env.home() / "mirror-profiles");
    if (!main.made || !profiles.made) GTEST_SKIP() << "bind mounts need Linux and root";
    const fs::path home = env.home();
    struct Case {
        const char* what;
        fs::path data;
        bool allowed;
    };
    // This test makes no "Cache" folder, so that row has to be recognised from the folder above
    // it. The mirrored profiles' folder is refused as a whole because it holds another profile's
    // data, yet work's own data stays allowed through the same mount.
    const Case cases[] = {
        {"the main data mounted elsewhere", home / "mirror-main", false},
        {"inside the main data mounted elsewhere", home / "mirror-main" / "Cache", false},
        {"another profile's data through the profiles mounted elsewhere",
         home / "mirror-profiles" / "other" / "data", false},
        {"the profiles' folder mounted elsewhere", home / "mirror-profiles", false},
        {"its own data through the profiles mounted elsewhere", home / "mirror-profiles" / "work" / "data",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Profile p = profile("work", ProfileSource::imported, {}, c.data);
        EXPECT_EQ(Ownership::dataInHome(p), c.allowed);
    }
}

} // namespace
} // namespace tandrel

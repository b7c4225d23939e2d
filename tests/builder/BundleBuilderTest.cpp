// BundleBuilder::build and refresh in a simulated Mac made by macsim.

#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <map>
#include <set>

#include "MacTestSupport.h"
#include "builder/BuildError.h"
#include "builder/BundleBuilder.h"
#include "builder/PropertyListFile.h"
#include "model/Ownership.h"
#include "model/Paths.h"
#include "platform/Files.h"
#include "platform/ReadLimits.h"
#include "platform/System.h"

namespace tandrel::test {
namespace {

/// Reports a fixed free-space figure and remembers where it was asked.
class FakeCapacity final : public System::Service {
  public:
    // An empty optional stands for a system that cannot tell how much space is free.
    explicit FakeCapacity(std::optional<std::uint64_t> bytes) : bytes_(bytes) {}
    std::optional<std::uint64_t> availableCapacity(const fs::path& path) const override {
        asked = path;
        return bytes_;
    }
    // Mutable because the query that records it is const. It stays empty until the first query and
    // then holds the latest path.
    mutable std::optional<fs::path> asked;

  private:
    std::optional<std::uint64_t> bytes_;
};

/// A system that guards applications as macOS 13 does, with room to build.
class GuardedApplications final : public System::Service {
  public:
    // Ten times the 1,000,000,000 bytes a build asks for, so the space check never decides the
    // outcome.
    std::optional<std::uint64_t> availableCapacity(const fs::path&) const override { return 10'000'000'000; }
    std::optional<std::string> appManagementSetting() const override {
        return "Settings \u25B8 App Management";
    }
};

// Entitlements that a copy must not carry over. The full build test erases these from the source's
// own set to get what the copy should have.
const std::vector<std::string> restricted = {"com.apple.application-identifier",
                                             "com.apple.developer.team-identifier",
                                             "keychain-access-groups",
                                             "com.apple.developer.associated-domains",
                                             "com.apple.developer.icloud-container-identifiers",
                                             "com.apple.developer.icloud-services",
                                             "com.apple.developer.ubiquity-kvstore-identifier",
                                             "com.apple.developer.aps-environment",
                                             "aps-environment"};

// The texts a complete build reports, in order. A step is reported before its work is done, so
// after a failure the last text recorded names the step that failed.
const std::vector<std::string> allSteps = {"Copying Claude.app", "Reading entitlements",
                                           "Setting bundle identity", "Drawing icon", "Signing"};

/// Every entry below `folder` with what identifies it byte for byte: kind, mode, and the
/// contents of a file or the target of a link.
std::map<std::string, std::string> treeOf(const fs::path& folder) {
    // A sorted map keyed by relative path, so two snapshots compare equal whatever order the file
    // system lists entries in.
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        // The status of the entry itself, not of what a link points to; otherwise a link swapped
        // for a copy of its target would go unnoticed.
        const auto status = it->symlink_status();
        // The mode is written in decimal: a folder with mode 0755 is described as "493 folder".
        std::string description = std::to_string(int(status.permissions())) + " ";
        if (fs::is_symlink(status))
            description += "link " + fs::read_symlink(it->path()).string();
        else if (fs::is_directory(status))
            description += "folder";
        else
            description += "file " + readFile(it->path());
        tree[fs::relative(it->path(), folder).string()] = std::move(description);
    }
    return tree;
}

/// Puts a shell script in place of one of the Mac's tools; `$REAL` in it runs the stand-in.
void replaceTool(const TestEnvironment& environment, const std::string& tool, const std::string& body) {
    const fs::path path = environment.macRoot() / "usr" / "bin" / tool;
    // Removed rather than overwritten, so that if the entry were a link the write could not reach
    // its target.
    fs::remove(path);
    writeFile(path, "#!/bin/sh\nREAL='" + macsimProgram(tool).string() + "'\n" + body);
    // The script is started as a program, so it needs its execute bits.
    fs::permissions(path, fs::perms(0755));
}

void restoreTool(const TestEnvironment& environment, const std::string& tool) {
    const fs::path path = environment.macRoot() / "usr" / "bin" / tool;
    // copy_file refuses to write over an existing file, so the script has to go first.
    fs::remove(path);
    fs::copy_file(macsimProgram(tool), path);
}

/// A step of building or refreshing made to fail.
struct Fault {
    // The step only labels test output. The tool is a name in usr/bin and the script its
    // replacement body; an empty tool marks a fault that a test makes in another way.
    std::string step, tool, script;
};

// Order matters here: the refresh test drops the first entry, and the failed first build takes the
// one at index 2. Scripts that test for -d let the reading of entitlements through, so the failure
// comes at signing. The loop "for a; do app=$a; done" ends with the last argument, which is the
// bundle's path.
const std::vector<Fault> toolFaults = {
    // A copy that runs out of space after writing most of the bundle.
    {"copy", "ditto", "\"$REAL\" \"$@\"; echo 'ditto: No space left on device' >&2; exit 1\n"},
    {"icon", "iconutil", "echo 'iconutil: Failed to generate ICNS.' >&2; exit 1\n"},
    // Reads entitlements, then fails to sign, after touching the bundle's signature.
    {"signing", "codesign",
     "[ \"$1\" = -d ] && exec \"$REAL\" \"$@\"\n"
     "for a; do app=$a; done; mkdir -p \"$app/Contents/_CodeSignature\"\n"
     "echo partial > \"$app/Contents/_CodeSignature/CodeResources\"\n"
     "echo 'no identity found' >&2; exit 1\n"},
    // A tool killed part-way.
    {"killed signing", "codesign", "[ \"$1\" = -d ] && exec \"$REAL\" \"$@\"\nkill -9 $$\n"},
    // Signs but leaves a signature that does not verify.
    {"verification", "codesign",
     "[ \"$1\" = --verify ] && { echo 'a sealed resource is missing or invalid' >&2; exit 1; }\n"
     "exec \"$REAL\" \"$@\"\n"},
};

// Gives each test its own simulated Mac with ample free space, and a destination for the profile
// "work" that does not exist yet. Tests change the source app, the tools or the system service,
// then call build or BundleBuilder::refresh and look at what is on disk.
class BundleBuilderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setupMac(environment);
        useCapacity(10'000'000'000);
        bundle = Paths::root() / "work" / "Claude-work.app";
    }
    // The installed service is shared by the whole process, so it is taken out here or it would
    // carry over into the next test.
    void TearDown() override { System::install(nullptr); }

    // Replaces whatever service is installed and returns the new one, so a test can see which path
    // was asked about.
    std::shared_ptr<FakeCapacity> useCapacity(std::optional<std::uint64_t> bytes) {
        auto fake = std::make_shared<FakeCapacity>(bytes);
        System::install(fake);
        return fake;
    }
    // The defaults build the profile "work" at bundle. Another slug needs its own destination in
    // "at", since the builder refuses a path outside the slug's folder.
    void build(const std::string& slug = "work", const std::string& name = "Work",
               const std::string& color = "#2563EB", std::optional<fs::path> at = std::nullopt) {
        // Steps are appended and never cleared here, so a test that builds more than once must
        // clear them before comparing.
        BundleBuilder::build(
            slug, name, color, at.value_or(bundle), [&](const std::string& text) { steps.push_back(text); },
            icons);
    }
    /// Signs Claude.app again through the simulated codesign with the given arguments.
    void resignSource(std::vector<std::string> extra) {
        // The identity "-" asks for an ad hoc signature, which needs no certificate, and --force
        // replaces the signature already there. With no extra arguments the app ends up without
        // entitlements.
        std::vector<std::string> argv = {macsimProgram("codesign").string(), "--force", "--sign", "-"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(Paths::sourceApp().string());
        ASSERT_EQ(runProcess(argv).status, 0);
    }
    // Checks the temporary folder by name prefix, so it holds for successful and failed builds
    // alike and for whatever suffix a name was given.
    void expectNoTemporaries() {
        EXPECT_TRUE(entriesStartingWith(environment.temporary(), "tandrel-").empty());
        EXPECT_TRUE(entriesStartingWith(environment.temporary(), "claude-ent-").empty());
    }

    // Declared first, so it is destroyed last, after the members that tests use along with it.
    TestEnvironment environment;
    fs::path bundle;
    std::vector<std::string> steps;
    FakeIconRenderer icons;
};

TEST_F(BundleBuilderTest, FullBuildMakesASeparateSignedCopy) {
    // Taken before the build, to show later that the source was only read.
    const auto sourceInfo = readFile(Paths::sourceApp() / "Contents" / "Info.plist");
    const auto sourceEntitlements = entitlementsOf(Paths::sourceApp());
    ASSERT_TRUE(sourceEntitlements);

    build();

    EXPECT_EQ(steps, allSteps);
    // A binary property list starts with "bplist00". Searching backwards from position 0 can match
    // only at the start, so a result of 0 means the file has that prefix.
    EXPECT_EQ(readFile(bundle / "Contents" / "Info.plist").rfind("bplist00", 0), 0u);
    auto info = infoOf(bundle);
    EXPECT_EQ(info["CFBundleIdentifier"], Plist::Value("com.anthropic.claudefordesktop-work"));
    EXPECT_EQ(info["CFBundleDisplayName"], Plist::Value("Claude (Work)"));
    // Only the display name carries the profile's name; the short name stays as it was.
    EXPECT_EQ(info["CFBundleName"], Plist::Value("Claude"));
    EXPECT_EQ(info["CFBundleShortVersionString"], Plist::Value("0.9.3"));
    EXPECT_EQ(info["CFBundleIconFile"], Plist::Value("electron"));
    EXPECT_EQ(info.count("SUFeedURL"), 0u);
    // The icon must be found through the icon file entry alone, which is why the redrawn
    // electron.icns is compared further down.
    EXPECT_EQ(info.count("CFBundleIconName"), 0u);

    auto entitlements = entitlementsOf(bundle);
    ASSERT_TRUE(entitlements);
    // The expected set is worked out from the source rather than written out, so the fixture can
    // gain ordinary keys without a change here.
    Plist::Dictionary expected = *sourceEntitlements;
    for (const auto& key : restricted)
        expected.erase(key);
    EXPECT_LT(expected.size(), sourceEntitlements->size()); // the fixture has restricted keys
    EXPECT_FALSE(expected.empty());                         // and ordinary ones
    EXPECT_EQ(*entitlements, expected);
    EXPECT_TRUE(signatureHolds(bundle));

    // A real copy: the executable and the framework's version links came along.
    EXPECT_TRUE(fs::is_regular_file(bundle / "Contents" / "MacOS" / "Claude"));
    // A copy that followed links would leave a folder or file here in place of the link.
    EXPECT_TRUE(fs::is_symlink(bundle / "Contents/Frameworks/Electron Framework.framework/Versions/Current"));
    EXPECT_NE(readFile(bundle / "Contents/Resources/electron.icns"),
              readFile(Paths::sourceApp() / "Contents/Resources/electron.icns"));

    // Claude.app itself is untouched, and nothing temporary is left.
    EXPECT_EQ(readFile(Paths::sourceApp() / "Contents" / "Info.plist"), sourceInfo);
    EXPECT_TRUE(signatureHolds(Paths::sourceApp()));
    expectNoTemporaries();
}

TEST_F(BundleBuilderTest, ClaudeWithoutEntitlementsGivesACopyWithoutEntitlements) {
    // Signing again without an entitlements argument leaves the source with none, which the
    // assertion below confirms before the build is tried.
    resignSource({});
    ASSERT_FALSE(entitlementsOf(Paths::sourceApp()));
    build();
    EXPECT_FALSE(entitlementsOf(bundle));
    EXPECT_TRUE(signatureHolds(bundle));
    expectNoTemporaries();
}

TEST_F(BundleBuilderTest, OnlyRestrictedKeysAreDropped) {
    const fs::path file = environment.base() / "ent.plist";
    // Two restricted keys around one ordinary key: only the ordinary one may come through, with
    // its value unchanged.
    Plist::Dictionary entitlements{{"keychain-access-groups", Plist::Array{"T.x"}},
                                   {"com.apple.security.network.client", true},
                                   {"aps-environment", "production"}};
    Plist::writeFile(file, Plist::Value(entitlements), Plist::Format::xml);
    resignSource({"--entitlements", file.string()});
    build();
    EXPECT_EQ(entitlementsOf(bundle), (Plist::Dictionary{{"com.apple.security.network.client", true}}));
}

TEST_F(BundleBuilderTest, MissingClaudeFailsBeforeAnythingIsTouched) {
    fs::remove_all(Paths::sourceApp());
    try {
        build();
        FAIL() << "expected claudeMissing";
    } catch (const BuildError& error) {
        EXPECT_EQ(error.kind(), BuildError::Kind::claudeMissing);
        // The text is compared whole, as it is a complete sentence with the remedy in it.
        EXPECT_STREQ(error.what(), "Claude.app is not in /Applications. Install Claude Desktop first.");
    }
    // No step was reported and no profile folder made, so the check comes before both.
    EXPECT_TRUE(steps.empty());
    EXPECT_FALSE(Files::exists(Paths::root()));
}

// Needs only a folder to write in, so it uses a bare environment and not the builder fixture.
TEST(PropertyListFile, EachFailureIsASentenceNamingTheFile) {
    test::TestEnvironment env;
    const fs::path dir = env.home();
    const std::string xml =
        Plist::toXML(Plist::Value(Plist::Dictionary{{"CFBundleIdentifier", "com.example"}}));
    test::writeFile(dir / "plain.txt", "hello");
    // A property list followed by white space parses whole, so only the cap refuses it.
    test::writePadded(dir / "big.plist", xml, ReadLimits::propertyList);
    // A folder with the right ending tells a reading error apart from a missing file.
    fs::create_directories(dir / "folder.plist");
    struct Case {
        const char* file;
        // Only the part after the file's name differs between cases; the loop builds the rest of
        // the sentence from the path.
        std::string reason;
    };
    const Case cases[] = {
        {"missing.plist", "No such file or directory."},
        {"folder.plist", "Is a directory."},
        {"plain.txt", "it isn\u2019t a property list."},
        {"big.plist", "it is too large (8 MB; only files below 8 MB are read)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            PropertyListFile::read(dir / c.file);
            ADD_FAILURE() << "read";
        } catch (const FileError& error) {
            EXPECT_EQ(error.what(),
                      "Couldn\u2019t read \u201C" + (dir / c.file).string() + "\u201D: " + c.reason);
        }
    }
}

TEST_F(BundleBuilderTest, FreeSpaceThresholdIsOneDecimalGigabyte) {
    struct Case {
        std::optional<std::uint64_t> available;
        bool builds;
    };
    // One byte short of the limit is refused, the exact limit is enough, and an unknown figure
    // does not stop a build.
    for (const auto& c : {Case{999'999'999, false}, Case{1'000'000'000, true}, Case{std::nullopt, true}}) {
        SCOPED_TRACE(c.available ? std::to_string(*c.available) : "unknown");
        // Cleared for each case, so the check that a refused build creates no root folder does not
        // depend on the order of the cases.
        fs::remove_all(Paths::root());
        steps.clear();
        auto fake = useCapacity(c.available);
        if (c.builds) {
            build();
            EXPECT_EQ(steps, allSteps);
            EXPECT_TRUE(signatureHolds(bundle));
        } else {
            try {
                build();
                FAIL() << "expected lowDisk";
            } catch (const BuildError& error) {
                EXPECT_EQ(error.kind(), BuildError::Kind::lowDisk);
                EXPECT_STREQ(error.what(), "You need at least 1 GB of free disk space.");
            }
            EXPECT_TRUE(steps.empty());
            EXPECT_FALSE(Files::exists(Paths::root()));
        }
        ASSERT_TRUE(fake->asked);
        // Space is measured at the home folder, which exists even when the profile root does not.
        EXPECT_EQ(*fake->asked, Paths::home());
    }
}

TEST_F(BundleBuilderTest, EarlierCopyIsReplacedNotMerged) {
    // Plants a file the source app does not have and an Info.plist that cannot be parsed. A build
    // that merged into the old folder would keep the first, and one that read the old list would
    // fail on the second.
    writeFile(bundle / "Contents" / "stale.txt", "from an older Claude");
    writeFile(bundle / "Contents" / "Info.plist", "not a property list");
    build();
    EXPECT_FALSE(Files::exists(bundle / "Contents" / "stale.txt"));
    EXPECT_EQ(infoOf(bundle)["CFBundleIdentifier"], Plist::Value("com.anthropic.claudefordesktop-work"));
    EXPECT_TRUE(signatureHolds(bundle));
}

TEST_F(BundleBuilderTest, InfoPlistThatIsNotADictionaryIsUnreadable) {
    // A well-formed property list with an array at the top, so parsing succeeds and only the check
    // for a dictionary can refuse it.
    writeFile(Paths::sourceApp() / "Contents" / "Info.plist", Plist::toXML(Plist::Value(Plist::Array{"x"})));
    try {
        build();
        FAIL() << "expected a BuildError";
    } catch (const BuildError& error) {
        EXPECT_STREQ(error.what(), "Info.plist failed (1): unreadable");
    }
    // The copy had been made by then, so the two checks that follow really test the clearing up.
    EXPECT_EQ(steps.back(), "Setting bundle identity");
    expectNoTemporaries();
    EXPECT_FALSE(Files::exists(bundle)); // the half-made copy is gone

    // The same Info.plist in an existing copy stops a refresh.
    writeFile(bundle / "Contents" / "Info.plist", Plist::toXML(Plist::Value(Plist::Array{"x"})));
    try {
        // This folder holds nothing but the bad Info.plist, yet it is the profile's own path, so
        // the refusal comes from the file's content and not from ownership.
        BundleBuilder::refresh("work", bundle, "Work", "#2563EB", icons);
        FAIL() << "expected a BuildError";
    } catch (const BuildError& error) {
        EXPECT_STREQ(error.what(), "Info.plist failed (1): unreadable");
    }
}

TEST_F(BundleBuilderTest, RefreshRenamesAndRedrawsKeepingIdentityAndEntitlements) {
    build();
    const auto entitlements = entitlementsOf(bundle);
    const auto icon = readFile(bundle / "Contents/Resources/electron.icns");
    ASSERT_TRUE(entitlements);

    // The slug stays the same while the name and colour change, so the identifier must stay and
    // the display name and icon must not.
    BundleBuilder::refresh("work", bundle, "Personal", "#16A34A", icons);

    auto info = infoOf(bundle);
    EXPECT_EQ(info["CFBundleDisplayName"], Plist::Value("Claude (Personal)"));
    EXPECT_EQ(info["CFBundleIdentifier"], Plist::Value("com.anthropic.claudefordesktop-work"));
    EXPECT_EQ(readFile(bundle / "Contents" / "Info.plist").rfind("bplist00", 0), 0u);
    // Signing again replaces the signature that holds the entitlements, so a refresh has to carry
    // them over itself.
    EXPECT_EQ(entitlementsOf(bundle), entitlements);
    EXPECT_NE(readFile(bundle / "Contents/Resources/electron.icns"), icon);
    EXPECT_TRUE(signatureHolds(bundle));
    expectNoTemporaries();
}

TEST_F(BundleBuilderTest, DestinationOutsideTheProfileFolderIsRefused) {
    // Real files at two of the refused places, read again at the end to show that a refusal comes
    // before anything is removed.
    writeFile(Paths::root() / "other" / "Claude-other.app" / "keep.txt", "other profile");
    writeFile(environment.home() / "Claude-work.app" / "keep.txt", "user file");
    // A slug may be built only at its own Claude-slug.app inside its own folder. The third path
    // begins with the text of the work folder but leads to another profile, so comparing prefixes
    // would let it through. The fifth is the profile folder itself, which a build would replace
    // with everything in it. The last two have slugs that do not name a folder below the root: an
    // empty one, and one that climbs out of it.
    const std::vector<std::pair<std::string, fs::path>> cases = {
        {"work", Paths::sourceApp()},
        {"work", Paths::root() / "other" / "Claude-other.app"},
        {"work", Paths::root() / "work" / ".." / "other" / "Claude-other.app"},
        {"work", environment.home() / "Claude-work.app"},
        {"work", Paths::root() / "work"},
        {"", Paths::root() / "work" / "Claude-work.app"},
        {"..", Paths::root() / ".." / "Claude-work.app"},
    };
    for (const auto& [slug, destination] : cases) {
        SCOPED_TRACE(slug + " -> " + destination.string());
        steps.clear();
        EXPECT_THROW(build(slug, "Work", "#2563EB", destination), FileError);
        // Refused before the first step is reported, so no copying has begun.
        EXPECT_TRUE(steps.empty());
    }
    EXPECT_TRUE(signatureHolds(Paths::sourceApp()));
    EXPECT_EQ(readFile(Paths::root() / "other" / "Claude-other.app" / "keep.txt"), "other profile");
    EXPECT_EQ(readFile(environment.home() / "Claude-work.app" / "keep.txt"), "user file");
}

TEST_F(BundleBuilderTest, RefreshActsOnlyOnTheProfilesOwnRealCopy) {
    build();
    const fs::path other = Paths::root() / "other" / "Claude-other.app";
    // A complete, signed copy of another profile, so its path and not its content is the reason it
    // is refused.
    build("other", "Other", "#16A34A", other);
    const std::string before = readFile(other / "Contents" / "Info.plist");
    fs::create_directories(Paths::root() / "linked");
    // The link has exactly the name and place that the profile's own copy would have, so only
    // looking at the link itself can tell the difference.
    fs::create_directory_symlink(other, Paths::root() / "linked" / "Claude-linked.app");
    const std::vector<std::pair<std::string, fs::path>> refused = {
        {"work", other},                                            // another profile's copy
        {"work", Paths::sourceApp()},                               // the main install
        {"linked", Paths::root() / "linked" / "Claude-linked.app"}, // a link: its target would change
        {"..", Paths::root() / ".." / "Claude-work.app"},
    };
    for (const auto& [slug, copy] : refused) {
        SCOPED_TRACE(slug + " -> " + copy.string());
        EXPECT_THROW(BundleBuilder::refresh(slug, copy, "Renamed", "#000000", icons), OwnershipError);
    }
    // The name asked for was "Renamed", so any refresh that got through, directly or by way of the
    // link, would have changed this file.
    EXPECT_EQ(readFile(other / "Contents" / "Info.plist"), before);
    EXPECT_TRUE(signatureHolds(other));
    EXPECT_TRUE(signatureHolds(Paths::sourceApp()));
}

// A copy that is a link inside its own folder is replaced by a real copy; what the link
// pointed to is left as it was.
TEST_F(BundleBuilderTest, ALinkedCopyIsReplacedNotFollowed) {
    const fs::path other = Paths::root() / "other" / "Claude-other.app";
    build("other", "Other", "#16A34A", other);
    const std::string before = readFile(other / "Contents" / "Info.plist");
    // The link needs its folder to exist; no build has made the work folder yet.
    fs::create_directories(bundle.parent_path());
    fs::create_directory_symlink(other, bundle);
    build();
    // Asks about the entry itself. The identifier on the next line could otherwise be read through
    // a link without anyone noticing.
    EXPECT_FALSE(fs::is_symlink(bundle));
    EXPECT_EQ(infoOf(bundle)["CFBundleIdentifier"], Plist::Value("com.anthropic.claudefordesktop-work"));
    // Removing or writing through the link would have changed this file or lost it.
    EXPECT_EQ(readFile(other / "Contents" / "Info.plist"), before);
    EXPECT_TRUE(signatureHolds(other));
}

TEST_F(BundleBuilderTest, ANonASCIISlugGetsAnIdentifierAMacAccepts) {
    // The slug has an accented letter, while a bundle identifier takes only ASCII letters, digits,
    // hyphens and full stops.
    const std::string slug = "caf\u00E9-team";
    // The folder and the app keep the slug as it is; only the identifier is converted.
    const fs::path copy = Paths::root() / slug / ("Claude-" + slug + ".app");
    build(slug, "Caf\u00E9 Team", "#2563EB", copy);
    const auto id = infoOf(copy)["CFBundleIdentifier"];
    EXPECT_EQ(id, Plist::Value(Paths::copyBundleID(slug)));
    // The accented letter becomes a plain one and something is added after the last hyphen. Just
    // the start is fixed here, and the line above ties the rest to copyBundleID.
    EXPECT_TRUE(Paths::copyBundleID(slug).starts_with("com.anthropic.claudefordesktop-cafe-team-"));
    EXPECT_TRUE(signatureHolds(copy));
}

TEST_F(BundleBuilderTest, PlantedLinkInTheTemporaryFolderIsNotFollowed) {
    const fs::path victim = environment.base() / "victim.txt";
    writeFile(victim, "precious");
    // A link under a fixed name that the slug would suggest. Writing the entitlements to that name
    // would go through the link and replace the text of victim.txt.
    fs::create_symlink(victim, environment.temporary() / "claude-ent-work.plist");
    build();
    EXPECT_EQ(readFile(victim), "precious");
    // Shows that the entitlements were handled in this build, so the unchanged file is not due to
    // a skipped step.
    EXPECT_TRUE(entitlementsOf(bundle));
}

TEST_F(BundleBuilderTest, ExtendedAttributesAreClearedBeforeSigning) {
    const fs::path file = Paths::sourceApp() / "Contents" / "PkgInfo";
    // Linux lets ordinary programs set only names that begin with "user.", and some file systems
    // keep none, hence the skip. The length 6 is that of "0081;x" without its final zero byte.
    if (::setxattr(file.c_str(), "user.com.apple.quarantine", "0081;x", 6, 0) != 0)
        GTEST_SKIP() << "this file system keeps no user attributes";
    build();
    // With no buffer and size 0, getxattr returns the length of the value, or -1 if the attribute
    // cannot be read.
    EXPECT_EQ(::getxattr((bundle / "Contents" / "PkgInfo").c_str(), "user.com.apple.quarantine", nullptr, 0),
              -1);
    EXPECT_GE(::getxattr(file.c_str(), "user.com.apple.quarantine", nullptr, 0),
              0); // the source keeps its own
}

TEST_F(BundleBuilderTest, ToolThatCannotStartStopsTheBuild) {
    // ditto does the copying, which is the first step, so the build stops with just that step
    // reported. A tool that never ran has no exit status, and the error is a LaunchError.
    fs::remove(environment.macRoot() / "usr" / "bin" / "ditto");
    EXPECT_THROW(build(), LaunchError);
    EXPECT_EQ(steps, std::vector<std::string>{"Copying Claude.app"});
}

TEST_F(BundleBuilderTest, SigningFailureIsReportedWithCodesignsMessage) {
    // A codesign that reads entitlements but refuses to sign.
    const fs::path codesign = environment.macRoot() / "usr" / "bin" / "codesign";
    fs::remove(codesign);
    // Called with -d it succeeds and prints nothing, so the build gets past reading entitlements
    // and meets the refusal only when it signs.
    writeFile(codesign, "#!/bin/sh\n[ \"$1\" = -d ] && exit 0\necho 'no identity found' >&2\nexit 1\n");
    fs::permissions(codesign, fs::perms(0755));
    try {
        build();
        FAIL() << "expected a BuildError";
    } catch (const BuildError& error) {
        // The message is made of the tool, its exit status and its error output as written,
        // including the line break that echo adds.
        EXPECT_STREQ(error.what(), "codesign failed (1): no identity found\n");
    }
    // Signing is the last step and is reported before it is tried, so the list is complete
    // although the build failed.
    EXPECT_EQ(steps, allSteps);
}

// A change the system refuses to a copy names the setting that allows it, where there is
// one; other failures, and systems without it, tell only what the tool said.
TEST_F(BundleBuilderTest, ARefusedChangeNamesTheAppManagementSetting) {
    const std::string advice = "allow Tandrel in Settings \u25B8 App Management, then try again.";
    struct Row {
        const char* what;
        std::string tool, script;
        bool guarded; // the system has the setting
        bool named;   // the failure names it
    };
    // Uses $app, so findApp must come before it in a script. The line printed is the bundle's path
    // followed by the system's wording for a refused change.
    const std::string refused = "echo \"$app: Operation not permitted\" >&2; exit 1\n";
    const std::string findApp = "for a; do app=$a; done\n";
    // The first and third rows run the same script and differ only in the system; the first and
    // fourth share the system and differ only in what codesign says. The advice therefore needs
    // both a refusal and a setting to name.
    const std::vector<Row> rows = {
        {"signing refused", "codesign", "[ \"$1\" = -d ] && exec \"$REAL\" \"$@\"\n" + findApp + refused,
         true, true},
        {"copying refused", "ditto", findApp + refused, true, true},
        {"refused where nothing guards applications", "codesign",
         "[ \"$1\" = -d ] && exec \"$REAL\" \"$@\"\n" + findApp + refused, false, false},
        {"signing failed otherwise", "codesign",
         "[ \"$1\" = -d ] && exec \"$REAL\" \"$@\"\necho 'no identity found' >&2; exit 1\n", true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        replaceTool(environment, row.tool, row.script);
        // Installed anew for each row, as the service of the row before would otherwise stay.
        // FakeCapacity does not override appManagementSetting, so it stands for a system without
        // one.
        if (row.guarded)
            System::install(std::make_shared<GuardedApplications>());
        else
            useCapacity(10'000'000'000);
        try {
            build();
            ADD_FAILURE() << "expected a BuildError";
        } catch (const BuildError& error) {
            const std::string text = error.what();
            // Compares two truth values, so the advice must be there when the row says so and
            // missing when it does not.
            EXPECT_EQ(text.find(advice) != std::string::npos, row.named) << text;
            EXPECT_EQ(error.tool(), row.tool);
            EXPECT_EQ(error.status(), 1);
            // The tool's own report still comes first, with or without the advice.
            EXPECT_EQ(text.rfind(row.tool + " failed (1): ", 0), 0u) << text;
        }
        EXPECT_FALSE(fs::exists(bundle));
        // Put back before the next row, which may replace a different tool and needs this one to
        // work.
        restoreTool(environment, row.tool);
    }
}

TEST_F(BundleBuilderTest, FailedRebuildLeavesThePreviousCopyAsItWas) {
    build();
    const fs::path folder = bundle.parent_path();
    // Taken of the profile's folder and not just the bundle, so a working folder left beside the
    // copy counts as a difference.
    const auto before = treeOf(folder);
    const auto sourceInfo = readFile(Paths::sourceApp() / "Contents" / "Info.plist");

    std::vector<Fault> faults = toolFaults;
    // Added here because it is made by changing the source app, which a refresh does not read. Its
    // empty tool name selects the other branch below.
    faults.push_back({"plist", "", ""}); // Claude.app's Info.plist is not a dictionary
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.step);
        if (fault.tool.empty())
            writeFile(Paths::sourceApp() / "Contents" / "Info.plist",
                      Plist::toXML(Plist::Value(Plist::Array{"x"})));
        else
            replaceTool(environment, fault.tool, fault.script);
        steps.clear();
        // Uses a new name and colour, so any part of the new build that reached the old copy would
        // show. The type of error is left open because the faults are of different kinds.
        EXPECT_ANY_THROW(build("work", "Personal", "#16A34A"));
        // At least one step was reported, so the failure came from the work itself and not from a
        // check made before it.
        EXPECT_FALSE(steps.empty());

        EXPECT_EQ(treeOf(folder), before); // nothing half-made beside it either
        EXPECT_TRUE(signatureHolds(bundle));
        EXPECT_EQ(infoOf(bundle)["CFBundleDisplayName"], Plist::Value("Claude (Work)"));
        expectNoTemporaries();

        // Each fault is undone before the next, so that every failure has a single cause and the
        // final build can succeed.
        if (fault.tool.empty())
            writeFile(Paths::sourceApp() / "Contents" / "Info.plist", sourceInfo);
        else
            restoreTool(environment, fault.tool);
    }
    // The same build goes through once the tools work again, at the same place.
    build("work", "Personal", "#16A34A");
    EXPECT_EQ(infoOf(bundle)["CFBundleDisplayName"], Plist::Value("Claude (Personal)"));
    EXPECT_TRUE(signatureHolds(bundle));
    // Just the bundle: neither the earlier copy nor a working folder remains under another name.
    EXPECT_EQ(Files::list(folder)->size(), 1u);
}

TEST_F(BundleBuilderTest, FailedFirstBuildLeavesNothingBehind) {
    // Index 2 is the codesign that writes part of a signature and then fails.
    replaceTool(environment, "codesign", toolFaults[2].script);
    EXPECT_THROW(build(), BuildError);
    EXPECT_EQ(steps, allSteps);
    // The profile's folder itself may stay, but it must be empty; there was no earlier copy to
    // keep.
    EXPECT_TRUE(Files::list(bundle.parent_path())->empty());
    expectNoTemporaries();
}

TEST_F(BundleBuilderTest, LeftoversOfAnInterruptedBuildAreRemoved) {
    build();
    const fs::path folder = bundle.parent_path();
    // Looks like the working folder of a build that was cut short: a hidden name made from the
    // app's name, then a suffix. The next build must remove it although it did not make it.
    writeFile(folder / ".Claude-work.app.build.Ab12Cd" / "Claude-work.app" / "Contents" / "half", "x");
    // A file that does not follow that naming pattern, so the clearing must leave it alone.
    writeFile(folder / "notes.txt", "kept");
    build("work", "Personal", "#16A34A");
    // Kept in a variable because a temporary listing dereferenced in the loop's header could be
    // gone before the loop reads it.
    auto entries = *Files::list(folder);
    std::set<std::string> names;
    for (const auto& entry : entries)
        names.insert(entry.path.filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"Claude-work.app", "notes.txt"}));
}

TEST_F(BundleBuilderTest, FailedRefreshPutsTheCopyBackSigned) {
    build();
    // Covers contents, modes and links, the signature's files included, so the copy must come back
    // exactly and not merely be signed afresh.
    const auto before = treeOf(bundle);
    std::vector<Fault> faults = toolFaults;
    faults.erase(faults.begin()); // refresh copies nothing
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.step);
        replaceTool(environment, fault.tool, fault.script);
        EXPECT_ANY_THROW(BundleBuilder::refresh("work", bundle, "Personal", "#16A34A", icons));
        // Checked after every fault, so each round also starts from the original copy.
        EXPECT_EQ(treeOf(bundle), before);
        EXPECT_TRUE(signatureHolds(bundle));
        restoreTool(environment, fault.tool);
    }
    // The same call succeeds once the tools work, which shows that the failures left nothing
    // behind to block it.
    BundleBuilder::refresh("work", bundle, "Personal", "#16A34A", icons);
    EXPECT_EQ(infoOf(bundle)["CFBundleDisplayName"], Plist::Value("Claude (Personal)"));
    EXPECT_TRUE(signatureHolds(bundle));
}

} // namespace
} // namespace tandrel::test

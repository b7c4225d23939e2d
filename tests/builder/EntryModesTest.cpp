// The Tandrel executable's command line: the two icon modes run as processes, and every
// other command line starts the windowed application instead.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "IconTestSupport.h"
#include "MacTestSupport.h"
#include "Processes.h"
#include "app/EntryModes.h"
#include "builder/IconDrawingMode.h"
#include "builder/qt/QtIconRenderer.h"
#include "model/Paths.h"
#include "platform/FileTree.h"
#include "platform/Files.h"

namespace tandrel::test {
namespace {

// The tests start the built program itself, so exit status and both output streams are checked as
// a caller of the command line meets them.
fs::path tandrel() {
    return buildDir() / "src" / "app" / "Tandrel";
}

// Each test has its own simulated Mac and its own copy of the Claude app, X.app, directly under
// the environment's base folder. Badging the copy therefore leaves the source app as it was, and a
// test may damage either one without affecting the next.
class EntryModesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // This has to come first: the copy below is made from the Claude app that the setup
        // installs.
        setupMac(environment);
        copy = environment.base() / "X.app";
        FileTree::copy(Paths::sourceApp(), copy);
    }
    fs::path icon() const { return copy / "Contents" / "Resources" / "electron.icns"; }
    // Puts the program's path before the given arguments and uses the base folder as the working
    // folder, so a relative name such as "X.app" reaches the fixture's copy.
    ProcessResult run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), tandrel().string());
        return runProcess(arguments, environment.base());
    }
    TestEnvironment environment;
    fs::path copy;
};

TEST_F(EntryModesTest, ApplyIconDrawsIntoTheBundleAndExitsZero) {
    const std::string before = readFile(icon());
    auto result = run({"--apply-icon", "X.app", "Work", "#2563EB"}); // relative to the working folder
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The count on the next line can't show that anything was drawn, because the installed icon
    // already holds ten images. Only this comparison with the bytes read before the run does.
    EXPECT_NE(readFile(icon()), before);
    EXPECT_EQ(icnsImages(icon()).size(), 10u);
    EXPECT_EQ(infoOf(copy)["CFBundleIconFile"], Plist::Value("electron"));
}

TEST_F(EntryModesTest, ApplyIconFailureWritesTheDescriptionAndALineFeed) {
    // The icon is removed from the source app, not from the copy being badged. The copy still has
    // its own electron.icns, so the failure shows that the artwork comes from the main install
    // with no fallback to the bundle's icon.
    fs::remove(Paths::sourceApp() / "Contents" / "Resources" / "electron.icns");
    auto result = run({"--apply-icon", copy.string(), "Work", "#2563EB"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "icon failed (1): Claude's icon not found\n");
    EXPECT_EQ(result.out, "");
}

TEST_F(EntryModesTest, ApplyIconOnSomethingThatIsNotABundleFails) {
    auto result = run({"--apply-icon", (environment.base() / "nothing-here").string(), "Work", "#2563EB"});
    EXPECT_EQ(result.status, 1);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The reason that follows the quoted folder is left open.
    EXPECT_EQ(result.err.rfind("Couldn\u2019t open the folder \u201C" +
                                   (environment.base() / "nothing-here").string() + "\u201D",
                               0),
              0u)
        << result.err;
    EXPECT_EQ(result.err.back(), '\n');
}

// Badging the main Claude.app would rewrite its Info.plist and icon and break its signature.
TEST_F(EntryModesTest, ApplyIconRefusesTheMainInstallHoweverItIsReached) {
    const fs::path main = Paths::sourceApp();
    fs::create_directory_symlink(main, environment.base() / "Linked.app");
    fs::create_directory_symlink(main.parent_path(), environment.base() / "apps");
    const fs::path mainIcon = main / "Contents" / "Resources" / "electron.icns";
    // Both files are read once before the loop and compared after it, so a change made by any of
    // the runs shows up.
    const std::string icon = readFile(mainIcon), info = readFile(main / "Contents" / "Info.plist");
    // The same install is spelled directly, with a trailing slash, through a link to the bundle
    // and through a link to its parent folder. Folded as text, the last spelling equals the
    // fourth; followed on disk, its ".." leads to the parent of the link's target instead. The
    // relative ones depend on the working folder that run() sets.
    const std::vector<std::string> bundles = {main.string(), main.string() + "/", "Linked.app",
                                              "apps/Claude.app", "apps/../apps/Claude.app"};
    for (const auto& bundle : bundles) {
        SCOPED_TRACE(bundle);
        auto result = run({"--apply-icon", bundle, "Work", "#2563EB"});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("main Claude install"), std::string::npos) << result.err;
        EXPECT_TRUE(result.err.ends_with('\n')) << result.err;
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(readFile(mainIcon), icon);
    EXPECT_EQ(readFile(main / "Contents" / "Info.plist"), info);
    // Covers the rest of the bundle: a file added or altered beside the two compared above would
    // break the signature.
    EXPECT_TRUE(signatureHolds(main));
}

TEST_F(EntryModesTest, AppIconWritesTheIconFileAndFailsSilently) {
    auto result = run({"--app-icon", "Tandrel.icns"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(icnsImages(environment.base() / "Tandrel.icns").size(), 10u);

    // The parent folder doesn't exist, so the icon can't be written. Unlike --apply-icon, this
    // mode reports the failure through its exit status alone.
    auto failed = run({"--app-icon", (environment.base() / "missing" / "Tandrel.icns").string()});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err, "");
}

// The drawing mode tandrelctl uses draws exactly what the renderer draws in process.
TEST_F(EntryModesTest, DrawIconsWritesTheRenderersImages) {
    // The expected images are drawn inside this test process, and Qt needs its application object
    // before it can lay out text.
    ensureGuiApplication();
    const std::vector<int> sides{16, 32, 64};
    // The artwork is read from the same file whose path is handed to the child process below, so
    // both drawings start from the same bytes.
    const IconRenderer::Badge badge{readFile(icon()), "W", ProfileIcon::color("#16A34A")};
    const QtIconRenderer renderer;
    struct Case {
        const char* name;
        // Null asks for the application's own artwork instead of a badge.
        const IconRenderer::Badge* badge;
        // One encoded image for each side, in the order of the sides.
        std::vector<std::string> expected;
    };
    for (const Case& c : {Case{"badge", &badge, renderer.badged(badge, sides)},
                          Case{"app artwork", nullptr, renderer.appArtwork(sides)}}) {
        SCOPED_TRACE(c.name);
        // The second case's name contains a space, so the folder argument is also tried with one.
        const fs::path folder = environment.base() / c.name;
        // The drawing mode doesn't create its output folder; DrawIconsFailsWithOneSentence relies
        // on a missing one being an error.
        fs::create_directories(folder);
        auto result = run(IconDrawingMode::arguments(folder, sides, c.badge, icon()));
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        // Images are named by their position in the list of sides, not by their size: index 1 is
        // the 32-pixel image here. The files must match byte for byte.
        for (std::size_t i = 0; i < sides.size(); ++i)
            EXPECT_EQ(readFile(folder / IconDrawingMode::imageName(i)), c.expected[i]) << i;
    }
}

TEST_F(EntryModesTest, DrawIconsFailsWithOneSentence) {
    const std::string folder = environment.base().string(), artwork = icon().string();
    struct Case {
        std::vector<std::string> arguments;
        std::string error; // the start of what it writes
    };
    // In order: a side below the range, an empty entry between commas, an artwork file that
    // doesn't exist, an output folder that doesn't exist, and a file that can be read but is no
    // icon. The last gets past reading and fails in drawing, hence its different opening words.
    const std::vector<Case> cases{
        {{"--draw-icons", folder, "16,0"}, "The sides must be whole numbers from 1 to 4096"},
        {{"--draw-icons", folder, "16,,32"}, "The sides must be whole numbers from 1 to 4096"},
        {{"--draw-icons", folder, "16", folder + "/none.icns", "W", "#16A34A"}, "Couldn\u2019t "},
        {{"--draw-icons", folder + "/none/x", "16", artwork, "W", "#16A34A"}, "Couldn\u2019t "},
        {{"--draw-icons", folder, "16", folder + "/X.app/Contents/Info.plist", "W", "#16A34A"},
         "icon failed"},
    };
    for (const auto& c : cases) {
        // The first two cases have only three arguments, so the fourth is looked up only when
        // present.
        SCOPED_TRACE(c.arguments[2] + " " + (c.arguments.size() > 3 ? c.arguments[3] : ""));
        auto result = run(c.arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err.rfind(c.error, 0), 0u) << result.err;
        EXPECT_TRUE(result.err.ends_with('\n')) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

TEST_F(EntryModesTest, AnyOtherCommandLineStartsTheWindowedApplication) {
    const std::string out = (environment.base() / "out.icns").string();
    const std::string before = readFile(icon());
    // Each line misses a valid form by one thing: an argument too few or too many, capital
    // letters, an equals sign, or the flag in second place. For --draw-icons, the sides are
    // missing, or artwork is given without its letter and colour.
    const std::vector<std::vector<std::string>> commandLines = {
        {"--apply-icon", copy.string(), "Work"},
        {"--apply-icon", copy.string(), "Work", "#2563EB", "extra"},
        {"--app-icon"},
        {"--app-icon", out, "extra"},
        {"--APP-ICON", out},
        {"--app-icon=" + out},
        {out, "--app-icon"},
        {"--draw-icons", out},
        {"--draw-icons", out, "16", "artwork.icns"},
    };
    // Told to, the window saves a picture of itself once it has settled and quits; an icon
    // mode draws no such picture, so the picture tells which mode each command line started.
    std::vector<fs::path> pictures;
    std::vector<std::unique_ptr<RunningProcess>> processes;
    // Taken by value because the program's path is inserted at the front. All the processes are
    // started before any is waited for, so they run side by side.
    for (auto arguments : commandLines) {
        // The size is read before the new entry is added, so the names begin with window-0.png. A
        // child takes its environment when it starts, which is why setting the variable again for
        // the next one doesn't disturb those already running.
        pictures.push_back(environment.base() / ("window-" + std::to_string(pictures.size()) + ".png"));
        ::setenv("TANDREL_SCREENSHOT", pictures.back().c_str(), 1);
        arguments.insert(arguments.begin(), tandrel().string());
        processes.push_back(std::make_unique<RunningProcess>(arguments, environment.base()));
    }
    ::unsetenv("TANDREL_SCREENSHOT");
    for (std::size_t i = 0; i < processes.size(); ++i) {
        // A process that doesn't exit in time ends the test here, before finish() is called on it.
        ASSERT_TRUE(eventually([&] { return processes[i]->hasExited(); }, std::chrono::seconds(120)))
            << "command line " << i;
        EXPECT_EQ(processes[i]->finish().status, 0) << "command line " << i;
        EXPECT_TRUE(Files::exists(pictures[i])) << "command line " << i;
    }
    // These are the files the icon modes would have written, so neither may have been created or
    // changed.
    EXPECT_FALSE(Files::exists(out));
    EXPECT_EQ(readFile(icon()), before);
}

// No simulated Mac is needed, since the name is worked out from the executable's path and the
// enclosing bundle's Info.plist.
TEST(AppName, DisplayNameOfTheEnclosingBundleElseTandrel) {
    TestEnvironment environment;
    const fs::path app = environment.base() / "Tandrel.app";
    writeBundle(app, {{"CFBundleDisplayName", "Tandrel Beta"}});
    EXPECT_EQ(displayNameForExecutable(app / "Contents" / "MacOS" / "Tandrel"), "Tandrel Beta");

    // CFBundleName alone isn't used; without a display name the answer is the fixed "Tandrel".
    writeBundle(app, {{"CFBundleName", "Tandrel Beta"}}, true);
    EXPECT_EQ(displayNameForExecutable(app / "Contents" / "MacOS" / "Tandrel"), "Tandrel");
    // A display name that isn't a string counts as absent.
    writeBundle(app, {{"CFBundleDisplayName", 3}});
    EXPECT_EQ(displayNameForExecutable(app / "Contents" / "MacOS" / "Tandrel"), "Tandrel");
    EXPECT_EQ(displayNameForExecutable(environment.base() / "bin" / "Tandrel"), "Tandrel");
    EXPECT_EQ(appName(), "Tandrel"); // this test program lies in no bundle
}

} // namespace
} // namespace tandrel::test

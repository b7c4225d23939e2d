/*
 * Fixes the names and places of everything that belongs to a profile, and the parsing of those
 * names back into slugs, profile names or kinds of folder. Composing and parsing have to agree, so
 * several tests feed composed names to the parsers. The parsers are strict on purpose: a near miss
 * in case, length or ending must not be taken for one of the program's own files.
 */
#include <gtest/gtest.h>

#include "TestEnvironment.h"
#include "model/ProfileLayout.h"

namespace tandrel {
namespace {

TEST(ProfileLayout, ComposesTheProfileFolder) {
    test::TestEnvironment env;
    const auto folder = env.home() / ".tandrel" / "work";
    EXPECT_EQ(ProfileLayout::folder("work"), folder);
    EXPECT_EQ(ProfileLayout::conf("work"), folder / "profile.conf");
    EXPECT_EQ(ProfileLayout::copy("work"), folder / "Claude-work.app");
    EXPECT_EQ(ProfileLayout::data("work"), folder / "data");
    EXPECT_EQ(ProfileLayout::codeConfig("work"), folder / "claude");
    EXPECT_EQ(ProfileLayout::codeState("work"), folder / "claude" / ".claude.json");
    // An imported profile keeps its data under the same relative path that the main install uses
    // in the home folder.
    EXPECT_EQ(ProfileLayout::importedData("work"), folder / "Library" / "Application Support" / "Claude");
    EXPECT_EQ(ProfileLayout::mainCodeConfig(), env.home() / ".claude");
    // The main state file lies beside the .claude folder, while a profile's lies inside its Code
    // folder.
    EXPECT_EQ(ProfileLayout::mainCodeState(), env.home() / ".claude.json");
    EXPECT_EQ(ProfileLayout::displayName("Work"), "Claude (Work)");
    EXPECT_EQ(ProfileLayout::launcher("Work"), env.home() / "Applications" / "Claude (Work).app");
}

TEST(ProfileLayout, ParsesOnlyNamesItComposes) {
    struct Case {
        const char* fileName;
        std::optional<std::string> slug;
        std::optional<std::string> launcherName;
    };
    // The two parsers treat an empty middle differently: "Claude-.app" gives an empty slug, while
    // "Claude ().app" gives nothing, so callers of the first must still handle "". Case matters
    // throughout, also in ".app". For launchers only the outer brackets are removed, so "Claude (a
    // (b)).app" gives "a (b)". No row matches both forms.
    const Case cases[] = {
        {"Claude-work.app", "work", std::nullopt},
        {"Claude-a.b.app", "a.b", std::nullopt},
        {"Claude-.app", "", std::nullopt},
        {"Claude-work.App", std::nullopt, std::nullopt},
        {"Claude-work", std::nullopt, std::nullopt},
        {"Claude.app", std::nullopt, std::nullopt},
        {"Claude (Work).app", std::nullopt, "Work"},
        {"Claude (a (b)).app", std::nullopt, "a (b)"},
        {"Claude ().app", std::nullopt, std::nullopt},
        {"Claude (Work)", std::nullopt, std::nullopt},
        {"claude (Work).app", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProfileLayout::slugOfCopyName(c.fileName), c.slug) << c.fileName;
        EXPECT_EQ(ProfileLayout::nameOfLauncher(c.fileName), c.launcherName) << c.fileName;
    }
    // Going there and back must return the same text, also for names outside ASCII.
    for (const char* slug : {"work", "a.b", "日本"})
        EXPECT_EQ(ProfileLayout::slugOfCopyName(ProfileLayout::copyName(slug)), slug);
    for (const char* name : {"Work", "a (b)", "日本"})
        EXPECT_EQ(ProfileLayout::nameOfLauncher(ProfileLayout::launcher(name).filename().string()), name);
}

TEST(ProfileLayout, KnowsTheNamesOfItsStagingAndTemporaryFolders) {
    EXPECT_EQ(ProfileLayout::stagingPrefix("Claude-work.app"), ".Claude-work.app.build");
    struct Case {
        const char* fileName;
        std::optional<std::string> stagedCopy;
        bool temporary;
    };
    // A staging name is a dot, the copy's name, ".build." and exactly six letters or digits, and
    // the parser returns the copy's name from the middle, which must end in ".app". A temporary
    // build folder ends in six such characters as well. An icon set needs a UUID of 8-4-4-4-12 hex
    // digits in either case, so one digit too few or a "+" for a hyphen rules it out. Staging
    // names and temporary names never overlap in these rows.
    const Case cases[] = {
        {".Claude-work.app.build.Ab12Cd", "Claude-work.app", false},
        {".Claude-a.b.app.build.000000", "Claude-a.b.app", false},
        {".Claude-work.app.build.Ab12C", std::nullopt, false},   // five characters
        {".Claude-work.app.build.Ab12Cde", std::nullopt, false}, // seven
        {".Claude-work.app.build.Ab-2Cd", std::nullopt, false},
        {".Claude-work.app.build", std::nullopt, false},
        {"Claude-work.app.build.Ab12Cd", std::nullopt, false},
        {".Claude-work.build.Ab12Cd", std::nullopt, false},
        {".Claude-work.app.built.Ab12Cd", std::nullopt, false},
        {"tandrel-build.Ab12Cd", std::nullopt, true},
        {"tandrel-build.Ab12C", std::nullopt, false},
        {"tandrel-build.Ab12Cd.old", std::nullopt, false},
        {"tandrel-builder", std::nullopt, false},
        {"tandrel-test.Ab12Cd", std::nullopt, false}, // a test's own folder
        {"tandrel-0F8E2A64-3C1B-4D5E-9A7B-6C2D1E0F3A4B.iconset", std::nullopt, true},
        {"tandrel-0f8e2a64-3c1b-4d5e-9a7b-6c2d1e0f3a4b.iconset", std::nullopt, true},
        {"tandrel-0F8E2A64-3C1B-4D5E-9A7B-6C2D1E0F3A4.iconset", std::nullopt, false},
        {"tandrel-0F8E2A64+3C1B-4D5E-9A7B-6C2D1E0F3A4B.iconset", std::nullopt, false},
        {"tandrel-mine.iconset", std::nullopt, false},
        {"Tandrel-0F8E2A64-3C1B-4D5E-9A7B-6C2D1E0F3A4B.iconset", std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProfileLayout::copyOfStagingName(c.fileName), c.stagedCopy) << c.fileName;
        EXPECT_EQ(ProfileLayout::isTemporaryFolderName(c.fileName), c.temporary) << c.fileName;
    }
    // The composed names must be recognised too, so that changing a prefix or an ending in one
    // place only shows up here.
    EXPECT_TRUE(ProfileLayout::isTemporaryFolderName(
        ProfileLayout::iconSetFolderName("0F8E2A64-3C1B-4D5E-9A7B-6C2D1E0F3A4B")));
    EXPECT_TRUE(
        ProfileLayout::isTemporaryFolderName(std::string(ProfileLayout::buildFolderPrefix) + ".x1Y2z3"));
    // The hidden folder an import unpacks into, as mkdtemp names it.
    const std::pair<const char*, bool> imports[] = {{".import.Ab12Cd", true},   {".import.Ab12C", false},
                                                    {".import.Ab12Cde", false}, {"import.Ab12Cd", false},
                                                    {".import.Ab-2Cd", false},  {".imports.Ab12Cd", false}};
    // The same rule of six letters or digits applies, and the leading dot is required.
    for (const auto& [name, staging] : imports)
        EXPECT_EQ(ProfileLayout::isImportStagingName(name), staging) << name;
}

TEST(ProfileLayout, KnowsWhatACreationMakesInTheProfilesFolder) {
    struct Case {
        const char* fileName;
        bool made;
    };
    // The answer depends on the slug: a copy or staging folder named for "other" is not work's,
    // even inside work's folder. Anything not recognised, such as notes.txt, counts as not made by
    // a creation.
    const Case cases[] = {
        {"Claude-work.app", true},
        {"data", true},
        {"claude", true},
        {".Claude-work.app.build.Ab12Cd", true},
        {"profile.conf", false}, // written last: a folder holding it is a profile's
        {"Claude-other.app", false},
        {".Claude-other.app.build.Ab12Cd", false},
        {"Library", false}, // an imported profile's data
        {"notes.txt", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProfileLayout::isMadeByCreation("work", c.fileName), c.made) << c.fileName;
}

} // namespace
} // namespace tandrel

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
    EXPECT_EQ(ProfileLayout::importedData("work"), folder / "Library" / "Application Support" / "Claude");
    EXPECT_EQ(ProfileLayout::mainCodeConfig(), env.home() / ".claude");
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
    for (const char* slug : {"work", "a.b", "日本"})
        EXPECT_EQ(ProfileLayout::slugOfCopyName(ProfileLayout::copyName(slug)), slug);
    for (const char* name : {"Work", "a (b)", "日本"})
        EXPECT_EQ(ProfileLayout::nameOfLauncher(ProfileLayout::launcher(name).filename().string()), name);
}

} // namespace
} // namespace tandrel

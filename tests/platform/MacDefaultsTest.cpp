// The Mac's user defaults, through CFPreferences, on a Mac.

#include <gtest/gtest.h>

#include "TestEnvironment.h"
#include "platform/Defaults.h"

namespace tandrel::test {
namespace {

TEST(MacDefaults, EveryKindOfValueComesBackAsItWasSet) {
    TestEnvironment env;
    const std::vector<std::pair<std::string, Plist::Value>> rows = {
        {"string", Plist::Value("Work ✓")},
        {"integer", Plist::Value(std::int64_t{-42})},
        {"real", Plist::Value(2.5)},
        {"boolean", Plist::Value(true)},
        {"date", Plist::Value(Plist::Date{700000000})},
        {"data", Plist::Value(Plist::Data{0, 1, 2, 255})},
        {"array", Plist::Value(Plist::Array{"a", 1})},
        {"dictionary", Plist::Value(Plist::Dictionary{{"A", "Work"}, {"B", Plist::Dictionary{{"n", 7}}}})},
    };
    for (const auto& [key, value] : rows) {
        SCOPED_TRACE(key);
        // The key must start out absent, or reading it back would not prove that set() stored it.
        EXPECT_EQ(Defaults::value(key), std::nullopt);
        Defaults::set(key, value);
        EXPECT_EQ(Defaults::value(key), value);
    }
    // Removal waits for a second loop, so all eight keys are set at once when the first is taken
    // out.
    for (const auto& [key, value] : rows) {
        Defaults::remove(key);
        EXPECT_EQ(Defaults::value(key), std::nullopt) << key;
    }
}

TEST(MacDefaults, EachHomeFolderKeepsItsOwnDomain) {
    {
        // The inner scope destroys the first environment before the second is made, so the two
        // homes are never in use together.
        TestEnvironment first;
        Defaults::set("shared.key", Plist::Value("first"));
        EXPECT_EQ(Defaults::string("shared.key"), "first");
        // Kept under that home's Library/Preferences, never in the account's own domain.
        EXPECT_FALSE(std::filesystem::is_empty(first.home() / "Library" / "Preferences"));
    }
    TestEnvironment second;
    // A value kept per account, or cached across the change of home, would still read as "first"
    // here.
    EXPECT_EQ(Defaults::string("shared.key"), std::nullopt);
}

} // namespace
} // namespace tandrel::test

/*
 * Covers two small settings kept in Defaults: labels for accounts, and the name and colour of the
 * main profile. Both are read leniently, so a stored value of the wrong type counts as missing,
 * and the tests plant such values directly in Defaults to show it.
 */
#include <gtest/gtest.h>

#include "TestEnvironment.h"
#include "model/AccountLabels.h"
#include "model/MainProfile.h"
#include "platform/Defaults.h"

namespace tandrel {
namespace {

TEST(AccountLabels, SetGetAndRemoveKeepOtherEntries) {
    test::TestEnvironment env;
    EXPECT_EQ(AccountLabels::get("A"), std::nullopt);
    AccountLabels::set("Work", "A");
    AccountLabels::set("Home", "B");
    EXPECT_EQ(AccountLabels::get("A"), "Work");
    EXPECT_EQ(AccountLabels::get("B"), "Home");
    // The label comes first and the account second. An empty label removes the entry.
    AccountLabels::set("", "A");
    EXPECT_EQ(AccountLabels::get("A"), std::nullopt);
    EXPECT_EQ(AccountLabels::get("B"), "Home");
    // Looks at the stored dictionary itself, since get alone could not tell a removed entry from
    // an empty one that is hidden.
    auto stored = Defaults::value(AccountLabels::key);
    ASSERT_TRUE(stored && stored->dictionary());
    EXPECT_EQ(stored->dictionary()->count("A"), 0u);
}

TEST(AccountLabels, ANonStringValueEmptiesTheWholeDictionary) {
    test::TestEnvironment env;
    Defaults::set(AccountLabels::key, Plist::Dictionary{{"A", "Work"}, {"B", 42}});
    EXPECT_EQ(AccountLabels::get("A"), std::nullopt);
    EXPECT_EQ(AccountLabels::get("B"), std::nullopt);
    // The dictionary with 42 in it read as empty, so this write starts from nothing and "A" is
    // gone for good.
    AccountLabels::set("New", "C");
    EXPECT_EQ(Defaults::value(AccountLabels::key), Plist::Value(Plist::Dictionary{{"C", "New"}}));

    Defaults::set(AccountLabels::key, Plist::Value("not a dictionary"));
    EXPECT_EQ(AccountLabels::get("C"), std::nullopt);
}

TEST(MainProfile, SetsOnlyWhatIsGiven) {
    test::TestEnvironment env;
    EXPECT_EQ(MainProfile::name(), "Claude");
    EXPECT_EQ(MainProfile::colorHex(), "#D97757");
    MainProfile::set(std::nullopt, std::string("#16A34A"));
    EXPECT_EQ(MainProfile::name(), "Claude");
    EXPECT_EQ(MainProfile::colorHex(), "#16A34A");
    // An empty string is a value and replaces the name; only nullopt leaves a setting alone.
    MainProfile::set(std::string(""), std::nullopt);
    EXPECT_EQ(MainProfile::name(), "") << "stored as given";
    EXPECT_EQ(MainProfile::colorHex(), "#16A34A");
    Defaults::set(MainProfile::nameKey, Plist::Value(7));
    EXPECT_EQ(MainProfile::name(), "Claude") << "a value of another type reads as missing";
}

} // namespace
} // namespace tandrel

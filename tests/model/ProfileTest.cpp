/*
 * Checks how a profile behaves as a value: source names convert both ways, equality and hash react
 * to changed fields, code locations depend on the source, and the icon key is built from name and
 * colour. The profile tests vary one filled-in sample. The location test also makes a
 * TestEnvironment, because the paths it expects lie below that environment's home.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "TestEnvironment.h"
#include "model/Profile.h"

namespace tandrel {
namespace {

// The account's label stays absent, so that a later change can set it to "" and show that this
// differs. The colour is lower case while the icon key holds it in upper case, the form iconKeyFor
// gives.
Profile sample() {
    Profile p;
    p.slug = "work";
    p.name = "Work";
    p.source = ProfileSource::managed;
    p.bundleURL = "/h/.tandrel/work/Claude-work.app";
    p.dataURL = "/h/.tandrel/work/data";
    p.builtFromVersion = "0.9.3";
    p.colorHex = "#2563eb";
    p.account = {"u1", "a@b.c", std::nullopt};
    p.iconKey = "Work|#2563EB";
    return p;
}

TEST(ProfileSource, ConvertsExactlyTheThreeRawValues) {
    EXPECT_EQ(profileSourceFromRaw("main"), ProfileSource::main);
    EXPECT_EQ(profileSourceFromRaw("managed"), ProfileSource::managed);
    EXPECT_EQ(profileSourceFromRaw("imported"), ProfileSource::imported);
    // Near misses in case, spacing or emptiness give nullopt, not a default source.
    for (const char* raw : {"Imported", " managed", "", "MAIN"})
        EXPECT_EQ(profileSourceFromRaw(raw), std::nullopt) << raw;
    for (auto s : {ProfileSource::main, ProfileSource::managed, ProfileSource::imported})
        EXPECT_EQ(profileSourceFromRaw(rawValue(s)), s);
}

TEST(Profile, EqualityAndHashCoverEveryField) {
    std::hash<Profile> hash;
    const Profile base = sample();
    EXPECT_EQ(base, sample());
    EXPECT_EQ(hash(base), hash(sample()));

    std::vector<std::function<void(Profile&)>> changes = {
        [](Profile& p) { p.name = "Home"; },
        [](Profile& p) { p.source = ProfileSource::imported; },
        [](Profile& p) { p.bundleURL = "/other.app"; },
        [](Profile& p) { p.dataURL = "/other"; },
        [](Profile& p) { p.builtFromVersion = "unknown"; },
        [](Profile& p) { p.colorHex = "#2563EB"; },
        [](Profile& p) { p.account.uuid.reset(); },
        [](Profile& p) { p.account.email = "x@y.z"; },
        [](Profile& p) { p.account.label = "Work"; },
        [](Profile& p) { p.account.label = ""; },
        [](Profile& p) { p.iconKey.reset(); },
    };
    // Seeded with the unchanged hash, so the 11 changes must leave 12 distinct values. Two changes
    // that collide with each other fail the count just as one that collides with the base does.
    std::unordered_set<std::size_t> hashes{hash(base)};
    for (std::size_t i = 0; i < changes.size(); ++i) {
        Profile changed = base;
        changes[i](changed);
        EXPECT_NE(changed, base) << "change " << i;
        // The id stays the same through each of these changes, so equal ids don't imply equal
        // profiles.
        EXPECT_EQ(changed.id(), base.id());
        hashes.insert(hash(changed));
    }
    EXPECT_EQ(hashes.size(), changes.size() + 1) << "every change gives another hash";

    // Absent and present-but-empty differ.
    Account withEmail{std::nullopt, "a@b.c", std::nullopt};
    EXPECT_NE(withEmail, Account{});
    EXPECT_NE(std::hash<Account>{}(Account{std::nullopt, "", std::nullopt}), std::hash<Account>{}(Account{}));
}

TEST(Profile, CodeLocationsFollowTheSource) {
    test::TestEnvironment env;
    Profile p = sample();
    // The sample's own paths start with /h, so a result below env.home() comes from the home and
    // the slug "work", not from dataURL.
    EXPECT_EQ(p.codeConfigURL(), env.home() / ".tandrel" / "work" / "claude");
    EXPECT_EQ(p.codeStateURL(), env.home() / ".tandrel" / "work" / "claude" / ".claude.json");
    p.source = ProfileSource::main;
    EXPECT_EQ(p.codeConfigURL(), env.home() / ".claude");
    // For main the state file lies beside .claude in the home; for managed it lies inside the
    // claude folder.
    EXPECT_EQ(p.codeStateURL(), env.home() / ".claude.json");
    p.source = ProfileSource::imported;
    EXPECT_EQ(p.codeConfigURL(), std::nullopt);
    EXPECT_EQ(p.codeStateURL(), std::nullopt);
}

TEST(Profile, IconKeyUpperCasesTheColourOnly) {
    EXPECT_EQ(iconKeyFor("Work", "#2563eb"), "Work|#2563EB");
    EXPECT_EQ(iconKeyFor("w\u00F6rk", "#abcdef"), "w\u00F6rk|#ABCDEF");
}

} // namespace
} // namespace tandrel

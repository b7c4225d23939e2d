/*
 * Checks where the program looks for its folders, how it reads an app's version and identifier,
 * and how a slug becomes a bundle identifier for a copy. The path functions take no arguments and
 * follow the test environment, so a test that uses them builds one first. The identifier tests fit
 * together: a slug maps to a fixed identifier, identifiers compare without regard to ASCII case,
 * and a new slug is numbered until its identifier matches none already taken.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "TestEnvironment.h"
#include "model/Paths.h"

namespace tandrel {
namespace {

using test::writeFile;

TEST(Paths, LocationsFollowTheHomeAndMacRoot) {
    test::TestEnvironment env;
    EXPECT_EQ(Paths::sourceApp(), env.applications() / "Claude.app");
    EXPECT_EQ(Paths::home(), env.home());
    EXPECT_EQ(Paths::root(), env.home() / ".tandrel");
    EXPECT_EQ(Paths::mainData(), env.home() / "Library/Application Support/Claude");
    EXPECT_EQ(Paths::launchers(), env.home() / "Applications");
}

// Info.plist readers never fail: every odd file gives the fallback.
TEST(Paths, InfoPlistReadersFallBackOnAnyOddFile) {
    test::TestEnvironment env;
    auto app = Paths::sourceApp();
    auto info = app / "Contents/Info.plist";
    // These two checks must come before the loop, which writes the Info.plist and so ends the
    // missing-file case.
    EXPECT_EQ(Paths::sourceVersion(), "unknown") << "Claude.app missing";
    EXPECT_EQ(Paths::readBundleID(app), std::nullopt);

    struct Case {
        const char* what;
        std::string bytes;
        std::string version;
        std::optional<std::string> identifier;
    };
    Plist::Dictionary good{{"CFBundleShortVersionString", "1.2.3"}, {"CFBundleIdentifier", "com.x.y"}};
    // A valid plist whose values are a number and a boolean. They must read as missing and not be
    // turned into text such as "123".
    Plist::Dictionary wrongTypes{{"CFBundleShortVersionString", 123}, {"CFBundleIdentifier", true}};
    // The truncated row keeps 20 bytes: the 8-byte header still marks it as a binary plist, but
    // the trailer needed to find its objects is gone.
    const Case cases[] = {
        {"XML", Plist::toXML(good), "1.2.3", "com.x.y"},
        {"binary", Plist::toBinary(good), "1.2.3", "com.x.y"},
        {"values of other types", Plist::toXML(wrongTypes), "unknown", std::nullopt},
        {"top level an array", Plist::toBinary(Plist::Array{"1.2.3"}), "unknown", std::nullopt},
        {"not a plist", "garbage \x01\x02", "unknown", std::nullopt},
        {"truncated binary", Plist::toBinary(good).substr(0, 20), "unknown", std::nullopt},
        {"empty", "", "unknown", std::nullopt},
    };
    for (const auto& c : cases) {
        // Each row overwrites the same file, so both readers have to read it afresh; a remembered
        // result would fail the next row that differs.
        writeFile(info, c.bytes);
        EXPECT_EQ(Paths::sourceVersion(), c.version) << c.what;
        EXPECT_EQ(Paths::readBundleID(app), c.identifier) << c.what;
    }
}

// A bundle identifier may hold only A-Z a-z 0-9 "-" "."; slugs already made of those keep
// exactly the identifier they always had, so existing copies are untouched.
TEST(Paths, CopyBundleIDIsOneAMacAccepts) {
    const std::string prefix = "com.anthropic.claudefordesktop-";
    for (std::string slug : {"work", "my-team", "version-2-0", "A.b-C", "x"})
        EXPECT_EQ(Paths::copyBundleID(slug), prefix + slug);

    // The cast matters because isalnum is undefined for negative values, which bytes of UTF-8 text
    // can be where char is signed.
    auto allowed = [](const std::string& id) {
        for (char c : id)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
        return true;
    };
    // The accent is dropped, and the trailing "-" shows that more text follows. That extra part
    // keeps it apart from the plain slug "cafe-team", whose identifier ends right there.
    const std::string cafe = Paths::copyBundleID("caf\u00E9-team");
    EXPECT_TRUE(cafe.starts_with(prefix + "cafe-team-")) << cafe;
    // Slugs that could collapse into one another: the same word plain, with a combining accent and
    // with a different accent, then names with no ASCII letters at all, and ones where only a
    // space or an underscore is not allowed.
    const std::vector<std::string> others = {"cafe-team",    "cafe\u0301-team", "caf\u00E8-team",
                                             "\u65E5\u672C", "\u00E9",          "my team",
                                             "a_b",          "\U0001F600"};
    std::set<std::string> identifiers{cafe};
    for (const auto& slug : others) {
        const std::string id = Paths::copyBundleID(slug);
        EXPECT_TRUE(allowed(id)) << slug << " -> " << id;
        EXPECT_TRUE(id.starts_with(prefix)) << id;
        // insert reports false when the identifier is already in the set, which starts out holding
        // the one for the first slug.
        EXPECT_TRUE(identifiers.insert(id).second) << slug << " shares " << id;
        EXPECT_EQ(Paths::copyBundleID(slug), id) << "the same slug always gives the same identifier";
    }
    EXPECT_TRUE(allowed(cafe));
}

TEST(Paths, BundleIdentifiersCompareIgnoringASCIICaseOnly) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"com.example.app", "com.example.app", true},   {"com.example.app", "COM.Example.App", true},
        {"com.example.app", "com.example.app2", false}, {"com.example.app", "com.example.ap", false},
        {"com.example-a", "com.example.a", false},      {"", "", true},
    };
    // Both orders are tried because the answer must not depend on which identifier comes first, as
    // in the rows where one is a prefix of the other.
    for (const auto& c : cases) {
        EXPECT_EQ(Paths::sameBundleID(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(Paths::sameBundleID(c.b, c.a), c.same) << c.b << " / " << c.a;
    }
}

TEST(Paths, ANewSlugNeverGivesAnIdentifierAlreadyTaken) {
    const std::string prefix = "com.anthropic.claudefordesktop-";
    // An ASCII slug and a non-ASCII one that derive the same identifier: the case this guards.
    const std::string cafe = Paths::copyBundleID("caf\u00E9-team");
    // What follows the prefix is itself a plain ASCII slug, and such slugs are used unchanged, so
    // it gives the same identifier again. The rows about twins rest on this, hence the ASSERT.
    const std::string twin = cafe.substr(prefix.size());
    ASSERT_EQ(Paths::copyBundleID(twin), cafe);
    struct Case {
        const char* what;
        std::string slug;
        std::vector<std::string> taken;
        std::string expected;
    };
    // The slug is kept if its identifier is free; otherwise "-2", "-3" and so on are tried in
    // turn. With work and work-2 taken, in whatever order they are listed, the result is work-3;
    // with only work-2 taken, work itself stays. The number goes on the slug, so a non-ASCII slug
    // keeps its spelling.
    const Case cases[] = {
        {"free", "work", {prefix + "home", "com.anthropic.claudefordesktop"}, "work"},
        {"nothing taken", "work", {}, "work"},
        {"taken", "work", {prefix + "work"}, "work-2"},
        {"taken in another case", "work", {prefix + "Work"}, "work-2"},
        {"the next one taken too", "work", {prefix + "work-2", prefix + "work"}, "work-3"},
        {"only the next one taken", "work", {prefix + "work-2"}, "work"},
        {"the ASCII twin of a non-ASCII slug", twin, {cafe}, twin + "-2"},
        {"the non-ASCII twin of an ASCII slug", "caf\u00E9-team", {prefix + twin}, "caf\u00E9-team-2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string slug = Paths::slugWithOwnIdentifier(c.slug, c.taken);
        EXPECT_EQ(slug, c.expected);
        // Checks the aim itself, apart from the expected spelling: the identifier derived from the
        // result matches none of those taken, also when case is ignored.
        for (const auto& id : c.taken)
            EXPECT_FALSE(Paths::sameBundleID(Paths::copyBundleID(slug), id)) << id;
    }
}

} // namespace
} // namespace tandrel

#include <gtest/gtest.h>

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
    EXPECT_EQ(Paths::sourceVersion(), "unknown") << "Claude.app missing";
    EXPECT_EQ(Paths::readBundleID(app), std::nullopt);

    struct Case {
        const char* what;
        std::string bytes;
        std::string version;
        std::optional<std::string> identifier;
    };
    Plist::Dictionary good{{"CFBundleShortVersionString", "1.2.3"}, {"CFBundleIdentifier", "com.x.y"}};
    Plist::Dictionary wrongTypes{{"CFBundleShortVersionString", 123}, {"CFBundleIdentifier", true}};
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
        writeFile(info, c.bytes);
        EXPECT_EQ(Paths::sourceVersion(), c.version) << c.what;
        EXPECT_EQ(Paths::readBundleID(app), c.identifier) << c.what;
    }
}

} // namespace
} // namespace tandrel

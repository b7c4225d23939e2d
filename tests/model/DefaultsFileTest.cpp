#include <gtest/gtest.h>

#include "TestEnvironment.h"
#include "model/AccountLabels.h"
#include "model/MainProfile.h"
#include "platform/Defaults.h"

// The store of a Linux machine standing in for the Mac's: the preferences file itself, and
// what becomes of one it cannot read.

namespace tandrel {
namespace {

TEST(Defaults, OddFilesReadAsEmptyAndTheNextSetRepairsThem) {
    test::TestEnvironment env;
    for (std::string bytes : {std::string("not a plist"), Plist::toXML(Plist::Array{"x"}), std::string()}) {
        test::writeFile(Defaults::file(), bytes);
        EXPECT_EQ(Defaults::string("k"), std::nullopt);
        Defaults::set("k", Plist::Value("v"));
        EXPECT_EQ(Defaults::string("k"), "v");
    }
    // A file where the Preferences folder must go: set fails quietly, get stays empty.
    std::filesystem::remove_all(env.home() / "Library");
    test::writeFile(env.home() / "Library", "x");
    Defaults::set("k", Plist::Value("v"));
    EXPECT_EQ(Defaults::string("k"), std::nullopt);
}

// Files holding values we cannot read: the next set keeps them under a free name.
TEST(Defaults, ASetKeepsAFileItCannotReadAsideUnderAFreeName) {
    struct Row {
        const char* what;
        std::string bytes; // what stands in the preferences file
        bool kept;
    };
    const Row rows[] = {
        {"not a property list", "not a plist \x01\x02", true},
        {"an array at the top", Plist::toXML(Plist::Array{"x"}), true},
        {"cut short", Plist::toXML(Plist::Dictionary{{"mainProfile.name", "Mine"}}).substr(0, 60), true},
        {"empty", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        test::TestEnvironment env;
        const auto file = Defaults::file();
        test::writeFile(file, row.bytes);
        // Two older backups already there are never written over.
        test::writeFile(file.string() + ".bak", "first");
        test::writeFile(file.string() + ".bak.1", "second");
        AccountLabels::set("Work", "A");
        EXPECT_EQ(AccountLabels::get("A"), "Work");
        EXPECT_EQ(test::readFile(file.string() + ".bak"), "first");
        EXPECT_EQ(test::readFile(file.string() + ".bak.1"), "second");
        EXPECT_EQ(std::filesystem::exists(file.string() + ".bak.2"), row.kept);
        if (row.kept) {
            EXPECT_EQ(test::readFile(file.string() + ".bak.2"), row.bytes);
        }
        // A readable file is changed in place; nothing more is kept.
        MainProfile::set(std::string("Main"), std::nullopt);
        EXPECT_EQ(MainProfile::name(), "Main");
        EXPECT_EQ(AccountLabels::get("A"), "Work");
        EXPECT_FALSE(std::filesystem::exists(file.string() + ".bak.3"));
    }
}

TEST(Defaults, AFileThatCannotEvenBeReadIsMovedAside) {
    test::TestEnvironment env;
    const auto file = Defaults::file();
    // A folder where the file should be cannot be read, but can be moved.
    test::writeFile(file / "inside", "x");
    Defaults::set("k", Plist::Value("v"));
    EXPECT_EQ(Defaults::string("k"), "v");
    EXPECT_EQ(test::readFile(file.string() + ".bak/inside"), "x");
}

} // namespace
} // namespace tandrel

/*
 * Tests reading and writing profile.conf, a file of KEY=value lines. Reading is forgiving: a
 * missing, oversized or non-UTF-8 file gives an empty result. Writing is strict: it refuses
 * anything that would not read back as the same entries, and a refused write leaves the disk as it
 * was. Records sit on top of both, giving known keys their own fields and carrying the others
 * along. Because an empty result would then wipe a file on rewriting, that path uses a separate
 * reader that throws.
 */
#include <gtest/gtest.h>

#include <utility>

#include "TestEnvironment.h"
#include "model/ProfileConf.h"
#include "platform/Files.h"

namespace tandrel {
namespace {

using test::readFile;
using test::writeFile;

struct ReadCase {
    const char* what;
    std::string text;
    ProfileConf::Values expected;
};

TEST(ProfileConfRead, ParsesLinesAsTheyStand) {
    // A line splits at its first "=", and nothing is trimmed on either side, so " NAME" is a
    // different key from "NAME". Lines without "=" are skipped one by one, but a single byte that
    // is not UTF-8 discards the whole file.
    const ReadCase cases[] = {
        {"space after =", "NAME= Work\n", {{"NAME", " Work"}}},
        {"space before key", " NAME=Work\n", {{" NAME", "Work"}}},
        {"value holds =", "COLOR=#fff=x\n", {{"COLOR", "#fff=x"}}},
        {"later wins, junk skipped", "NAME=A\njunk\n\nNAME=B\n", {{"NAME", "B"}}},
        {"empty value", "ICON=\n", {{"ICON", ""}}},
        {"no final LF", "NAME=A\nCOLOR=#000000", {{"NAME", "A"}, {"COLOR", "#000000"}}},
        {"empty", "", {}},
        {"not UTF-8", "NAME=\xff\xfe\n", {}},
    };
    test::TestEnvironment env;
    for (const auto& c : cases) {
        auto file = env.home() / "p.conf";
        writeFile(file, c.text);
        EXPECT_EQ(ProfileConf::read(file), c.expected) << c.what;
    }
    EXPECT_TRUE(ProfileConf::read(env.home() / "missing.conf").empty());
    EXPECT_TRUE(ProfileConf::read(env.home()).empty()) << "a folder reads as empty";
}

// The limit is inclusive and covers the whole file. Beyond it not even the short NAME line at the
// start is returned.
TEST(ProfileConfRead, FilesBeyondTheSizeLimitAreUnreadable) {
    struct Row {
        const char* what;
        std::size_t size;
        bool read;
    };
    const Row rows[] = {
        {"at the limit", ProfileConf::maxBytes, true},
        {"one byte over", ProfileConf::maxBytes + 1, false},
        {"one long line of 25 MB", 25u << 20, false},
    };
    test::TestEnvironment env;
    auto file = env.home() / "profile.conf";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // NAME first, then one long value that fills the file to its size.
        std::string text = "NAME=Big\nX=";
        // The text so far has 11 bytes and one is kept for the final line feed, so size - 12
        // letters fill the file exactly.
        text += std::string(row.size - text.size() - 1, 'x');
        text += '\n';
        ASSERT_EQ(text.size(), row.size);
        writeFile(file, text);
        auto values = ProfileConf::read(file);
        EXPECT_EQ(values.count("NAME") == 1, row.read);
        // Either both NAME and X are there or nothing is; a cut-off file is never passed on as a
        // partial result.
        EXPECT_EQ(values.size(), row.read ? 2u : 0u);
    }
}

TEST(ProfileConfWrite, PutsFixedKeysFirstAndEndsWithOneLineFeed) {
    test::TestEnvironment env;
    auto file = env.home() / ".tandrel" / "new" / "profile.conf";
    // The folder "new" is not there yet, so write has to create it. ICON is given first but comes
    // out last, since the order in the file does not follow the caller.
    ProfileConf::write({{"ICON", "Work|#2563EB"}, {"SOURCE", "managed"}, {"NAME", "Work"}}, file);
    EXPECT_EQ(readFile(file), "NAME=Work\nSOURCE=managed\nICON=Work|#2563EB\n");

    // All the fixed keys, given out of order. ICON is not one of them and follows after DATA.
    ProfileConf::Values full = {{"ICON", "Work|#2563EB"}, {"SOURCE", "managed"},
                                {"COLOR", "#2563eb"},     {"CREATED", "2025-01-31T09:15:00Z"},
                                {"VERSION", "0.9.3"},     {"NAME", "Work"},
                                {"DATA", "/d"},           {"BUNDLE", "/b"}};
    ProfileConf::write(full, file);
    EXPECT_EQ(readFile(file), "NAME=Work\nVERSION=0.9.3\nCREATED=2025-01-31T09:15:00Z\nCOLOR=#2563eb\n"
                              "SOURCE=managed\nBUNDLE=/b\nDATA=/d\nICON=Work|#2563EB\n");
    EXPECT_EQ(ProfileConf::read(file), full);

    // Without entries the file still gets its one line feed, so it is not empty.
    ProfileConf::write({}, file);
    EXPECT_EQ(readFile(file), "\n");
}

TEST(ProfileConfWrite, FailureLeavesTheOldFileAndNoTemporaries) {
    test::TestEnvironment env;
    // A regular file where the folder must go: the folder cannot be created.
    writeFile(env.home() / "blocker", "x");
    EXPECT_THROW(ProfileConf::write({{"NAME", "A"}}, env.home() / "blocker" / "profile.conf"), FileError);

    // A folder where the file must go: the rename fails and the folder stays as it was.
    auto folder = env.home() / "p";
    std::filesystem::create_directories(folder / "profile.conf");
    try {
        ProfileConf::write({{"NAME", "A"}}, folder / "profile.conf");
        // Throws nothing that the handler below would catch; it ends the test if the write went
        // through.
        FAIL() << "expected a FileError";
    } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find("profile.conf"), std::string::npos) << e.what();
        // rfind with position 0 matches only at the very start, so this tests how the message
        // begins.
        EXPECT_EQ(std::string(e.what()).rfind("Couldn\u2019t write", 0), 0u) << e.what();
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder / "profile.conf"));
    int entries = 0;
    // Counts what is left in the folder. The one entry expected is the "profile.conf" folder
    // itself.
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(folder))
        ++entries;
    EXPECT_EQ(entries, 1) << "no temporary file left behind";
}

// A line break in a value would end the entry early and slip in keys of its own; bytes that
// are not UTF-8 would make the reader drop the whole file.
TEST(ProfileConfWrite, RefusesWhatWouldBreakALineOrTheFileAndWritesNothing) {
    // The second item must appear in the message: the key's name when its value is bad, or the
    // word "key" when the key itself is. The strings holding a NUL give their length, as they
    // would otherwise end at it. "\xe9" is an accented letter in Latin-1 but broken UTF-8 here,
    // and "\xc3" opens a two-byte character that never ends.
    const std::pair<ProfileConf::Values, const char*> cases[] = {
        {{{"NAME", "a\nSOURCE=managed"}}, "NAME"},
        {{{"NAME", "a\rb"}}, "NAME"},
        {{{"BUNDLE", std::string("/x\0y", 4)}}, "BUNDLE"},
        {{{"NAME", "ok"}, {"COLOR", "#fff\n"}}, "COLOR"},
        {{{"SOURCE=main\nX", "v"}}, "key"},
        {{{"A=B", "v"}}, "key"},
        {{{std::string("K\0", 2), "v"}}, "key"},
        {{{"NAME", "Caf\xe9"}}, "NAME"},
        {{{"NAME", "ok"}, {"DATA", "/Users/a/\xff"}}, "DATA"},
        {{{"K\xc3", "v"}}, "key"},
    };
    test::TestEnvironment env;
    const auto file = env.home() / ".tandrel" / "odd" / "profile.conf";
    for (const auto& [values, named] : cases) {
        try {
            ProfileConf::write(values, file);
            ADD_FAILURE() << "written: " << named;
        } catch (const FileError& e) {
            EXPECT_NE(std::string(e.what()).find(named), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
        }
        // Entries have to be checked before the folder is created, or a refusal would leave an
        // empty profile folder behind. As no row creates it, each row starts from the same state.
        EXPECT_FALSE(std::filesystem::exists(file.parent_path())) << "nothing written, not even the folder";
    }
    // The same refusal with a file in place: the old content must survive, so checking also comes
    // before the file is replaced.
    writeFile(file, "NAME=Old\n");
    EXPECT_THROW(ProfileConf::write({{"NAME", "New\nSOURCE=main"}}, file), FileError);
    EXPECT_EQ(readFile(file), "NAME=Old\n");

    // What may be stored: "=" and spaces in a value, any other character.
    ProfileConf::write({{"NAME", " a=b\t\u2028c "}}, file);
    // U+2028 is a line separator in Unicode, but entries end only at a line feed, so it is
    // ordinary text here. The outer spaces survive because the reader does not trim.
    EXPECT_EQ(ProfileConf::read(file).at("NAME"), " a=b\t\u2028c ");
}

TEST(ProfileConfRecord, KeepsEveryEntryThroughAReadModifyWrite) {
    test::TestEnvironment env;
    const auto file = env.home() / "p" / "profile.conf";
    writeFile(file, "NAME=Work\nCOLOR=#2563eb\nSOURCE=odd\nICON=Work|#2563EB\nNOTE=kept\n");
    auto record = ProfileConf::readRecord(file);
    EXPECT_EQ(record.name, "Work");
    EXPECT_EQ(record.source, "odd");
    EXPECT_EQ(record.icon, "Work|#2563EB");
    // A key that is not in the file leaves its field unset, which differs from an empty value.
    EXPECT_FALSE(record.bundle.has_value());
    // NOTE has no field of its own. Without this map the rewrite below would silently drop it.
    EXPECT_EQ(record.others, (ProfileConf::Values{{"NOTE", "kept"}}));

    record.color = "#000000";
    ProfileConf::writeRecord(record, file);
    // Only the colour has changed. Even "odd", which is no known source, goes back as it was read.
    EXPECT_EQ(ProfileConf::read(file), (ProfileConf::Values{{"NAME", "Work"},
                                                            {"COLOR", "#000000"},
                                                            {"SOURCE", "odd"},
                                                            {"ICON", "Work|#2563EB"},
                                                            {"NOTE", "kept"}}));
}

// A read-modify-write writes back only what it read: a file that exists but can't be read as
// profile.conf would lose every entry, so it is refused and left as it is.
TEST(ProfileConfRecord, ReadingToRewriteRefusesAFileItCannotRead) {
    struct Row {
        const char* what;
        std::string text;
        bool refused;
    };
    // An empty file is accepted because it has no entries to lose. The last row exceeds the limit
    // through X alone, so its NAME would be lost on rewriting.
    const Row rows[] = {
        {"ours", "NAME=Work\nNOTE=kept\n", false},
        {"empty", "", false},
        {"not UTF-8", "NAME=Caf\xe9\nCOLOR=#2563eb\nSOURCE=managed\n", true},
        {"beyond the size limit", "NAME=Big\nX=" + std::string(ProfileConf::maxBytes, 'x') + "\n", true},
    };
    test::TestEnvironment env;
    const auto file = env.home() / "p" / "profile.conf";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        writeFile(file, row.text);
        try {
            auto record = ProfileConf::readRecordToRewrite(file);
            // Getting this far means no exception came, so a row that should be refused fails
            // here. Where reading is allowed, the result must equal that of the lenient reader.
            EXPECT_FALSE(row.refused) << "read";
            EXPECT_EQ(record, ProfileConf::readRecord(file));
        } catch (const FileError& e) {
            EXPECT_TRUE(row.refused) << e.what();
            EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
        }
        // Holds for accepted rows too: reading to rewrite must not change the file by itself.
        EXPECT_EQ(readFile(file), row.text);
    }

    // Nothing to lose: a missing file reads as an empty record.
    EXPECT_EQ(ProfileConf::readRecordToRewrite(env.home() / "q" / "profile.conf"), ProfileConf::Record{});
    // A folder where the file must be can't be read.
    std::filesystem::create_directories(env.home() / "r" / "profile.conf");
    // Unlike the missing file above, something is there, so it must not pass as an empty record.
    EXPECT_THROW(ProfileConf::readRecordToRewrite(env.home() / "r" / "profile.conf"), FileError);
}

} // namespace
} // namespace tandrel

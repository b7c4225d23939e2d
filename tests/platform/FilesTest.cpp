/*
 * Exercises the file helpers on real files: atomic writes, the wording of failures, listing and
 * capped reads, removal, lexical path clean-up and temporary folders, along with the forms of the
 * date and UUID strings. Each test that touches the disk makes its own TestEnvironment and builds
 * its tree below base(). What the helpers write is read back through test::readFile, so a fault in
 * Files::read can't hide one in writing.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

#include "TestEnvironment.h"
#include "platform/Dates.h"
#include "platform/Files.h"
#include "platform/Uuid.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;

TEST(Files, WriteAtomicallyReplacesAndKeepsTheMode) {
    test::TestEnvironment env;
    auto file = env.base() / "f.txt";
    Files::writeAtomically(file, "one");
    EXPECT_EQ(test::readFile(file), "one");
    // A write that renames a new file over the old one brings the new file's mode with it, so 0600
    // has to be carried over for the check below to hold.
    fs::permissions(file, fs::perms(0600));
    Files::writeAtomically(file, std::string(100000, 'x'));
    EXPECT_EQ(test::readFile(file).size(), 100000u);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::mask, fs::perms(0600));
    Files::writeAtomically(file, "");
    EXPECT_EQ(test::readFile(file), "");
}

TEST(Files, FailuresAreReadableSentences) {
    test::TestEnvironment env;
    test::writeFile(env.base() / "plain", "x");
    struct Case {
        const char* what;
        std::function<void()> action;
        // Compared as a prefix. The first two cases stop at the colon and leave the system's
        // reason open; the third spells out the reason as well.
        std::string start;
    };
    const Case cases[] = {
        {"folder below a file", [&] { Files::createFolders(env.base() / "plain" / "sub"); },
         "Couldn\u2019t create the folder \u201C" + (env.base() / "plain" / "sub").string() + "\u201D: "},
        {"write below a file", [&] { Files::writeAtomically(env.base() / "plain" / "f", "x"); },
         "Couldn\u2019t write \u201C" + (env.base() / "plain" / "f").string() + "\u201D: "},
        {"write into a missing folder", [&] { Files::writeAtomically(env.base() / "no" / "f", "x"); },
         "Couldn\u2019t write \u201C" + (env.base() / "no" / "f").string() +
             "\u201D: No such file or directory."},
    };
    for (const auto& c : cases) {
        try {
            c.action();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const FileError& e) {
            // rfind with position 0 can match at the very start or not at all, so a result of 0
            // means the message begins with c.start.
            EXPECT_EQ(std::string(e.what()).rfind(c.start, 0), 0u) << c.what << ": " << e.what();
            EXPECT_EQ(std::string(e.what()).back(), '.');
        }
    }
}

TEST(Files, ListsWithDatesAndReadsWithACap) {
    test::TestEnvironment env;
    // A missing folder gives nullopt, which callers can tell apart from an empty list.
    EXPECT_EQ(Files::list(env.base() / "missing"), std::nullopt);
    test::writeFile(env.base() / "d" / ".hidden", "12345");
    test::writeFile(env.base() / "d" / "a", "1");
    auto entries = Files::list(env.base() / "d", true);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u) << "hidden entries included";
    for (const auto& e : *entries)
        EXPECT_TRUE(e.modified.has_value());
    // The cap is exclusive: the file holds 5 bytes, so a cap of 6 returns it and a cap of 5 gives
    // nullopt, not a shortened text.
    EXPECT_EQ(Files::read(env.base() / "d" / ".hidden", 6), "12345");
    EXPECT_EQ(Files::read(env.base() / "d" / ".hidden", 5), std::nullopt) << "at the cap is refused";
    EXPECT_EQ(Files::read(env.base() / "d", 100), std::nullopt) << "a folder is not a file";
    // Opening a pipe for reading normally blocks until a writer comes, and none does here, so a
    // read that didn't rule out pipes would hang the test.
    ASSERT_EQ(::mkfifo((env.base() / "pipe.log").c_str(), 0600), 0);
    EXPECT_EQ(Files::read(env.base() / "pipe.log", 100), std::nullopt)
        << "a named pipe is refused, not waited on";
}

TEST(Files, RemoveNeverFollowsLinks) {
    test::TestEnvironment env;
    test::writeFile(env.base() / "target" / "keep", "x");
    fs::create_directories(env.base() / "tree");
    // The link sits inside the tree to be removed. A recursive removal that went through it would
    // delete target/keep.
    fs::create_directory_symlink(env.base() / "target", env.base() / "tree" / "link");
    EXPECT_TRUE(Files::remove(env.base() / "tree"));
    EXPECT_TRUE(fs::exists(env.base() / "target" / "keep"));
    EXPECT_TRUE(Files::exists(env.base() / "target"));
    // fs::exists follows links and would say false here; Files::exists has to judge the link
    // itself.
    fs::create_symlink(env.base() / "nowhere", env.base() / "dangling");
    EXPECT_TRUE(Files::exists(env.base() / "dangling")) << "a dangling link still exists";
}

TEST(Files, StandardizedRemovesDotsLexically) {
    // None of these paths needs to exist, since the work is done on the text alone. A trailing
    // slash goes, ".." at the root stays at the root, and in the last case the two ".." drop x and
    // then .tandrel, leaving /h/y.
    EXPECT_EQ(Files::standardized("/a/./b/../c"), fs::path("/a/c"));
    EXPECT_EQ(Files::standardized("/a/b/"), fs::path("/a/b"));
    EXPECT_EQ(Files::standardized("/.."), fs::path("/"));
    EXPECT_EQ(Files::standardized("/h/.tandrel/x/../../y"), fs::path("/h/y"));
}

TEST(DatesAndUuid, HaveTheirForms) {
    auto now = Dates::iso8601Now();
    // A form like 2001-02-03T04:05:06Z has 10 characters of date, the T at index 10, 8 of time and
    // the Z: 20 in all.
    EXPECT_EQ(now.size(), 20u);
    EXPECT_EQ(now[10], 'T');
    EXPECT_EQ(now.back(), 'Z');
    auto a = Uuid::random(), b = Uuid::random();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.size(), 36u);
    // Index 14 follows 8 digits, a dash, 4 digits and a dash; it holds the version digit, 4 for a
    // random UUID.
    EXPECT_EQ(a[14], '4');
}

TEST(Files, TemporaryFolderIsRemovedOnExit) {
    test::TestEnvironment env;
    // Declared outside the inner scopes so that the path can still be checked after the folder
    // object is destroyed.
    fs::path made;
    {
        Files::TemporaryFolder folder("x");
        made = folder.path();
        test::writeFile(made / "f", "1");
        EXPECT_EQ(made.parent_path(), env.temporary());
    }
    EXPECT_FALSE(fs::exists(made));

    // One made beside something else, in a folder of the caller's choice.
    {
        Files::TemporaryFolder folder(".Claude-work.app.build", env.base());
        made = folder.path();
        EXPECT_EQ(made.parent_path(), env.base());
        // The given name is a prefix: a dot and a further part follow it.
        EXPECT_EQ(made.filename().string().rfind(".Claude-work.app.build.", 0), 0u);
    }
    EXPECT_FALSE(fs::exists(made));
    // The parent must already exist; a missing one is a failure and is not created on the way.
    EXPECT_THROW(Files::TemporaryFolder("x", env.base() / "missing" / "folder"), FileError);
}

} // namespace
} // namespace tandrel

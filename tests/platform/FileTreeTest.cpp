#include <gtest/gtest.h>

#include <sys/stat.h>

#include "TestEnvironment.h"
#include "platform/FileTree.h"
#include "platform/Files.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;

TEST(FileTree, SwapInPutsTheNewEntryInPlaceOrNamesTheFailure) {
    test::TestEnvironment env;
    const fs::path a = env.base() / "a", b = env.base() / "b", aside = env.base() / "aside";
    test::writeFile(a / "new", "new copy");
    test::writeFile(b / "old", "old copy");
    // Two folders change places; the old one is left where the new one was.
    FileTree::swapIn(a, b, aside);
    EXPECT_EQ(test::readFile(b / "new"), "new copy");
    EXPECT_EQ(test::readFile(a / "old"), "old copy");
    EXPECT_FALSE(fs::exists(b / "old"));

    // A folder and a file swap too; a missing side fails and leaves the other as it was.
    test::writeFile(env.base() / "file", "f");
    FileTree::swapIn(a, env.base() / "file", aside);
    EXPECT_EQ(test::readFile(a), "f");
    EXPECT_EQ(test::readFile(env.base() / "file" / "old"), "old copy");
    EXPECT_THROW(FileTree::swapIn(env.base() / "missing", b, aside), FileError);
    EXPECT_EQ(test::readFile(b / "new"), "new copy");

    // A file replaces a file, and takes a free name, in one rename.
    test::writeFile(env.base() / "one", "1");
    test::writeFile(env.base() / "two", "2");
    FileTree::swapIn(env.base() / "one", env.base() / "two", aside);
    EXPECT_EQ(test::readFile(env.base() / "two"), "1");
    EXPECT_FALSE(Files::exists(env.base() / "one"));
    FileTree::swapIn(env.base() / "two", env.base() / "free", aside);
    EXPECT_EQ(test::readFile(env.base() / "free"), "1");
    EXPECT_FALSE(Files::exists(aside));

    // A target below a regular file cannot be replaced: the sentence names it.
    test::writeFile(env.base() / "new", "n");
    try {
        FileTree::swapIn(env.base() / "new", env.base() / "free" / "below", aside);
        ADD_FAILURE() << "swapped in below a file";
    } catch (const FileError& error) {
        EXPECT_NE(std::string(error.what()).find((env.base() / "free" / "below").string()), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(test::readFile(env.base() / "new"), "n");
}

TEST(FileTree, CopyKeepsModesDatesAndLinks) {
    test::TestEnvironment env;
    const fs::path from = env.base() / "from", to = env.base() / "to";
    test::writeFile(from / "sub" / "tool", "#!/bin/sh\n");
    fs::permissions(from / "sub" / "tool", fs::perms(0751));
    fs::create_symlink("sub/tool", from / "link");
    fs::create_symlink("/nowhere", from / "dangling");
    ASSERT_EQ(::mkfifo((from / "pipe").c_str(), 0640), 0);
    const auto date = fs::file_time_type(std::chrono::seconds(1'000'000'000));
    fs::last_write_time(from / "sub" / "tool", date);
    fs::last_write_time(from / "sub", date);

    FileTree::copy(from, to);
    EXPECT_EQ(test::readFile(to / "sub" / "tool"), "#!/bin/sh\n");
    EXPECT_EQ(fs::status(to / "sub" / "tool").permissions() & fs::perms::mask, fs::perms(0751));
    EXPECT_EQ(fs::last_write_time(to / "sub" / "tool"), date);
    EXPECT_EQ(fs::last_write_time(to / "sub"), date);
    EXPECT_EQ(fs::read_symlink(to / "link"), fs::path("sub/tool"));
    EXPECT_EQ(fs::read_symlink(to / "dangling"), fs::path("/nowhere"));
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(to / "pipe")));

    // The target must be free, and its parent a folder: each failure names its path.
    const std::vector<std::pair<fs::path, fs::path>> refused = {
        {from / "sub" / "tool", to / "sub" / "tool"},
        {from, env.base() / "to" / "sub" / "tool" / "below"},
        {env.base() / "missing", env.base() / "elsewhere"},
    };
    for (const auto& [source, target] : refused) {
        try {
            FileTree::copy(source, target);
            ADD_FAILURE() << "copied to " << target;
        } catch (const FileError& error) {
            const std::string text = error.what();
            EXPECT_TRUE(text.find(source.string()) != std::string::npos ||
                        text.find(target.string()) != std::string::npos)
                << text;
        }
    }
    EXPECT_EQ(test::readFile(to / "sub" / "tool"), "#!/bin/sh\n");
}

} // namespace
} // namespace tandrel

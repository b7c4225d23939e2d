#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <thread>

#include "FileMarks.h"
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

/// A home with a folder of ours in it and a folder outside it that nothing may touch.
struct OwnedTreeTest : ::testing::Test {
    test::TestEnvironment env;
    fs::path home = env.base() / "home";
    fs::path ours = home / ".ours";
    fs::path outside = env.base() / "outside";

    void SetUp() override {
        test::writeFile(ours / "data" / "Cache" / "a", "cache");
        test::writeFile(outside / "precious", "keep me");
        test::writeFile(outside / "sub" / "precious", "keep me too");
    }
    void expectOutsideIntact() {
        EXPECT_EQ(test::readFile(outside / "precious"), "keep me");
        EXPECT_EQ(test::readFile(outside / "sub" / "precious"), "keep me too");
    }
    static std::string failureOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const FileError& error) {
            return error.what();
        }
        return "";
    }
};

TEST_F(OwnedTreeTest, OpensThroughLinksThatStayInsideAndRefusesThoseThatLeave) {
    // A link inside the home is the user's own arrangement and is followed...
    fs::create_directories(home / "dotfiles" / "skills");
    fs::create_symlink(home / "dotfiles" / "skills", ours / "skills");
    auto skills = FileTree::Root::open(ours / "skills", home);
    skills.write("note", "hello");
    EXPECT_EQ(test::readFile(home / "dotfiles" / "skills" / "note"), "hello");
    fs::create_symlink("../dotfiles", ours / "relative");
    FileTree::Root::make(ours / "relative" / "made" / "deeper", home).write("x", "y");
    EXPECT_EQ(test::readFile(home / "dotfiles" / "made" / "deeper" / "x"), "y");

    // ...one that leaves it is refused with a sentence naming it, whether it is the last
    // step, a step on the way, or reached through another link.
    fs::create_symlink(outside, ours / "away");
    fs::create_symlink(ours / "away", home / "dotfiles" / "hop");
    for (const fs::path& folder : {ours / "away", ours / "away" / "sub", home / "dotfiles" / "hop"}) {
        const std::string failure = failureOf([&] { FileTree::Root::make(folder / "new", home); });
        EXPECT_NE(failure.find("outside"), std::string::npos) << folder << ": " << failure;
        EXPECT_NE(failure.find("\u201C"), std::string::npos) << failure;
    }
    EXPECT_NE(failureOf([&] { FileTree::Root::open(outside, home); }).find("outside"), std::string::npos);
    EXPECT_NE(failureOf([&] { FileTree::Root::open(home / ".." / "outside", home); }).find("outside"),
              std::string::npos);
    EXPECT_FALSE(FileTree::Root::openIfPresent(ours / "missing", home));
    // The folder it lies within is a root too, taken as the user has it.
    for (const fs::path& within : {home, home / "", env.base() / "." / "home"}) {
        auto itself = FileTree::Root::openIfPresent(within, within);
        ASSERT_TRUE(itself) << within;
        itself->write("at-home", "x");
        EXPECT_EQ(test::readFile(home / "at-home"), "x");
        itself->remove("at-home");
        EXPECT_FALSE(fs::exists(home / "at-home"));
    }
    EXPECT_FALSE(fs::exists(outside / "new"));
    EXPECT_FALSE(fs::exists(outside / "sub" / "new"));
    expectOutsideIntact();
}

TEST_F(OwnedTreeTest, BelowTheRootNoLinkIsFollowed) {
    auto root = FileTree::Root::open(ours, home);
    fs::create_symlink(outside, ours / "data" / "link");
    fs::create_symlink(outside / "precious", ours / "data" / "file-link");
    // Writing through, making folders through, copying into and reading the state through a
    // link all stop at it.
    for (const auto& action :
         std::vector<std::function<void()>>{[&] { root.write("data/link/precious", "overwritten"); },
                                            [&] { root.makeFolders("data/link/new"); },
                                            [&] { root.copyIn(ours / "data" / "Cache", "data/link/copied"); },
                                            [&] { root.folder("data/link"); }}) {
        const std::string failure = failureOf(action);
        EXPECT_NE(failure.find("symbolic link"), std::string::npos) << failure;
    }
    EXPECT_FALSE(root.status("data/link/precious"));
    EXPECT_TRUE(S_ISLNK(root.status("data/link")->st_mode));
    // A write at a link replaces the link, never the file it points to.
    root.write("data/file-link", "mine");
    EXPECT_EQ(test::readFile(ours / "data" / "file-link"), "mine");
    EXPECT_FALSE(fs::is_symlink(ours / "data" / "file-link"));
    // Removing a link removes the link; removing a folder holding links keeps their targets.
    root.remove("data/link");
    EXPECT_FALSE(Files::exists(ours / "data" / "link"));
    fs::create_symlink(outside, ours / "data" / "Cache" / "link");
    root.remove("data");
    EXPECT_FALSE(Files::exists(ours / "data"));
    root.remove("data/never/was");
    expectOutsideIntact();
    // Names that climb out or are not plain are a mistake, not a path.
    EXPECT_THROW(root.write("../escape", "x"), FileError);
    EXPECT_THROW(root.remove("/etc"), FileError);
}

TEST_F(OwnedTreeTest, ARootKeepsItsFolderWhenThePathIsSwappedForALink) {
    test::writeFile(outside / "Cache" / "precious", "outside cache");
    auto data = FileTree::Root::open(ours / "data", home);
    fs::rename(ours / "data", ours / "moved");
    fs::create_symlink(outside, ours / "data");
    data.remove("Cache");
    data.write("written", "w");
    EXPECT_EQ(test::readFile(outside / "Cache" / "precious"), "outside cache");
    EXPECT_FALSE(fs::exists(outside / "written"));
    EXPECT_FALSE(fs::exists(ours / "moved" / "Cache"));
    EXPECT_EQ(test::readFile(ours / "moved" / "written"), "w");
}

TEST_F(OwnedTreeTest, RenameIfFreeNeverReplacesAndKeepsToTheFolderItHolds) {
    test::writeFile(ours / "data" / "new", "new");
    test::writeFile(ours / "data" / "taken", "kept");
    fs::create_directory(ours / "data" / "folder");
    auto data = FileTree::Root::open(ours / "data", home);
    EXPECT_FALSE(data.renameIfFree("new", "taken"));
    EXPECT_FALSE(data.renameIfFree("new", "folder"));
    EXPECT_EQ(test::readFile(ours / "data" / "taken"), "kept");
    EXPECT_EQ(test::readFile(ours / "data" / "new"), "new");
    EXPECT_NE(failureOf([&] { data.renameIfFree("gone", "elsewhere"); }).find("gone"), std::string::npos);

    // The path swapped for a link to a folder outside, which holds a file of the same name:
    // the rename happens in the folder held, and nothing outside changes.
    fs::rename(ours / "data", ours / "moved");
    fs::create_symlink(outside, ours / "data");
    EXPECT_TRUE(data.renameIfFree("new", "precious"));
    EXPECT_EQ(test::readFile(ours / "moved" / "precious"), "new");
    EXPECT_FALSE(fs::exists(ours / "moved" / "new"));
    expectOutsideIntact();
}

TEST_F(OwnedTreeTest, AFolderSwappedForALinkDuringARemovalLeadsNowhere) {
    // While a cache is being removed another thread keeps swapping the folder holding it,
    // and the cache itself, for links to an outside folder that has a cache of the same
    // name and the same files: whatever the walk meets, nothing outside may go.
    auto fileOf = [](int i) { return fs::path("sub" + std::to_string(i % 10)) / std::to_string(i); };
    for (int i = 0; i < 200; ++i)
        test::writeFile(outside / "Cache" / fileOf(i), "outside cache");
    for (int round = 0; round < 20; ++round) {
        const fs::path data = ours / "data", cache = data / "Cache";
        for (int i = 0; i < 200; ++i)
            test::writeFile(cache / fileOf(i), "c");
        auto root = FileTree::Root::open(data, home);
        std::atomic<bool> done{false};
        std::thread swapper([&] {
            const fs::path aside = ours / "aside";
            while (!done) {
                const fs::path& swapped = (round % 2) ? data : cache;
                std::error_code ec;
                fs::rename(swapped, aside, ec);
                fs::create_symlink((round % 2) ? outside : outside / "Cache", swapped, ec);
                fs::remove(swapped, ec);
                fs::rename(aside, swapped, ec);
            }
        });
        try {
            root.remove("Cache");
        } catch (const FileError&) {
            // A folder that vanished mid-walk may fail the removal; it must never go outside.
        }
        done = true;
        swapper.join();
        std::error_code ec;
        for (const auto& left : {data, cache, ours / "aside"})
            if (fs::is_symlink(left, ec)) fs::remove(left, ec);
        if (!fs::exists(data) && fs::exists(ours / "aside")) fs::rename(ours / "aside", data, ec);
        Files::remove(cache);
        expectOutsideIntact();
        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE(fs::exists(outside / "Cache" / fileOf(i))) << "round " << round << ": " << fileOf(i);
    }
}

TEST_F(OwnedTreeTest, LockedEntriesAndMountedVolumesAreFoundBeforeAnythingIsRemoved) {
    test::writeFile(ours / "data" / "Settings" / "keep", "k");
    auto root = FileTree::Root::open(ours, home);

    const fs::path locked = ours / "data" / "Settings" / "locked";
    test::writeFile(locked, "l");
    if (test::setImmutable(locked, true)) {
        const std::string failure = failureOf([&] { root.checkRemovable("data"); });
        EXPECT_NE(failure.find("locked"), std::string::npos) << failure;
        EXPECT_NE(failure.find(locked.string()), std::string::npos) << failure;
        EXPECT_NE(failureOf([&] { Files::checkRemovable(ours); }).find("locked"), std::string::npos);
        test::setImmutable(locked, false);
    }
    EXPECT_NO_THROW(root.checkRemovable("data"));

    // A volume mounted inside (here a bind mount of the outside folder) is neither entered
    // by a removal nor let through by the check, wherever the walk starts.
    const fs::path mountPoint = ours / "data" / "mounted";
    fs::create_directories(mountPoint);
    test::ScopedMount mount(outside, mountPoint);
    if (!mount.made) GTEST_SKIP() << "bind mounts need Linux and root";
    for (const auto& action : std::vector<std::function<void()>>{
             [&] { root.checkRemovable("data"); }, [&] { root.checkRemovable(""); },
             [&] { root.remove("data/mounted"); }, [&] { root.remove("data"); },
             [&] { Files::removeOrThrow(ours); }}) {
        const std::string failure = failureOf(action);
        EXPECT_NE(failure.find("another volume"), std::string::npos) << failure;
        expectOutsideIntact();
    }
    EXPECT_FALSE(FileTree::Root::open(ours, home).status("data/mounted/precious"));
    EXPECT_THROW(root.folder("data/mounted"), FileError);
}

} // namespace
} // namespace tandrel

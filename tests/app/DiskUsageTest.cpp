// DiskUsage: allocated sizes as du counts them, the cache folders, and removing them.

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <unistd.h>

#include "Processes.h"
#include "Profiles.h"
#include "TestEnvironment.h"
#include "app/DiskUsage.h"
#include "model/Paths.h"
#include "model/ProfileLayout.h"
#include "platform/FileTree.h"
#include "platform/Files.h"

namespace tandrel::test {
namespace {

std::uint64_t kilobytes(std::uint64_t bytes) {
    return (bytes + 1023) / 1024;
}

void writeSized(const fs::path& path, std::size_t bytes) {
    writeFile(path, std::string(bytes, 'x'));
}

/// A file of `size` bytes holding data only in its last byte.
void writeSparse(const fs::path& path, off_t size) {
    fs::create_directories(path.parent_path());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Writing one byte at size - 1 sets the length and leaves a hole before it, so size must be at
    // least 1.
    ASSERT_EQ(::pwrite(fd, "x", 1, size - 1), 1);
    ::close(fd);
}

class DiskUsageTest : public ::testing::Test {
  protected:
    fs::path base() const { return environment.base(); }
    /// A profile folder with something in each part and in two caches.
    Profile layOut(const std::string& slug) {
        Profile p = managedProfile(slug);
        writeSized(p.bundleURL / "Contents" / "MacOS" / "Claude", 300'000);
        writeSized(p.dataURL / "Local Storage" / "leveldb" / "000003.log", 20'000);
        writeSized(p.dataURL / "Cache" / "Cache_Data" / "f_000001", 70'000);
        writeSized(p.dataURL / "Service Worker" / "CacheStorage" / "a" / "b", 9'000);
        // Next to CacheStorage but not a cache itself: it counts as data and has to survive
        // removeCaches.
        writeSized(p.dataURL / "Service Worker" / "Database" / "x", 5'000);
        writeSized(ProfileLayout::codeConfig(slug) / "settings.json", 3'000);
        return p;
    }
    TestEnvironment environment;
};

TEST_F(DiskUsageTest, TreesCountAsDuCountsThem) {
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;
    };
    const fs::path outside = base() / "outside";
    writeSized(outside / "big", 2'000'000);
    const std::vector<Case> cases = {
        {"empty folder", [](const fs::path& root) { fs::create_directories(root); }},
        {"files of odd sizes",
         [](const fs::path& root) {
             // Sizes on both sides of a block boundary: 4097 bytes need one block more than 4096
             // do where blocks are 4096 bytes long.
             for (std::size_t size : {0, 1, 511, 4096, 4097, 123'457})
                 writeSized(root / ("f" + std::to_string(size)), size);
         }},
        {"nested folders",
         [](const fs::path& root) {
             fs::path deep = root;
             for (int i = 0; i < 40; ++i)
                 deep /= "d" + std::to_string(i);
             writeSized(deep / "leaf", 10'000);
         }},
        {"hard links counted once",
         [](const fs::path& root) {
             // One file under three names, in its own folder and in another; counted by name it
             // would come to 900,000 bytes instead of 300,000.
             writeSized(root / "a" / "file", 300'000);
             fs::create_directories(root / "b");
             fs::create_hard_link(root / "a" / "file", root / "b" / "same");
             fs::create_hard_link(root / "a" / "file", root / "a" / "again");
         }},
        {"sparse file",
         [](const fs::path& root) {
             writeSparse(root / "sparse", 50'000'000);
             writeSized(root / "dense", 50'000);
         }},
        {"links not followed",
         [&](const fs::path& root) {
             writeSized(root / "small", 100);
             fs::create_symlink(outside / "big", root / "to-file");
             fs::create_directory_symlink(outside, root / "to-folder");
         }},
        {"a file, not a folder", [](const fs::path& root) { writeSized(root, 70'000); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's name is also its folder, and the sparse file check after the loop finds its
        // tree by that name. After a rename that check would read a missing path, which counts as
        // 0 and passes.
        const fs::path root = base() / "trees" / c.name;
        c.make(root);
        const std::uint64_t bytes = FileTree::allocated(root);
        EXPECT_EQ(kilobytes(bytes), duKilobytes({root}));
        // Allocated space comes in units of 512 bytes, which a sum of file lengths would miss: the
        // odd sizes add up to 132,162 bytes, 66 over a multiple.
        EXPECT_EQ(bytes % 512, 0u);
    }
    EXPECT_EQ(FileTree::allocated(base() / "nothing here"), 0u);
    // The sparse file takes far less than its length.
    EXPECT_LT(FileTree::allocated(base() / "trees" / "sparse file"), 5'000'000u);
}

// The counter remembers files from one add to the next, as du does for the folders of a single
// run. So the second tree adds only what is its own, less than the 400,000 bytes of the shared
// file.
TEST_F(DiskUsageTest, OneCounterCountsALinkSharedByTwoTreesOnce) {
    writeSized(base() / "a" / "file", 400'000);
    fs::create_directories(base() / "b");
    fs::create_hard_link(base() / "a" / "file", base() / "b" / "file");
    FileTree::Counter counter;
    const auto first = counter.add(base() / "a");
    const auto second = counter.add(base() / "b");
    EXPECT_EQ(kilobytes(first + second), duKilobytes({base() / "a", base() / "b"}));
    EXPECT_LT(second, 400'000u);
    EXPECT_EQ(counter.add(base() / "a"), 0u); // counted already
}

TEST_F(DiskUsageTest, ProfileIsMeasuredByPart) {
    Profile p = layOut("work");
    const auto usage = DiskUsage::measure(p);
    const fs::path code = ProfileLayout::codeConfig("work");
    EXPECT_EQ(kilobytes(usage.app), duKilobytes({p.bundleURL}));
    EXPECT_EQ(kilobytes(usage.data), duKilobytes({p.dataURL}));
    EXPECT_EQ(kilobytes(usage.code), duKilobytes({code}));
    // Caches are a share of the data, not a fourth part, which is why total() leaves them out.
    EXPECT_EQ(kilobytes(usage.caches),
              duKilobytes({p.dataURL / "Cache", p.dataURL / "Service Worker" / "CacheStorage"}));
    EXPECT_LT(usage.caches, usage.data);
    EXPECT_EQ(usage.total(), usage.app + usage.data + usage.code);

    // A file linked into the copy and the data folder counts once for the profile.
    fs::create_hard_link(p.bundleURL / "Contents" / "MacOS" / "Claude", p.dataURL / "linked");
    // The 300,000-byte file now lies in both parts, and adding up separate measurements would
    // count it twice. Only the total is compared, so the test does not settle which part carries
    // it.
    const auto linked = DiskUsage::measure(p);
    EXPECT_EQ(kilobytes(linked.total()), duKilobytes({p.dataURL, p.bundleURL, code}));
}

TEST_F(DiskUsageTest, OnlyRealCacheFoldersInsideTheDataFolderAreCaches) {
    Profile p = managedProfile("work");
    const fs::path elsewhere = base() / "elsewhere";
    // Puts a real CacheStorage behind the Service Worker link, so a check of the last folder alone
    // would take it for a cache.
    writeSized(elsewhere / "CacheStorage" / "keep", 1000);
    writeSized(p.dataURL / "Code Cache" / "js" / "x", 1000);
    fs::create_directory_symlink(elsewhere, p.dataURL / "Cache");
    fs::create_directory_symlink(elsewhere, p.dataURL / "Service Worker");
    writeSized(p.dataURL / "GPUCache", 10); // a file where a folder would be
    EXPECT_EQ(DiskUsage::existingCaches(p), std::vector<fs::path>{p.dataURL / "Code Cache"});
}

TEST_F(DiskUsageTest, RemovingCachesRemovesExactlyThem) {
    Profile p = layOut("work");
    writeSized(p.dataURL / "GPUCache" / "data_0", 8192);
    writeSized(p.dataURL / "DawnCache" / "index", 4096);
    const fs::path elsewhere = base() / "elsewhere";
    writeSized(elsewhere / "keep", 1000);
    // A cache name that is a link to a folder elsewhere: neither the link nor its target may go.
    fs::create_directory_symlink(elsewhere, p.dataURL / "Code Cache");
    const auto before = DiskUsage::measure(p);

    const std::uint64_t freed = DiskUsage::removeCaches(p);

    EXPECT_EQ(freed, before.caches);
    for (const char* gone : {"Cache", "GPUCache", "DawnCache", "Service Worker/CacheStorage"})
        EXPECT_FALSE(Files::exists(p.dataURL / gone)) << gone;
    for (const char* kept : {"Local Storage/leveldb/000003.log", "Service Worker/Database/x"})
        EXPECT_TRUE(fs::is_regular_file(p.dataURL / kept)) << kept;
    EXPECT_TRUE(fs::is_symlink(p.dataURL / "Code Cache"));
    EXPECT_EQ(readFile(elsewhere / "keep"), std::string(1000, 'x'));
    EXPECT_EQ(DiskUsage::measure(p).caches, 0u);
    EXPECT_EQ(DiskUsage::removeCaches(p), 0u);
}

TEST_F(DiskUsageTest, CachesOfADataFolderNotTheProfilesToWriteAreLeftAlone) {
    // Outside the home folder; written outside it through a link that resolves inside it;
    // the main install's own data folder.
    fs::create_directories(environment.home() / "linked");
    // door lies outside the home folder and leads into it, so the path as written and the path
    // resolved disagree.
    fs::create_directory_symlink(environment.home() / "linked", base() / "door");
    const fs::path places[] = {base() / "not-home" / "data", base() / "door" / "data", Paths::mainData()};
    for (const auto& place : places) {
        SCOPED_TRACE(place.string());
        // Only the data folder differs from an ordinary managed profile, so the refusal comes from
        // its place. It has to come before anything is deleted, as the file must still be there.
        Profile p = managedProfile("work");
        p.dataURL = place;
        writeSized(p.dataURL / "Cache" / "x", 1000);
        EXPECT_THROW(DiskUsage::removeCaches(p), FileError);
        EXPECT_TRUE(fs::exists(p.dataURL / "Cache" / "x"));
    }
}

TEST_F(DiskUsageTest, StampFollowsChangesOneLevelDown) {
    Profile p = layOut("work");
    const auto first = DiskUsage::stamp(p);
    EXPECT_EQ(DiskUsage::stamp(p), first);
    // A new file in Cache changes that folder but not the list of entries in the data folder, so a
    // stamp of the top level alone would stay the same.
    writeSized(p.dataURL / "Cache" / "new", 10);
    const auto second = DiskUsage::stamp(p);
    EXPECT_NE(second, first);
    fs::remove_all(p.bundleURL);
    EXPECT_NE(DiskUsage::stamp(p), second);
}

TEST_F(DiskUsageTest, SizesReadAsTheFinderShowsThem) {
    // Units step by 1000; from KB up there is one decimal below 10 and none above. Rounding can
    // carry into the next unit: 999,499 gives 999 KB, while 999,600 would round to 1000 KB and
    // reads 1.0 MB.
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "0 KB"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1.0 KB"},
        {12'345, "12 KB"},
        {999'499, "999 KB"},
        {999'600, "1.0 MB"},
        {1'500'000, "1.5 MB"},
        {612'000'000, "612 MB"},
        {1'234'567'890, "1.2 GB"},
        {25'000'000'000, "25 GB"},
        {3'000'000'000'000, "3.0 TB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(DiskUsage::format(bytes), text) << bytes;
    // In order app, data, caches, Code tab. The total is 498 + 102 + 12 = 612 MB; the 5 MB of
    // caches are already in the data.
    DiskUsage::ProfileUsage usage{498'000'000, 102'000'000, 5'000'000, 12'000'000};
    Profile p = managedProfile("work");
    EXPECT_EQ(DiskUsage::describe(usage, p), "612 MB (app 498 MB, data 102 MB, Code tab 12 MB)");
    p.source = ProfileSource::imported;
    // For this imported profile with no Code tab size, that part is left out of the text and the
    // total falls to 600 MB.
    usage.code = 0;
    EXPECT_EQ(DiskUsage::describe(usage, p), "600 MB (app 498 MB, data 102 MB)");
}

} // namespace
} // namespace tandrel::test

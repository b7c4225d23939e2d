// What account detection keeps on disk for the next process: taken in whole when it is
// this version's and still describes the files, passed over in every other case, and
// never trusted for a file that changed behind it.

#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "AccountStorage.h"
#include "TestEnvironment.h"
#include "discovery/AccountCacheFile.h"
#include "model/Paths.h"
#include "platform/Files.h"
#include "platform/ReadLimits.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using test::accountObject;
using test::readFile;
using test::setAge;
using test::TestEnvironment;
using test::writeFile;

// Two profiles' data folders, each signed in, each with two storage files; one process
// scans them and leaves its cache file behind.
class AccountCacheFileTest : public ::testing::Test {
  protected:
    TestEnvironment env;
    fs::path work = env.home() / "work", home = env.home() / "home";

    void SetUp() override {
        for (const auto& [data, id, email] : {std::tuple{work, "u1", "one@x.io"}, {home, "u2", "two@x.io"}}) {
            writeFile(data / "config.json", std::string(R"({"lastKnownAccountUuid": ")") + id + "\"}");
            writeFile(data / "Local Storage/leveldb/000003.log", "junk");
            writeFile(data / "Local Storage/leveldb/000005.log", "x" + accountObject(id, email) + "x");
            setAge(data / "Local Storage/leveldb/000003.log", 300);
            setAge(data / "Local Storage/leveldb/000005.log", 100);
        }
        AccountCache first;
        AccountCacheFile::load(first);
        EXPECT_EQ(scan(first), expected);
        AccountCacheFile::save(first);
        ASSERT_TRUE(fs::is_regular_file(AccountCacheFile::file()));
    }

    using Found = std::vector<std::optional<std::string>>;
    const Found expected{"u1", "one@x.io", "u2", "two@x.io"};

    // What a scan asks of each folder: its account, then that account's address.
    Found scan(AccountCache& cache) const {
        Found found;
        for (const auto& data : {work, home}) {
            auto uuid = cache.storage.accountUUID(data);
            found.push_back(uuid);
            found.push_back(uuid ? cache.storage.email(data, *uuid) : std::nullopt);
        }
        // A folder never signed in (the main install's may be): its missing config.json is
        // looked for every time, and is nothing to write down.
        EXPECT_EQ(cache.storage.accountUUID(env.home() / "nobody"), std::nullopt);
        return found;
    }

    struct Reads {
        std::size_t storage, configs;
        bool operator==(const Reads&) const = default;
    };
    // A new process: loads the file, scans, saves. Its reads of storage files and of
    // config.json files (a missing one counts).
    Reads nextProcess(const Found& answers) {
        AccountCache cache;
        AccountCacheFile::load(cache);
        EXPECT_EQ(scan(cache), answers);
        AccountCacheFile::save(cache);
        return {cache.storage.storageReads(), cache.storage.configReads()};
    }
};

TEST_F(AccountCacheFileTest, aNewProcessReadsNothingUnchanged) {
    // Saving after reading nothing leaves the file as it was.
    setAge(AccountCacheFile::file(), 50);
    const auto written = fs::last_write_time(AccountCacheFile::file());
    EXPECT_EQ(nextProcess(expected), (Reads{0, 1}));
    EXPECT_EQ(fs::last_write_time(AccountCacheFile::file()), written);
}

// Whatever happened to the cache file, the answers are those the account files give, and
// what was passed over is read again and written back.
TEST_F(AccountCacheFileTest, aCacheFileNotToBeTrustedIsPassedOver) {
    fs::path file;
    const fs::path storage = work / "Local Storage/leveldb";
    struct Case {
        const char* name;
        std::function<void()> change;
        Found answers;
        Reads reads;
        bool rewritten;
    };
    const std::vector<Case> cases{
        {"otherVersion",
         [&] {
             std::string text = readFile(file);
             auto at = text.find("\"version\":1");
             ASSERT_NE(at, std::string::npos);
             text.replace(at, 11, "\"version\":2");
             writeFile(file, text);
         },
         expected,
         {2, 3},
         true},
        {"cutShort",
         [&] { writeFile(file, readFile(file).substr(0, readFile(file).size() / 2)); },
         expected,
         {2, 3},
         true},
        {"empty", [&] { writeFile(file, ""); }, expected, {2, 3}, true},
        {"notJSON", [&] { writeFile(file, "\x89PNG\r\n"); }, expected, {2, 3}, true},
        {"wrongShape",
         [&] { writeFile(file, R"({"version": 1, "storage": [{"file": 7}], "configs": []})"); },
         expected,
         {2, 3},
         true},
        {"tooLarge",
         [&] { test::writePadded(file, readFile(file), ReadLimits::ownCache); },
         expected,
         {2, 3},
         true},
        // A folder where the file goes: nothing to read, nothing can be written there.
        {"unreadable",
         [&] {
             fs::remove(file);
             fs::create_directories(file / "x");
         },
         expected,
         {2, 3},
         false},
        {"storageFileRewritten",
         [&] {
             writeFile(storage / "000005.log", accountObject("u1", "one.new@x.io"));
             setAge(storage / "000005.log", 100);
         },
         {"u1", "one.new@x.io", "u2", "two@x.io"},
         {1, 1},
         true},
        // Another file in its place with the same size and date: a new inode.
        {"storageFileReplaced",
         [&] {
             const std::string bytes = readFile(storage / "000005.log");
             std::string swapped = bytes;
             swapped.replace(swapped.find("one@"), 4, "eno@");
             const auto date = fs::last_write_time(storage / "000005.log");
             writeFile(storage / "000005.new", swapped);
             fs::last_write_time(storage / "000005.new", date);
             fs::rename(storage / "000005.new", storage / "000005.log");
         },
         {"u1", "eno@x.io", "u2", "two@x.io"},
         {1, 1},
         true},
        {"configRewritten",
         [&] { writeFile(work / "config.json", R"({"lastKnownAccountUuid": "u9"})"); },
         {"u9", std::nullopt, "u2", "two@x.io"},
         {2, 2},
         true},
        // The older file was never searched: the account was found before it.
        {"storageFileGone",
         [&] { fs::remove(storage / "000005.log"); },
         {"u1", std::nullopt, "u2", "two@x.io"},
         {1, 1},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment fresh; // its own cache file
        SetUp();
        file = AccountCacheFile::file();
        c.change();
        EXPECT_EQ(nextProcess(c.answers), c.reads);
        if (c.rewritten) {
            // The next process after that reads nothing again.
            EXPECT_EQ(nextProcess(c.answers), (Reads{0, 1}));
        }
    }
}

// A process that looks at one profile only keeps the others' answers while their files are
// as they were, and writes none back for a profile gone since.
TEST_F(AccountCacheFileTest, answersNoLookupReachedAreKeptOnlyWhileTrue) {
    auto onlyWork = [&] {
        AccountCache cache;
        AccountCacheFile::load(cache);
        EXPECT_EQ(cache.storage.email(work, "u1"), "one@x.io");
        AccountCacheFile::save(cache);
        EXPECT_EQ(cache.storage.storageReads(), 0u);
    };
    onlyWork();
    EXPECT_EQ(nextProcess(expected), (Reads{0, 1})) << "home's answers kept";

    fs::remove_all(home);
    onlyWork();
    EXPECT_EQ(readFile(AccountCacheFile::file()).find(home.string()), std::string::npos);
    EXPECT_NE(readFile(AccountCacheFile::file()).find(work.string()), std::string::npos);
}

// Every shorter text of a whole cache file is refused; the whole one gives back what was kept.
TEST_F(AccountCacheFileTest, everyCutOfTheTextIsRefused) {
    AccountDetector::Cache::Known known;
    known.storage.push_back({work,
                             work / "Local Storage/leveldb/000005.log",
                             FileStamp{1, 2, 3, 4, 5, true},
                             {{"u1", "one@x.io"}, {"u7", std::nullopt}}});
    known.configs.push_back({home / "config.json", FileStamp{6, 8, 8, 9, 10, true}, std::nullopt});
    known.configs.push_back({work / "config.json", FileStamp{6, 7, 8, 9, 10, true}, "u1"});
    const std::string text = AccountCacheFile::encode(known); // in the order of the paths, as here
    EXPECT_EQ(AccountCacheFile::decode(text), known);
    std::string trimmed = text;
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back())))
        trimmed.pop_back();
    for (std::size_t n = 0; n < trimmed.size(); ++n)
        EXPECT_FALSE(AccountCacheFile::decode(std::string_view(trimmed).substr(0, n))) << n;
}

} // namespace
} // namespace tandrel

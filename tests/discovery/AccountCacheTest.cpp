// What account detection keeps between questions: each storage file read once for all
// the accounts asked about, read again only when it changes, and nothing shared between
// two caches.

#include <gtest/gtest.h>

#include <functional>

#include "AccountStorage.h"
#include "LevelDBWriter.h"
#include "TestEnvironment.h"
#include "discovery/AccountCache.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using test::accountObject;
using test::setAge;
using test::TestEnvironment;
using test::writeFile;

using Answers = std::vector<std::optional<std::string>>;

// Three storage files, newest first: a log naming u1, a table naming u2 (and an older
// address of u1, which the newer log hides) and a log naming u3. Nothing names u4.
class AccountCacheTest : public ::testing::Test {
  protected:
    TestEnvironment env;
    fs::path data = env.home() / "data";
    fs::path storage = data / "Local Storage" / "leveldb";
    const std::vector<std::string> uuids{"u1", "u2", "u3", "u4"};

    void SetUp() override {
        writeFile(storage / "000007.log", "junk" + accountObject("u1", "One@X.io") + "junk");
        test::writeTable(storage / "000005.ldb",
                         {{"a", accountObject("u2", "two@x.io")}, {"b", accountObject("u1", "old@x.io")}});
        writeFile(storage / "000003.log", accountObject("u3", "three@x.io"));
        writeFile(storage / "CURRENT", accountObject("u4", "never@x.io"));
        setAge(storage / "000007.log", 100);
        setAge(storage / "000005.ldb", 200);
        setAge(storage / "000003.log", 300);
    }

    // What the search gives for each account with nothing kept.
    Answers fresh() const {
        Answers out;
        for (const auto& uuid : uuids)
            out.push_back(AccountDetector::email(data, uuid));
        return out;
    }
};

TEST_F(AccountCacheTest, severalAccountsReadEachStorageFileOnce) {
    const Answers expected{"one@x.io", "two@x.io", "three@x.io", std::nullopt};
    ASSERT_EQ(fresh(), expected);
    AccountCache cache;
    EXPECT_EQ(cache.storage.emails(data, uuids), expected);
    EXPECT_EQ(cache.storage.storageReads(), 3u) << "three storage files, four accounts";

    // Asked again, together or one by one, in any order: all from memory.
    EXPECT_EQ(cache.storage.emails(data, {"u4", "u2"}), (Answers{std::nullopt, "two@x.io"}));
    for (std::size_t i = 0; i < uuids.size(); ++i)
        EXPECT_EQ(cache.storage.email(data, uuids[i]), expected[i]) << uuids[i];
    EXPECT_EQ(cache.storage.storageReads(), 3u);

    // An account first asked about now is searched for in every file, each read once.
    EXPECT_EQ(cache.storage.email(data, "u5"), std::nullopt);
    EXPECT_EQ(cache.storage.storageReads(), 6u);
}

// After each change the cache answers as a search from nothing does, reading only the
// files that changed (and only while an account is still without an answer).
TEST_F(AccountCacheTest, readsAgainOnlyWhatChanged) {
    AccountCache cache;
    ASSERT_EQ(cache.storage.emails(data, uuids), fresh());
    struct Step {
        const char* name;
        std::function<void()> change;
        Answers expected;
        std::size_t reads;
    };
    const std::vector<Step> steps{
        {"tableRewritten",
         [&] {
             test::writeTable(storage / "000005.ldb", {{"a", accountObject("u2", "two.new@x.io")}});
             setAge(storage / "000005.ldb", 200);
         },
         {"one@x.io", "two.new@x.io", "three@x.io", std::nullopt},
         1},
        {"newestNowNamesU4",
         [&] {
             writeFile(storage / "000007.log",
                       accountObject("u1", "one@x.io") + accountObject("u4", "four@x.io"));
             setAge(storage / "000007.log", 100);
         },
         {"one@x.io", "two.new@x.io", "three@x.io", "four@x.io"},
         1},
        {"newerFileAdded",
         [&] { writeFile(storage / "000009.log", accountObject("u3", "three.new@x.io")); },
         {"one@x.io", "two.new@x.io", "three.new@x.io", "four@x.io"},
         1},
        {"fileRemoved",
         [&] { fs::remove(storage / "000009.log"); },
         {"one@x.io", "two.new@x.io", "three@x.io", "four@x.io"},
         0},
        {"folderGone",
         [&] { fs::remove_all(storage); },
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        const std::size_t before = cache.storage.storageReads();
        EXPECT_EQ(cache.storage.emails(data, uuids), step.expected);
        EXPECT_EQ(cache.storage.storageReads() - before, step.reads);
        EXPECT_EQ(fresh(), step.expected);
    }
}

TEST_F(AccountCacheTest, twoCachesShareNothing) {
    writeFile(data / "config.json", R"({"lastKnownAccountUuid": "u1"})");
    AccountCache first, second;
    EXPECT_EQ(first.storage.accountUUID(data), "u1");
    EXPECT_EQ(first.storage.email(data, "u1"), "one@x.io");
    EXPECT_EQ(first.storage.accountUUID(data), "u1");
    EXPECT_EQ(first.storage.configReads(), 1u);
    EXPECT_EQ(first.storage.storageReads(), 1u);
    EXPECT_EQ(second.storage.storageReads(), 0u);
    EXPECT_EQ(second.storage.email(data, "u1"), "one@x.io");
    EXPECT_EQ(second.storage.accountUUID(data), "u1");
    EXPECT_EQ(second.storage.storageReads(), 1u) << "a new cache reads for itself";
    EXPECT_EQ(second.storage.configReads(), 1u);

    // config.json is read again when it changes.
    writeFile(data / "config.json", R"({"lastKnownAccountUuid": "u-two"})");
    EXPECT_EQ(first.storage.accountUUID(data), "u-two");
    EXPECT_EQ(first.storage.configReads(), 2u);
}

} // namespace
} // namespace tandrel

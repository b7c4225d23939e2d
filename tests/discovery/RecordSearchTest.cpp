// The second search: storage folders written by the LevelDB library whose account the
// byte search cannot see, found by reading the records, with the newest write winning.

#include <gtest/gtest.h>

#include <random>

#include "LevelDBWriter.h"
#include "TestEnvironment.h"
#include "discovery/AccountDetector.h"
#include "discovery/RecordSearch.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using test::Write;

const std::string uuid = "6f1c1e0a-1b2c-4d5e-8f90-123456789abc";
const std::string key("_https://claude.ai\0\x01user", 24);

// The account as the site stores it, with a display name between the address and the
// uuid: in UTF-16 the NUL-less bytes of 紀 (U+7D00) are "}", which closes the object
// before the uuid for a search of the bytes.
std::string wideAccount(std::string_view email) {
    return test::wideValue(R"({"email_address":")" + std::string(email) +
                           R"(","full_name":"佐藤 紀子","account_uuid":")" + uuid + "\"}");
}

std::string latinAccount(std::string_view email) {
    return "\x01{\"account_uuid\":\"" + uuid + "\",\"email_address\":\"" + std::string(email) + "\"}";
}

// The address of the account across the first block boundary of the log, cut after "Strad".
std::vector<Write> acrossTheBlock() {
    const std::string value = latinAccount("Strad.dle.User@Example.com");
    return test::acrossFirstBlock(key, value, value.find("Strad") + 5);
}

TEST(RecordSearch, findsWhatTheBytesHideAndTheNewestWriteWins) {
    struct Case {
        const char* name;
        std::vector<Write> writes;
        std::optional<std::string> expected;
        std::optional<std::string> bytesFind = std::nullopt; // what the byte search alone gives
    };
    const std::vector<Case> cases{
        {"wideInALog", {{Write::put, key, wideAccount("Sato.Noriko@Example.JP")}}, "sato.noriko@example.jp"},
        {"wideInATable",
         {{Write::put, key, wideAccount("Sato.Noriko@Example.JP")}, {Write::compact}},
         "sato.noriko@example.jp"},
        {"addressAcrossABlockOfTheLog", acrossTheBlock(), "strad.dle.user@example.com"},
        {"putThenDeleted", {{Write::put, key, wideAccount("gone@x.io")}, {Write::erase, key}}, std::nullopt},
        {"putTwice",
         {{Write::put, key, wideAccount("first@x.io")}, {Write::put, key, wideAccount("second@x.io")}},
         "second@x.io"},
        {"tornLastRecord",
         {{Write::put, key, wideAccount("whole@x.io")},
          {Write::put, key, wideAccount("torn@x.io")},
          {Write::tear, "", std::string(10, ' ')}},
         "whole@x.io"},
        {"logNewerThanTable",
         {{Write::put, key, wideAccount("table@x.io")},
          {Write::compact},
          {Write::put, key, wideAccount("log@x.io")}},
         "log@x.io"},
        {"logDeletesWhatATableHolds",
         {{Write::put, key, wideAccount("table@x.io")}, {Write::compact}, {Write::erase, key}},
         std::nullopt},
        {"otherKeysStay",
         {{Write::put, "other", wideAccount("kept@x.io")}, {Write::compact}, {Write::erase, key}},
         "kept@x.io"},
        // Where the bytes name an address, that stays the answer, even one the records
        // would not give.
        {"bytesFirst",
         {{Write::put, key, latinAccount("Bytes@x.io")}, {Write::erase, key}},
         "bytes@x.io",
         "bytes@x.io"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestEnvironment env;
        const fs::path data = env.home() / "data";
        test::writeDatabase(data / "Local Storage" / "leveldb", c.writes);

        std::optional<std::string> bytes;
        LevelDB::Bytes buffer, window;
        for (const auto& file : AccountDetector::detail::storageFiles(data))
            if (!bytes) bytes = AccountDetector::detail::searchFile(file, {uuid}, buffer, window)[0];
        EXPECT_EQ(bytes, c.bytesFind);

        EXPECT_EQ(AccountDetector::email(data, uuid), c.expected);
        EXPECT_EQ(AccountDetector::email(data, "another-uuid"), std::nullopt);
    }
}

// The address right at the block boundary: the case above is what it claims to be.
TEST(RecordSearch, theCutFallsInsideTheAddress) {
    test::TestEnvironment env;
    const fs::path folder = env.home() / "db";
    test::writeDatabase(folder, acrossTheBlock());
    fs::path log;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".log") log = entry.path();
    const std::string raw = test::readFile(log);
    ASSERT_GT(raw.size(), 32768u);
    EXPECT_EQ(raw.substr(32768 - 5, 5), "Strad");
    EXPECT_EQ(raw.find("Strad.dle"), std::string::npos);
}

// What the records gave is kept while no storage file of the folder changes.
TEST(RecordSearch, keptWhileTheFolderIsUnchanged) {
    test::TestEnvironment env;
    const fs::path data = env.home() / "data", folder = data / "Local Storage" / "leveldb";
    test::writeDatabase(folder, {{Write::put, key, wideAccount("first@x.io")}});
    AccountDetector::Cache cache;
    EXPECT_EQ(cache.email(data, uuid), "first@x.io");
    const std::size_t reads = cache.recordReads(), storageReads = cache.storageReads();
    EXPECT_GT(reads, 0u);
    EXPECT_EQ(cache.email(data, uuid), "first@x.io");
    EXPECT_EQ(cache.recordReads(), reads);
    EXPECT_EQ(cache.storageReads(), storageReads);

    test::writeDatabase(folder, {{Write::put, key, wideAccount("second@x.io")}});
    EXPECT_EQ(cache.email(data, uuid), "second@x.io");
    EXPECT_GT(cache.recordReads(), reads);
}

// The search of one value cuts the object's reach to the value's length: the same
// answers as the search with the full reach, on texts of objects, addresses and uuids.
TEST(RecordSearch, aReachAsLongAsTheTextChangesNoAnswer) {
    static const char* pieces[] = {"{", "}", "\"email\":\"a@b.cc\"", "\"uuid\":\"u1\"", ",",
                                   " ", "x", "\"email\":\"c@d.ee\","};
    std::mt19937 random(5);
    int found = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (int i = 0, n = 1 + static_cast<int>(random() % 30); i < n; ++i)
            text += pieces[random() % std::size(pieces)];
        AccountDetector::detail::TextSearch cut("u1", text.size());
        cut.append(text);
        const auto expected = AccountDetector::detail::emailInText(text, "u1");
        ASSERT_EQ(cut.finish(), expected) << text;
        found += expected.has_value();
    }
    EXPECT_GT(found, 100);
}

// Several accounts at once, each from the newest file naming it; files that are neither
// log nor table give nothing.
TEST(RecordSearch, severalAccountsFromBytes) {
    using AccountDetector::detail::StorageBytes;
    auto wide = [](std::string_view id, std::string_view email) {
        return test::wideValue(R"({"email":")" + std::string(email) + R"(","name":"紀","uuid":")" +
                               std::string(id) + "\"}");
    };
    test::TestEnvironment env;
    const fs::path newer = env.home() / "newer", older = env.home() / "older";
    test::writeDatabase(newer, {{Write::put, "a", wide("u1", "new@x.io")}});
    test::writeDatabase(
        older, {{Write::put, "a", wide("u1", "old@x.io")}, {Write::put, "b", wide("u2", "two@x.io")}});
    auto logOf = [](const fs::path& folder) {
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".log") return test::readFile(entry.path());
        return std::string();
    };
    const std::string a = logOf(newer), b = logOf(older);
    const std::vector<std::optional<std::string>> expected{"new@x.io", "two@x.io", std::nullopt};
    EXPECT_EQ(AccountDetector::detail::emailsInRecords(
                  {StorageBytes{"garbage", false}, StorageBytes{a, true}, StorageBytes{b, true}},
                  {"u1", "u2", "u3"}),
              expected);
}

} // namespace
} // namespace tandrel

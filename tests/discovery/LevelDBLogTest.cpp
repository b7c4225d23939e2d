// The log and write-batch reader, on logs written by the LevelDB library and on logs
// damaged by hand; a table's entries with their keys; the decoding of local-storage
// values.

#include <gtest/gtest.h>

#include "LevelDBWriter.h"
#include "TestEnvironment.h"
#include "discovery/LevelDB.h"
#include "discovery/LevelDBLog.h"
#include "discovery/LocalStorageValue.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using test::Write;

// One put or delete copied out of a log. It owns its strings, so it outlasts the record it was
// read from, and the defaulted comparison lets a test check whole vectors of operations at once. A
// delete is kept with an empty value.
struct Op {
    bool put;
    std::string key, value;
    bool operator==(const Op&) const = default;
};

struct Read {
    std::vector<Op> ops;
    // Holds a header only for records long enough to have one, so there can be fewer batches than
    // records.
    std::vector<LevelDB::BatchHeader> batches;
    LevelDB::LogEnd end;
};

// Nests two walks: each record of the log is handed on as a write batch, and its entries are
// copied as they are visited. Entries read before a batch turns out to be broken therefore stay in
// `ops`.
Read readLog(std::string_view bytes) {
    Read r;
    r.end = LevelDB::forEachRecord(bytes, [&](std::string_view record) {
        auto header = LevelDB::forEachBatchEntry(record, [&](const LevelDB::BatchEntry& e) {
            r.ops.push_back({e.put, std::string(e.key), std::string(e.value)});
        });
        // A record too short for a batch header yields none. It is passed over, and returning true
        // still lets the walk go on to the next record.
        if (header) r.batches.push_back(*header);
        return true;
    });
    return r;
}

// Takes the first match in an unspecified directory order, so it suits a folder with a single log.
// Without one it gives an empty string, which the caller's size check catches.
std::string logIn(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".log") return test::readFile(entry.path());
    return {};
}

// Values of every size around the block's length, so that records come whole, cut in
// two and cut in three, with fragments ending at and near block ends.
std::vector<Write> manySizes() {
    std::vector<Write> writes;
    // The fourth size leaves room for 7 bytes of fragment header, 12 of batch header, 3 for the
    // key and its length, 3 for the value's length and 1 for the tag: 32742 + 26 = 32768, one full
    // block. The 70000 needs at least three fragments wherever it starts.
    std::size_t sizes[] = {
        0, 1, 100, 32768 - 7 - 12 - 3 - 3 - 1, 32768 - 30, 32768 - 22, 32768 - 21, 32768, 40000, 70000, 5};
    int i = 0;
    for (std::size_t size : sizes) {
        std::string value(size, static_cast<char>('a' + i % 26));
        writes.push_back({Write::put, "k" + std::to_string(i++), value});
        // `i` has already moved on here, so the erased key was put two writes earlier: after the
        // fourth put `i` is 4 and k2 goes, after the eighth k6 goes.
        if (i % 4 == 0) writes.push_back({Write::erase, "k" + std::to_string(i - 2), ""});
    }
    return writes;
}

TEST(LevelDBLog, readsWhatTheLibraryWrote) {
    test::TestEnvironment env;
    const std::vector<Write> writes = manySizes();
    test::writeDatabase(env.home() / "db", writes);
    const std::string log = logIn(env.home() / "db");
    // Stops the test if no log was found or if it is too short to cross several block ends.
    ASSERT_GT(log.size(), 3 * LevelDB::logBlockSize);
    const Read r = readLog(log);
    std::vector<Op> expected;
    for (const Write& w : writes)
        expected.push_back({w.kind == Write::put, w.key, w.kind == Write::put ? w.value : ""});
    EXPECT_EQ(r.ops, expected);
    EXPECT_EQ(r.end.offset, log.size());
    EXPECT_FALSE(r.end.damaged);
    // Each write is expected as a batch of its own, so every count is 1 and the sequence numbers
    // run 1, 2, 3 without gaps, deletes included.
    ASSERT_EQ(r.batches.size(), writes.size());
    for (std::size_t i = 0; i < r.batches.size(); ++i) {
        EXPECT_TRUE(r.batches[i].whole);
        EXPECT_EQ(r.batches[i].count, 1u);
        EXPECT_EQ(r.batches[i].sequence, i + 1);
    }

    // Cut anywhere, the log gives the entries of the records that are whole before the
    // cut, in order, and no more.
    for (std::size_t cut = 0; cut < log.size(); cut += cut % 32768 < 64 || cut % 32768 > 32700 ? 1 : 509) {
        const Read part = readLog(std::string_view(log).substr(0, cut));
        // Must come before the comparison below, which reads as many elements of `expected` as
        // `part.ops` holds and would run past its end if there were more.
        ASSERT_LE(part.ops.size(), expected.size()) << cut;
        ASSERT_TRUE(std::equal(part.ops.begin(), part.ops.end(), expected.begin())) << cut;
        ASSERT_LE(part.end.offset, cut);
    }
}

// A log made by hand: fragments with true checksums unless told otherwise.
struct Fragment {
    unsigned char type;
    std::string payload;
    bool badChecksum = false;
};

std::string fragment(const Fragment& f) {
    // The checksum covers the type byte and the payload but not the length, so the two are joined
    // first.
    const std::string typed = std::string(1, static_cast<char>(f.type)) + f.payload;
    // Flipping the lowest bit is enough to make the stored checksum differ from the true one.
    std::uint32_t crc = LevelDB::maskedCrc(LevelDB::crc32c(typed)) ^ (f.badChecksum ? 1u : 0u);
    std::string out(reinterpret_cast<const char*>(&crc), 4);
    // The length is two bytes, low byte first, and leaves out the type byte: a payload of 300 is
    // stored as 2c 01.
    out.push_back(static_cast<char>(f.payload.size() & 0xff));
    out.push_back(static_cast<char>(f.payload.size() >> 8));
    return out + typed;
}

// A write batch of puts of one-character keys and values.
std::string batch(std::uint64_t sequence, std::string_view keys, std::uint32_t count = 0) {
    std::string out(reinterpret_cast<const char*>(&sequence), 8);
    // Zero means "as many as there are keys". Another number is written as given, so a test can
    // claim more entries than follow or append its own afterwards.
    if (count == 0) count = static_cast<std::uint32_t>(keys.size());
    out.append(reinterpret_cast<const char*>(&count), 4);
    // Each entry is five bytes: tag, key length, key, value length, value. Key `a` becomes 01 01
    // 61 01 41, its value being the capital letter, so keys must be lower-case.
    for (char k : keys)
        out += std::string("\x01\x01", 2) + k + "\x01" + static_cast<char>(k - 'a' + 'A');
    return out;
}

TEST(LevelDBLog, fragmentsAndDamage) {
    struct Case {
        const char* name;
        std::vector<Fragment> fragments;
        std::string expectedKeys;
        bool damaged;
    };
    // Each batch is 12 + 2 * 5 = 22 bytes. Cutting `ab` at 5 and 10 spreads even its header over
    // three fragments, so it can be read only once they are joined.
    const std::string ab = batch(1, "ab"), cd = batch(3, "cd");
    // Of these cases only the bad checksum ends the reading and counts as damage. Fragments out of
    // order cost just their own record, and a broken batch keeps the entries before the break.
    const std::vector<Case> cases{
        {"full", {{1, ab}, {1, cd}}, "abcd", false},
        {"firstMiddleLast", {{2, ab.substr(0, 5)}, {3, ab.substr(5, 5)}, {4, ab.substr(10)}}, "ab", false},
        {"badChecksumEndsTheFile", {{1, ab}, {1, cd, true}, {1, batch(5, "e")}}, "ab", true},
        {"middleWithoutFirst", {{3, ab}, {1, cd}}, "cd", false},
        {"lastWithoutFirst", {{4, ab}, {1, cd}}, "cd", false},
        {"firstThenFullDropsTheFirst", {{2, ab}, {1, cd}}, "cd", false},
        {"firstThenFirst", {{2, ab}, {2, cd.substr(0, 3)}, {4, cd.substr(3)}}, "cd", false},
        {"unknownTypeDropsTheRecord",
         {{2, ab.substr(0, 4)}, {9, "x"}, {4, ab.substr(4)}, {1, cd}},
         "cd",
         false},
        {"recordWithoutItsLast", {{1, ab}, {2, cd}}, "ab", false},
        {"recordTooShortForABatch", {{1, "short"}, {1, cd}}, "cd", false},
        {"badTagKeepsTheEntriesBefore", {{1, batch(1, "ab") + "\x07junk"}, {1, cd}}, "abcd", false},
        {"keyLongerThanTheRecord", {{1, batch(1, "a") + "\x01\x7f" + "b"}, {1, cd}}, "acd", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string log;
        for (const auto& f : c.fragments)
            log += fragment(f);
        const Read r = readLog(log);
        std::string keys;
        for (const auto& op : r.ops)
            keys += op.key;
        EXPECT_EQ(keys, c.expectedKeys);
        EXPECT_EQ(r.end.damaged, c.damaged);
    }
}

TEST(LevelDBLog, blocksTheirPaddingAndTheirEnds) {
    const std::string a = fragment({1, batch(1, "a")});
    const std::string b = fragment({1, batch(2, "b")});
    auto keysOf = [](std::string_view log) {
        std::string keys;
        for (const auto& op : readLog(log).ops)
            keys += op.key;
        return keys;
    };
    // Fewer than seven bytes at a block's end are padding.
    const std::string padded = a + fragment({1, std::string(LevelDB::logBlockSize - 6 - 7 - a.size(), 'p')});
    // `a` is 24 bytes, so 24 + 7 + 32731 = 32762, leaving six bytes, one fewer than a fragment
    // header needs. The filler record yields no keys, as its tag byte is a `p`.
    ASSERT_EQ(padded.size(), LevelDB::logBlockSize - 6);
    EXPECT_EQ(keysOf(padded + std::string(6, '\x7f') + b), "ab");
    // An empty fragment of type 0 (a preallocated region) skips the rest of its block.
    std::string zeroed = a + std::string(7, '\0') + b;
    // The `b` behind the empty fragment lies in the skipped part of the block. Were it read, the
    // result would be "abb".
    zeroed.resize(LevelDB::logBlockSize, '\0');
    EXPECT_EQ(keysOf(zeroed + b), "ab");
    // A length past its block's end, in a full block: damage, and the end.
    std::string overlong = a + fragment({1, std::string(100, 'q')});
    overlong[a.size() + 5] = '\x7f';
    overlong.resize(LevelDB::logBlockSize, 'q');
    const Read r = readLog(overlong + b);
    EXPECT_EQ(r.ops.size(), 1u);
    EXPECT_TRUE(r.end.damaged);
    EXPECT_EQ(r.end.offset, a.size());
    // The same at the end of a short last block is a torn write, no damage.
    const Read torn = readLog(std::string_view(overlong).substr(0, a.size() + 50));
    // Only 50 bytes of the second fragment are left, fewer than its length asks for, while the
    // record before it is still returned.
    EXPECT_EQ(torn.ops.size(), 1u);
    EXPECT_FALSE(torn.end.damaged);
}

TEST(LevelDBLog, batchHeaderAndCount) {
    // A batch header is 8 bytes of sequence and 4 of count, so 11 bytes are one too few.
    EXPECT_FALSE(LevelDB::forEachBatchEntry(std::string(11, '\0'), [](const LevelDB::BatchEntry&) {}));
    auto header = LevelDB::forEachBatchEntry(batch(0x0102030405060708ull, "ab", 3), [](const auto&) {});
    ASSERT_TRUE(header);
    EXPECT_EQ(header->sequence, 0x0102030405060708ull);
    EXPECT_EQ(header->count, 3u);
    // Two entries follow where the header claims three. The header is still returned, with `whole`
    // telling that the count was not met.
    EXPECT_FALSE(header->whole);
    // A delete is a tag of 0, a key length and a key, with no value. The explicit size 6 is needed
    // because the literal starts with a zero byte.
    const std::string deletes = batch(9, "", 2) + std::string("\x00\x01x\x00\x01y", 6);
    std::vector<std::string> keys;
    header = LevelDB::forEachBatchEntry(deletes, [&](const LevelDB::BatchEntry& e) {
        EXPECT_FALSE(e.put);
        keys.emplace_back(e.key);
    });
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->whole);
    EXPECT_EQ(keys, (std::vector<std::string>{"x", "y"}));
}

TEST(LevelDBLog, varint32AsLevelDBReadsIt) {
    struct Case {
        std::string bytes;
        std::optional<std::uint32_t> value;
    };
    // Each byte gives seven bits, lowest first: ff 01 is 127 + 128 = 255. Four bytes fill 28 bits,
    // so just the low four bits of a fifth count, and 0f and 7f there give the same value.
    const std::vector<Case> cases{
        {"\x05", 5},
        {"\xff\x01", 255},
        {"\xff\xff\xff\xff\x0f", 0xffffffffu},
        {"\xff\xff\xff\xff\x7f", 0xffffffffu},      // bits past the 32nd are dropped
        {"\xff\xff\xff\xff\xff\x01", std::nullopt}, // six bytes
        {"\x80", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        std::size_t pos = 0;
        EXPECT_EQ(LevelDB::detail::varint32(c.bytes, pos, c.bytes.size()), c.value)
            << testing::PrintToString(c.bytes);
        // The position moves only on success; a failed read leaves it where it was.
        EXPECT_EQ(pos, c.value ? c.bytes.size() : 0u);
    }
}

TEST(LevelDBLog, crc32c) {
    EXPECT_EQ(LevelDB::crc32c("123456789"), 0xe3069283u);
    EXPECT_EQ(LevelDB::crc32c(std::string(32, '\0')), 0x8a9136aau);
    EXPECT_EQ(LevelDB::crc32c(std::string(32, '\xff')), 0x62a8ab43u);
    // Passing the checksum of the earlier bytes continues it, so a text summed in two pieces gives
    // the same result as in one.
    EXPECT_EQ(LevelDB::crc32c("6789", LevelDB::crc32c("12345")), 0xe3069283u);
}

// Keys share their prefix with the key before them, up to each restart point.
TEST(LevelDBTable, entriesWithTheirKeys) {
    test::Entries entries;
    for (int i = 0; i < 200; ++i)
        entries.emplace_back("_https://claude.ai\x01key" + std::to_string(1000 + i), std::string(i % 7, 'v'));
    entries.emplace_back("b", "short");
    for (int interval : {1, 4, 16}) {
        SCOPED_TRACE(interval);
        test::TestEnvironment env;
        test::TableOptions options;
        options.restartInterval = interval;
        // Small blocks spread the entries over several of them, so the walk must also start keys
        // afresh at each new block.
        options.blockSize = 512;
        const std::string table = test::writeTable(env.home() / "t.ldb", entries, options);
        test::Entries read;
        EXPECT_TRUE(LevelDB::forEachTableEntry(table, [&](std::string_view key, std::string_view value) {
            read.emplace_back(key, value);
            return true;
        }));
        EXPECT_EQ(read, entries);
    }
    EXPECT_FALSE(LevelDB::forEachTableEntry("not a table", [](auto, auto) { return true; }));
    // A key that claims to share more than the key before it holds ends the walk.
    const std::string block = test::varint(0) + test::varint(1) + test::varint(1) + "ab" + test::varint(5) +
                              test::varint(1) + test::varint(1) + "cd" + std::string(4, '\0') +
                              std::string("\x01\0\0\0", 4);
    // The first entry is key `a` with value `b`; the second claims five shared bytes although that
    // key has one. The last eight bytes are the restart offset 0 and the restart count 1.
    std::vector<std::string> keys;
    LevelDB::detail::entries(block, [&](std::string_view key, std::string_view) {
        keys.emplace_back(key);
        return true;
    });
    EXPECT_EQ(keys, std::vector<std::string>{"a"});
}

TEST(LocalStorageValue, decodesAsTheBrowserStored) {
    struct Case {
        const char* name;
        std::string value;
        std::size_t limit;
        std::string text;
        bool whole;
    };
    // The first byte picks the decoding: 0 for UTF-16 with the low byte first, 1 for Latin-1, and
    // other values are copied through, that byte included. The limit counts bytes of output and
    // does not split a character: "ab" takes 2 of 4, the next character needs 3, so it is left out
    // and the result is not whole. An odd last byte is dropped without that.
    const std::vector<Case> cases{
        {"utf16", test::wideValue("佐藤 紀子 a@b.cc"), 100, "佐藤 紀子 a@b.cc", true},
        {"surrogatePair", std::string("\0\x3d\xd8\x00\xde", 5), 100, "\xf0\x9f\x98\x80", true},
        {"loneSurrogate", std::string("\0\x00\xdc\x41\x00", 5), 100,
         "\xef\xbf\xbd"
         "A",
         true},
        {"oddLastByte", std::string("\0\x41\x00\x42", 4), 100, "A", true},
        {"latin1",
         "\x01"
         "caf\xe9",
         100, "caf\xc3\xa9", true},
        {"other", "\x02\xff raw", 100, "\x02\xff raw", true},
        {"empty", "", 100, "", true},
        {"cutBeforeACharacter", test::wideValue("ab紀"), 4, "ab", false},
        {"cutRaw",
         "\x05"
         "abcdef",
         3,
         "\x05"
         "ab",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Text already in the buffer must survive and must not count towards the limit.
        std::string out = "x";
        EXPECT_EQ(LocalStorage::appendText(c.value, out, c.limit), c.whole);
        EXPECT_EQ(out, "x" + c.text);
    }
}

} // namespace
} // namespace tandrel

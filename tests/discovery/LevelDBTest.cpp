// The table reader against tables written by the LevelDB library, and against hand-made
// damaged tables.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "LevelDBWriter.h"
#include "Reference.h"
#include "TestEnvironment.h"
#include "discovery/LevelDB.h"

namespace tandrel {
namespace {

using test::Entries;
using test::TestEnvironment;
using test::varint;

std::string str(const LevelDB::Bytes& bytes) {
    return std::string(LevelDB::view(bytes));
}

std::string fixed(std::uint64_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    return out;
}

// A block in the table format: entries without shared key bytes, one restart point.
std::string makeBlock(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string out;
    for (const auto& [key, value] : entries)
        out += varint(0) + varint(key.size()) + varint(value.size()) + key + value;
    return out + fixed(0, 4) + fixed(1, 4);
}

struct RawBlock {
    std::string contents;
    unsigned char compression = 0;
};

// A table of the given blocks (stored as they are), with an index naming each; the index
// may be stored Snappy-compressed. `extraIndexValues` are appended to the index as they are.
std::string makeTable(const std::vector<RawBlock>& blocks, bool snappyIndex = false,
                      const std::vector<std::string>& extraIndexValues = {}) {
    std::string file;
    std::vector<std::pair<std::string, std::string>> index;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        index.emplace_back("k" + std::to_string(i), varint(file.size()) + varint(blocks[i].contents.size()));
        file += blocks[i].contents;
        file += static_cast<char>(blocks[i].compression) + fixed(0, 4);
    }
    for (std::size_t i = 0; i < extraIndexValues.size(); ++i)
        index.emplace_back("x" + std::to_string(i), extraIndexValues[i]);
    std::string indexBlock = makeBlock(index);
    if (snappyIndex) indexBlock = test::snappyCompress(indexBlock);
    const std::size_t indexOffset = file.size();
    file += indexBlock + static_cast<char>(snappyIndex ? 1 : 0) + fixed(0, 4);
    std::string footer = varint(0) + varint(0) + varint(indexOffset) + varint(indexBlock.size());
    footer.resize(40, '\0');
    return file + footer + fixed(LevelDB::detail::tableMagic, 8);
}

Entries sampleEntries(std::size_t count, std::size_t valueSize, std::uint32_t seed) {
    std::mt19937 random(seed);
    Entries entries;
    for (std::size_t i = 0; i < count; ++i) {
        char key[48]; // room for any size_t
        std::snprintf(key, sizeof key, "_https://claude.ai\x01key%06zu", i);
        std::string value = "\x01{\"n\":" + std::to_string(i) + ",\"text\":\"";
        while (value.size() < valueSize)
            value += "word" + std::to_string(random() % 50) + ' ';
        entries.emplace_back(key, value + "\"}");
    }
    return entries;
}

// Each value must turn up in the contents, in order.
void expectValuesInOrder(const std::string& contents, const std::vector<std::string>& values) {
    std::size_t pos = 0;
    for (const auto& value : values) {
        auto found = contents.find(value, pos);
        ASSERT_NE(found, std::string::npos) << "value missing: " << value.substr(0, 40);
        pos = found + value.size();
    }
}

struct TableCase {
    const char* name;
    test::TableOptions options;
    std::size_t count, valueSize;
};

class RealTablesTest : public ::testing::TestWithParam<TableCase> {};

TEST_P(RealTablesTest, everyWrittenValueIsReturnedAsTheLibraryReadsIt) {
    TestEnvironment env;
    const auto& c = GetParam();
    Entries entries = sampleEntries(c.count, c.valueSize, 7);
    std::string bytes = test::writeTable(env.base() / "t.ldb", entries, c.options);

    std::vector<std::string> written;
    for (const auto& e : entries)
        written.push_back(e.second);
    ASSERT_EQ(test::libraryValues(env.base() / "t.ldb"), written);

    std::string contents = str(LevelDB::tableContents(bytes));
    expectValuesInOrder(contents, written);
    EXPECT_EQ(contents, reference::tableContents(bytes));

    // Block boundaries do not depend on compression, so the same entries stored plainly
    // give the very same contents.
    test::TableOptions plain = c.options;
    plain.snappy = false;
    std::string plainBytes = test::writeTable(env.base() / "p.ldb", entries, plain);
    EXPECT_EQ(contents, str(LevelDB::tableContents(plainBytes)));
}

INSTANTIATE_TEST_SUITE_P(Tables, RealTablesTest,
                         ::testing::Values(TableCase{"snappyManyBlocks", {true, 16, 4096}, 400, 200},
                                           TableCase{"plainManyBlocks", {false, 16, 4096}, 400, 200},
                                           TableCase{"restartEveryEntry", {true, 1, 1024}, 300, 60},
                                           TableCase{"oneRestartPerBlock", {true, 100000, 8192}, 300, 60},
                                           TableCase{"oneBlock", {true, 16, 1 << 20}, 20, 100},
                                           TableCase{"largeValues", {true, 4, 4096}, 30, 20000},
                                           TableCase{"emptyTable", {true, 16, 4096}, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LevelDB, readsATableWhoseIndexBlockTheLibraryCompressed) {
    TestEnvironment env;
    // Small blocks and long shared key prefixes make an index the library finds worth compressing.
    Entries entries;
    for (int i = 0; i < 2000; ++i) {
        char key[64];
        std::snprintf(key, sizeof key, "_https://claude.ai\x01some-long-shared-key-prefix-%08d", i);
        entries.emplace_back(key, "v" + std::to_string(i));
    }
    std::string bytes = test::writeTable(env.base() / "t.ldb", entries, {true, 16, 128});
    // Find the index block's trailer through the footer.
    std::size_t pos = bytes.size() - 48;
    auto skip1 = LevelDB::detail::varint(bytes, pos, bytes.size());
    auto skip2 = LevelDB::detail::varint(bytes, pos, bytes.size());
    auto offset = LevelDB::detail::varint(bytes, pos, bytes.size());
    auto size = LevelDB::detail::varint(bytes, pos, bytes.size());
    ASSERT_TRUE(skip1 && skip2 && offset && size);
    ASSERT_EQ(bytes[*offset + *size], 1) << "the index block should be Snappy-compressed";

    std::string contents = str(LevelDB::tableContents(bytes));
    std::vector<std::string> values;
    for (const auto& e : entries)
        values.push_back(e.second);
    expectValuesInOrder(contents, values);
    EXPECT_EQ(contents, reference::tableContents(bytes));
}

struct MalformedCase {
    const char* name;
    std::string table;
    std::string expected;
};

std::vector<MalformedCase> malformedCases() {
    const RawBlock ab{"AB"}, cd{"CD"};
    std::string good = makeTable({ab, cd});
    std::vector<MalformedCase> cases{
        {"twoPlainBlocks", good, std::string("AB\0CD\0", 6)},
        {"snappyIndexBlock", makeTable({ab, cd}, true), std::string("AB\0CD\0", 6)},
        {"snappyDataBlock", makeTable({{test::snappyCompress("hello hello hello hello"), 1}, cd}),
         std::string("hello hello hello hello\0CD\0", 27)},
        {"compressionTypeTwoLeftOut", makeTable({ab, {"XY", 2}, cd}), std::string("AB\0CD\0", 6)},
        {"badSnappyDataBlockLeftOut", makeTable({{"\x05\x02", 1}, cd}), std::string("CD\0", 3)},
        {"fortySevenBytes", std::string(47, '\0'), ""},
        {"wrongMagic", good.substr(0, good.size() - 1) + '\x00', ""},
        {"emptyFile", "", ""},
        {"onlyAFooter", makeTable({}), ""},
        // Index value with a varint that never ends, then one that is cut short: both passed over.
        {"badHandlesSkipped", makeTable({ab}, false, {std::string(10, '\x80'), "\x05", ""}),
         std::string("AB\0", 3)},
        // Handles past the end, including ones whose sums would overflow 64 bits.
        {"handlesPastTheEnd",
         makeTable({ab}, false,
                   {varint(1000) + varint(2), varint(0) + varint(UINT64_MAX >> 1),
                    varint(UINT64_MAX >> 1) + varint(UINT64_MAX >> 1), varint(UINT64_MAX >> 1) + varint(2)}),
         std::string("AB\0", 3)},
    };
    {
        // The index points past the file.
        std::string t = good;
        std::size_t footer = t.size() - 48;
        std::string f = varint(0) + varint(0) + varint(t.size()) + varint(5);
        f.resize(40, '\0');
        t.replace(footer, 40, f);
        cases.push_back({"indexPastTheEnd", t, ""});
    }
    {
        // A footer whose varints never end.
        std::string t = good;
        t.replace(t.size() - 48, 40, std::string(40, '\xff'));
        cases.push_back({"footerVarintsNeverEnd", t, ""});
    }
    {
        // A second handle naming an empty block three bytes before the end of the file,
        // where its five trailer bytes cannot all lie.
        std::string probe = makeTable({ab}, false, {varint(100) + varint(0)});
        std::string withCut = makeTable({ab}, false, {varint(probe.size() - 3) + varint(0)});
        cases.push_back({"trailerCutShort", withCut, std::string("AB\0", 3)});
    }
    {
        // An index block whose restart count claims more bytes than the block holds.
        std::string t = good;
        std::size_t pos = t.size() - 48;
        LevelDB::detail::varint(t, pos, t.size());
        LevelDB::detail::varint(t, pos, t.size());
        auto offset = *LevelDB::detail::varint(t, pos, t.size());
        auto size = *LevelDB::detail::varint(t, pos, t.size());
        t.replace(offset + size - 4, 4, fixed(1000, 4));
        cases.push_back({"indexRestartCountTooLarge", t, ""});
    }
    {
        // An index block with an unknown compression type.
        std::string t = good;
        std::size_t pos = t.size() - 48;
        LevelDB::detail::varint(t, pos, t.size());
        LevelDB::detail::varint(t, pos, t.size());
        auto offset = *LevelDB::detail::varint(t, pos, t.size());
        auto size = *LevelDB::detail::varint(t, pos, t.size());
        t[offset + size] = 7;
        cases.push_back({"indexCompressionUnknown", t, ""});
    }
    return cases;
}

// An index naming one large Snappy block over and over: what the table yields stops at
// the same 50,000,000 bytes that bound a storage file, and the block that reaches the
// bound is cut there.
TEST(LevelDB, decodedOutputIsBounded) {
    const std::string original(20'000'000, 'a');
    const std::string compressed = test::snappyCompress(original);
    const std::string handle = varint(0) + varint(compressed.size());
    const std::string table = makeTable({{compressed, 1}}, false, std::vector<std::string>(7, handle));
    ASSERT_LT(table.size(), 2'000'000u);

    const std::string contents = str(LevelDB::tableContents(table));
    ASSERT_EQ(contents.size(), LevelDB::maxStorageBytes);
    EXPECT_EQ(contents.substr(0, 20'000'001), original + '\0');
    EXPECT_EQ(contents.substr(20'000'001, 20'000'001), original + '\0');
    EXPECT_EQ(contents.substr(40'000'002), std::string(LevelDB::maxStorageBytes - 40'000'002, 'a'));

    std::vector<std::size_t> visited;
    EXPECT_TRUE(LevelDB::forEachBlock(table, [&](std::string_view block) {
        visited.push_back(block.size());
        return true;
    }));
    EXPECT_EQ(visited, (std::vector<std::size_t>{20'000'000, 20'000'000, 9'999'998}));
    // A visitor that has what it needs stops the walk.
    visited.clear();
    LevelDB::forEachBlock(table, [&](std::string_view block) {
        visited.push_back(block.size());
        return false;
    });
    EXPECT_EQ(visited.size(), 1u);
    EXPECT_FALSE(LevelDB::forEachBlock("not a table", [](std::string_view) { return true; }));
}

TEST(LevelDB, handMadeAndDamagedTables) {
    for (const auto& c : malformedCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(str(LevelDB::tableContents(c.table)), c.expected);
        EXPECT_EQ(reference::tableContents(c.table), c.expected);

        // Decoded onto the end of a buffer of the caller's, which already holds something
        // and which the visitor empties from the front between blocks, as a search that
        // lets go of text behind it does: the same blocks.
        LevelDB::Bytes out{'x', 'y', 'z'};
        std::string blocks;
        LevelDB::forEachBlock(c.table, out, [&](std::size_t from) {
            EXPECT_LE(from, out.size());
            blocks.append(out.data() + from, out.size() - from);
            blocks.push_back('\0');
            out.erase(out.begin(),
                      out.begin() + static_cast<std::ptrdiff_t>(std::min(out.size(), from / 2 + 1)));
            return true;
        });
        EXPECT_EQ(blocks, c.expected);
    }
}

TEST(LevelDB, everyTruncationOfARealTableIsReadWithoutFault) {
    TestEnvironment env;
    std::string bytes = test::writeTable(env.base() / "t.ldb", sampleEntries(40, 100, 3), {true, 4, 512});
    // Cutting the file loses the footer: nothing is returned. Cutting the front shifts
    // every offset: whatever is returned must match the plain reading.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        EXPECT_TRUE(LevelDB::tableContents(std::string_view(bytes).substr(0, n)).empty()) << n;
        std::string_view tail = std::string_view(bytes).substr(n);
        ASSERT_EQ(str(LevelDB::tableContents(tail)), reference::tableContents(tail)) << n;
    }
}

TEST(LevelDB, randomlyDamagedTablesReadLikeThePlainReader) {
    TestEnvironment env;
    std::string bytes = test::writeTable(env.base() / "t.ldb", sampleEntries(60, 80, 5), {true, 2, 700});
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        std::string damaged = bytes;
        int flips = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < flips; ++i)
            damaged[random() % damaged.size()] = static_cast<char>(random());
        ASSERT_EQ(str(LevelDB::tableContents(damaged)), reference::tableContents(damaged)) << round;
    }
}

struct ValuesCase {
    const char* name;
    std::string block;
    std::vector<std::string> expected;
};

TEST(LevelDB, blockEntries) {
    const std::string twoEntries = makeBlock({{"a", "one"}, {"b", "two"}});
    std::vector<ValuesCase> cases{
        {"twoEntries", twoEntries, {"one", "two"}},
        {"sharedKeyBytesIgnored",
         varint(0) + varint(3) + varint(1) + "keyA" + varint(2) + varint(1) + varint(1) + "yB" + fixed(0, 4) +
             fixed(1, 4),
         {"A", "B"}},
        {"tooShort", "\x01\x00\x00", {}},
        {"restartCountClaimsTooMuch", twoEntries.substr(0, twoEntries.size() - 4) + fixed(100, 4), {}},
        {"restartCountMaximal", twoEntries.substr(0, twoEntries.size() - 4) + fixed(0xffffffffu, 4), {}},
        {"entriesEndAtZero", fixed(0, 4) + fixed(1, 4), {}},
        // The second value runs past the end of the entries: the first is kept.
        {"valuePastEntriesEnd",
         varint(0) + varint(1) + varint(1) + "kA" + varint(0) + varint(1) + varint(50) + "kB" + fixed(0, 4) +
             fixed(1, 4),
         {"A"}},
        // A varint that never ends stops the walk.
        {"brokenVarint",
         varint(0) + varint(1) + varint(1) + "kA" + std::string(12, '\x80') + fixed(0, 4) + fixed(1, 4),
         {"A"}},
        // A key length so large the sum would overflow.
        {"hugeKeyLength",
         varint(0) + varint(1) + varint(1) + "kA" + varint(0) + varint(UINT64_MAX >> 1) +
             varint(UINT64_MAX >> 1) + fixed(0, 4) + fixed(1, 4),
         {"A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> got;
        for (auto v : LevelDB::detail::values(c.block))
            got.emplace_back(v);
        EXPECT_EQ(got, c.expected);
    }
}

TEST(LevelDB, littleEndianAndVarints) {
    const std::string bytes("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a", 10);
    EXPECT_EQ(LevelDB::detail::le(bytes, 0, 2), 0x0201u);
    EXPECT_EQ(LevelDB::detail::le(bytes, 1, 4), 0x05040302u);
    // Bytes past the eighth add nothing.
    EXPECT_EQ(LevelDB::detail::le(bytes, 0, 10), 0x0807060504030201ull);

    struct VarintCase {
        std::string bytes;
        std::optional<std::uint64_t> value;
        std::size_t consumed;
    };
    std::vector<VarintCase> cases{
        {varint(0), 0, 1},
        {varint(300), 300, 2},
        {varint((1ull << 63) - 1), (1ull << 63) - 1, 9},
        {std::string(9, '\x80'), std::nullopt, 0},     // ninth byte still continues
        {std::string("\x80\x80", 2), std::nullopt, 0}, // input ends first
        {"", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        std::size_t pos = 0;
        EXPECT_EQ(LevelDB::detail::varint(c.bytes, pos, c.bytes.size()), c.value);
        EXPECT_EQ(pos, c.consumed);
    }
    // The end limit is respected even when the bytes go on.
    std::string two = varint(300);
    std::size_t pos = 0;
    EXPECT_EQ(LevelDB::detail::varint(two, pos, 1), std::nullopt);
    EXPECT_EQ(pos, 0u);
}

} // namespace
} // namespace tandrel

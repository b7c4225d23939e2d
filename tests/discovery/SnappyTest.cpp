// The Snappy decoder against blocks compressed by libsnappy, hand-made elements and a
// plain byte-by-byte decoder on damaged input.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "LevelDBWriter.h"
#include "Reference.h"
#include "discovery/LevelDB.h"

namespace tandrel {
namespace {

using test::varint;

// Copies the decoded bytes into a string of their own, to be compared with a literal or the plain
// decoder's result. A refusal stays nullopt, distinct from a block that decodes to nothing.
std::optional<std::string> decode(std::string_view bytes) {
    auto out = LevelDB::snappy(bytes);
    if (!out) return std::nullopt;
    return std::string(LevelDB::view(*out));
}

// Joins random words from a short list, with a space after about two in three, so the text repeats
// itself and gives the compressor matches to find. The last word is cut to make the length exactly
// n.
std::string textLike(std::size_t n, std::uint32_t seed) {
    static const char* words[] = {"account", "email", "\"uuid\":", "claude",  "{",
                                  "}",       "the",   "of",        "session", "https://claude.ai",
                                  "\"",      ",",     ":",         "value",   "2025-01-31T09:15:00Z"};
    std::mt19937 random(seed);
    std::string s;
    while (s.size() < n)
        s += std::string(words[random() % std::size(words)]) + (random() % 3 ? " " : "");
    s.resize(n);
    return s;
}

std::string randomBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(random());
    return s;
}

// Short random runs and repeats: many small offsets and overlapping copies.
std::string runs(std::size_t n, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::string s;
    while (s.size() < n) {
        // A unit of 1 to 7 bytes repeated up to 19 times gives copies whose offset is smaller than
        // their length. A count of 0 adds nothing and the loop draws again.
        std::string unit = randomBytes(1 + random() % 7, static_cast<std::uint32_t>(random()));
        for (std::size_t r = random() % 20; r > 0; --r)
            s += unit;
    }
    s.resize(n);
    return s;
}

TEST(Snappy, decodesWhatLibsnappyCompressed) {
    // Lengths on both sides of 16, 64 and 4096, and 65536, the size of the pieces in which
    // libsnappy compresses. 1 << 20 needs many such pieces; 0 gives a block that holds just its
    // length.
    const std::size_t sizes[] = {0, 1, 15, 16, 17, 63, 64, 65, 4095, 4096, 4097, 65536, 1 << 20};
    for (std::size_t n : sizes) {
        for (int kind = 0; kind < 4; ++kind) {
            std::string original = kind == 0   ? textLike(n, 1)
                                   : kind == 1 ? randomBytes(n, 2)
                                   : kind == 2 ? std::string(n, 'z')
                                               : runs(n, 3);
            SCOPED_TRACE(testing::Message() << "size " << n << " kind " << kind);
            EXPECT_EQ(decode(test::snappyCompress(original)), original);
        }
    }
}

TEST(Snappy, everyPrefixOfAValidBlockGivesAPrefixOrNothing) {
    const std::string original = textLike(3000, 9) + runs(1000, 4);
    const std::string compressed = test::snappyCompress(original);
    // A cut between two elements leaves a shorter but well-formed stream, as the declared length
    // isn't enforced, so output is allowed there and has to be a prefix. A cut inside an element
    // gives nothing, as does n = 0, where the length itself is missing. The last round takes the
    // whole block.
    for (std::size_t n = 0; n <= compressed.size(); ++n) {
        auto out = decode(std::string_view(compressed).substr(0, n));
        if (out) {
            ASSERT_EQ(*out, original.substr(0, out->size())) << n;
        }
        ASSERT_EQ(out, reference::snappy(std::string_view(compressed).substr(0, n))) << n;
    }
}

// One input with its result: nullopt where the decoder must refuse it, an empty string where it
// must accept it and produce nothing, as for a lone length.
struct ElementCase {
    const char* name;
    std::string input;
    std::optional<std::string> expected;
};

TEST(Snappy, elements) {
    // The low two bits of a tag give the element's kind, 0 for a literal, and the upper six its
    // length less one. 59 is the largest length code held in the tag: 60 to 63 say that 1 to 4
    // length bytes follow. So 59 << 2 announces 60 bytes, and the 0x08 used below, 2 << 2,
    // announces 3.
    const std::string lit60 = std::string(1, static_cast<char>(59 << 2)) + std::string(60, 'L');
    std::vector<ElementCase> cases{
        {"emptyInput", "", std::nullopt},
        {"onlyTheLength", varint(5), ""},
        {"lengthNeverEnds", std::string(9, '\x80') + "\x00", std::nullopt},
        {"lengthCutShort", "\x80", std::nullopt},
        {"declaredLengthTooLarge", varint(64'000'000) + '\x00' + "a", std::nullopt},
        {"declaredLengthAtLimit", varint(63'999'999) + '\x00' + "a", "a"},
        // One literal byte, then a copy of offset 1 and length 10: eleven copies of it.
        {"overlappingRun", varint(11) + '\x00' + "x" + static_cast<char>(2 | (9 << 2)) + '\x01' + '\x00',
         std::string(11, 'x')},
        {"copyOffsetZero", varint(5) + '\x00' + "x" + static_cast<char>(2 | (3 << 2)) + '\x00' + '\x00',
         std::nullopt},
        {"copyBeforeStart", varint(5) + '\x00' + "x" + static_cast<char>(2 | (3 << 2)) + '\x02' + '\x00',
         std::nullopt},
        {"copyAsFirstElement", varint(5) + static_cast<char>(1) + '\x01', std::nullopt},
        // Kind 1: length ((tag >> 2) & 7) + 4, offset from the tag's top bits and one byte.
        {"copyOneByteOffset",
         varint(9) + static_cast<char>(4 << 2) + "abcde" + static_cast<char>(1 | (0 << 2)) + '\x05',
         "abcdeabcd"},
        // Kind 3: a four-byte offset.
        {"copyFourByteOffset",
         varint(6) + static_cast<char>(2 << 2) + "abc" + static_cast<char>(3 | (2 << 2)) +
             std::string("\x03\x00\x00\x00", 4),
         "abcabc"},
        {"copyFourByteOffsetCut",
         varint(6) + static_cast<char>(2 << 2) + "abc" + static_cast<char>(3 | (2 << 2)) +
             std::string("\x03\x00", 2),
         std::nullopt},
        {"copyTwoByteOffsetCut", varint(6) + '\x00' + "a" + static_cast<char>(2 | (2 << 2)) + '\x01',
         std::nullopt},
        {"copyOneByteOffsetCut", varint(6) + '\x00' + "a" + static_cast<char>(1), std::nullopt},
        {"literalRunsPastInput", varint(4) + static_cast<char>(3 << 2) + "ab", std::nullopt},
        // Literal lengths held in 1 to 4 extra bytes.
        {"literalOneExtraByte", varint(61) + static_cast<char>(60 << 2) + '\x3c' + std::string(61, 'a'),
         std::string(61, 'a')},
        {"literalTwoExtraBytes",
         varint(300) + static_cast<char>(61 << 2) + std::string("\x2b\x01", 2) + std::string(300, 'b'),
         std::string(300, 'b')},
        {"literalThreeExtraBytes",
         varint(3) + static_cast<char>(62 << 2) + std::string("\x02\x00\x00", 3) + "abc", "abc"},
        {"literalFourExtraBytes",
         varint(3) + static_cast<char>(63 << 2) + std::string("\x02\x00\x00\x00", 4) + "abc", "abc"},
        {"literalExtraBytesCut", varint(3) + static_cast<char>(63 << 2) + std::string("\x02\x00", 2),
         std::nullopt},
        {"literalHugeLength",
         varint(3) + static_cast<char>(63 << 2) + std::string("\xff\xff\xff\xff", 4) + "abc", std::nullopt},
        {"literal60", varint(60) + lit60, std::string(60, 'L')},
        // The declared length is not enforced either way.
        {"longerThanDeclared", varint(1) + '\x08' + "abc", "abc"},
        {"shorterThanDeclared", varint(100) + '\x08' + "abc", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.input), c.expected);
        // The plain decoder has to meet the same hand-written results, because the random tests
        // below take its answer as the right one.
        EXPECT_EQ(reference::snappy(c.input), c.expected);
    }
}

// Random well-formed streams with every element kind, small and large offsets, and
// lengths that straddle the decoder's word sizes, compared with the plain decoder.
TEST(Snappy, randomElementStreamsMatchThePlainDecoder) {
    std::mt19937 random(21);
    for (int round = 0; round < 400; ++round) {
        std::string stream;
        std::size_t produced = 0;
        const bool lie = round % 5 == 0; // a declared length that is too small
        std::string body;
        for (int e = 0; e < 200; ++e) {
            // The first element has to be a literal, as there is no output yet to copy from. This
            // also keeps the modulus for the offset from being zero.
            unsigned kind = produced == 0 ? 0 : random() % 4;
            if (kind == 0) {
                std::size_t n = 1 + random() % (random() % 4 == 0 ? 300 : 20);
                if (n <= 60) {
                    body.push_back(static_cast<char>((n - 1) << 2));
                } else {
                    // Code 61 puts the length less one in two bytes, low byte first: n = 300 gives
                    // 299, which is 0x2b 0x01.
                    body.push_back(static_cast<char>(61 << 2));
                    body.push_back(static_cast<char>((n - 1) & 0xff));
                    body.push_back(static_cast<char>((n - 1) >> 8));
                }
                body += randomBytes(n, static_cast<std::uint32_t>(random()));
                produced += n;
                continue;
            }
            // At most what has been produced so far, so no copy reaches before the start. About
            // half of the draws stay within 20 bytes, where copies often overlap; the others may
            // pass 65535, hence the limits below for the kinds with narrower offsets.
            std::size_t offset = 1 + random() % std::min<std::size_t>(produced, random() % 2 ? 20 : 70000);
            if (kind == 1) {
                offset = std::min<std::size_t>(offset, 2047);
                std::size_t n = 4 + random() % 8;
                // Three bits hold the length less 4 and eleven the offset, whose top three sit in
                // the tag. Length 6 at offset 300 gives 1 + 8 + 32 = 0x29, then 0x2c.
                body.push_back(static_cast<char>(1 | ((n - 4) << 2) | ((offset >> 8) << 5)));
                body.push_back(static_cast<char>(offset & 0xff));
                produced += n;
            } else if (kind == 2) {
                offset = std::min<std::size_t>(offset, 65535);
                std::size_t n = 1 + random() % 64;
                body.push_back(static_cast<char>(2 | ((n - 1) << 2)));
                body.push_back(static_cast<char>(offset & 0xff));
                body.push_back(static_cast<char>(offset >> 8));
                produced += n;
            } else {
                std::size_t n = 1 + random() % 64;
                body.push_back(static_cast<char>(3 | ((n - 1) << 2)));
                for (int i = 0; i < 4; ++i)
                    body.push_back(static_cast<char>((offset >> (8 * i)) & 0xff));
                produced += n;
            }
        }
        // A lying round declares a third of the real length, and the whole output is still
        // expected, so the declared length must not bound what is written.
        stream = varint(lie ? produced / 3 : produced) + body;
        auto expected = reference::snappy(stream);
        ASSERT_TRUE(expected.has_value());
        ASSERT_EQ(expected->size(), produced);
        ASSERT_EQ(decode(stream), expected) << round;
    }
}

TEST(Snappy, damagedBlocksMatchThePlainDecoder) {
    std::mt19937 random(5);
    const std::string sources[] = {test::snappyCompress(textLike(5000, 6)),
                                   test::snappyCompress(runs(5000, 8)),
                                   test::snappyCompress(randomBytes(600, 9))};
    for (int round = 0; round < 4000; ++round) {
        std::string damaged = sources[round % 3];
        // Up to three bytes are overwritten, and one round in seven also cuts the block, perhaps
        // to nothing. Damage may leave a stream that still decodes, so the test asks for agreement
        // and not for refusal.
        for (int i = 1 + static_cast<int>(random() % 3); i > 0; --i)
            damaged[random() % damaged.size()] = static_cast<char>(random());
        if (round % 7 == 0) damaged.resize(random() % damaged.size());
        ASSERT_EQ(decode(damaged), reference::snappy(damaged)) << round;
    }
}

} // namespace
} // namespace tandrel

// Account detection: config.json, the storage-file order, the text search (checked
// against the regular expressions run by ICU) and storage folders written by LevelDB.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <new>
#include <random>
#include <stdexcept>
#include <unistd.h>

#include "AccountStorage.h"
#include "LevelDBWriter.h"
#include "Reference.h"
#include "TestEnvironment.h"
#include "discovery/AccountDetector.h"
#include "discovery/LevelDB.h"
#include "platform/ReadLimits.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using test::accountObject;
using test::setAge;
using test::TestEnvironment;
using test::writeFile;

const std::string uuid = "6f1c1e0a-1b2c-4d5e-8f90-123456789abc";

fs::path storage(const fs::path& data) {
    return data / "Local Storage" / "leveldb";
}

TEST(AccountUUID, readsLastKnownAccountUuid) {
    struct Case {
        const char* name;
        std::optional<std::string> config;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"present", R"({"lastKnownAccountUuid": "u-1", "other": 1})", "u-1"},
        {"emptyString", R"({"lastKnownAccountUuid": ""})", ""},
        {"number", R"({"lastKnownAccountUuid": 42})", std::nullopt},
        {"null", R"({"lastKnownAccountUuid": null})", std::nullopt},
        {"missingKey", R"({"uuid": "u-1"})", std::nullopt},
        {"array", R"([{"lastKnownAccountUuid": "u-1"}])", std::nullopt},
        {"notJSON", "lastKnownAccountUuid=u-1", std::nullopt},
        {"noFile", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment env;
        fs::path data = env.home() / "data";
        fs::create_directories(data);
        if (c.config) writeFile(data / "config.json", *c.config);
        EXPECT_EQ(AccountDetector::accountUUID(data), c.expected);
    }
}

TEST(AccountUUID, aConfigOfTheCapOrMoreIsUnreadable) {
    TestEnvironment env;
    const fs::path data = env.home() / "data";
    test::writePadded(data / "config.json", R"({"lastKnownAccountUuid": "u-1"})", ReadLimits::config);
    EXPECT_EQ(AccountDetector::accountUUID(data), std::nullopt);
}

// Texts that probe the e-mail pattern's corners; each is checked against ICU.
std::vector<std::string> patternTexts() {
    return {
        R"({"email":"a@b.cc"})",
        R"({"email_address" :	"First.Last+tag@Mail.Example.COM"})",
        "{\"email\"\r\n:\f \"x_y%z@host-1.io\"}",
        "{\"email\"\v: \"a@b.cc\"}", // ICU's \s is the White_Space property: vertical tab too
        R"({"email": "a@b.c"})",     // top-level part too short
        R"({"email": "a@b.c1"})",    // top-level part not letters
        R"({"email": "a@.cc"})",     // domain "." then "cc": a dot before the last one is enough
        R"({"email": "a@b..cc"})",
        R"({"email": "a@bcc"})", // no dot at all
        R"({"email": "@b.cc"})", // empty local part
        R"({"email": "a@b@c.cc"})",
        R"({"email": "a@b.cc" })",
        R"({"email": "a@b.cc)",   // no closing quote
        R"({"Email": "a@b.cc"})", // case-sensitive
        R"({"email_addr": "a@b.cc"})",
        R"({"emailaddress": "a@b.cc"})",
        R"({"email":"a@b.cc""email":"c@d.ee"})", // adjacent matches
        R"("email":"email":"a@b.cc")",
        R"("email""email":"a@b.cc")",
        R"("email":"a@b.cc"email":"c@d.ee")", // second key's quote is the first match's last character
        R"("email": "a b@c.dd", "email": "ok@x.yy")",
        R"({"email": "a@b.cc", "uuid": "x"})",
        R"("email"   :   "a.b-c@d-e.f.gh")",
        "\"email\":\"" + std::string(5000, 'a') + "@" + std::string(3000, 'b') + ".cc\"",
        "",
        "\"email",
        "\"email\"",
        "\"email_address\":",
    };
}

TEST(AccountSearch, emailMatchesAsICUFindsThem) {
    for (const auto& text : patternTexts()) {
        SCOPED_TRACE(text.substr(0, 80));
        std::vector<reference::Match> ours;
        std::size_t from = 0;
        while (auto m = AccountDetector::detail::findEmail(text, from)) {
            ours.push_back({m->start, m->end, std::string(m->address)});
            from = m->end;
        }
        EXPECT_EQ(ours, reference::emailMatches(text));
    }
}

TEST(AccountSearch, everyASCIICharacterAroundTheColonAsICU) {
    for (int c = 1; c < 128; ++c) {
        const std::string ch(1, static_cast<char>(c));
        SCOPED_TRACE(c);
        std::string text = "{\"email\"" + ch + ":" + ch + "\"a@b.cc\",\"uuid\"" + ch + ":" + ch + "\"u1\"}";
        bool ours = AccountDetector::detail::findEmail(text, 0).has_value();
        EXPECT_EQ(ours, !reference::emailMatches(text).empty());
        EXPECT_EQ(AccountDetector::detail::containsUUID(text, "u1"), reference::containsUUID(text, "u1"));
        EXPECT_EQ(ours, c == ' ' || (c >= 9 && c <= 13));
    }
}

TEST(AccountSearch, uuidKeyAsICUFindsIt) {
    struct Case {
        std::string object, uuid;
        bool expected;
    };
    const std::vector<Case> cases{
        {R"({"uuid":"u1"})", "u1", true},
        {R"({"account_uuid" :  "u1"})", "u1", true},
        {"{\"uuid\"\t:\n\"u1\"}", "u1", true},
        {R"({"uuid":"u12"})", "u1", false},
        {R"({"uuid":"U1"})", "u1", false},
        {R"({"user_uuid":"u1"})", "u1", false},
        {R"({"xaccount_uuid":"u1"})", "u1", false},
        {"{\"uuid\"\v:\v\"u1\"}", "u1", true}, // ICU's \s takes in vertical tab
        {R"({"account_uuid":"u1")", "u1", true},
        {R"({"uuid":"u1)", "u1", false},
        {R"({"uuid":""})", "", true},
        {R"({"uuid":"a.c"})", "a.c", true},
        {R"({"uuid":"abc"})", "a.c", false}, // "." is literal
        {R"({"uuid":"a(b"})", "a(b", true},
        {R"({"uuid":"x\Ey"})", "x\\Ey", true},
        {R"({"uuid":"?"})", "\xc3\xa9", false}, // a non-ASCII uuid never matches the cleaned text
        {R"({"uuid":"no", "account_uuid":"u1"})", "u1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.object + " / " + c.uuid);
        EXPECT_EQ(AccountDetector::detail::containsUUID(c.object, c.uuid), c.expected);
        EXPECT_EQ(reference::containsUUID(c.object, c.uuid), c.expected);
    }
}

TEST(AccountSearch, enclosingObject) {
    using AccountDetector::detail::enclosingObject;
    const std::string nested = R"(x{"a":{"b":1},"email":"e"}y)";
    const std::size_t at = nested.find("\"email");
    EXPECT_EQ(enclosingObject(nested, at, 8000),
              std::optional<std::string_view>(R"({"a":{"b":1},"email":"e"})"));
    EXPECT_EQ(enclosingObject("no braces here", 5, 8000), std::nullopt);
    EXPECT_EQ(enclosingObject(R"({}"email")", 2, 8000), std::nullopt); // a closed object is passed over

    // The opening brace at position 500, the match at 9000: out of reach with the limit
    // 8000; at 8500 it is exactly at the edge and found.
    std::string text(10000, ' ');
    text[500] = '{';
    text[9500] = '}';
    EXPECT_EQ(enclosingObject(text, 9000, 8000), std::nullopt);
    auto edge = enclosingObject(text, 8500, 8000);
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->size(), 9001u);

    // No closing brace within twice the limit: the text through index start + 2 * limit.
    std::string open = "{" + std::string(100, 'a');
    EXPECT_EQ(enclosingObject(open, 10, 20),
              std::optional<std::string_view>(std::string_view(open).substr(0, 41)));
    // ... cut at the end of the text.
    EXPECT_EQ(enclosingObject(open, 10, 8000), std::optional<std::string_view>(open));
    // Braces inside strings count like any other.
    std::string quoted = R"({"a":"}","email":1})";
    EXPECT_EQ(enclosingObject(quoted, quoted.find("\"email"), 8000), std::nullopt);

    std::mt19937 random(4);
    for (int round = 0; round < 2000; ++round) {
        std::string t;
        for (int i = 0; i < 60; ++i)
            t.push_back("{}ab"[random() % 4]);
        std::size_t location = random() % (t.size() + 1), limit = random() % 30;
        auto ours = enclosingObject(t, location, limit);
        auto expected = reference::enclosingObject(t, location, limit);
        ASSERT_EQ(ours ? std::optional<std::string>(*ours) : std::nullopt, expected)
            << t << " " << location << " " << limit;
    }
}

TEST(AccountSearch, cleanUp) {
    static constexpr char raw[] = "a\0b\x80\xff"
                                  "cdefghijklmnop\0\0qrstuvwxyz0123456789\xc3\xa9!";
    std::string bytes(raw, sizeof raw - 1);
    std::string expected = reference::cleanUp(bytes);
    EXPECT_EQ(expected, "ab??cdefghijklmnopqrstuvwxyz0123456789?"
                        "?!"); // split: "??!" is a trigraph
    std::size_t n = AccountDetector::detail::cleanUp(bytes.data(), bytes.size());
    EXPECT_EQ(bytes.substr(0, n), expected);

    // Random bytes, and text in UTF-16 as a browser stores it (either byte first, so its
    // NULs fall at both phases of a word) with an odd character among it: a NUL, a high
    // byte, a non-ASCII one. In place and into another buffer.
    std::mt19937 random(8);
    for (int round = 0; round < 2000; ++round) {
        std::string s;
        while (s.size() < random() % 200) {
            switch (random() % 3) {
            case 0:
                s.push_back(static_cast<char>(random() % 4 == 0 ? 0 : random()));
                break;
            case 1:
                for (int i = 0, n = static_cast<int>(random() % 24); i < n; ++i) {
                    s.push_back(static_cast<char>('a' + random() % 26));
                    s.push_back('\0');
                }
                break;
            default:
                s.push_back("\0\x7f\x80\xe9\x01"[random() % 5]);
            }
        }
        SCOPED_TRACE(testing::Message() << "round " << round);
        const std::string want = reference::cleanUp(s);
        std::string out(s.size(), 'x');
        out.resize(AccountDetector::detail::cleanUp(out.data(), s.data(), s.size()));
        ASSERT_EQ(out, want);
        s.resize(AccountDetector::detail::cleanUp(s.data(), s.size()));
        ASSERT_EQ(s, want);
    }
}

TEST(AccountSearch, firstMatchWhoseObjectNamesTheUuid) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> expected;
    };
    const std::string far =
        "{\"uuid\":\"" + uuid + "\"," + std::string(8100, ' ') + "\"email\":\"far@x.io\"}";
    const std::vector<Case> cases{
        {"inObject", accountObject(uuid, "Me@Example.COM"), "me@example.com"},
        {"otherUuidThenOurs", accountObject("u2", "other@x.io") + accountObject(uuid, "ours@x.io"),
         "ours@x.io"},
        {"uuidInNestedSibling", "{\"a\":{\"uuid\":\"" + uuid + "\"},\"email\":\"s@x.io\"}", "s@x.io"},
        {"uuidOutsideTheObject", "{\"uuid\":\"" + uuid + "\"}{\"email\":\"s@x.io\"}", std::nullopt},
        {"emailOutsideAnyObject", "\"email\":\"s@x.io\",\"uuid\":\"" + uuid + "\"", std::nullopt},
        {"braceOutOfReach", far, std::nullopt},
        {"noEmail", "{\"uuid\":\"" + uuid + "\"}", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AccountDetector::detail::emailInText(c.text, uuid), c.expected);
        EXPECT_EQ(reference::emailInText(c.text, uuid), c.expected);
    }
}

// Random texts built from the pattern's own pieces, so that near-misses are common.
TEST(AccountSearch, randomTextsMatchICU) {
    static const char* pieces[] = {"\"email\"", "\"email_address\"",
                                   "\"uuid\"",  "\"account_uuid\"",
                                   ":",         " ",
                                   "\t",        "\v",
                                   "\"",        "{",
                                   "}",         "a",
                                   "Z",         "9",
                                   ".",         "-",
                                   "_",         "+",
                                   "@",         "u1",
                                   "cc",        "x.io",
                                   ",",         "\"email",
                                   "@b.cc\"",   "\"u1\""};
    std::mt19937 random(12);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (int i = 0, n = 1 + static_cast<int>(random() % 40); i < n; ++i)
            text += pieces[random() % std::size(pieces)];
        SCOPED_TRACE(text);
        std::vector<reference::Match> ours;
        std::size_t from = 0;
        while (auto m = AccountDetector::detail::findEmail(text, from)) {
            ours.push_back({m->start, m->end, std::string(m->address)});
            from = m->end;
        }
        ASSERT_EQ(ours, reference::emailMatches(text));
        ASSERT_EQ(AccountDetector::detail::containsUUID(text, "u1"), reference::containsUUID(text, "u1"));
        ASSERT_EQ(AccountDetector::detail::emailInText(text, "u1"), reference::emailInText(text, "u1"));
    }
}

// The search as written down: for every e-mail match, the object around it and the uuid
// pattern inside it, each looked for afresh. Slow on dense texts, plain to read.
std::optional<std::string> plainSearch(std::string_view text, std::string_view id, std::size_t limit) {
    using namespace AccountDetector::detail;
    std::size_t from = 0;
    while (auto match = findEmail(text, from)) {
        auto object = enclosingObject(text, match->start, limit);
        if (object && containsUUID(*object, id)) {
            std::string address(match->address);
            for (char& c : address)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return address;
        }
        from = match->end;
    }
    return std::nullopt;
}

// The text given in random pieces (cut anywhere, so matches, keys and objects straddle
// pieces) and with NUL bytes that the clean-up removes between them.
std::optional<std::string> inPieces(std::string_view text, std::string_view id, std::size_t limit,
                                    std::mt19937& random) {
    // Searched after every piece, or after some.
    AccountDetector::detail::TextSearch search(id, limit, 1 + random() % 40);
    while (!text.empty()) {
        std::size_t n = std::min<std::size_t>(text.size(), random() % 12);
        std::string piece(text.substr(0, n));
        if (random() % 3 == 0) piece.push_back('\0');
        text.remove_prefix(n);
        if (search.append(piece)) break;
    }
    return search.finish();
}

TEST(AccountSearch, inPiecesAndWithSmallLimitsAsThePlainSearch) {
    static const char* pieces[] = {"\"email\":\"a@b.cc\"",
                                   "\"email_address\" : \"X.Y@Q.org\"",
                                   "{",
                                   "}",
                                   "{",
                                   "}",
                                   "\"uuid\":\"u1\"",
                                   "\"account_uuid\": \"u1\"",
                                   "\"uuid\":\"u2\"",
                                   "\"uuid\":\"u1",
                                   "\"email\":\"z@",
                                   " ",
                                   "x",
                                   "\"",
                                   ":",
                                   ",",
                                   "uuid\"",
                                   "\"account_",
                                   "\"email"};
    std::mt19937 random(7);
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        for (int i = 0, n = 1 + static_cast<int>(random() % 60); i < n; ++i)
            text += pieces[random() % std::size(pieces)];
        const std::size_t limit = 1 + random() % 120;
        SCOPED_TRACE(testing::Message() << "limit " << limit << ": " << text);
        const auto expected = plainSearch(text, "u1", limit);
        AccountDetector::detail::TextSearch whole("u1", limit);
        whole.append(text);
        ASSERT_EQ(whole.finish(), expected);
        ASSERT_EQ(inPieces(text, "u1", limit, random), expected);
        if (round % 4 == 0) {
            ASSERT_EQ(AccountDetector::detail::emailInText(text, "u1"), reference::emailInText(text, "u1"));
        }
    }
}

// Long texts in large pieces, so that the search lets go of the text behind it many
// times over; answers found late or not at all.
TEST(AccountSearch, longTextsInPiecesAsThePlainSearch) {
    static const char* pieces[] = {"\"email\":\"a@b.cc\"",
                                   "{",
                                   "}",
                                   "{",
                                   "}",
                                   " ",
                                   "xyz",
                                   "\"uuid\":\"u2\"",
                                   "\"email_address\":\"Q@R.io\"",
                                   "\"account_uuid\":\"u1\""};
    std::mt19937 random(3);
    int found = 0;
    for (int round = 0; round < 12; ++round) {
        std::string text;
        while (text.size() < 400'000) {
            // The uuid only rarely, so that most matches are passed over.
            std::size_t pick = random() % std::size(pieces);
            if (pick == std::size(pieces) - 1 && random() % 4000 != 0) continue;
            text += pieces[pick];
        }
        const std::size_t limit = 20 + random() % 300;
        SCOPED_TRACE(testing::Message() << "round " << round << ", limit " << limit);
        const auto expected = plainSearch(text, "u1", limit);
        AccountDetector::detail::TextSearch search("u1", limit);
        for (std::size_t i = 0; i < text.size();) {
            const std::size_t n = 1 + random() % 20'000;
            if (search.append(std::string_view(text).substr(i, n))) break;
            i += n;
        }
        ASSERT_EQ(search.finish(), expected);
        found += expected.has_value();
    }
    EXPECT_GT(found, 0);
    EXPECT_LT(found, 12);
}

// The search runs as soon as enough text has come in, with later text still to come: a
// match seen then is decided only once the text its object may reach is there, whether
// the object names the uuid after the cut, names it nowhere, or names it far on, and a
// uuid cut by the end of one piece is still found with the next.
TEST(AccountSearch, aMatchIsDecidedOnlyOnceItsObjectHasComeIn) {
    const std::string gap(70'000, ' ');
    const std::string before = gap + "{\"email\":\"a@b.cc\",";
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"uuid right after the cut", {before, "\"uuid\":\"u1\"}"}, "a@b.cc"},
        {"uuid cut in two", {before, "\"uuid\":\"u", "1\"}"}, "a@b.cc"},
        {"uuid in the next object", {before, "}{\"uuid\":\"u1\"}"}, std::nullopt},
        {"uuid far on, the object still open",
         {before, gap, "\"uuid\":\"u1\"}", "{\"email\":\"c@d.ee\",\"uuid\":\"u1\"}"},
         "c@d.ee"},
        {"uuid cut after a match passed over",
         {gap + "{\"email\":\"a@b.cc\"}" + std::string(20'000, ' ') + "{\"email\":\"c@d.ee\",\"uuid\":\"u",
          "1\"}" + std::string(20'000, ' ')},
         "c@d.ee"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string whole;
        AccountDetector::detail::TextSearch search("u1");
        for (const auto& piece : c.pieces) {
            search.append(piece);
            whole += piece;
        }
        EXPECT_EQ(search.finish(), c.expected);
        EXPECT_EQ(plainSearch(whole, "u1", AccountDetector::detail::objectLimit), c.expected);
    }
}

// Texts made to be slow for a search that looks around every match afresh: dense matches
// inside objects that never close, behind runs of closing braces, or in many small
// objects. The answers stay those of the plain search and of ICU.
TEST(AccountSearch, denseMatchesGiveThePlainAnswers) {
    const std::string email = "\"email\":\"a@b.cc\",";
    struct Case {
        const char* name;
        std::string text;
    };
    auto repeat = [](std::string_view piece, std::size_t times) {
        std::string out;
        for (std::size_t i = 0; i < times; ++i)
            out += piece;
        return out;
    };
    const std::vector<Case> cases{
        {"openNeverClosed", "{" + repeat(email, 3000) + "\"uuid\":\"u1\""},
        {"manyOpens", repeat("{" + email, 3000) + "\"uuid\":\"u1\"}"},
        {"closingRuns", repeat("}}}}}}}}}}" + email, 2000) + "{" + email + "\"uuid\":\"u1\"}"},
        {"smallObjects", repeat("{" + email + "}", 3000) + "{\"uuid\":\"u1\"," + email + "}"},
        {"uuidJustOutOfReach", "{" + repeat(email, 1000) + std::string(16000, ' ') + "\"uuid\":\"u1\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto expected = plainSearch(c.text, "u1", AccountDetector::detail::objectLimit);
        EXPECT_EQ(AccountDetector::detail::emailInText(c.text, "u1"), expected);
        std::mt19937 random(1);
        AccountDetector::detail::TextSearch search("u1");
        for (std::size_t i = 0; i < c.text.size(); i += 997)
            search.append(std::string_view(c.text).substr(i, 997));
        EXPECT_EQ(search.finish(), expected);
    }
    // The cases hold both outcomes.
    EXPECT_EQ(plainSearch(cases[2].text, "u1", 8000), "a@b.cc");
    EXPECT_EQ(plainSearch(cases[4].text, "u1", 8000), std::nullopt);
}

class StorageFolderTest : public ::testing::Test {
  protected:
    TestEnvironment env;
    fs::path data = env.home() / "data";
    fs::path folder = storage(data);
};

TEST_F(StorageFolderTest, utf16LogWrittenByLevelDB) {
    // A browser keeps wide strings as 0x00 followed by UTF-16LE text.
    const std::string key("_https://claude.ai\0\x01user", 24);
    test::writeDatabase(
        folder, {{key, std::string(1, '\0') + test::utf16le(accountObject(uuid, "Wide.Person@Example.ORG"))}},
        false);
    for (const auto& entry : fs::directory_iterator(folder))
        ASSERT_NE(entry.path().extension(), ".ldb");
    EXPECT_EQ(AccountDetector::email(data, uuid), "wide.person@example.org");
    EXPECT_EQ(AccountDetector::email(data, "u2"), std::nullopt);
}

TEST_F(StorageFolderTest, tableWrittenByLevelDB) {
    test::Entries entries;
    for (int i = 0; i < 300; ++i) {
        char key[40];
        std::snprintf(key, sizeof key, "_https://claude.ai\x01k%05d", i);
        entries.emplace_back(key, "\x01{\"filler\":\"" + std::string(200, static_cast<char>('a' + i % 26)) +
                                      "\"}");
    }
    entries[150].second = "\x01" + accountObject(uuid, "table@example.com");
    test::writeTable(folder / "000007.ldb", entries);
    EXPECT_EQ(AccountDetector::email(data, uuid), "table@example.com");

    // The same data in a compacted database: found in whatever table it lands in.
    TestEnvironment other;
    fs::path data2 = other.home() / "data";
    test::writeDatabase(storage(data2), entries, true);
    EXPECT_EQ(AccountDetector::email(data2, uuid), "table@example.com");
}

// An account object cut in two by a block boundary is still found: the search carries
// what it needs from one block to the next.
TEST_F(StorageFolderTest, objectSpanningTwoBlocksOfATable) {
    const std::string object = accountObject(uuid, "split@example.com");
    test::Entries entries;
    for (int i = 0; i < 40; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "k%03d", i);
        entries.emplace_back(key, std::string(300, 'f'));
    }
    // Each value is a block of its own: the uuid ends one block, the e-mail address
    // starts the next, and the object's braces lie in both.
    const std::size_t cut = object.find("\"email_address");
    entries[20].second = std::string(100, 'f') + object.substr(0, cut);
    entries[21].second = object.substr(cut) + std::string(100, 'f');
    test::TableOptions options;
    options.blockSize = 64;
    const std::string bytes = test::writeTable(folder / "000007.ldb", entries, options);
    const std::string text = reference::cleanUp(LevelDB::view(LevelDB::tableContents(bytes)));
    ASSERT_EQ(text.find(object), std::string::npos); // the entry headers lie between the halves
    ASSERT_EQ(reference::emailInText(text, uuid), "split@example.com");
    EXPECT_EQ(AccountDetector::email(data, uuid), "split@example.com");
}

TEST_F(StorageFolderTest, newestFileWinsAndBadFilesArePassedOver) {
    writeFile(folder / "000003.log", accountObject(uuid, "old@x.io"));
    writeFile(folder / "000004.log", accountObject(uuid, "new@x.io"));
    writeFile(folder / "000009.ldb", "not a table " + accountObject(uuid, "never@x.io"));
    setAge(folder / "000003.log", 300);
    setAge(folder / "000004.log", 200);
    setAge(folder / "000009.ldb", 10); // newest, but not a readable table: gives nothing
    EXPECT_EQ(AccountDetector::email(data, uuid), "new@x.io");

    setAge(folder / "000003.log", 100);
    EXPECT_EQ(AccountDetector::email(data, uuid), "old@x.io");

    auto order = AccountDetector::detail::storageFiles(data);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0].filename(), "000009.ldb");
    EXPECT_EQ(order[1].filename(), "000003.log");
    EXPECT_EQ(order[2].filename(), "000004.log");
}

TEST_F(StorageFolderTest, onlyLogAndLdbFilesAreRead) {
    for (const char* name :
         {"CURRENT", "LOCK", "MANIFEST-000001", "LOG", "LOG.old", "x.LOG", "x.ldb.bak", "x.sst"})
        writeFile(folder / name, accountObject(uuid, "hidden@x.io"));
    EXPECT_EQ(AccountDetector::email(data, uuid), std::nullopt);
    EXPECT_TRUE(AccountDetector::detail::storageFiles(data).empty());
    EXPECT_EQ(AccountDetector::email(env.home() / "missing", uuid), std::nullopt);
}

// A sparse file of `size` bytes holding `text` at its start; the rest are NUL bytes,
// which the clean-up removes.
void writeSparse(const fs::path& file, std::string_view text, std::size_t size) {
    writeFile(file, text);
    fs::resize_file(file, size);
}

TEST_F(StorageFolderTest, filesOfFiftyMillionBytesAreSkipped) {
    writeSparse(folder / "000010.log", accountObject(uuid, "big@x.io"), 50'000'000);
    EXPECT_EQ(AccountDetector::email(data, uuid), std::nullopt);
    writeSparse(folder / "000010.log", accountObject(uuid, "big@x.io"), 49'999'999);
    EXPECT_EQ(AccountDetector::email(data, uuid), "big@x.io");
}

// Out of memory on one file passes that file over, remembered as holding no address; any
// other exception is a fault of the search and reaches the caller, nothing remembered.
TEST_F(StorageFolderTest, onlyRunningOutOfMemoryPassesAFileOver) {
    writeFile(folder / "000004.log", accountObject(uuid, "a@x.io"));
    using Answers = std::vector<std::optional<std::string>>;
    using Uuids = const std::vector<std::string>&;
    const auto outOfMemory = [](const fs::path&, Uuids, LevelDB::Bytes&, LevelDB::Bytes&) -> Answers {
        throw std::bad_alloc();
    };
    const auto faulty = [](const fs::path&, Uuids, LevelDB::Bytes&, LevelDB::Bytes&) -> Answers {
        throw std::logic_error("account search: text let go too early");
    };
    const auto reads = [](const fs::path&, Uuids uuids, LevelDB::Bytes&, LevelDB::Bytes&) -> Answers {
        return Answers(uuids.size(), "read@x.io");
    };

    AccountDetector::Cache faultyCache(faulty);
    EXPECT_THROW(faultyCache.email(data, uuid), std::logic_error);
    AccountDetector::Cache starved(outOfMemory);
    EXPECT_EQ(starved.email(data, uuid), std::nullopt);
    EXPECT_EQ(starved.email(data, uuid), std::nullopt); // remembered as empty
    EXPECT_EQ(starved.storageReads(), 1u);
    EXPECT_EQ(AccountDetector::Cache(reads).email(data, uuid), "read@x.io");
}

} // namespace
} // namespace tandrel

/*
 * Checks how Json reads, parses and writes, keeping files in a TestEnvironment where a test needs
 * one. Unusable text comes back as an empty optional, or from readObject as an empty object, while
 * invalid UTF-8 in a value is replaced on output. The round trip goes from text to value to file
 * and back, comparing values and written text; the depth and large-object tests build their text
 * in memory for Json::parse. The tests share no state.
 */
#include <gtest/gtest.h>

#include "TestEnvironment.h"
#include "platform/Json.h"
#include "platform/ReadLimits.h"

namespace tandrel {
namespace {

TEST(Json, ReadsLenientlyAsAbsent) {
    test::TestEnvironment env;
    auto file = env.base() / "f.json";
    EXPECT_EQ(Json::readFile(file, ReadLimits::config), std::nullopt) << "missing";
    // Valid JSON is not enough: a bare number, string or null counts as absent too, and so does a
    // whole object with more text after it.
    for (const char* text : {"", "not json", "42", "\"s\"", "null", "{\"a\":", "{} trailing"}) {
        test::writeFile(file, text);
        EXPECT_EQ(Json::readFile(file, ReadLimits::config), std::nullopt) << text;
        EXPECT_EQ(Json::readObject(file, ReadLimits::config), Json::Value::object()) << text;
    }
    test::writeFile(file, "[1,2]");
    EXPECT_TRUE(Json::readFile(file, ReadLimits::config)->is_array());
    EXPECT_EQ(Json::readObject(file, ReadLimits::config), Json::Value::object())
        << "an array is not an object";
}

TEST(Json, RoundTripsKeepKeyOrderNumbersAndText) {
    test::TestEnvironment env;
    auto file = env.base() / "f.json";
    const std::string text = R"({
  "zeta": 1,
  "alpha": {
    "max": 18446744073709551615,
    "min": -9223372036854775808,
    "big": 9007199254740993
  },
  "url": "https://example.com/a/b",
  "float": 0.1,
  "tiny": 5e-324,
  "third": 0.3333333333333333,
  "unicode": "caf\u00e9 \ud83d\ude80",
  "control": "tab\there\u0001",
  "empty": {},
  "list": []
}
)";
    test::writeFile(file, text);
    auto value = Json::readFile(file, ReadLimits::config);
    ASSERT_TRUE(value);
    Json::writeFile(file, *value);
    auto written = test::readFile(file);
    auto again = Json::readFile(file, ReadLimits::config);
    EXPECT_EQ(*again, *value);
    // Equal dumps pin the key order as well, whatever equality makes of it.
    EXPECT_EQ(again->dump(), value->dump());
    EXPECT_NE(written.find("\"zeta\": 1,\n  \"alpha\""), std::string::npos) << "key order kept\n" << written;
    EXPECT_NE(written.find("18446744073709551615"), std::string::npos);
    EXPECT_NE(written.find("-9223372036854775808"), std::string::npos);
    EXPECT_NE(written.find("9007199254740993"), std::string::npos);
    EXPECT_NE(written.find("https://example.com/a/b"), std::string::npos) << "slashes not escaped";
    EXPECT_NE(written.find("caf\u00E9 \U0001F680"), std::string::npos);
    EXPECT_NE(written.find("\"empty\": {}"), std::string::npos);
    EXPECT_EQ((*again)["float"].get<double>(), 0.1);
    EXPECT_EQ((*again)["tiny"].get<double>(), 5e-324);
    EXPECT_EQ(written.back(), '\n');
}

TEST(Json, InvalidUTF8IsReplacedNotThrown) {
    Json::Value value = Json::Value::object();
    // The literal is split because a hex escape takes every hex digit after it: unsplit, \xffb
    // would be one escape too large for a char.
    value["bad"] = std::string("a\xff"
                               "b");
    std::string text;
    EXPECT_NO_THROW(text = Json::format(value));
    EXPECT_NE(text.find("a\uFFFDb"), std::string::npos) << text;
}

// Repeats open, then inner, then close: nested(2, "[", "1", "]") gives [[1]]. An empty close
// leaves the text unfinished.
std::string nested(std::size_t levels, std::string_view open, std::string_view inner,
                   std::string_view close) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i)
        text += open;
    text += inner;
    for (std::size_t i = 0; i < levels; ++i)
        text += close;
    return text;
}

TEST(Json, NestingIsBounded) {
    struct Row {
        const char* what;
        // A usable row must be written without white space, since dump() has to give back the same
        // text.
        std::string text;
        bool usable;
    };
    const std::size_t most = Json::maxDepth;
    // An empty container counts as a level too: most - 1 objects around {} reach the limit
    // exactly, and most objects around {} pass it.
    const Row rows[] = {
        {"arrays at the limit", nested(most, "[", "1", "]"), true},
        {"arrays one deeper", nested(most + 1, "[", "1", "]"), false},
        {"objects at the limit", nested(most, "{\"a\":", "1", "}"), true},
        {"objects at the limit, innermost empty", nested(most - 1, "{\"a\":", "{}", "}"), true},
        {"objects one deeper", nested(most, "{\"a\":", "{}", "}"), false},
        {"mixed one deeper", "{\"k\":" + nested(most, "[", "{}", "]") + "}", false},
        {"deep inside a wide object", "{\"a\":1,\"b\":" + nested(most, "[", "", "]") + ",\"c\":2}", false},
        {"a hundred thousand levels", nested(100000, "[", "", "]"), false},
        {"unclosed deep text", nested(100000, "[", "", ""), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto value = Json::parse(row.text);
        EXPECT_EQ(value.has_value(), row.usable);
        if (value) {
            // A value at the limit is written back to the same text, compactly.
            EXPECT_EQ(value->dump(), row.text);
            EXPECT_FALSE(Json::format(*value).empty());
        }
    }
}

TEST(Json, LargeObjectsKeepOrderAndFindEveryKey) {
    // Keys in an order no sorted or hashed map would keep, with a repeated key in the text.
    constexpr int n = 5000;
    // 7919 and 5000 share no factor, so (i * 7919) % n meets each number below n once: k0, k2919,
    // k838 and so on. The largest product, about 39.6 million, fits an int.
    std::string text = "{";
    for (int i = 0; i < n; ++i)
        text += "\"k" + std::to_string((i * 7919) % n) + "\":" + std::to_string(i) + ",";
    text += "\"k42\":\"last\"}";
    auto value = Json::parse(text);
    ASSERT_TRUE(value);
    ASSERT_EQ(value->size(), static_cast<std::size_t>(n));
    int i = 0;
    for (const auto& [key, member] : value->items()) {
        EXPECT_EQ(key, "k" + std::to_string((i * 7919) % n));
        ++i;
    }
    EXPECT_EQ((*value)["k42"], "last") << "a repeated key keeps its place and takes the last value";
    EXPECT_EQ(value->begin().key(), "k0");
    for (int k = 0; k < n; k += 97)
        EXPECT_TRUE(value->contains("k" + std::to_string(k))) << k;
    EXPECT_FALSE(value->contains("k" + std::to_string(n)));

    // Erasing keeps the order of the rest and every lookup right.
    Json::Value copy = *value;
    EXPECT_EQ(copy, *value);
    for (int k = 0; k < n; k += 10)
        copy.erase("k" + std::to_string(k));
    EXPECT_EQ(copy.size(), static_cast<std::size_t>(n - n / 10));
    auto kept = value->items().begin();
    for (const auto& [key, member] : copy.items()) {
        // Only erased keys, the multiples of ten, may be stepped over; any other mismatch ends the
        // loop and fails the assertion below.
        while (kept.key() != key && std::stoi(kept.key().substr(1)) % 10 == 0)
            ++kept;
        ASSERT_EQ(kept.key(), key) << "order of the rest kept";
        ++kept;
    }
    for (int k = 1; k < n; k += 3) {
        if (k % 10 != 0) {
            ASSERT_EQ(copy.at("k" + std::to_string(k)), (*value)["k" + std::to_string(k)]) << k;
        }
    }
    copy["new"] = 1;
    EXPECT_EQ((--copy.end()).key(), "new");
    EXPECT_NE(copy, *value);

    // Growing one key at a time from small to indexed keeps every earlier key reachable.
    Json::Value grown = Json::Value::object();
    // Rereading all earlier keys after each insertion shows the very size at which one is lost.
    for (int k = 0; k < 100; ++k) {
        grown["g" + std::to_string(k)] = k;
        for (int j = 0; j <= k; ++j)
            ASSERT_EQ(grown.at("g" + std::to_string(j)), j) << k << " " << j;
    }
}

} // namespace
} // namespace tandrel

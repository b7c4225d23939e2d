#include <gtest/gtest.h>

#include "TestEnvironment.h"
#include "platform/Json.h"

namespace tandrel {
namespace {

TEST(Json, ReadsLenientlyAsAbsent) {
    test::TestEnvironment env;
    auto file = env.base() / "f.json";
    EXPECT_EQ(Json::readFile(file), std::nullopt) << "missing";
    for (const char* text : {"", "not json", "42", "\"s\"", "null", "{\"a\":", "{} trailing"}) {
        test::writeFile(file, text);
        EXPECT_EQ(Json::readFile(file), std::nullopt) << text;
        EXPECT_EQ(Json::readObject(file), Json::Value::object()) << text;
    }
    test::writeFile(file, "[1,2]");
    EXPECT_TRUE(Json::readFile(file)->is_array());
    EXPECT_EQ(Json::readObject(file), Json::Value::object()) << "an array is not an object";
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
    auto value = Json::readFile(file);
    ASSERT_TRUE(value);
    Json::writeFile(file, *value);
    auto written = test::readFile(file);
    auto again = Json::readFile(file);
    EXPECT_EQ(*again, *value);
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
    value["bad"] = std::string("a\xff"
                               "b");
    std::string text;
    EXPECT_NO_THROW(text = Json::format(value));
    EXPECT_NE(text.find("a\uFFFDb"), std::string::npos) << text;
}

} // namespace
} // namespace tandrel

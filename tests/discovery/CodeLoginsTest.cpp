// Claude Code login lookup in ~/.claude.json and each profile's claude/.claude.json.

#include <gtest/gtest.h>

#include "TestEnvironment.h"
#include "discovery/CodeLogins.h"
#include "model/ProfileLayout.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using test::TestEnvironment;
using test::writeFile;

std::string login(std::string_view uuid, std::string_view email) {
    return R"({"numStartups": 3, "oauthAccount": {"accountUuid": ")" + std::string(uuid) +
           R"(", "emailAddress": ")" + std::string(email) + R"("}})";
}

TEST(CodeLogins, theHomeLoginComesFirst) {
    TestEnvironment env;
    writeFile(env.home() / ".claude.json", login("u1", "Home@Example.com"));
    writeFile(ProfileLayout::codeState("work"), login("u1", "work@example.com"));
    EXPECT_EQ(CodeLogins::email("u1"), "home@example.com");
}

TEST(CodeLogins, profileLoginsAnswerWhenTheHomeOneDoesNot) {
    struct Case {
        const char* name;
        std::string home;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"emptyAddressPassedOver", login("u1", ""), "work@example.com"},
        {"otherAccount", login("u2", "other@example.com"), "work@example.com"},
        {"uuidDiffersInCase", login("U1", "upper@example.com"), "work@example.com"},
        {"notJSON", "oauthAccount", "work@example.com"},
        {"topLevelArray", "[" + login("u1", "array@example.com") + "]", "work@example.com"},
        {"oauthAccountNotObject", R"({"oauthAccount": "u1"})", "work@example.com"},
        {"uuidNotString", R"({"oauthAccount": {"accountUuid": 1, "emailAddress": "n@example.com"}})",
         "work@example.com"},
        {"addressNotString", R"({"oauthAccount": {"accountUuid": "u1", "emailAddress": 5}})",
         "work@example.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment env;
        writeFile(env.home() / ".claude.json", c.home);
        // A plain file in ~/.tandrel has no claude/.claude.json below it and is passed over.
        writeFile(env.home() / ".tandrel" / "stray", "x");
        writeFile(ProfileLayout::codeState("work"), login("u1", "WORK@example.com"));
        EXPECT_EQ(CodeLogins::email("u1"), c.expected);
    }
}

TEST(CodeLogins, absentWhenNoFileAnswers) {
    TestEnvironment env;
    EXPECT_EQ(CodeLogins::email("u1"), std::nullopt); // no files and no ~/.tandrel
    writeFile(ProfileLayout::codeState("a"), login("u2", "a@example.com"));
    writeFile(ProfileLayout::codeState("b"), login("u1", ""));
    EXPECT_EQ(CodeLogins::email("u1"), std::nullopt);
    EXPECT_EQ(CodeLogins::email("u2"), "a@example.com");
}

TEST(CodeLogins, addressIsLowerCasedFully) {
    TestEnvironment env;
    writeFile(env.home() / ".claude.json", login("u1", "\xC3\x89MILE@Example.COM")); // ÉMILE
    EXPECT_EQ(CodeLogins::email("u1"), "\xC3\xA9mile@example.com");
}

} // namespace
} // namespace tandrel

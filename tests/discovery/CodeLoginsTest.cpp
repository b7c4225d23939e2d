// Claude Code login lookup in ~/.claude.json and each profile's claude/.claude.json.

#include <gtest/gtest.h>

#include "TestEnvironment.h"
#include "discovery/CodeLogins.h"
#include "model/ProfileLayout.h"
#include "platform/ReadLimits.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using test::TestEnvironment;
using test::writeFile;

// Both values go into the JSON unescaped, so a quote or backslash in either would break it.
// login("u1", "") still names the account but gives it an empty address. numStartups is an
// unrelated key that the lookup has to pass over.
std::string login(std::string_view uuid, std::string_view email) {
    return R"({"numStartups": 3, "oauthAccount": {"accountUuid": ")" + std::string(uuid) +
           R"(", "emailAddress": ")" + std::string(email) + R"("}})";
}

// Both files name u1 with different addresses, so the answer shows which file won.
TEST(CodeLogins, theHomeLoginComesFirst) {
    TestEnvironment env;
    writeFile(env.home() / ".claude.json", login("u1", "Home@Example.com"));
    writeFile(ProfileLayout::codeState("work"), login("u1", "work@example.com"));
    EXPECT_EQ(CodeLogins::email("u1"), "home@example.com");
}

// Each home file here fails to give an address for u1 in its own way, and the lookup has to go on
// to the profile's login instead of stopping there.
TEST(CodeLogins, profileLoginsAnswerWhenTheHomeOneDoesNot) {
    struct Case {
        const char* name;
        std::string home;
        std::optional<std::string> expected;
    };
    // Uuids are compared exactly, so U1 is not u1, although addresses come back lower-cased.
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
        // Stored partly in capitals, so the expected address shows that profile logins are
        // lower-cased like the home one.
        writeFile(ProfileLayout::codeState("work"), login("u1", "WORK@example.com"));
        EXPECT_EQ(CodeLogins::email("u1"), c.expected);
    }
}

TEST(CodeLogins, absentWhenNoFileAnswers) {
    TestEnvironment env;
    EXPECT_EQ(CodeLogins::email("u1"), std::nullopt); // no files and no ~/.tandrel
    writeFile(ProfileLayout::codeState("a"), login("u2", "a@example.com"));
    // An entry that matches but has an empty address counts as no answer.
    writeFile(ProfileLayout::codeState("b"), login("u1", ""));
    EXPECT_EQ(CodeLogins::email("u1"), std::nullopt);
    // The same files do answer for u2, so the missing answer for u1 comes from its empty address
    // and not from files that were not found.
    EXPECT_EQ(CodeLogins::email("u2"), "a@example.com");
}

TEST(CodeLogins, aStateFileOfTheCapOrMoreIsUnreadable) {
    TestEnvironment env;
    // The home login would win if it were read, so getting the work address shows that the padded
    // file was passed over.
    test::writePadded(env.home() / ".claude.json", login("u1", "home@example.com"), ReadLimits::codeState);
    writeFile(ProfileLayout::codeState("work"), login("u1", "work@example.com"));
    EXPECT_EQ(CodeLogins::email("u1"), "work@example.com");
}

TEST(CodeLogins, addressIsLowerCasedFully) {
    TestEnvironment env;
    // Lowering ASCII letters only would leave the bytes C3 89 as they are, where C3 A9 is
    // expected.
    writeFile(env.home() / ".claude.json", login("u1", "\xC3\x89MILE@Example.COM")); // ÉMILE
    EXPECT_EQ(CodeLogins::email("u1"), "\xC3\xA9mile@example.com");
}

// A cache parses each login file once, whichever accounts are asked about and however
// often, and again only when the file changes; its answers are those of a fresh search.
TEST(CodeLogins, aCacheParsesEachFileOncePerChange) {
    TestEnvironment env;
    const fs::path a = env.home() / ".tandrel" / "a" / "claude" / ".claude.json";
    const fs::path b = env.home() / ".tandrel" / "b" / "claude" / ".claude.json";
    writeFile(env.home() / ".claude.json", login("u1", "home@example.com"));
    writeFile(a, login("u2", "a@example.com"));
    writeFile(b, "not JSON");
    fs::create_directories(env.home() / ".tandrel" / "c"); // no login file: nothing to parse
    CodeLogins::Cache cache;
    // The search without a cache serves as the reference; it does not add to cache.reads().
    auto agrees = [&](const std::vector<std::string>& uuids) {
        for (const auto& uuid : uuids)
            EXPECT_EQ(cache.email(uuid), CodeLogins::email(uuid)) << uuid;
    };
    // No file names u3 yet, so asking for it has to go through all the logins, and asking twice
    // must not parse them again.
    agrees({"u1", "u2", "u3", "u2", "u1", "u3"});
    EXPECT_EQ(cache.email("u2"), "a@example.com");
    // The home file, a and b make three: b counts although it is not JSON, so a failed parse is
    // remembered too.
    EXPECT_EQ(cache.reads(), 3u);

    // The remembered failure for b must not outlive the change: one more parse, 3 + 1 = 4.
    writeFile(b, login("u3", "b@example.com"));
    EXPECT_EQ(cache.email("u3"), "b@example.com");
    agrees({"u1", "u2", "u3"});
    EXPECT_EQ(cache.reads(), 4u) << "only the changed file parsed again";

    // A removed file takes its remembered login with it, and there is nothing to parse, so the
    // count stays at 4.
    fs::remove(a);
    EXPECT_EQ(cache.email("u2"), std::nullopt);
    agrees({"u1", "u2", "u3"});
    EXPECT_EQ(cache.reads(), 4u);
}

} // namespace
} // namespace tandrel

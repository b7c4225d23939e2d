#include <gtest/gtest.h>

#include <set>
#include <unordered_set>
#include <vector>

#include "sync/SyncItem.h"

namespace tandrel {
namespace {

TEST(SyncItem, ListsHoldEveryCaseInTheirOrder) {
    std::vector<std::string_view> declared;
    for (auto item : SyncItems::allCases)
        declared.push_back(rawValue(item));
    EXPECT_EQ(declared, (std::vector<std::string_view>{"mcpServers", "extensions", "codeSessions",
                                                       "codeSettings", "codeMemory", "codeSkills",
                                                       "codeExtras", "codePlugins", "codeMCP"}));
    std::vector<std::string_view> engine;
    for (auto item : SyncItems::desktop)
        engine.push_back(rawValue(item));
    for (auto item : SyncItems::code)
        engine.push_back(rawValue(item));
    EXPECT_EQ(engine, (std::vector<std::string_view>{"mcpServers", "extensions", "codeSessions", "codeSkills",
                                                     "codePlugins", "codeMCP", "codeMemory", "codeSettings",
                                                     "codeExtras"}));
    for (auto item : SyncItems::desktop)
        EXPECT_FALSE(isCode(item));
    for (auto item : SyncItems::code)
        EXPECT_TRUE(isCode(item));
}

TEST(SyncItem, RawValuesRoundTripAndNothingElseMatches) {
    for (auto item : SyncItems::allCases)
        EXPECT_EQ(syncItemFromRaw(rawValue(item)), item);
    EXPECT_EQ(syncItemFromRaw("codeMCP"), SyncItem::codeMCP);
    for (std::string_view raw : {"codemcp", "CodeMCP", "", "codeMCP ", "mcp"})
        EXPECT_FALSE(syncItemFromRaw(raw)) << raw;
}

TEST(SyncItem, TitlesAndHashes) {
    EXPECT_EQ(title(SyncItem::codeMemory), "CLAUDE.md");
    EXPECT_EQ(title(SyncItem::codeExtras), "Agents, commands, output styles, hooks");
    EXPECT_EQ(title(SyncItem::mcpServers), title(SyncItem::codeMCP));
    EXPECT_NE(SyncItem::mcpServers, SyncItem::codeMCP);
    std::unordered_set<std::size_t> hashes;
    for (auto item : SyncItems::allCases)
        hashes.insert(std::hash<SyncItem>{}(item));
    EXPECT_EQ(hashes.size(), 9u);
}

TEST(SessionAccount, EqualityAndHashUseEveryField) {
    SessionAccount one{"u-1", 1, "a@b"}, two{"u-1", 2, "a@b"};
    EXPECT_NE(one, two);
    EXPECT_EQ(one.id(), two.id());
    EXPECT_NE(std::hash<SessionAccount>{}(one), std::hash<SessionAccount>{}(two));
    EXPECT_NE(std::hash<SessionAccount>{}(one), std::hash<SessionAccount>{}(SessionAccount{"u-1", 1, "a@c"}));
    EXPECT_EQ(std::hash<SessionAccount>{}(one), std::hash<SessionAccount>{}(SessionAccount{"u-1", 1, "a@b"}));
}

} // namespace
} // namespace tandrel

#pragma once
// The vocabulary of sync: the kinds of items, a selection of them, and an account
// that owns Code-tab sessions.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tandrel {

enum class SyncItem {
    mcpServers,
    extensions,
    codeSessions,
    codeSettings,
    codeMemory,
    codeSkills,
    codeExtras,
    codePlugins,
    codeMCP,
};

namespace SyncItems {
/// Declaration order.
inline constexpr std::array<SyncItem, 9> allCases = {
    SyncItem::mcpServers,   SyncItem::extensions,  SyncItem::codeSessions,
    SyncItem::codeSettings, SyncItem::codeMemory,  SyncItem::codeSkills,
    SyncItem::codeExtras,   SyncItem::codePlugins, SyncItem::codeMCP};
/// The picker's Desktop group, and the engine's first pass.
inline constexpr std::array<SyncItem, 2> desktop = {SyncItem::mcpServers, SyncItem::extensions};
/// The picker's Code group, and the engine's second pass.
inline constexpr std::array<SyncItem, 7> code = {
    SyncItem::codeSessions, SyncItem::codeSkills,   SyncItem::codePlugins, SyncItem::codeMCP,
    SyncItem::codeMemory,   SyncItem::codeSettings, SyncItem::codeExtras};
} // namespace SyncItems

/// The case name ("codeMCP"); also the item's id.
std::string_view rawValue(SyncItem item);
std::optional<SyncItem> syncItemFromRaw(std::string_view raw);
std::string_view title(SyncItem item);
bool isCode(SyncItem item);

struct SyncSelection {
    std::set<SyncItem> items;
    /// Whose sessions to copy with codeSessions; absent means every account's.
    std::optional<std::string> sessionAccount;
    bool operator==(const SyncSelection&) const = default;
};

struct SessionAccount {
    std::string uuid;
    std::int64_t count = 0;
    std::string name;
    const std::string& id() const noexcept { return uuid; }
    bool operator==(const SessionAccount&) const = default;
};

} // namespace tandrel

template <> struct std::hash<tandrel::SyncItem> {
    std::size_t operator()(tandrel::SyncItem item) const noexcept;
};
template <> struct std::hash<tandrel::SessionAccount> {
    std::size_t operator()(const tandrel::SessionAccount& a) const noexcept;
};

/*
 * Maps each kind of item to its raw name and its title through one compile-time table, and
 * supplies the hashes for items and session accounts. rawValue, syncItemFromRaw and title all go
 * through that table, and a row without its matching place in SyncItems::allCases stops the build.
 */
#include "sync/SyncItem.h"

#include "model/Profile.h"
#include "platform/EnumTable.h"

namespace tandrel {

namespace {

struct ItemRow {
    SyncItem value;
    std::string_view raw; // the case's name
    std::string_view title;
};

// Two rows share the title "MCP servers", so a title does not identify an item; the raw name does.
constexpr auto items = enumTable<ItemRow>({
    {SyncItem::mcpServers, "mcpServers", "MCP servers"},
    {SyncItem::extensions, "extensions", "Desktop extensions"},
    {SyncItem::codeSessions, "codeSessions", "Sessions"},
    {SyncItem::codeSettings, "codeSettings", "Settings"},
    {SyncItem::codeMemory, "codeMemory", "CLAUDE.md"},
    {SyncItem::codeSkills, "codeSkills", "Skills"},
    {SyncItem::codeExtras, "codeExtras", "Agents, commands, output styles, hooks"},
    {SyncItem::codePlugins, "codePlugins", "Plugins and marketplaces"},
    {SyncItem::codeMCP, "codeMCP", "MCP servers"},
});

// The header's list of every case follows the table.
static_assert([] {
    // Comparing the sizes first keeps the index in the loop within allCases.
    if (SyncItems::allCases.size() != items.size()) return false;
    std::size_t i = 0;
    for (const ItemRow& row : items)
        if (SyncItems::allCases[i++] != row.value) return false;
    return true;
}());

} // namespace

std::string_view rawValue(SyncItem item) {
    return items.raw(item);
}

std::optional<SyncItem> syncItemFromRaw(std::string_view raw) {
    return items.parse(raw);
}

std::string_view title(SyncItem item) {
    return items[item].title;
}

// Decides by exclusion: a new desktop item must be added here or it is treated as a code item.
bool isCode(SyncItem item) {
    return item != SyncItem::mcpServers && item != SyncItem::extensions;
}

} // namespace tandrel

std::size_t std::hash<tandrel::SyncItem>::operator()(tandrel::SyncItem item) const noexcept {
    return std::hash<int>{}(static_cast<int>(item));
}

std::size_t std::hash<tandrel::SessionAccount>::operator()(const tandrel::SessionAccount& a) const noexcept {
    // The count and the name are fed in as well, so the same account can hash differently once
    // either changes.
    tandrel::detail::HashFeed feed;
    feed.add(std::string_view(a.uuid));
    feed.add(static_cast<std::size_t>(a.count));
    feed.add(std::string_view(a.name));
    return feed.seed;
}

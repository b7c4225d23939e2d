#include "sync/SyncItem.h"

#include "model/Profile.h"

namespace tandrel {

std::string_view rawValue(SyncItem item) {
    switch (item) {
    case SyncItem::mcpServers:
        return "mcpServers";
    case SyncItem::extensions:
        return "extensions";
    case SyncItem::codeSessions:
        return "codeSessions";
    case SyncItem::codeSettings:
        return "codeSettings";
    case SyncItem::codeMemory:
        return "codeMemory";
    case SyncItem::codeSkills:
        return "codeSkills";
    case SyncItem::codeExtras:
        return "codeExtras";
    case SyncItem::codePlugins:
        return "codePlugins";
    case SyncItem::codeMCP:
        return "codeMCP";
    }
    return "mcpServers";
}

std::optional<SyncItem> syncItemFromRaw(std::string_view raw) {
    for (SyncItem item : SyncItems::allCases)
        if (rawValue(item) == raw) return item;
    return std::nullopt;
}

std::string_view title(SyncItem item) {
    switch (item) {
    case SyncItem::mcpServers:
        return "MCP servers";
    case SyncItem::extensions:
        return "Desktop extensions";
    case SyncItem::codeSessions:
        return "Sessions";
    case SyncItem::codeSettings:
        return "Settings";
    case SyncItem::codeMemory:
        return "CLAUDE.md";
    case SyncItem::codeSkills:
        return "Skills";
    case SyncItem::codeExtras:
        return "Agents, commands, output styles, hooks";
    case SyncItem::codePlugins:
        return "Plugins and marketplaces";
    case SyncItem::codeMCP:
        return "MCP servers";
    }
    return "";
}

bool isCode(SyncItem item) {
    return item != SyncItem::mcpServers && item != SyncItem::extensions;
}

} // namespace tandrel

std::size_t std::hash<tandrel::SyncItem>::operator()(tandrel::SyncItem item) const noexcept {
    return std::hash<std::string_view>{}(tandrel::rawValue(item));
}

std::size_t std::hash<tandrel::SessionAccount>::operator()(const tandrel::SessionAccount& a) const noexcept {
    tandrel::detail::HashFeed feed;
    feed.add(std::string_view(a.uuid));
    feed.add(static_cast<std::size_t>(a.count));
    feed.add(std::string_view(a.name));
    return feed.seed;
}

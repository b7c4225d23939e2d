/*
 * Copies the chosen kinds of items from one profile to another and reports a line for each. run
 * checks the target once, then takes the desktop items and the code items in turn: it counts what
 * the source holds, skips empty kinds and hands the rest to copy, or to copySessions, which does
 * its own counting. copy picks the routine for the kind. JSON files are merged by key, with the
 * source winning and the target's other keys kept, while files and folders are replaced entry by
 * entry. Nothing is rolled back when a later item throws.
 */
#include "sync/Sync.h"

#include "model/Claude.h"
#include "model/Ownership.h"
#include "platform/Files.h"
#include "platform/Interruption.h"
#include "platform/Json.h"
#include "platform/ReadLimits.h"
#include "platform/Text.h"
#include "sync/JsonFiles.h"
#include "sync/SyncPrivate.h"

namespace tandrel::Sync {

namespace {

// Sets every key of `from` in `into`; keys only `into` has stay where they are.
void mergeInto(Json::Value& into, Json::Value from) {
    // The merge is shallow: {p:{x:1}, q:2} given {p:{y:3}} becomes {p:{y:3}, q:2}, so a nested
    // object that should keep its entries needs its own call. `from` is taken by value, which lets
    // its members be moved out.
    for (auto& [key, value] : from.items())
        into[key] = std::move(value);
}

// The object under `key`, or an empty one when absent or not an object.
Json::Value objectAt(const Json::Value& object, std::string_view key) {
    // Returns a copy, so a caller that changes it must store it back under the key.
    auto it = object.find(std::string(key));
    if (it == object.end() || !it->is_object()) return Json::Value::object();
    return *it;
}

// A JSON object file, or absent when it is missing or not an object.
std::optional<Json::Value> readUsable(const fs::path& file) {
    // Unlike readObject, this tells an unusable file from an empty object, which copyPlugins
    // relies on to leave the target's list alone.
    auto value = Json::readFile(file, ReadLimits::config);
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

// Guards mergeInto, which walks the members of its argument: anything but an object becomes an
// empty one.
Json::Value asObject(Json::Value value) {
    return value.is_object() ? std::move(value) : Json::Value::object();
}

// Also false when either file cannot be read within the cap, so copyMemory keeps a backup when in
// doubt.
bool sameContents(const fs::path& a, const fs::path& b) {
    auto left = Files::read(a, ReadLimits::config);
    auto right = Files::read(b, ReadLimits::config);
    return left && right && *left == *right;
}

// Merges the index in memory, copies the files and writes the index last, so a copy that fails
// leaves the target's index as it was.
void copyExtensions(const Profile& source, const Profile& target) {
    const fs::path sourceIndexFile = source.dataURL / Claude::extensionsInstallations;
    const fs::path targetIndexFile = target.dataURL / Claude::extensionsInstallations;
    const Json::Value sourceIndex = readObject(sourceIndexFile, ReadLimits::config);
    const Json::Value sourceEntries = objectAt(sourceIndex, "extensions");

    Json::Value targetIndex;
    if (auto usable = readTarget(targetIndexFile, ReadLimits::config)) {
        targetIndex = std::move(*usable);
    } else {
        // A target without an index takes the source's other keys along.
        targetIndex = sourceIndex;
        targetIndex.erase("extensions");
    }
    Json::Value targetEntries = objectAt(targetIndex, "extensions");

    const fs::path sourceFolder = source.dataURL / Claude::extensionsFolder;
    // This local hides the function of the same name for the rest of the body.
    const fs::path targetFolder = target.dataURL / Claude::extensionsFolder;
    const fs::path sourceSettings = source.dataURL / Claude::extensionsSettingsFolder;
    const fs::path targetSettings = target.dataURL / Claude::extensionsSettingsFolder;
    for (const auto& [id, value] : sourceEntries.items()) {
        targetEntries[id] = rewrite(value, source.dataURL, target.dataURL);
        // The id names a folder and a settings file but comes from another program's
        // file: one that would reach outside those folders copies no files.
        if (!Text::isSingleComponent(id)) continue;
        replace(sourceFolder / id, targetFolder / id);
        // An extension without a settings file in the source leaves the target's settings file for
        // that id in place.
        replace(sourceSettings / (id + ".json"), targetSettings / (id + ".json"));
    }
    targetIndex["extensions"] = std::move(targetEntries);
    write(targetIndex, targetIndexFile);
}

// Source settings win by top-level key, with paths into the source's folder pointed at the
// target's. The target is read first, so one over the cap throws before anything is written.
void copySettings(const fs::path& sourceCode, const fs::path& targetCode) {
    Json::Value settings =
        readTarget(targetCode / "settings.json", ReadLimits::config).value_or(Json::Value::object());
    mergeInto(settings, asObject(rewrite(readObject(sourceCode / "settings.json", ReadLimits::config),
                                         sourceCode, targetCode)));
    write(settings, targetCode / "settings.json");
}

void copyMemory(const fs::path& sourceCode, const fs::path& targetCode) {
    const fs::path sourceFile = sourceCode / "CLAUDE.md";
    const fs::path targetFile = targetCode / "CLAUDE.md";
    // Differing contents are the condition, so repeating a sync does not pile up backups. The
    // backup has to come before replace, which discards the old file.
    if (Files::existsThroughLinks(targetFile) && !sameContents(sourceFile, targetFile))
        keepBackup(targetFile);
    replace(sourceFile, targetFile);
}

void copyPlugins(const fs::path& sourceCode, const fs::path& targetCode) {
    const fs::path sourcePlugins = sourceCode / "plugins";
    const fs::path targetPlugins = targetCode / "plugins";

    Json::Value marketplaces = readTarget(targetPlugins / "known_marketplaces.json", ReadLimits::config)
                                   .value_or(Json::Value::object());
    mergeInto(marketplaces,
              asObject(rewrite(readObject(sourcePlugins / "known_marketplaces.json", ReadLimits::config),
                               sourceCode, targetCode)));
    write(marketplaces, targetPlugins / "known_marketplaces.json");

    // Without a usable source list the whole block is skipped, and the target's list is neither
    // read nor written.
    if (auto installed = readUsable(sourcePlugins / "installed_plugins.json")) {
        Json::Value incoming = asObject(rewrite(*installed, sourceCode, targetCode));
        Json::Value existing;
        if (auto usable = readTarget(targetPlugins / "installed_plugins.json", ReadLimits::config)) {
            existing = std::move(*usable);
        } else {
            // With no usable target list, the source's other top-level keys are taken over;
            // "plugins" is dropped here and merged back below.
            existing = incoming;
            existing.erase("plugins");
        }
        Json::Value plugins = objectAt(existing, "plugins");
        mergeInto(plugins, objectAt(incoming, "plugins"));
        existing["plugins"] = std::move(plugins);
        write(existing, targetPlugins / "installed_plugins.json");
    }

    mergeChildren(sourcePlugins / "marketplaces", targetPlugins / "marketplaces");
    // Goes one level deeper than for "marketplaces". Merging "cache" itself would replace each
    // marketplace's folder whole and lose the entries that only the target has in it.
    for (const auto& marketplace : children(sourcePlugins / "cache"))
        mergeChildren(marketplace, targetPlugins / "cache" / marketplace.filename());

    const Json::Value sourceSettings = readObject(sourceCode / "settings.json", ReadLimits::config);
    auto enabled = sourceSettings.find("enabledPlugins");
    if (enabled == sourceSettings.end() || !enabled->is_object()) return;
    Json::Value settings =
        readTarget(targetCode / "settings.json", ReadLimits::config).value_or(Json::Value::object());
    Json::Value flags = objectAt(settings, "enabledPlugins");
    // Merged flag by flag: {a:true, b:true} given {b:false} becomes {a:true, b:false}. The
    // target's other settings are written back unchanged.
    mergeInto(flags, *enabled);
    settings["enabledPlugins"] = std::move(flags);
    write(settings, targetCode / "settings.json");
}

} // namespace

void copy(SyncItem item, const Profile& source, const Profile& target) {
    // The fallback lets desktop items be copied for a profile without a code folder; run skips the
    // code items in that case.
    const fs::path sourceCode = source.codeConfigURL().value_or("/nonexistent");
    const fs::path targetCode = target.codeConfigURL().value_or("/nonexistent");
    switch (item) {
    case SyncItem::mcpServers:
        return mergeKey("mcpServers", source.dataURL / Claude::desktopConfig,
                        target.dataURL / Claude::desktopConfig, ReadLimits::config);
    case SyncItem::extensions:
        return copyExtensions(source, target);
    case SyncItem::codeSessions:
        return; // copied by copySessions, which also counts what it wrote
    case SyncItem::codeSettings:
        return copySettings(sourceCode, targetCode);
    case SyncItem::codeMemory:
        return copyMemory(sourceCode, targetCode);
    case SyncItem::codeSkills:
        for (const auto& skill : localSkills(source))
            replace(skill, targetCode / "skills" / skill.filename());
        return;
    case SyncItem::codeExtras:
        for (auto dir : extraDirs)
            mergeChildren(sourceCode / dir, targetCode / dir);
        return;
    case SyncItem::codePlugins:
        return copyPlugins(sourceCode, targetCode);
    case SyncItem::codeMCP: {
        auto from = source.codeStateURL();
        auto to = target.codeStateURL();
        // State files are read with a cap of their own, and nothing is merged unless both profiles
        // name one.
        if (from && to) mergeKey("mcpServers", *from, *to, ReadLimits::codeState);
        return;
    }
    }
}

// When an item throws, the lines gathered so far are lost with the exception, although the files
// already copied remain.
std::vector<std::string> run(const SyncSelection& selection, const Profile& source, const Profile& target) {
    // Every write below lands in the target's data or Code-tab folder.
    Ownership::requireDataInHome(target);
    std::vector<std::string> lines;
    auto step = [&](SyncItem item) {
        if (!selection.items.contains(item)) return;
        // An interruption stops between items; those copied before it stay.
        Interruption::check();
        // A code folder missing on either side skips the item without an error or a line.
        if (isCode(item) && (!source.codeConfigURL() || !target.codeConfigURL())) return;
        std::int64_t n = 0;
        if (item == SyncItem::codeSessions) {
            n = copySessions(source, target, selection.sessionAccount);
            if (n <= 0) return;
        } else {
            // Counted in the source before copying, so the line tells how many the source holds
            // and not how many entries changed in the target.
            n = count(item, source);
            if (n < 1) return;
            copy(item, source, target);
        }
        // The item as the picker names it ("MCP servers", "CLAUDE.md"), after its group's
        // name when that tells the two "MCP servers" apart.
        lines.push_back(std::string(isCode(item) ? "Code tab " : "") + std::string(title(item)) + ": " +
                        std::to_string(n));
    };
    // The order of work and of the result lines comes from these two lists; the selection is only
    // asked whether it contains an item.
    for (SyncItem item : SyncItems::desktop)
        step(item);
    for (SyncItem item : SyncItems::code)
        step(item);
    return lines;
}

} // namespace tandrel::Sync

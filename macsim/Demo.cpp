/*
 * Builds a sample home folder and application copies by writing literal JSON, plist and text
 * files. Small helpers each produce one kind of record, and writeDemoData calls them for the main
 * install, two managed profiles and one copy from another tool. The records are tied together only
 * by repeated values: account uuids, session ids, slugs and plugin names must match across files.
 * Claude.app must already exist under the sysroot, since the copies, their entitlements and the
 * recorded version are all read from it.
 */
#include "Demo.h"

#include <cctype>
#include <string>

#include "Signature.h"
#include "platform/FileTree.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Plist.h"

namespace macsim {

namespace {

namespace fs = std::filesystem;
using tandrel::Files::createFolders;
namespace Json = tandrel::Json;
namespace Plist = tandrel::Plist;

// These ids join the records: the same uuid appears in a profile's config.json, in the Claude Code
// state file beside its e-mail, and as a folder name above the sessions.
constexpr const char* mainAccount = "5f1c2a9e-8d34-4b1a-9c6e-2f7d0a1b3c4d";
constexpr const char* workAccount = "a83e7d10-2c5b-4f96-8e1a-7b9c0d2e4f61";
constexpr const char* clientAccount = "c4d9b2f7-6a1e-4c83-b5d2-9e0f1a2b3c7d";

// Creating the parent first lets callers write files in any order without preparing folders.
void write(const fs::path& path, std::string_view bytes) {
    createFolders(path.parent_path());
    tandrel::Files::writeAtomically(path, bytes);
}

void writeJson(const fs::path& path, const Json::Value& value) {
    write(path, Json::format(value));
}

// Replaces the whole config.json. It records only the uuid; an e-mail for that account comes from
// codeLogin.
void signIn(const fs::path& data, const char* uuid) {
    writeJson(data / "config.json", {{"lastKnownAccountUuid", uuid}, {"locale", "en-US"}});
}

// This is where a uuid is paired with an e-mail address, so an account without this call has no
// e-mail in the sample data.
void codeLogin(const fs::path& stateFile, const char* uuid, const char* email, Json::Value mcpServers) {
    writeJson(stateFile, {{"numStartups", 12},
                          {"oauthAccount", {{"accountUuid", uuid}, {"emailAddress", email}}},
                          {"mcpServers", std::move(mcpServers)}});
}

Json::Value server(const char* command, Json::Value args) {
    return {{"command", command}, {"args", std::move(args)}};
}

// A copy of Claude.app the way a build leaves it: its own identifier and name, no update
// feed, and an ad-hoc signature without the keys only Claude's signer may hold.
void copyClaude(const fs::path& sysroot, const fs::path& bundle, const std::string& slug,
                const std::string& name) {
    const fs::path claude = sysroot / "Applications" / "Claude.app";
    // An earlier bundle is removed first, so that none of its files can linger in the new copy.
    tandrel::Files::removeOrThrow(bundle);
    createFolders(bundle.parent_path());
    tandrel::FileTree::copy(claude, bundle);
    auto info = Plist::readFile(bundle / "Contents" / "Info.plist");
    // A missing or non-dictionary Info.plist becomes an empty dictionary, so the copy still gets
    // its identifier and names.
    Plist::Dictionary dictionary = info && info->dictionary() ? *info->dictionary() : Plist::Dictionary{};
    dictionary["CFBundleIdentifier"] = "com.anthropic.claudefordesktop-" + slug;
    dictionary["CFBundleName"] = "Claude (" + name + ")";
    dictionary["CFBundleDisplayName"] = "Claude (" + name + ")";
    dictionary.erase("SUFeedURL");
    Plist::writeFile(bundle / "Contents" / "Info.plist", Plist::Value(dictionary), Plist::Format::xml);
    // Keep the ordinary entitlements, drop the ones tied to Claude's own signer.
    Plist::Dictionary kept;
    // Entitlements are read from the original app, not from the copy. The rfind at position 0 is a
    // prefix test: com.apple.security.network.client would stay, while
    // com.apple.application-identifier would be dropped.
    for (const auto& [key, value] : entitlements(claude).value_or(Plist::Dictionary{}))
        if (key.rfind("com.apple.security.", 0) == 0) kept[key] = value;
    // Signing comes last because a Mac code signature covers Info.plist; rewriting that file
    // afterwards would break the match.
    sign(bundle, kept);
}

// Gives "unknown" both when the plist cannot be read and when it has no version string.
std::string claudeVersion(const fs::path& sysroot) {
    auto info = Plist::readFile(sysroot / "Applications" / "Claude.app" / "Contents" / "Info.plist");
    return info ? info->stringFor("CFBundleShortVersionString").value_or("unknown") : "unknown";
}

// Lays out one profile folder: the app copy, profile.conf, and empty data and claude folders. It
// signs nobody in; the caller adds that afterwards.
void managedProfile(const fs::path& home, const fs::path& sysroot, const std::string& slug,
                    const std::string& name, const std::string& color) {
    const fs::path folder = home / ".tandrel" / slug;
    copyClaude(sysroot, folder / ("Claude-" + slug + ".app"), slug, name);
    // Only the ICON value uses the upper-case colour, while COLOR keeps the caller's spelling:
    // "#2563eb" would give COLOR=#2563eb and ICON=Work|#2563EB. The unsigned char cast is needed
    // because toupper is undefined for negative values.
    std::string upper = color;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    write(folder / "profile.conf", "NAME=" + name + "\nVERSION=" + claudeVersion(sysroot) +
                                       "\nCREATED=2025-01-31T09:15:00Z\nCOLOR=" + color +
                                       "\nSOURCE=managed\nICON=" + name + "|" + upper + "\n");
    createFolders(folder / "data");
    createFolders(folder / "claude");
}

// One Code-tab session: the Desktop record and Claude Code's transcript of it.
void session(const fs::path& data, const fs::path& code, const char* account, const std::string& id,
             const std::string& title, const std::string& project) {
    // The folder name is the working directory with its slashes turned into dashes:
    // /Users/alex/shop becomes -Users-alex-shop. It has to agree with the cwd written below, and
    // both are fixed text that does not follow the home argument.
    const std::string projectDir = "-Users-alex-" + project;
    // The record and the transcript are linked by id: cliSessionId holds the bare id that names
    // the .jsonl file, while sessionId and the record's own file name add the "local_" prefix.
    writeJson(data / "claude-code-sessions" / account / "local" / ("local_" + id + ".json"),
              {{"sessionId", "local_" + id},
               {"cliSessionId", id},
               {"title", title},
               {"cwd", "/Users/alex/" + project},
               {"createdAt", 1735637700000},
               {"model", "claude-sonnet-4-5"}});
    // The title goes into the JSON text unescaped, so it must contain no quotes, backslashes or
    // control characters.
    write(code / "projects" / projectDir / (id + ".jsonl"),
          "{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"" + title + "\"}}\n");
}

} // namespace

void writeDemoData(const fs::path& home, const fs::path& sysroot) {
    // The main install, signed in; its Claude Code setup lives in ~/.claude.
    const fs::path mainData = home / "Library" / "Application Support" / "Claude";
    const fs::path mainCode = home / ".claude";
    signIn(mainData, mainAccount);
    // The main install's state file sits beside the .claude folder, whereas the Work profile below
    // keeps its own inside its claude folder.
    codeLogin(home / ".claude.json", mainAccount, "alex@example.com",
              {{"linear", server("npx", {"-y", "linear-mcp"})}});
    writeJson(mainData / "claude_desktop_config.json",
              {{"mcpServers",
                {{"filesystem",
                  server("npx", {"-y", "@modelcontextprotocol/server-filesystem", "/Users/alex/Documents"})},
                 {"github", server("npx", {"-y", "@modelcontextprotocol/server-github"})},
                 {"sqlite", server("uvx", {"mcp-server-sqlite", "--db-path", "/Users/alex/notes.db"})}}}});
    writeJson(mainData / "extensions-installations.json",
              {{"extensions",
                {{"ant.dir.calendar", {{"version", "1.2.0"}, {"installedAt", "2025-01-20T10:00:00Z"}}},
                 {"ant.dir.notes", {{"version", "0.4.1"}, {"installedAt", "2025-01-22T16:30:00Z"}}}}}});
    write(mainData / "Claude Extensions" / "ant.dir.calendar" / "manifest.json",
          "{\"name\": \"Calendar\"}\n");
    write(mainData / "Claude Extensions" / "ant.dir.notes" / "manifest.json", "{\"name\": \"Notes\"}\n");
    session(mainData, mainCode, mainAccount, "0b6f3c1e-1111-4a2b-9c3d-000000000001", "Fix the login form",
            "shop");
    session(mainData, mainCode, mainAccount, "0b6f3c1e-1111-4a2b-9c3d-000000000002", "Write release notes",
            "shop");
    session(mainData, mainCode, mainAccount, "0b6f3c1e-1111-4a2b-9c3d-000000000003", "Tidy the CSS", "blog");
    // These two sessions sit in the main install's folders but under the work account, the one the
    // Work profile is signed in to.
    session(mainData, mainCode, workAccount, "7d2e9a4b-2222-4c5d-8e6f-000000000004", "Quarterly report",
            "reports");
    session(mainData, mainCode, workAccount, "7d2e9a4b-2222-4c5d-8e6f-000000000005", "Data pipeline",
            "pipeline");
    write(mainCode / "CLAUDE.md", "# House rules\n\n- Run the tests before every commit.\n");
    // The plugin key is name@marketplace. It must match the key in installed_plugins.json, and the
    // part after the @ must match the entry in known_marketplaces.json.
    writeJson(mainCode / "settings.json",
              {{"model", "sonnet"}, {"enabledPlugins", {{"review-tools@acme-plugins", true}}}});
    write(mainCode / "skills" / "pdf-tools" / "SKILL.md",
          "---\nname: pdf-tools\ndescription: Work with PDFs\n---\n");
    write(mainCode / "skills" / "release-notes" / "SKILL.md",
          "---\nname: release-notes\ndescription: Draft release notes\n---\n");
    write(mainCode / "agents" / "reviewer.md", "---\nname: reviewer\n---\nReview the change.\n");
    write(mainCode / "commands" / "ship.md", "Run the tests, then tag a release.\n");
    // Each plugin key maps to a list of installs, here with a single one. The install path is
    // built from the real home folder, so it points at the plugin.json written below.
    writeJson(
        mainCode / "plugins" / "installed_plugins.json",
        {{"version", 2},
         {"plugins",
          {{"review-tools@acme-plugins",
            Json::Value::array(
                {{{"scope", "user"},
                  {"version", "1.0.0"},
                  {"installPath", (mainCode / "plugins/cache/acme-plugins/review-tools").string()}}})}}}});
    writeJson(mainCode / "plugins" / "known_marketplaces.json",
              {{"acme-plugins",
                {{"source", {{"source", "github"}, {"repo", "acme/plugins"}}},
                 {"installLocation", (mainCode / "plugins/marketplaces/acme-plugins").string()}}}});
    write(mainCode / "plugins" / "cache" / "acme-plugins" / "review-tools" / "plugin.json",
          "{\"name\": \"review-tools\"}\n");

    // Two managed profiles on different accounts.
    managedProfile(home, sysroot, "work", "Work", "#2563EB");
    const fs::path work = home / ".tandrel" / "work";
    signIn(work / "data", workAccount);
    // The empty object keeps mcpServers present with no servers in it.
    codeLogin(work / "claude" / ".claude.json", workAccount, "alex@work.example", Json::Value::object());
    writeJson(work / "data" / "claude_desktop_config.json",
              {{"mcpServers", {{"jira", server("npx", {"-y", "jira-mcp"})}}}});
    write(work / "claude" / "CLAUDE.md", "# Work\n\nUse the company style guide.\n");

    // Slug and name differ here, which shows where each is used: the bundle is
    // Claude-client-x.app, but its display name is "Claude (Client X)".
    managedProfile(home, sysroot, "client-x", "Client X", "#16A34A");
    signIn(home / ".tandrel" / "client-x" / "data", clientAccount); // its e-mail was never stored

    // A copy the other profile tool made, with its list of names.
    copyClaude(sysroot, sysroot / "Applications" / "Claude-research.app", "research", "Research");
    // This copy has no profile.conf, so its name and colour are recorded only in this list, under
    // the slug that also ends the bundle's file name.
    writeJson(home / "Library" / "Application Support" / "ClaudeProfileManager" / "profiles.json",
              {{"profiles",
                Json::Value::array({{{"slug", "research"}, {"name", "Research"}, {"color", "purple"}}})}});
    // The data folder repeats the layout of a home folder below the slug, unlike the plain data
    // folder of a managed profile. No account is signed in here.
    const fs::path researchData =
        home / ".tandrel" / "research" / "Library" / "Application Support" / "Claude";
    writeJson(researchData / "claude_desktop_config.json",
              {{"mcpServers", {{"arxiv", server("uvx", {"arxiv-mcp-server"})}}}});
}

} // namespace macsim

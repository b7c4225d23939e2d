// Copying Code-tab sessions: the Desktop app's session records, and Claude Code's
// transcripts, per-session folders and project memory that belong to them.

#include <array>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "model/Claude.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/ReadLimits.h"
#include "sync/JsonFiles.h"
#include "sync/SyncPrivate.h"

namespace tandrel::Sync {

namespace {

// Keys that tie a record to the source app's remote-control state; a copy must not carry them.
constexpr std::array<std::string_view, 3> remoteKeys = {"bridgeSessionIds", "remoteControlAutoEligible",
                                                        "steeredByRemoteClient"};

// Session id -> the project folder holding its transcript. A later project wins.
std::unordered_map<std::string, fs::path> sessionIndex(const fs::path& codeDir) {
    // Walks the projects once, so copySessions finds each transcript with a map lookup. When two
    // projects hold the same id, the listing order of `children` decides which is the later one.
    std::unordered_map<std::string, fs::path> index;
    for (const auto& project : children(codeDir / "projects"))
        for (const auto& file : children(project))
            if (file.extension() == ".jsonl") index.insert_or_assign(file.stem().string(), project);
    return index;
}

} // namespace

// Looks exactly two levels down: <account>/<group>/local_x.json is found, a record lying directly
// in the account folder is not. A folder that cannot be listed adds nothing.
std::vector<fs::path> sessionFiles(const fs::path& accountDir) {
    std::vector<fs::path> records;
    for (const auto& group : children(accountDir))
        for (const auto& file : children(group)) {
            const std::string name = file.filename().string();
            if (name.starts_with("local_") && file.extension() == ".json") records.push_back(file);
        }
    return records;
}

// Writes each record first and then copies what its session id leads to. The result counts records
// written, whether or not a transcript was found for them; without `account`, the records of every
// account are taken.
std::int64_t copySessions(const Profile& source, const Profile& target,
                          const std::optional<std::string>& account) {
    const auto sourceCode = source.codeConfigURL();
    const auto targetCode = target.codeConfigURL();
    if (!sourceCode || !targetCode) return 0;
    const fs::path sourceSessions = source.dataURL / Claude::codeSessionsFolder;
    const fs::path targetSessions = target.dataURL / Claude::codeSessionsFolder;

    const auto index = sessionIndex(*sourceCode);
    std::unordered_set<std::string> memoryDone;
    fs::path lastFolder;
    std::optional<FileTree::Root> folderRoot;
    std::int64_t count = 0;
    for (const auto& accountDir : children(sourceSessions)) {
        const fs::path accountName = accountDir.filename();
        if (account && accountName.string() != *account) continue;
        for (const auto& record : sessionFiles(accountDir)) {
            const auto original = Json::readFile(record, ReadLimits::config);
            // An unreadable record is skipped and left out of the count, so it does not end the
            // whole copy.
            if (!original || !original->is_object()) continue;
            // A record may hold paths into either folder, so both are rewritten. `original` stays
            // untouched for the id lookup below.
            Json::Value copy =
                rewrite(rewrite(*original, source.dataURL, target.dataURL), *sourceCode, *targetCode);
            if (!copy.is_object()) continue;
            for (auto key : remoteKeys)
                copy.erase(std::string(key));

            const fs::path folder = targetSessions / accountName / record.parent_path().filename();
            // Records arrive group by group, so one open folder serves a run of them and is opened
            // again only when the group changes.
            if (folder != lastFolder || !folderRoot) {
                folderRoot = targetFolder(folder);
                lastFolder = folder;
            }
            writeUnflushed(copy, *folderRoot, record.filename().string());
            ++count;

            auto id = original->find("cliSessionId");
            if (id == original->end() || !id->is_string()) continue;
            const auto& sessionId = id->get_ref<const std::string&>();
            auto project = index.find(sessionId);
            // Index keys are stems of listed file names, so an id that gets past this lookup is a
            // single path component and the joins below stay inside the project folder.
            if (project == index.end()) continue;
            const fs::path& from = project->second;
            // The project folder keeps its source name in the target, even where the paths inside
            // the records were rewritten.
            const fs::path to = *targetCode / "projects" / from.filename();
            replace(from / (sessionId + ".jsonl"), to / (sessionId + ".jsonl"));
            // Not every session has a folder of its own; replace returns quietly when it is
            // missing.
            replace(from / sessionId, to / sessionId);
            // Merging the same memory folder again would change nothing, so do it once.
            if (memoryDone.insert(from.filename().string()).second)
                mergeChildren(from / "memory", to / "memory");
        }
    }
    return count;
}

} // namespace tandrel::Sync

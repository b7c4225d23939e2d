#include "discovery/AccountDetector.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

#include "discovery/LevelDB.h"
#include "discovery/RecordSearch.h"
#include "model/Claude.h"
#include "platform/FileStamp.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/ReadLimits.h"

namespace tandrel::AccountDetector {

namespace {

namespace fs = std::filesystem;

// Searches the storage file whose bytes `buffer` holds for `uuid`, the text searched kept
// in `window`: the same two serve every file of a folder. The last search of the bytes
// (`last`) may take them over, leaving `buffer` empty.
std::optional<std::string> searchStorage(const fs::path& file, std::string_view uuid, LevelDB::Bytes& buffer,
                                         LevelDB::Bytes& window, bool last) {
    detail::TextSearch search(uuid, window);
    if (file.extension() == ".ldb") {
        // Block by block, each decoded into the search's own text: the search stops at
        // the first answer, and the table's decoded contents are never held whole.
        search.appendTable(LevelDB::view(buffer));
    } else if (last) {
        search.takeOver(buffer); // the two buffers change places
    } else {
        search.append(LevelDB::view(buffer));
    }
    return search.finish();
}

struct StorageFile {
    fs::path path;
    // Absent when the file cannot be looked at; what it gives is then never kept, nor
    // what a file other than a regular one gives.
    std::optional<FileStamp> stamp;
    bool keepable() const noexcept { return stamp && stamp->regularFile; }
};

// The storage files in search order, each with its stamp.
std::vector<StorageFile> storageEntries(const fs::path& dataURL) {
    auto entries = Files::list(dataURL / Claude::localStorage);
    if (!entries) return {};
    std::vector<StorageFile> files;
    for (auto& entry : *entries) {
        auto extension = entry.path.extension();
        if (extension != ".log" && extension != ".ldb") continue;
        auto stamp = FileStamp::of(entry.path);
        files.push_back({std::move(entry.path), stamp});
    }
    std::stable_sort(files.begin(), files.end(), [](const StorageFile& a, const StorageFile& b) {
        // An unknown date counts as the earliest possible one.
        if (!b.stamp) return a.stamp.has_value();
        if (!a.stamp) return false;
        return std::pair(a.stamp->seconds, a.stamp->nanoseconds) >
               std::pair(b.stamp->seconds, b.stamp->nanoseconds);
    });
    return files;
}

// How much of the file and text buffers is kept between searches.
constexpr std::size_t keptBuffer = 8u << 20;

// Lets go of a buffer grown past what is kept, when the search ends.
struct KeptSmall {
    LevelDB::Bytes& bytes;
    ~KeptSmall() {
        if (bytes.capacity() > keptBuffer) LevelDB::Bytes().swap(bytes);
    }
};

// Folders are few (one per profile), and so are the accounts asked about in one; caps
// keep a long session that saw many go by from holding them all.
constexpr std::size_t maxRemembered = 256;
constexpr std::size_t maxAccountsPerFile = 64;

} // namespace

// What was found in each storage file and config.json. Rescans happen every time the
// window comes to the front, and the sync picker asks about every account that owns
// sessions; most find nothing changed.
struct Cache::State {
    explicit State(detail::FileSearch s) : search(s) {}
    const detail::FileSearch search;
    std::mutex lock;
    // An answer taken in by remember() is unconfirmed until its file is seen with the same
    // stamp: a lookup does that anyway, and known() does it for those no lookup reached.
    struct File {
        FileStamp stamp;
        std::map<std::string, std::optional<std::string>, std::less<>> answers; // by uuid
        bool confirmed = true;
    };
    std::unordered_map<std::string, std::map<fs::path, File>> folders;
    struct Config {
        FileStamp stamp;
        std::optional<std::string> uuid;
        bool confirmed = true;
    };
    std::unordered_map<std::string, Config> configs;
    // What the search of the records gave, by folder: kept while every storage file of the
    // folder keeps its stamp.
    struct Records {
        std::vector<std::pair<fs::path, FileStamp>> files;
        std::map<std::string, std::optional<std::string>, std::less<>> answers; // by uuid
    };
    std::unordered_map<std::string, Records> records;
    // The file read and the text searched, kept from one search to the next while they
    // are small: memory the heap hands back and takes again costs a page fault for every
    // page, and a scan reads many files of much the same size.
    LevelDB::Bytes buffer, window;
    std::atomic<std::size_t> storageReads{0}, configReads{0}, recordReads{0};

    void searchRecords(const fs::path& dataURL, const std::vector<StorageFile>& files,
                       const std::vector<std::string>& uuids, const std::vector<std::size_t>& open,
                       std::vector<std::optional<std::string>>& found);
};

// Of the accounts at `open` in `uuids`, those `kept` (a file's or a folder's answers, if
// any) has an answer for are answered in `found`; the rest are returned, still to be read.
namespace {

template <typename Kept>
std::vector<std::size_t> takeKnown(const Kept* kept, const std::vector<std::string>& uuids,
                                   const std::vector<std::size_t>& open,
                                   std::vector<std::optional<std::string>>& found) {
    std::vector<std::size_t> unread;
    for (std::size_t i : open) {
        if (kept) {
            if (auto known = kept->answers.find(uuids[i]); known != kept->answers.end()) {
                found[i] = known->second;
                continue;
            }
        }
        unread.push_back(i);
    }
    return unread;
}

// Hands what was read for the accounts at `unread` (`answers`, in their order; missing ones
// are none) to `found`, and keeps it in `kept`, if any.
template <typename Kept>
void takeRead(Kept* kept, const std::vector<std::string>& uuids, const std::vector<std::size_t>& unread,
              std::vector<std::optional<std::string>>& answers,
              std::vector<std::optional<std::string>>& found) {
    answers.resize(unread.size());
    for (std::size_t k = 0; k < unread.size(); ++k)
        found[unread[k]] = std::move(answers[k]);
    if (kept) {
        if (kept->answers.size() + unread.size() > maxAccountsPerFile) kept->answers.clear();
        for (std::size_t i : unread)
            kept->answers.insert_or_assign(uuids[i], found[i]);
    }
}

} // namespace

// The accounts at `open` in `uuids`, which no file's bytes named, looked for in the
// folder's records; the caller holds the lock.
void Cache::State::searchRecords(const fs::path& dataURL, const std::vector<StorageFile>& files,
                                 const std::vector<std::string>& uuids, const std::vector<std::size_t>& open,
                                 std::vector<std::optional<std::string>>& found) {
    // The answers stand for the folder as a whole, so they are kept only while every file
    // in it can be told unchanged.
    Records* kept = nullptr;
    if (std::all_of(files.begin(), files.end(), [](const StorageFile& f) { return f.keepable(); })) {
        std::vector<std::pair<fs::path, FileStamp>> stamps;
        for (const StorageFile& file : files)
            stamps.emplace_back(file.path, *file.stamp);
        if (records.size() >= maxRemembered && !records.contains(dataURL.string())) records.clear();
        kept = &records[dataURL.string()];
        if (kept->files != stamps) *kept = Records{std::move(stamps), {}};
    } else {
        records.erase(dataURL.string());
    }
    const std::vector<std::size_t> unread = takeKnown(kept, uuids, open, found);
    if (unread.empty()) return;
    std::vector<std::string> asked;
    for (std::size_t i : unread)
        asked.push_back(uuids[i]);
    std::vector<fs::path> paths;
    for (const StorageFile& file : files)
        paths.push_back(file.path);
    // The files are read into the larger of the two buffers the bytes' search left (its
    // last search may have taken the file's over as its text); the text is not needed
    // now, and is let go of if large, so that a file is never held twice.
    if (window.capacity() > buffer.capacity()) buffer.swap(window);
    if (window.capacity() > keptBuffer) LevelDB::Bytes().swap(window);
    std::vector<std::optional<std::string>> answers;
    std::size_t reads = 0;
    try {
        answers = detail::emailsInRecords(paths, asked, buffer, reads);
    } catch (const std::bad_alloc&) {
        // As for one file's bytes: out of memory gives no answer, anything else is a fault.
    }
    recordReads += reads;
    takeRead(kept, uuids, unread, answers, found);
}

Cache::Cache() : Cache(detail::searchFile) {}
Cache::Cache(detail::FileSearch search) : state_(std::make_unique<State>(search)) {}
Cache::~Cache() = default;

std::optional<std::string> Cache::accountUUID(const fs::path& dataURL) {
    const fs::path file = dataURL / Claude::configJSON;
    auto stamp = FileStamp::of(file);
    if (stamp && !stamp->regularFile) stamp.reset(); // only a regular file's answer is kept
    State& memory = *state_;
    if (stamp) {
        std::lock_guard guard(memory.lock);
        auto it = memory.configs.find(file.string());
        if (it != memory.configs.end() && it->second.stamp == *stamp) {
            it->second.confirmed = true;
            return it->second.uuid;
        }
    }
    std::optional<std::string> uuid;
    ++memory.configReads;
    if (auto json = Json::readFile(file, ReadLimits::config); json && json->is_object()) {
        auto it = json->find(std::string(Claude::lastKnownAccountKey));
        if (it != json->end() && it->is_string()) uuid = it->get<std::string>();
    }
    std::lock_guard guard(memory.lock);
    if (memory.configs.size() >= maxRemembered) memory.configs.clear();
    if (stamp)
        memory.configs[file.string()] = {*stamp, uuid};
    else
        memory.configs.erase(file.string());
    return uuid;
}

std::optional<std::string> Cache::email(const fs::path& dataURL, std::string_view uuid) {
    return emails(dataURL, {std::string(uuid)}).front();
}

std::vector<std::optional<std::string>> Cache::emails(const fs::path& dataURL,
                                                      const std::vector<std::string>& uuids) {
    std::vector<std::optional<std::string>> found(uuids.size());
    if (uuids.empty()) return found;
    const auto files = storageEntries(dataURL);
    State& memory = *state_;
    // Held throughout: a second caller for the same folder waits and then finds the
    // answers in memory.
    std::lock_guard guard(memory.lock);
    if (memory.folders.size() >= maxRemembered && !memory.folders.contains(dataURL.string()))
        memory.folders.clear();
    auto& folder = memory.folders[dataURL.string()];
    // Files that went are forgotten.
    std::erase_if(folder, [&](const auto& entry) {
        return std::none_of(files.begin(), files.end(),
                            [&](const StorageFile& f) { return f.path == entry.first; });
    });
    KeptSmall buffer{memory.buffer}, window{memory.window};
    // The accounts still without an answer, by their place in `uuids`.
    std::vector<std::size_t> open(uuids.size());
    for (std::size_t i = 0; i < open.size(); ++i)
        open[i] = i;
    for (const StorageFile& file : files) {
        State::File* kept = nullptr;
        if (file.keepable()) {
            auto [entry, added] = folder.try_emplace(file.path, State::File{*file.stamp, {}});
            if (!added && entry->second.stamp != *file.stamp) entry->second = State::File{*file.stamp, {}};
            entry->second.confirmed = true;
            kept = &entry->second;
        } else {
            folder.erase(file.path);
        }
        const std::vector<std::size_t> unread = takeKnown(kept, uuids, open, found);
        if (!unread.empty()) {
            // One read of the file serves every account not yet answered for it.
            std::vector<std::string> asked;
            for (std::size_t i : unread)
                asked.push_back(uuids[i]);
            std::vector<std::optional<std::string>> answers;
            try {
                ++memory.storageReads;
                answers = memory.search(file.path, asked, buffer.bytes, window.bytes);
            } catch (const std::bad_alloc&) {
                // Out of memory on one odd file: pass it over like any unreadable file. Nothing
                // else is caught: the sizes read are capped before anything is allocated, so any
                // other exception (a length_error among them) is a fault of the search.
            }
            takeRead(kept, uuids, unread, answers, found);
        }
        std::erase_if(open, [&](std::size_t i) { return found[i].has_value(); });
        if (open.empty()) break;
    }
    if (!open.empty() && !files.empty()) memory.searchRecords(dataURL, files, uuids, open, found);
    return found;
}

std::size_t Cache::storageReads() const noexcept {
    return state_->storageReads.load();
}

std::size_t Cache::configReads() const noexcept {
    return state_->configReads.load();
}

std::size_t Cache::recordReads() const noexcept {
    return state_->recordReads.load();
}

Cache::Known Cache::known() {
    State& memory = *state_;
    std::lock_guard guard(memory.lock);
    // What was taken in and never looked up since is kept only while its file is unchanged.
    auto confirm = [](auto& kept) {
        for (auto it = kept.begin(); it != kept.end();) {
            if (!it->second.confirmed) it->second.confirmed = FileStamp::of(it->first) == it->second.stamp;
            it = it->second.confirmed ? std::next(it) : kept.erase(it);
        }
    };
    for (auto& [folder, files] : memory.folders)
        confirm(files);
    confirm(memory.configs);
    Known known;
    for (const auto& [folder, files] : memory.folders)
        for (const auto& [path, file] : files)
            known.storage.push_back({folder, path, file.stamp, {file.answers.begin(), file.answers.end()}});
    for (const auto& [path, config] : memory.configs)
        known.configs.push_back({path, config.stamp, config.uuid});
    return known;
}

void Cache::remember(const Known& known) {
    State& memory = *state_;
    std::lock_guard guard(memory.lock);
    for (const auto& entry : known.storage) {
        if (!entry.stamp.regularFile || entry.answers.size() > maxAccountsPerFile) continue;
        if (memory.folders.size() >= maxRemembered && !memory.folders.contains(entry.folder.string()))
            continue;
        State::File file{entry.stamp, {entry.answers.begin(), entry.answers.end()}, /*confirmed=*/false};
        memory.folders[entry.folder.string()].try_emplace(entry.file, std::move(file));
    }
    for (const auto& entry : known.configs) {
        if (!entry.stamp.regularFile || memory.configs.size() >= maxRemembered) continue;
        memory.configs.try_emplace(entry.file.string(),
                                   State::Config{entry.stamp, entry.uuid, /*confirmed=*/false});
    }
}

std::optional<std::string> accountUUID(const fs::path& dataURL) {
    return Cache().accountUUID(dataURL);
}

std::optional<std::string> email(const fs::path& dataURL, std::string_view uuid) {
    return Cache().email(dataURL, uuid);
}

std::vector<std::optional<std::string>> detail::searchFile(const fs::path& file,
                                                           const std::vector<std::string>& uuids,
                                                           LevelDB::Bytes& buffer, LevelDB::Bytes& window) {
    std::vector<std::optional<std::string>> found(uuids.size());
    if (!detail::readStorage(file, buffer)) return found;
    for (std::size_t k = 0; k < uuids.size(); ++k)
        found[k] = searchStorage(file, uuids[k], buffer, window, k + 1 == uuids.size());
    return found;
}

bool detail::readStorage(const fs::path& file, LevelDB::Bytes& buffer) {
    auto length = Files::readInto(file, LevelDB::maxStorageBytes, [&](std::size_t n) {
        buffer.resize(n);
        return buffer.data();
    });
    if (!length) return false;
    buffer.resize(*length);
    return true;
}

std::vector<fs::path> detail::storageFiles(const fs::path& dataURL) {
    std::vector<fs::path> paths;
    for (auto& file : storageEntries(dataURL))
        paths.push_back(std::move(file.path));
    return paths;
}

} // namespace tandrel::AccountDetector

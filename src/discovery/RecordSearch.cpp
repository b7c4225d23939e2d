#include "discovery/RecordSearch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "discovery/AccountDetector.h"
#include "discovery/EmailPattern.h"
#include "discovery/LevelDB.h"
#include "discovery/LevelDBLog.h"
#include "discovery/LocalStorageValue.h"
#include "discovery/TextSearch.h"

namespace tandrel::AccountDetector::detail {

namespace {

namespace fs = std::filesystem;

struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>()(key); }
};
using KeySet = std::unordered_set<std::string, KeyHash, std::equal_to<>>;
template <class T> using KeyMap = std::unordered_map<std::string, T, KeyHash, std::equal_to<>>;

// The search over the files in turn, newest first.
class Search final {
  public:
    explicit Search(const std::vector<std::string>& uuids) : uuids_(uuids), found_(uuids.size()) {}

    void log(std::string_view bytes) {
        startFile();
        // Each key's last write, by its place among all the log's entries.
        KeyMap<std::uint64_t> last;
        std::uint64_t place = 0;
        eachEntry(bytes, [&](const LevelDB::BatchEntry& entry) {
            if (auto it = last.find(entry.key); it != last.end())
                it->second = place;
            else
                last.emplace(std::string(entry.key), place);
            ++place;
            return true;
        });
        place = 0;
        eachEntry(bytes, [&](const LevelDB::BatchEntry& entry) {
            const std::uint64_t here = place++;
            if (entry.put && last.find(entry.key)->second == here && !decided_.contains(entry.key))
                searchValue(entry.value, here);
            return budget_ > 0;
        });
        for (auto& written : last)
            decided_.insert(written.first);
        endFile();
    }

    void table(std::string_view bytes) {
        startFile();
        LevelDB::forEachTableEntry(bytes, [&](std::string_view key, std::string_view value) {
            // An internal key: the user's key, then eight bytes of sequence number and type.
            if (key.size() < 8) return true;
            const std::uint64_t tag = LevelDB::detail::le(key, key.size() - 8, 8);
            const auto type = static_cast<unsigned char>(tag & 0xff);
            if (type > 1) return true; // neither a value nor a deletion
            const std::string_view user = key.substr(0, key.size() - 8);
            // Within a table a key's entries come newest first: the first one decides.
            if (!decided_.insert(std::string(user)).second) return true;
            if (type == 1) searchValue(value, tag >> 8);
            return budget_ > 0;
        });
        endFile();
    }

    bool settled() const {
        for (const auto& answer : found_)
            if (!answer) return false;
        return true;
    }

    std::vector<std::optional<std::string>> answers() && { return std::move(found_); }

  private:
    // Every entry of every write batch of the log, in order, while `visit` says so.
    static void eachEntry(std::string_view bytes,
                          const std::function<bool(const LevelDB::BatchEntry&)>& visit) {
        bool more = true;
        LevelDB::forEachRecord(bytes, [&](std::string_view record) {
            LevelDB::forEachBatchEntry(record, [&](const LevelDB::BatchEntry& entry) {
                if (more) more = visit(entry);
            });
            return more;
        });
    }

    void startFile() {
        budget_ = LevelDB::maxStorageBytes;
        best_.assign(uuids_.size(), {});
    }

    void endFile() {
        for (std::size_t i = 0; i < uuids_.size(); ++i)
            if (!found_[i] && best_[i]) found_[i] = std::move(best_[i]->second);
    }

    // Searches one live value, `rank` telling how new it is within its file.
    void searchValue(std::string_view value, std::uint64_t rank) {
        // Without a byte 0x40 there is no "@" in the text in any of the forms (nor after the
        // clean-up), so no address: most values are passed over without being decoded.
        if (budget_ == 0 || std::memchr(value.data(), '@', value.size()) == nullptr) return;
        text_.clear();
        LocalStorage::appendText(value, text_, budget_);
        budget_ -= std::min(budget_, std::max<std::size_t>(text_.size(), 1));
        text_.resize(cleanUp(text_.data(), text_.size()));
        for (std::size_t i = 0; i < uuids_.size(); ++i) {
            if (found_[i] || (best_[i] && best_[i]->first > rank)) continue;
            const std::string& uuid = uuids_[i];
            // The uuid's value must be in the object; most values do not hold it at all.
            if (!uuid.empty() && std::string_view(text_).find(uuid) == std::string_view::npos) continue;
            // emailInText with the object's reach cut to the value's length, which is the
            // same search (no brace lies further back, no end further on), so that the
            // search's memory, which grows with the reach, stays in proportion to a short
            // value however many there are.
            TextSearch search(uuid, std::clamp<std::size_t>(text_.size(), 1, objectLimit));
            search.append(text_);
            if (auto email = search.finish()) best_[i] = std::pair(rank, std::move(*email));
        }
    }

    const std::vector<std::string>& uuids_;
    std::vector<std::optional<std::string>> found_;
    // The newest answer of the file being read, by uuid.
    std::vector<std::optional<std::pair<std::uint64_t, std::string>>> best_;
    KeySet decided_; // keys whose newest write has been seen
    std::size_t budget_ = 0;
    std::string text_;
};

} // namespace

std::vector<std::optional<std::string>> emailsInRecords(const std::vector<StorageBytes>& files,
                                                        const std::vector<std::string>& uuids) {
    Search search(uuids);
    for (bool logs : {true, false}) {
        for (const StorageBytes& file : files) {
            if (file.log != logs) continue;
            logs ? search.log(file.bytes) : search.table(file.bytes);
            if (search.settled()) return std::move(search).answers();
        }
    }
    return std::move(search).answers();
}

std::vector<std::optional<std::string>> emailsInRecords(const std::vector<fs::path>& files,
                                                        const std::vector<std::string>& uuids,
                                                        LevelDB::Bytes& buffer, std::size_t& reads) {
    Search search(uuids);
    for (bool logs : {true, false}) {
        for (const fs::path& file : files) {
            if ((file.extension() == ".log") != logs) continue;
            ++reads;
            if (!readStorage(file, buffer)) continue;
            logs ? search.log(LevelDB::view(buffer)) : search.table(LevelDB::view(buffer));
            if (search.settled()) return std::move(search).answers();
        }
    }
    return std::move(search).answers();
}

} // namespace tandrel::AccountDetector::detail

#pragma once
// Which Claude account a profile's data folder is signed in to, read from Claude
// Desktop's config.json and its LevelDB local storage. Whatever the files hold, absent
// when unknown; only a fault of the search itself (a logic error) is thrown.
//
// The e-mail is looked for in two ways. First in every storage file's bytes, newest file
// first (EmailPattern.h, TextSearch.h): its answer, whenever it finds one, is the answer.
// Only for a uuid it finds nothing for is the storage read again as LevelDB records, the
// values decoded as the browser stored them (RecordSearch.h).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "discovery/EmailPattern.h"
#include "discovery/LevelDB.h"
#include "discovery/TextSearch.h"
#include "platform/FileStamp.h"

namespace tandrel::AccountDetector {

/// lastKnownAccountUuid of <data>/config.json, read afresh.
std::optional<std::string> accountUUID(const std::filesystem::path& dataURL);

/// The lower-cased e-mail address of `uuid`, as found in <data>/Local Storage/leveldb,
/// every storage file read afresh.
std::optional<std::string> email(const std::filesystem::path& dataURL, std::string_view uuid);

namespace detail {
/// What a cache does with one storage file: the address each of `uuids` has in it, in
/// their order. `buffer` and `window` are lent by the cache and serve every file.
using FileSearch = std::vector<std::optional<std::string>> (*)(const std::filesystem::path& file,
                                                               const std::vector<std::string>& uuids,
                                                               LevelDB::Bytes& buffer,
                                                               LevelDB::Bytes& window);

} // namespace detail

/// The same answers, with what each file gave kept with the file's stamp (device, inode,
/// size, modification time): a file is read again only when its stamp changes. Storage
/// answers are kept by folder, file and uuid, so asking for several accounts of one folder,
/// or for one account after others, reads nothing twice. Safe to share between threads:
/// one search runs at a time, and a second caller for the same folder then finds the
/// answers kept.
class Cache final {
  public:
    Cache();
    /// A cache whose storage files are searched by `search`, so that tests can make the
    /// search fail: a file whose search runs out of memory is passed over (and remembered
    /// so, until it changes), anything else thrown reaches the caller.
    explicit Cache(detail::FileSearch search);
    ~Cache();
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    std::optional<std::string> accountUUID(const std::filesystem::path& dataURL);
    std::optional<std::string> email(const std::filesystem::path& dataURL, std::string_view uuid);
    /// The e-mail of each of `uuids`, in their order: every storage file is read at most
    /// once for all of them, and only while one of them is still without an answer.
    std::vector<std::optional<std::string>> emails(const std::filesystem::path& dataURL,
                                                   const std::vector<std::string>& uuids);

    /// How many storage files, and how many config.json files, this cache has read.
    std::size_t storageReads() const noexcept;
    std::size_t configReads() const noexcept;
    /// How many storage files it has read again as records, for accounts the bytes did not
    /// name. What that gives is kept with the stamps of all the folder's storage files.
    std::size_t recordReads() const noexcept;

    /// What the cache holds, each answer with the stamp of the file it came from: what a
    /// later process may take in (AccountCacheFile) so as not to read those files again.
    struct Known {
        struct Storage {
            std::filesystem::path folder, file;
            FileStamp stamp;
            std::vector<std::pair<std::string, std::optional<std::string>>> answers; // by uuid
            bool operator==(const Storage&) const = default;
        };
        struct Config {
            std::filesystem::path file;
            FileStamp stamp;
            std::optional<std::string> uuid;
            bool operator==(const Config&) const = default;
        };
        std::vector<Storage> storage;
        std::vector<Config> configs;
        bool operator==(const Known&) const = default;
    };
    /// An answer taken in by remember() that no lookup has used since is given only when
    /// its file still has the stamp it came with (and is forgotten otherwise).
    Known known();
    /// Takes in answers known elsewhere, for files not known here yet. Each is used, as
    /// any answer kept is, only while its file's stamp is still the one it came with.
    void remember(const Known& known);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

namespace detail {

/// The search of a storage file that Cache makes by default: the file read whole (up to
/// LevelDB::maxStorageBytes), then searched once for each uuid.
std::vector<std::optional<std::string>> searchFile(const std::filesystem::path& file,
                                                   const std::vector<std::string>& uuids,
                                                   LevelDB::Bytes& buffer, LevelDB::Bytes& window);

/// Reads a storage file whole into `buffer`; false when it cannot be read or holds
/// LevelDB::maxStorageBytes or more.
bool readStorage(const std::filesystem::path& file, LevelDB::Bytes& buffer);

/// The *.log and *.ldb files of <data>/Local Storage/leveldb, newest first; files whose
/// date cannot be read come last, ties keep the listing order.
std::vector<std::filesystem::path> storageFiles(const std::filesystem::path& dataURL);

} // namespace detail

} // namespace tandrel::AccountDetector

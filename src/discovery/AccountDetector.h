#pragma once
// Which Claude account a profile's data folder is signed in to, read from Claude
// Desktop's config.json and its LevelDB local storage. Whatever the files hold, absent
// when unknown; only a fault of the search itself (a logic error) is thrown.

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

#include "discovery/LevelDB.h"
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
    Known known() const;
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

/// How far back from an e-mail key the opening brace of its object is looked for.
inline constexpr std::size_t objectLimit = 8000;

/// The *.log and *.ldb files of <data>/Local Storage/leveldb, newest first; files whose
/// date cannot be read come last, ties keep the listing order.
std::vector<std::filesystem::path> storageFiles(const std::filesystem::path& dataURL);

/// Removes every 0x00 byte and turns every byte of 0x80 or above into "?", in place;
/// returns the new length.
std::size_t cleanUp(char* bytes, std::size_t length) noexcept;
/// The same from `in` to `out`, which may be `in` or lie before it.
std::size_t cleanUp(char* out, const char* in, std::size_t length) noexcept;

/// One match of the e-mail pattern: a key "email" or "email_address" in double quotes,
/// a colon and a double-quoted address. `start` is where the key's opening quote lies,
/// `end` is one past the address's closing quote.
struct EmailMatch {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string_view address;
};

/// The first match of the e-mail pattern that starts at or after `from`.
std::optional<EmailMatch> findEmail(std::string_view text, std::size_t from) noexcept;

/// Whether a key "uuid" or "account_uuid" with exactly `uuid` as its quoted value occurs
/// anywhere in `object`.
bool containsUUID(std::string_view object, std::string_view uuid) noexcept;

/// The brace-delimited object around `location`: its opening brace found at most `limit`
/// characters back, its end at the matching closing brace or, failing that, cut after
/// twice `limit` characters. Braces are counted wherever they occur.
std::optional<std::string_view> enclosingObject(std::string_view text, std::size_t location,
                                                std::size_t limit) noexcept;

/// The search within one cleaned-up storage text: the first e-mail match, in text order,
/// whose enclosing object names `uuid`, lower-cased.
std::optional<std::string> emailInText(std::string_view text, std::string_view uuid);

/// The same search over a storage text given piece by piece, in one pass: each e-mail
/// match is found from its "@" and read backwards to its key; its enclosing object is
/// found from a stack of the open braces seen (kept for the last `limit` characters
/// only, as no brace further back can open an object), its end from a second such pass
/// running ahead, and the uuid test from a list of the uuid matches in reach, unless the
/// uuid's value occurs nowhere the object could reach. So the work is linear in the text
/// whatever it holds, and only a window of the text is kept.
class TextSearch final {
  public:
    /// Searches whenever `stretch` more bytes have come in (each search has a fixed
    /// cost; tests use small stretches to search between every piece).
    static constexpr std::size_t defaultStretch = 1u << 16;

    explicit TextSearch(std::string_view uuid, std::size_t limit = objectLimit,
                        std::size_t stretch = defaultStretch);
    /// Keeps its text in `room` (emptied first, its capacity kept), so that one caller can
    /// lend the same buffer to one search after another.
    TextSearch(std::string_view uuid, LevelDB::Bytes& room);
    TextSearch(const TextSearch&) = delete;
    TextSearch& operator=(const TextSearch&) = delete;

    /// Adds raw storage bytes (cleaned up here) and searches as far as they allow.
    /// Returns true once the answer is settled; more bytes change nothing then.
    bool append(std::string_view raw);
    /// The same for a whole buffer, taken over without a copy when nothing came before;
    /// `raw` is left holding this search's former buffer (empty) in exchange.
    bool takeOver(LevelDB::Bytes& raw);
    /// The same for the data blocks of a LevelDB table, each decoded straight into the
    /// text held (see LevelDB::forEachBlock). False when it is not a readable table.
    bool appendTable(std::string_view table);
    /// Ends the text and settles the answer.
    std::optional<std::string> finish();

  private:
    struct Pending {
        std::size_t start, end, addressBegin, addressEnd;
    };
    // A match whose "@" has been seen and whose domain runs on to the end of the text held.
    struct Candidate {
        std::size_t start, addressBegin, domainBegin, scannedTo;
    };
    enum class Step { no, yes, more };

    bool advance(bool final);
    Step nextEmail(bool final);
    std::size_t startBefore(std::size_t at, std::size_t& addressBegin) const noexcept;
    Step finishDomain(Candidate& candidate, bool final, Pending& match) const noexcept;
    void settleAfterLastAt();
    Step colonQuote(std::size_t& i, Step short_) const;
    Step matchUUIDAt(std::size_t key, bool final, std::size_t& start, std::size_t& end) const;
    bool scanUUIDs(std::size_t target, bool final);
    bool uuidValueStartsIn(std::size_t from, std::size_t to);
    std::optional<std::size_t> objectEnd(std::size_t open, bool final);
    void compact();

    char at(std::size_t position) const noexcept { return text_[position - base_]; }
    // Every pass resumes inside the text still held; anything else is a fault here, and
    // is stopped before it reads outside the buffer.
    void keptBack(std::size_t position) const {
        if (position < base_) throw std::logic_error("account search: text let go too early");
    }
    std::size_t end() const noexcept { return base_ + text_.size(); }
    std::string_view held() const noexcept { return LevelDB::view(text_); }
    void searchIfMuchIsNew();

    std::string uuid_;
    std::size_t limit_, stretch_;
    LevelDB::Bytes own_;
    LevelDB::Bytes& text_; // the text from base_ on; positions are counted from the start
    std::size_t base_ = 0;
    std::size_t searchedTo_ = 0;

    // E-mail matches are found from their "@": no match starts before emailFrom_ that
    // has not been dealt with, and every "@" before atFrom_ has been looked at.
    std::size_t emailFrom_ = 0, atFrom_ = 0;
    std::optional<Candidate> candidate_;
    // [runFor_, runTo_) holds only characters a match can have before its "@", when
    // runFor_ == emailFrom_.
    std::size_t runFor_ = SIZE_MAX, runTo_ = 0;
    std::optional<Pending> current_;
    // Brace pass at the e-mail matches, and the one running ahead to find closing braces.
    std::size_t openPos_ = 0, closePos_ = 0;
    std::vector<std::size_t> opens_, closeStack_;
    std::size_t opensBottom_ = 0, closeBottom_ = 0; // entries below are out of reach
    std::vector<std::size_t> closedKey_, closedAt_; // ring: where each reached brace closed
    // uuid matches, in order of their start.
    std::size_t uuidPos_ = 0;
    std::vector<std::pair<std::size_t, std::size_t>> uuids_;
    std::size_t uuidsBottom_ = 0;
    // The first place at or after the last one asked about where the uuid's value starts
    // (npos: none in the text searched, which ends at valueSearchedTo_).
    std::size_t valueAt_ = std::string_view::npos, valueSearchedTo_ = 0;
    std::optional<std::size_t> lastOpen_;
    bool lastAnswer_ = false;

    bool done_ = false;
    std::optional<std::string> result_;
};

} // namespace detail

} // namespace tandrel::AccountDetector

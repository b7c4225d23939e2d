#pragma once
// The object walk of account detection: for each e-mail match in a cleaned-up storage
// text, the brace-delimited object around it, and whether that object names the uuid.
// The answer is the first match, in text order, whose object does, lower-cased.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "discovery/LevelDB.h"

namespace tandrel::AccountDetector::detail {

/// How far back from an e-mail key the opening brace of its object is looked for.
inline constexpr std::size_t objectLimit = 8000;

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

} // namespace tandrel::AccountDetector::detail

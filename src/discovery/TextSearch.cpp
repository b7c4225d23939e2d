#include "discovery/TextSearch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "discovery/EmailPattern.h"

namespace tandrel::AccountDetector {

std::optional<std::string_view> detail::enclosingObject(std::string_view text, std::size_t location,
                                                        std::size_t limit) noexcept {
    location = std::min(location, text.size());
    const std::size_t lowest = location > limit ? location - limit : 0;
    std::size_t depth = 0;
    std::optional<std::size_t> start;
    for (std::size_t i = location; i > lowest;) {
        --i;
        if (text[i] == '}') {
            ++depth;
        } else if (text[i] == '{') {
            if (depth == 0) {
                start = i;
                break;
            }
            --depth;
        }
    }
    if (!start) return std::nullopt;

    const std::size_t bound = std::min(*start + std::min(limit, text.size()) * 2, text.size());
    depth = 0;
    for (std::size_t i = *start; i < bound; ++i) {
        if (text[i] == '{') {
            ++depth;
        } else if (text[i] == '}') {
            if (depth > 0 && --depth == 0) return text.substr(*start, i + 1 - *start);
        }
    }
    // No closing brace in reach: everything through index `bound`, cut at the end.
    return text.substr(*start, std::min(bound + 1, text.size()) - *start);
}

std::optional<std::string> detail::emailInText(std::string_view text, std::string_view uuid) {
    detail::TextSearch search(uuid);
    search.append(text);
    return search.finish();
}

namespace detail {

namespace {

// The first "{" or "}" in [from, to), or `to`: eight bytes at a time, as braces are
// sparse in most storage text.
std::size_t nextBrace(const char* text, std::size_t from, std::size_t to) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    constexpr std::uint64_t open = ones * '{', close = ones * '}';
    while (to - from >= 8) {
        std::uint64_t word;
        std::memcpy(&word, text + from, 8);
        const std::uint64_t a = word ^ open, b = word ^ close;
        if ((((a - ones) & ~a) | ((b - ones) & ~b)) & highs) break;
        from += 8;
    }
    while (from < to && text[from] != '{' && text[from] != '}')
        ++from;
    return from;
}

// Drops the entries of a stack kept as a vector with a moving bottom, once they are many.
void trim(std::vector<std::size_t>& stack, std::size_t& bottom) {
    if (bottom > 4096 && bottom * 2 > stack.size()) {
        stack.erase(stack.begin(), stack.begin() + static_cast<std::ptrdiff_t>(bottom));
        bottom = 0;
    }
}

void dropBelow(std::vector<std::size_t>& stack, std::size_t& bottom, std::size_t lowest) {
    while (bottom < stack.size() && stack[bottom] < lowest)
        ++bottom;
    if (bottom == stack.size()) {
        stack.clear();
        bottom = 0;
    }
}

} // namespace

TextSearch::TextSearch(std::string_view uuid, std::size_t limit, std::size_t stretch)
    : uuid_(uuid), limit_(std::max<std::size_t>(limit, 1)), stretch_(std::max<std::size_t>(stretch, 1)),
      text_(own_) {}

TextSearch::TextSearch(std::string_view uuid, LevelDB::Bytes& room)
    : uuid_(uuid), limit_(objectLimit), stretch_(defaultStretch), text_(room) {
    text_.clear();
}

void TextSearch::searchIfMuchIsNew() {
    if (end() - searchedTo_ >= stretch_) {
        searchedTo_ = end();
        advance(false);
    }
}

bool TextSearch::append(std::string_view raw) {
    // In slices, so that a large block never sits whole in the window beside its source.
    constexpr std::size_t slice = 1 << 20;
    while (!done_ && !raw.empty()) {
        const std::string_view piece = raw.substr(0, slice);
        raw.remove_prefix(piece.size());
        const std::size_t old = text_.size();
        text_.resize(old + piece.size());
        text_.resize(old + cleanUp(text_.data() + old, piece.data(), piece.size()));
        searchIfMuchIsNew();
    }
    return done_;
}

bool TextSearch::takeOver(LevelDB::Bytes& raw) {
    if (done_) return true;
    if (!text_.empty() || base_ != 0) return append(LevelDB::view(raw));
    text_.swap(raw);
    raw.clear();
    text_.resize(cleanUp(text_.data(), text_.size()));
    return advance(false);
}

bool TextSearch::appendTable(std::string_view table) {
    if (done_) return true;
    return LevelDB::forEachBlock(table, text_, [&](std::size_t from) {
        text_.resize(from + cleanUp(text_.data() + from, text_.size() - from));
        searchIfMuchIsNew();
        return !done_;
    });
}

std::optional<std::string> TextSearch::finish() {
    advance(true);
    return result_;
}

// A key's `:` and the value's opening `"` from `i` on, each after any spaces: yes with
// `i` past the quote, no, or `short_` when the text held ends first.
TextSearch::Step TextSearch::colonQuote(std::size_t& i, Step short_) const {
    const std::size_t n = end();
    for (char expected : {':', '"'}) {
        while (i < n && (classes[static_cast<unsigned char>(at(i))] & space))
            ++i;
        if (i >= n) return short_;
        if (at(i) != expected) return Step::no;
        ++i;
    }
    return Step::yes;
}

// `uuid"` lies at `key`. The uuid pattern ending there, with its bounds.
TextSearch::Step TextSearch::matchUUIDAt(std::size_t key, bool final, std::size_t& start,
                                         std::size_t& finish) const {
    const std::size_t n = end();
    const Step short_ = final ? Step::no : Step::more;
    constexpr std::string_view account = "\"account_";
    if (key >= base_ + 1 && at(key - 1) == '"') {
        start = key - 1;
    } else if (key >= base_ + account.size() &&
               held().compare(key - account.size() - base_, account.size(), account) == 0) {
        start = key - account.size();
    } else {
        return Step::no;
    }
    std::size_t i = key + 5;
    if (const Step step = colonQuote(i, short_); step != Step::yes) return step;
    const std::size_t available = n - i;
    const std::size_t compared = std::min(available, uuid_.size());
    if (held().compare(i - base_, compared, uuid_, 0, compared) != 0) return Step::no;
    if (available <= uuid_.size()) return short_;
    if (at(i + uuid_.size()) != '"') return Step::no;
    finish = i + uuid_.size() + 1;
    return Step::yes;
}

namespace {

// What a match can hold before its "@": the key, spaces, ":", quotes and the local part.
inline bool beforeAt(char c) noexcept {
    return (classes[static_cast<unsigned char>(c)] & (space | localPart)) || c == ':' || c == '"';
}

} // namespace

// The start of the e-mail match whose "@" lies at `at`, read backwards: the local part
// (every character of the run before the "@"), its opening quote, spaces, ":", spaces and
// the key. npos when there is none starting at or after emailFrom_. A run walked over
// holds no "@", so the walks of all the "@"s together cover the text at most once.
std::size_t TextSearch::startBefore(std::size_t at, std::size_t& addressBegin) const noexcept {
    constexpr std::size_t none = std::string_view::npos;
    const std::size_t lowest = emailFrom_;
    auto isSpace = [](char c) { return (classes[static_cast<unsigned char>(c)] & space) != 0; };
    std::size_t i = at;
    while (i > lowest && (classes[static_cast<unsigned char>(this->at(i - 1))] & localPart))
        --i;
    if (i == at || i <= lowest || this->at(i - 1) != '"') return none;
    addressBegin = i--; // `i` is now the value's opening quote
    for (char expected : {':', '"'}) {
        while (i > lowest && isSpace(this->at(i - 1)))
            --i;
        if (i <= lowest || this->at(i - 1) != expected) return none;
        --i;
    }
    // `i` is the key's closing quote.
    auto keyBefore = [&](std::string_view key) {
        if (i < lowest + key.size()) return false;
        for (std::size_t k = 0; k < key.size(); ++k)
            if (this->at(i - key.size() + k) != key[k]) return false;
        return true;
    };
    if (keyBefore("\"email")) return i - 6;
    if (keyBefore("\"email_address")) return i - 14;
    return none;
}

// The domain of `candidate` from where its scan stopped: the whole run of domain
// characters, a closing quote, and a last "." with something before it and two letters or
// more after it. `more` when the run reaches the end of the text held.
TextSearch::Step TextSearch::finishDomain(Candidate& candidate, bool final, Pending& match) const noexcept {
    const std::size_t n = end();
    std::size_t j = candidate.scannedTo;
    while (j < n && (classes[static_cast<unsigned char>(at(j))] & domain))
        ++j;
    candidate.scannedTo = j;
    if (j >= n) return final ? Step::no : Step::more;
    const std::size_t domainBegin = candidate.domainBegin, domainEnd = j;
    if (at(domainEnd) != '"') return Step::no;
    std::size_t lastDot = domainEnd;
    for (std::size_t k = domainEnd; k > domainBegin; --k) {
        if (at(k - 1) == '.') {
            lastDot = k - 1;
            break;
        }
    }
    if (lastDot == domainEnd || lastDot == domainBegin || domainEnd - lastDot - 1 < 2) return Step::no;
    for (std::size_t k = lastDot + 1; k < domainEnd; ++k)
        if (!(classes[static_cast<unsigned char>(at(k))] & letter)) return Step::no;
    match = Pending{candidate.start, domainEnd + 1, candidate.addressBegin, domainEnd};
    return Step::yes;
}

// No "@" lies between emailFrom_ and the end: moves emailFrom_ to the earliest place a
// match could still start once its "@" comes. Everything from there to the end is
// something a match holds before its "@", so that is a trailing run of such characters,
// and within it the first `"email` key (or the last five characters, which may hold the
// start of one cut by the end).
void TextSearch::settleAfterLastAt() {
    constexpr std::string_view key = "\"email";
    const std::size_t n = end();
    const std::size_t known = runFor_ == emailFrom_ ? std::max(runTo_, emailFrom_) : emailFrom_;
    std::size_t run = n;
    while (run > known && beforeAt(at(run - 1)))
        --run;
    if (run == known) run = emailFrom_; // the run reaches back to where the last one did
    std::size_t next = std::max(run, n >= key.size() - 1 ? n - (key.size() - 1) : 0);
    if (const void* hit = ::memmem(text_.data() + (run - base_), n - run, key.data(), key.size()))
        next = run + static_cast<std::size_t>(static_cast<const char*>(hit) - (text_.data() + (run - base_)));
    emailFrom_ = std::max(emailFrom_, next);
    runFor_ = emailFrom_;
    runTo_ = n;
}

TextSearch::Step TextSearch::nextEmail(bool final) {
    while (true) {
        if (candidate_) {
            Pending match{};
            const Step step = finishDomain(*candidate_, final, match);
            if (step == Step::more) return Step::more;
            // Whatever came of it, no later match starts before the "@" after it.
            atFrom_ = emailFrom_ = candidate_->domainBegin;
            candidate_.reset();
            if (step == Step::yes) {
                current_ = match;
                return Step::yes;
            }
            continue;
        }
        const std::size_t n = end();
        const std::size_t from = std::max(atFrom_, emailFrom_);
        const void* hit = from < n ? std::memchr(text_.data() + (from - base_), '@', n - from) : nullptr;
        if (!hit) {
            atFrom_ = n;
            if (final) return Step::no;
            settleAfterLastAt();
            return Step::more;
        }
        const std::size_t at = base_ + static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data());
        std::size_t addressBegin = 0;
        const std::size_t start = startBefore(at, addressBegin);
        if (start == std::string_view::npos) {
            atFrom_ = emailFrom_ = at + 1;
            continue;
        }
        emailFrom_ = start;
        candidate_ = Candidate{start, addressBegin, at + 1, at + 1};
    }
}

// Finds every uuid match whose key lies before `target`; false when the text held ends
// first.
bool TextSearch::scanUUIDs(std::size_t target, bool final) {
    constexpr std::string_view key = "uuid\"";
    while (uuidPos_ < target) {
        const std::size_t n = end();
        if (uuidPos_ >= n) return final;
        const char* from = text_.data() + (uuidPos_ - base_);
        const void* hit = ::memmem(from, n - uuidPos_, key.data(), key.size());
        if (!hit) {
            if (final) {
                uuidPos_ = n;
                return true;
            }
            if (n - uuidPos_ >= key.size()) uuidPos_ = n - (key.size() - 1);
            return uuidPos_ >= target;
        }
        const std::size_t k = uuidPos_ + static_cast<std::size_t>(static_cast<const char*>(hit) - from);
        if (k >= target) {
            uuidPos_ = k;
            return true;
        }
        std::size_t start = 0, finish = 0;
        switch (matchUUIDAt(k, final, start, finish)) {
        case Step::more:
            uuidPos_ = k;
            return false;
        case Step::yes:
            uuids_.emplace_back(start, finish);
            break;
        case Step::no:
            break;
        }
        uuidPos_ = k + 1;
    }
    return true;
}

// Whether the uuid's value starts somewhere in [from, to) and lies whole in the text
// held. Asked with `from` and `to` never decreasing, so each stretch is searched once, and
// mostly only stretches some match could reach.
bool TextSearch::uuidValueStartsIn(std::size_t from, std::size_t to) {
    if (uuid_.empty()) return from < to;
    if (valueAt_ == std::string_view::npos || valueAt_ < from) {
        // From `from`, or, when the last search found nothing, from where a value cut by
        // the end of what it searched would start.
        std::size_t start = from;
        if (valueAt_ == std::string_view::npos && valueSearchedTo_ >= uuid_.size())
            start = std::max(from, valueSearchedTo_ - uuid_.size() + 1);
        // At least a few pages at a time, as each search has a fixed cost and matches
        // can come thick and fast.
        const std::size_t stop = std::min(end(), std::max(to + uuid_.size() - 1, start + 4096));
        valueAt_ = std::string_view::npos;
        if (start < stop) {
            const char* begin = text_.data() + (start - base_);
            if (const void* hit = ::memmem(begin, stop - start, uuid_.data(), uuid_.size()))
                valueAt_ = start + static_cast<std::size_t>(static_cast<const char*>(hit) - begin);
        }
        valueSearchedTo_ =
            valueAt_ == std::string_view::npos ? std::max(stop, valueSearchedTo_) : valueAt_ + uuid_.size();
    }
    return valueAt_ != std::string_view::npos && valueAt_ < to;
}

// One past the last character of the object opened at `open`: its matching closing
// brace if that comes before `open + 2 x limit` (or the end of the text), else through
// that bound, cut at the end. Absent when the text held does not reach far enough yet.
std::optional<std::size_t> TextSearch::objectEnd(std::size_t open, bool final) {
    if (closedKey_.empty()) {
        // A closing brace is looked up while its object's match is at most `limit` back
        // and the pass ahead at most 2 x `limit` beyond the brace: the ring covers that.
        std::size_t ring = 1;
        while (ring < 3 * limit_ + 2)
            ring *= 2;
        closedKey_.assign(ring, std::numeric_limits<std::size_t>::max());
        closedAt_.assign(ring, 0);
    }
    const std::size_t mask = closedKey_.size() - 1;
    const std::size_t bound = open + 2 * limit_;
    const std::size_t reach = std::min(bound, end());
    while (closedKey_[open & mask] != open && closePos_ < reach) {
        closePos_ = base_ + nextBrace(text_.data(), closePos_ - base_, reach - base_);
        if (closePos_ == reach) break;
        const char c = at(closePos_);
        if (c == '{') {
            closeStack_.push_back(closePos_);
        } else if (c == '}' && closeBottom_ < closeStack_.size()) {
            const std::size_t opened = closeStack_.back();
            closeStack_.pop_back();
            closedKey_[opened & mask] = opened;
            closedAt_[opened & mask] = closePos_;
            if (closeBottom_ > closeStack_.size()) closeBottom_ = closeStack_.size();
        }
        ++closePos_;
    }
    if (closedKey_[open & mask] == open) return closedAt_[open & mask] + 1;
    if (closePos_ >= bound && end() > bound) return bound + 1;
    if (final) return end(); // the bound lies at or past the end
    return std::nullopt;
}

bool TextSearch::advance(bool final) {
    while (!done_) {
        if (!current_) {
            const Step step = nextEmail(final);
            if (step == Step::no) {
                done_ = true;
                break;
            }
            if (step == Step::more) {
                compact();
                return false;
            }
        }
        const Pending match = *current_;
        const std::size_t p = match.start;
        const std::size_t lowest = p > limit_ ? p - limit_ : 0;

        // Most matches are not the account's: when the uuid's value occurs nowhere that
        // the match's object could reach, the object need not be looked for.
        const std::size_t reach = p + 2 * limit_ + 1;
        if (final || end() >= reach + uuid_.size()) {
            if (!uuidValueStartsIn(lowest, std::min(reach, end()))) {
                emailFrom_ = match.end;
                current_.reset();
                continue;
            }
        }

        // The open braces before the match, within reach.
        if (openPos_ < lowest) {
            opens_.clear();
            opensBottom_ = 0;
            openPos_ = lowest;
        }
        keptBack(openPos_);
        for (; openPos_ < p; ++openPos_) {
            openPos_ = base_ + nextBrace(text_.data(), openPos_ - base_, p - base_);
            if (openPos_ == p) break;
            const char c = at(openPos_);
            if (c == '{') {
                opens_.push_back(openPos_);
            } else if (c == '}' && opensBottom_ < opens_.size()) {
                opens_.pop_back();
                if (opensBottom_ > opens_.size()) opensBottom_ = opens_.size();
            }
        }
        dropBelow(opens_, opensBottom_, lowest);
        trim(opens_, opensBottom_);

        bool answer = false;
        if (opensBottom_ < opens_.size()) {
            const std::size_t open = opens_.back();
            if (lastOpen_ == open) {
                answer = lastAnswer_;
            } else {
                if (closePos_ < lowest) {
                    closeStack_.clear();
                    closeBottom_ = 0;
                    closePos_ = lowest;
                }
                dropBelow(closeStack_, closeBottom_, lowest);
                trim(closeStack_, closeBottom_);
                if (uuidPos_ < lowest) uuidPos_ = lowest;
                keptBack(closePos_);
                keptBack(uuidPos_);
                auto objectEnd = this->objectEnd(open, final);
                // Every uuid match that starts inside the object has its key less than
                // nine characters further on.
                if (!objectEnd || !scanUUIDs(*objectEnd + 9, final)) {
                    compact();
                    return false;
                }
                while (uuidsBottom_ < uuids_.size() && uuids_[uuidsBottom_].first < lowest)
                    ++uuidsBottom_;
                auto it = std::lower_bound(uuids_.begin() + static_cast<std::ptrdiff_t>(uuidsBottom_),
                                           uuids_.end(), std::pair<std::size_t, std::size_t>{open, 0});
                for (; it != uuids_.end() && it->first < *objectEnd; ++it) {
                    if (it->second <= *objectEnd) {
                        answer = true;
                        break;
                    }
                }
                lastOpen_ = open;
                lastAnswer_ = answer;
            }
        }
        if (answer) {
            result_ = asciiLowercased(
                held().substr(match.addressBegin - base_, match.addressEnd - match.addressBegin));
            done_ = true;
            break;
        }
        emailFrom_ = match.end;
        current_.reset();
    }
    text_.clear();
    return true;
}

// Lets go of the text no later step can look at: everything more than the limit (and a
// uuid key's length) before the next e-mail match.
void TextSearch::compact() {
    if (uuidsBottom_ > 4096 && uuidsBottom_ * 2 > uuids_.size()) {
        uuids_.erase(uuids_.begin(), uuids_.begin() + static_cast<std::ptrdiff_t>(uuidsBottom_));
        uuidsBottom_ = 0;
    }
    const std::size_t next = current_ ? current_->start : emailFrom_;
    std::size_t keep = next > limit_ + 16 ? next - limit_ - 16 : 0;
    // The passes behind that point start afresh from it when they are next needed.
    if (keep <= base_) return;
    const std::size_t drop = keep - base_;
    if (drop < (1u << 16) || drop * 2 < text_.size()) return;
    text_.erase(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(drop));
    base_ = keep;
}

} // namespace detail

} // namespace tandrel::AccountDetector

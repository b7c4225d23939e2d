#include "discovery/AccountDetector.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <unordered_map>

#include <sys/stat.h>

#include "discovery/LevelDB.h"
#include "model/Claude.h"
#include "platform/Files.h"
#include "platform/Json.h"

namespace tandrel::AccountDetector {

namespace {

namespace fs = std::filesystem;

// The e-mail pattern, as its regular expression reads:
//   \"email(?:_address)?\"\s*:\s*\"([A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})\"
// and the uuid pattern:
//   \"(account_)?uuid\"\s*:\s*\"<uuid as literal text>\"
// Both are matched by hand below. The text they run on is ASCII without NUL bytes. ICU
// implements \s as the White_Space property, which in ASCII is tab, line feed, vertical
// tab, form feed, carriage return and space.

enum : unsigned char { space = 1, localPart = 2, domain = 4, letter = 8 };

constexpr std::array<unsigned char, 256> classes = [] {
    std::array<unsigned char, 256> table{};
    for (unsigned char c : {'\t', '\n', '\v', '\f', '\r', ' '})
        table[c] |= space;
    for (int c = 0; c < 256; ++c) {
        bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        bool digit = c >= '0' && c <= '9';
        if (alpha) table[c] |= letter;
        if (alpha || digit || c == '.' || c == '-') table[c] |= domain | localPart;
        if (c == '_' || c == '%' || c == '+') table[c] |= localPart;
    }
    return table;
}();

inline bool is(std::string_view text, std::size_t i, unsigned char cls) noexcept {
    return i < text.size() && (classes[static_cast<unsigned char>(text[i])] & cls);
}

inline bool at(std::string_view text, std::size_t i, std::string_view literal) noexcept {
    return i <= text.size() && text.size() - i >= literal.size() &&
           text.compare(i, literal.size(), literal) == 0;
}

// `"` \s* ":" \s* `"` from `i` (just past a key's closing quote); the position after the
// value's opening quote, or npos.
std::size_t separator(std::string_view text, std::size_t i) noexcept {
    while (is(text, i, space))
        ++i;
    if (!at(text, i, ":")) return std::string_view::npos;
    ++i;
    while (is(text, i, space))
        ++i;
    if (!at(text, i, "\"")) return std::string_view::npos;
    return i + 1;
}

// Tries the e-mail pattern at `start`, where `"email` lies. One past the closing quote
// on success, with the address's bounds; npos otherwise.
std::size_t matchEmailAt(std::string_view text, std::size_t start, std::size_t& addressBegin) noexcept {
    std::size_t i = start + 6; // past `"email`
    if (at(text, i, "\""))
        i += 1;
    else if (at(text, i, "_address\""))
        i += 9;
    else
        return std::string_view::npos;
    i = separator(text, i);
    if (i == std::string_view::npos) return i;
    addressBegin = i;

    // The local part cannot hold "@", so it is the whole run of its characters, which
    // must end at "@".
    std::size_t j = i;
    while (is(text, j, localPart))
        ++j;
    if (j == i || !at(text, j, "@")) return std::string_view::npos;
    const std::size_t domainBegin = ++j;

    // Every character of `domain \. letters{2,}` is a domain character and the match must
    // be followed by a quote, which is not: so the domain is the whole run, and its part
    // after the last "." must be two letters or more, with something before that ".".
    while (is(text, j, domain))
        ++j;
    const std::size_t domainEnd = j;
    if (!at(text, domainEnd, "\"")) return std::string_view::npos;
    std::size_t lastDot = domainEnd;
    for (std::size_t k = domainEnd; k > domainBegin; --k) {
        if (text[k - 1] == '.') {
            lastDot = k - 1;
            break;
        }
    }
    if (lastDot == domainEnd || lastDot == domainBegin || domainEnd - lastDot - 1 < 2)
        return std::string_view::npos;
    for (std::size_t k = lastDot + 1; k < domainEnd; ++k)
        if (!is(text, k, letter)) return std::string_view::npos;
    return domainEnd + 1;
}

std::string asciiLowercased(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return result;
}

std::optional<std::string> emailInFile(const fs::path& file, std::string_view uuid) {
    auto data = Files::read(file, detail::maxFileSize);
    if (!data) return std::nullopt;
    detail::TextSearch search(uuid);
    if (file.extension() == ".ldb") {
        // Block by block: the search stops at the first answer, and the table's decoded
        // contents are never held whole.
        LevelDB::forEachBlock(*data, [&](std::string_view block) { return !search.append(block); });
    } else {
        search.append(std::move(*data));
    }
    return search.finish();
}

// What a file is, as far as its contents go: the same path with the same identity is
// taken to hold the same bytes.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
    bool operator==(const Identity&) const = default;
};

std::optional<Identity> identity(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    return Identity{st.st_dev, st.st_ino, st.st_size, static_cast<std::int64_t>(st.st_mtim.tv_sec),
                    static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

struct StorageFile {
    fs::path path;
    std::optional<fs::file_time_type> modified;
    std::optional<Identity> identity;
};

// The storage files in search order, each with its identity (absent when it cannot be
// read: such a file is never taken from memory).
std::vector<StorageFile> storageEntries(const fs::path& dataURL) {
    auto entries = Files::list(dataURL / Claude::localStorage);
    if (!entries) return {};
    std::vector<StorageFile> files;
    for (auto& entry : *entries) {
        auto extension = entry.path.extension();
        if (extension != ".log" && extension != ".ldb") continue;
        StorageFile file{std::move(entry.path), std::nullopt, std::nullopt};
        struct stat st {};
        if (::stat(file.path.c_str(), &st) == 0) {
            file.modified = fs::file_time_type(std::chrono::duration_cast<fs::file_time_type::duration>(
                std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
            file.identity = identity(st);
        }
        files.push_back(std::move(file));
    }
    std::stable_sort(files.begin(), files.end(), [](const StorageFile& a, const StorageFile& b) {
        // An unknown date counts as the earliest possible one.
        if (!b.modified) return a.modified.has_value();
        return a.modified && *a.modified > *b.modified;
    });
    return files;
}

// What was found in each storage file and config.json, by data folder. Rescans happen
// every time the window comes to the front; most find nothing changed.
struct Remembered {
    std::mutex lock;
    struct Folder {
        std::string uuid;
        std::map<fs::path, std::pair<Identity, std::optional<std::string>>> files;
    };
    std::unordered_map<std::string, Folder> folders;
    std::unordered_map<std::string, std::pair<Identity, std::optional<std::string>>> configs;
};

Remembered& remembered() {
    static Remembered instance;
    return instance;
}

// Folders are few (one per profile); a cap keeps a long session that saw many go by
// from holding them all.
constexpr std::size_t maxRemembered = 256;

std::atomic<std::size_t> reads{0};

} // namespace

std::optional<std::string> accountUUID(const fs::path& dataURL) {
    const fs::path file = dataURL / Claude::configJSON;
    struct stat st {};
    std::optional<Identity> id;
    if (::stat(file.c_str(), &st) == 0) id = identity(st);
    Remembered& memory = remembered();
    if (id) {
        std::lock_guard guard(memory.lock);
        auto it = memory.configs.find(file.string());
        if (it != memory.configs.end() && it->second.first == *id) return it->second.second;
    }
    std::optional<std::string> uuid;
    if (auto json = Json::readFile(file); json && json->is_object()) {
        auto it = json->find(std::string(Claude::lastKnownAccountKey));
        if (it != json->end() && it->is_string()) uuid = it->get<std::string>();
    }
    std::lock_guard guard(memory.lock);
    if (memory.configs.size() >= maxRemembered) memory.configs.clear();
    if (id)
        memory.configs[file.string()] = {*id, uuid};
    else
        memory.configs.erase(file.string());
    return uuid;
}

std::optional<std::string> email(const fs::path& dataURL, std::string_view uuid) {
    const auto files = storageEntries(dataURL);
    Remembered& memory = remembered();
    // Held throughout: a second caller for the same folder waits and then finds the
    // answers in memory.
    std::lock_guard guard(memory.lock);
    if (memory.folders.size() >= maxRemembered && !memory.folders.contains(dataURL.string()))
        memory.folders.clear();
    auto& folder = memory.folders[dataURL.string()];
    if (folder.uuid != uuid) {
        folder.uuid = std::string(uuid);
        folder.files.clear();
    }
    // Files that went are forgotten.
    std::erase_if(folder.files, [&](const auto& entry) {
        return std::none_of(files.begin(), files.end(),
                            [&](const StorageFile& f) { return f.path == entry.first; });
    });
    for (const StorageFile& file : files) {
        auto known = folder.files.find(file.path);
        if (file.identity && known != folder.files.end() && known->second.first == *file.identity) {
            if (known->second.second) return known->second.second;
            continue;
        }
        std::optional<std::string> found;
        try {
            ++reads;
            found = emailInFile(file.path, uuid);
        } catch (const std::exception&) {
            // Out of memory on one odd file: pass it over like any unreadable file.
        }
        if (file.identity)
            folder.files[file.path] = {*file.identity, found};
        else
            folder.files.erase(file.path);
        if (found) return found;
    }
    return std::nullopt;
}

std::vector<fs::path> detail::storageFiles(const fs::path& dataURL) {
    std::vector<fs::path> paths;
    for (auto& file : storageEntries(dataURL))
        paths.push_back(std::move(file.path));
    return paths;
}

std::size_t detail::storageReads() noexcept {
    return reads.load();
}

void detail::forgetFiles() {
    Remembered& memory = remembered();
    std::lock_guard guard(memory.lock);
    memory.folders.clear();
    memory.configs.clear();
}

std::size_t detail::cleanUp(char* bytes, std::size_t length) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    std::size_t r = 0, w = 0;
    // Whole words without a NUL or a high byte move as they are; the rest byte by byte.
    while (length - r >= 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + r, 8);
        if (((word | (word - ones)) & highs) == 0) {
            std::memcpy(bytes + w, &word, 8);
            w += 8;
            r += 8;
            continue;
        }
        for (std::size_t end = r + 8; r < end; ++r) {
            auto c = static_cast<unsigned char>(bytes[r]);
            bytes[w] = c >= 0x80 ? '?' : static_cast<char>(c);
            w += c != 0;
        }
    }
    for (; r < length; ++r) {
        auto c = static_cast<unsigned char>(bytes[r]);
        bytes[w] = c >= 0x80 ? '?' : static_cast<char>(c);
        w += c != 0;
    }
    return w;
}

std::optional<detail::EmailMatch> detail::findEmail(std::string_view text, std::size_t from) noexcept {
    constexpr std::string_view key = "\"email";
    while (from < text.size()) {
        const void* hit = ::memmem(text.data() + from, text.size() - from, key.data(), key.size());
        if (!hit) return std::nullopt;
        const auto start = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        std::size_t addressBegin = 0;
        const std::size_t end = matchEmailAt(text, start, addressBegin);
        if (end != std::string_view::npos)
            return EmailMatch{start, end, text.substr(addressBegin, end - 1 - addressBegin)};
        from = start + 1;
    }
    return std::nullopt;
}

bool detail::containsUUID(std::string_view object, std::string_view uuid) noexcept {
    constexpr std::string_view key = "uuid\"";
    std::size_t from = 0;
    while (from < object.size()) {
        const void* hit = ::memmem(object.data() + from, object.size() - from, key.data(), key.size());
        if (!hit) return false;
        const auto k = static_cast<std::size_t>(static_cast<const char*>(hit) - object.data());
        from = k + 1;
        const bool keyed =
            (k >= 1 && object[k - 1] == '"') || (k >= 9 && object.compare(k - 9, 9, "\"account_") == 0);
        if (!keyed) continue;
        std::size_t i = separator(object, k + key.size());
        if (i == std::string_view::npos) continue;
        if (at(object, i, uuid) && at(object, i + uuid.size(), "\"")) return true;
    }
    return false;
}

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

TextSearch::TextSearch(std::string_view uuid, std::size_t limit)
    : uuid_(uuid), limit_(std::max<std::size_t>(limit, 1)) {}

bool TextSearch::append(std::string_view raw) {
    // In slices, so that a large block never sits whole in the window beside its source.
    constexpr std::size_t slice = 1 << 20;
    while (!done_ && !raw.empty()) {
        const std::string_view piece = raw.substr(0, slice);
        raw.remove_prefix(piece.size());
        const std::size_t old = text_.size();
        text_.append(piece);
        text_.resize(old + cleanUp(text_.data() + old, piece.size()));
        // Searched in stretches of some size: each search starts with a fixed cost.
        if (end() - searchedTo_ >= (1u << 16)) {
            searchedTo_ = end();
            advance(false);
        }
    }
    return done_;
}

bool TextSearch::append(std::string&& raw) {
    if (done_) return true;
    if (!text_.empty() || base_ != 0) return append(std::string_view(raw));
    text_ = std::move(raw);
    text_.resize(cleanUp(text_.data(), text_.size()));
    return advance(false);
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

// `"email` lies at `start`. The e-mail pattern at `start`; `more` when the text held ends
// before the pattern is decided.
TextSearch::Step TextSearch::matchEmailAt(std::size_t start, bool final, Pending& match) const {
    const std::size_t n = end();
    const Step short_ = final ? Step::no : Step::more;
    std::size_t i = start + 6;
    if (i >= n) return short_;
    if (at(i) == '"') {
        i += 1;
    } else {
        constexpr std::string_view rest = "_address\"";
        for (std::size_t k = 0; k < rest.size(); ++k, ++i) {
            if (i >= n) return short_;
            if (at(i) != rest[k]) return Step::no;
        }
    }
    if (const Step step = colonQuote(i, short_); step != Step::yes) return step;
    const std::size_t addressBegin = i;
    std::size_t j = i;
    while (j < n && (classes[static_cast<unsigned char>(at(j))] & localPart))
        ++j;
    if (j >= n) return short_;
    if (j == i || at(j) != '@') return Step::no;
    const std::size_t domainBegin = ++j;
    while (j < n && (classes[static_cast<unsigned char>(at(j))] & domain))
        ++j;
    if (j >= n) return short_;
    const std::size_t domainEnd = j;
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
    match = Pending{start, domainEnd + 1, addressBegin, domainEnd};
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
               std::string_view(text_).compare(key - account.size() - base_, account.size(), account) == 0) {
        start = key - account.size();
    } else {
        return Step::no;
    }
    std::size_t i = key + 5;
    if (const Step step = colonQuote(i, short_); step != Step::yes) return step;
    const std::size_t available = n - i;
    const std::size_t compared = std::min(available, uuid_.size());
    if (std::string_view(text_).compare(i - base_, compared, uuid_, 0, compared) != 0) return Step::no;
    if (available <= uuid_.size()) return short_;
    if (at(i + uuid_.size()) != '"') return Step::no;
    finish = i + uuid_.size() + 1;
    return Step::yes;
}

TextSearch::Step TextSearch::nextEmail(bool final) {
    constexpr std::string_view key = "\"email";
    while (true) {
        const std::size_t n = end();
        if (emailFrom_ >= n) return final ? Step::no : Step::more;
        const char* from = text_.data() + (emailFrom_ - base_);
        const void* hit = ::memmem(from, n - emailFrom_, key.data(), key.size());
        if (!hit) {
            // A key cut by the end of what is held is looked for again with what follows.
            if (!final && n - emailFrom_ >= key.size()) emailFrom_ = n - (key.size() - 1);
            return final ? Step::no : Step::more;
        }
        const std::size_t start = emailFrom_ + static_cast<std::size_t>(static_cast<const char*>(hit) - from);
        Pending match{};
        switch (matchEmailAt(start, final, match)) {
        case Step::yes:
            current_ = match;
            return Step::yes;
        case Step::more:
            emailFrom_ = start;
            return Step::more;
        case Step::no:
            emailFrom_ = start + 1;
            break;
        }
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
            result_ = asciiLowercased(std::string_view(text_).substr(match.addressBegin - base_,
                                                                     match.addressEnd - match.addressBegin));
            done_ = true;
            break;
        }
        emailFrom_ = match.end;
        current_.reset();
    }
    text_ = std::string();
    return true;
}

// Lets go of the text no later step can look at: everything more than the limit (and a
// uuid key's length) before the next e-mail match.
void TextSearch::compact() {
    peakHeld_ = std::max(peakHeld_, text_.capacity());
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
    text_.erase(0, drop);
    base_ = keep;
}

} // namespace detail

} // namespace tandrel::AccountDetector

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
#include "model/Claude.h"
#include "platform/FileStamp.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/ReadLimits.h"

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

// Reads a storage file whole into `buffer`; false when it cannot be read or is too large.
bool readStorage(const fs::path& file, LevelDB::Bytes& buffer) {
    auto length = Files::readInto(file, LevelDB::maxStorageBytes, [&](std::size_t n) {
        buffer.resize(n);
        return buffer.data();
    });
    if (!length) return false;
    buffer.resize(*length);
    return true;
}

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
    struct File {
        FileStamp stamp;
        std::map<std::string, std::optional<std::string>, std::less<>> answers; // by uuid
    };
    std::unordered_map<std::string, std::map<fs::path, File>> folders;
    std::unordered_map<std::string, std::pair<FileStamp, std::optional<std::string>>> configs;
    // The file read and the text searched, kept from one search to the next while they
    // are small: memory the heap hands back and takes again costs a page fault for every
    // page, and a scan reads many files of much the same size.
    LevelDB::Bytes buffer, window;
    std::atomic<std::size_t> storageReads{0}, configReads{0};
};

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
        if (it != memory.configs.end() && it->second.first == *stamp) return it->second.second;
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
            kept = &entry->second;
        } else {
            folder.erase(file.path);
        }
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
            answers.resize(unread.size());
            for (std::size_t k = 0; k < unread.size(); ++k)
                found[unread[k]] = std::move(answers[k]);
            if (kept) {
                if (kept->answers.size() + unread.size() > maxAccountsPerFile) kept->answers.clear();
                for (std::size_t i : unread)
                    kept->answers.insert_or_assign(uuids[i], found[i]);
            }
        }
        std::erase_if(open, [&](std::size_t i) { return found[i].has_value(); });
        if (open.empty()) break;
    }
    return found;
}

std::size_t Cache::storageReads() const noexcept {
    return state_->storageReads.load();
}

std::size_t Cache::configReads() const noexcept {
    return state_->configReads.load();
}

Cache::Known Cache::known() const {
    State& memory = *state_;
    std::lock_guard guard(memory.lock);
    Known known;
    for (const auto& [folder, files] : memory.folders)
        for (const auto& [path, file] : files)
            known.storage.push_back({folder, path, file.stamp, {file.answers.begin(), file.answers.end()}});
    for (const auto& [path, config] : memory.configs)
        known.configs.push_back({path, config.first, config.second});
    return known;
}

void Cache::remember(const Known& known) {
    State& memory = *state_;
    std::lock_guard guard(memory.lock);
    for (const auto& entry : known.storage) {
        if (!entry.stamp.regularFile || entry.answers.size() > maxAccountsPerFile) continue;
        if (memory.folders.size() >= maxRemembered && !memory.folders.contains(entry.folder.string()))
            continue;
        State::File file{entry.stamp, {entry.answers.begin(), entry.answers.end()}};
        memory.folders[entry.folder.string()].try_emplace(entry.file, std::move(file));
    }
    for (const auto& entry : known.configs) {
        if (!entry.stamp.regularFile || memory.configs.size() >= maxRemembered) continue;
        memory.configs.try_emplace(entry.file.string(), entry.stamp, entry.uuid);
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
    if (!readStorage(file, buffer)) return found;
    for (std::size_t k = 0; k < uuids.size(); ++k)
        found[k] = searchStorage(file, uuids[k], buffer, window, k + 1 == uuids.size());
    return found;
}

std::vector<fs::path> detail::storageFiles(const fs::path& dataURL) {
    std::vector<fs::path> paths;
    for (auto& file : storageEntries(dataURL))
        paths.push_back(std::move(file.path));
    return paths;
}

namespace {

// Sixteen bytes at once, as the compilers' vector extension gives them on every target.
using Chunk = signed char __attribute__((vector_size(16)));

// Lanes set where a chunk holds a NUL or a byte of 0x80 or above.
inline Chunk needingCleaning(Chunk c) noexcept {
    return (c == 0) | (c < 0);
}

inline bool any(Chunk lanes) noexcept {
    std::uint64_t halves[2];
    std::memcpy(halves, &lanes, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// The same sixteen bytes as eight 16-bit lanes, and eight bytes.
using Lanes = std::uint16_t __attribute__((vector_size(16)));
using Half = std::uint8_t __attribute__((vector_size(8)));

// Whether sixteen bytes are UTF-16 text in ASCII, as a browser stores text with
// characters above Latin-1: eight characters each followed by a NUL.
inline bool isUTF16(const char* in) noexcept {
    if constexpr (std::endian::native != std::endian::little) return false;
    Lanes lanes;
    std::memcpy(&lanes, in, 16);
    return !any(reinterpret_cast<Chunk>((lanes - 1) >= 0x7F)); // every lane from 1 to 0x7F
}

// Writes the eight characters of such sixteen bytes.
inline void packUTF16(const char* in, char* out) noexcept {
    Lanes lanes;
    std::memcpy(&lanes, in, 16);
    const Half packed = __builtin_convertvector(lanes, Half);
    std::memcpy(out, &packed, 8);
}

inline std::size_t cleanBytes(char* out, const char* in, std::size_t length) noexcept {
    std::size_t w = 0;
    for (std::size_t r = 0; r < length; ++r) {
        auto c = static_cast<unsigned char>(in[r]);
        out[w] = c >= 0x80 ? '?' : static_cast<char>(c);
        w += c != 0;
    }
    return w;
}

} // namespace

std::size_t detail::cleanUp(char* out, const char* in, std::size_t length) noexcept {
    std::size_t r = 0, w = 0;
    // Whole chunks without a NUL or a high byte move as they are, UTF-16 chunks are
    // packed, the rest goes byte by byte. Each chunk is read before anything is written
    // over it, so `out` may be `in`.
    while (length - r >= 16) {
        if (length - r >= 64) {
            // Four chunks at once when all are clean, as most text is.
            Chunk four[4];
            std::memcpy(four, in + r, 64);
            if (!any(needingCleaning(four[0]) | needingCleaning(four[1]) | needingCleaning(four[2]) |
                     needingCleaning(four[3]))) {
                std::memcpy(out + w, four, 64);
                w += 64;
                r += 64;
                continue;
            }
        }
        Chunk c;
        std::memcpy(&c, in + r, 16);
        if (!any(needingCleaning(c))) {
            std::memcpy(out + w, &c, 16);
            w += 16;
            r += 16;
            continue;
        }
        bool utf16 = isUTF16(in + r);
        if (!utf16 && length - r > 16 && isUTF16(in + r + 1)) {
            // UTF-16 text from the next byte on: that byte first.
            w += cleanBytes(out + w, in + r, 1);
            r += 1;
            utf16 = true;
        }
        if (!utf16) {
            w += cleanBytes(out + w, in + r, 16);
            r += 16;
            continue;
        }
        // UTF-16 text runs on for a while once it starts.
        do {
            packUTF16(in + r, out + w);
            w += 8;
            r += 16;
        } while (length - r >= 16 && isUTF16(in + r));
    }
    return w + cleanBytes(out + w, in + r, length - r);
}

std::size_t detail::cleanUp(char* bytes, std::size_t length) noexcept {
    return cleanUp(bytes, bytes, length);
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

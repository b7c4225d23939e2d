#include "discovery/AccountDetector.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>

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
    if (file.extension() == ".ldb") {
        LevelDB::Bytes contents = LevelDB::tableContents(*data);
        std::string().swap(*data); // the table bytes are no longer needed
        contents.resize(detail::cleanUp(contents.data(), contents.size()));
        return detail::emailInText(LevelDB::view(contents), uuid);
    }
    data->resize(detail::cleanUp(data->data(), data->size()));
    return detail::emailInText(*data, uuid);
}

} // namespace

std::optional<std::string> accountUUID(const fs::path& dataURL) {
    auto json = Json::readFile(dataURL / Claude::configJSON);
    if (!json || !json->is_object()) return std::nullopt;
    auto it = json->find(std::string(Claude::lastKnownAccountKey));
    if (it == json->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::string> email(const fs::path& dataURL, std::string_view uuid) {
    for (const fs::path& file : detail::storageFiles(dataURL)) {
        try {
            if (auto found = emailInFile(file, uuid)) return found;
        } catch (const std::exception&) {
            // Out of memory on one odd file: pass it over like any unreadable file.
        }
    }
    return std::nullopt;
}

std::vector<fs::path> detail::storageFiles(const fs::path& dataURL) {
    auto entries = Files::list(dataURL / Claude::localStorage, /*withDates=*/true);
    if (!entries) return {};
    std::erase_if(*entries, [](const Files::Entry& entry) {
        auto extension = entry.path.extension();
        return extension != ".log" && extension != ".ldb";
    });
    std::stable_sort(entries->begin(), entries->end(), [](const Files::Entry& a, const Files::Entry& b) {
        // An unknown date counts as the earliest possible one.
        if (!b.modified) return a.modified.has_value();
        return a.modified && *a.modified > *b.modified;
    });
    std::vector<fs::path> files;
    files.reserve(entries->size());
    for (auto& entry : *entries)
        files.push_back(std::move(entry.path));
    return files;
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
    std::size_t from = 0;
    while (auto match = findEmail(text, from)) {
        auto object = enclosingObject(text, match->start, objectLimit);
        if (object && containsUUID(*object, uuid)) return asciiLowercased(match->address);
        from = match->end;
    }
    return std::nullopt;
}

} // namespace tandrel::AccountDetector

/*
 * Extracts the contents of LevelDB tables and finds the e-mail address stored beside an account's
 * uuid, using plain loops and ICU regular expressions. tableContents follows the footer to the
 * index and from there to each data block, with block undoing the compression through snappy. On
 * the text side, emailInText takes each address from emailMatches, cuts out the object around it
 * with enclosingObject and asks containsUUID whether that object names the account. Malformed
 * table data gives an empty or shorter result instead of an exception, while a pattern that ICU
 * cannot compile aborts the program.
 */
#include "Reference.h"

#include <cstdint>
#include <cstdio>
#include <memory>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace tandrel::reference {

namespace {

// Varint of at most nine bytes at `pos`, not reaching `end`.
bool varint(std::string_view b, std::size_t& pos, std::size_t end, std::uint64_t& value) {
    value = 0;
    // Nine bytes carry 63 bits, so the shift never passes 56. AC 02 reads as 0x2C + (2 << 7) =
    // 300. On failure `pos` stays wherever reading stopped.
    for (int i = 0; i < 9; ++i) {
        if (pos >= end || pos >= b.size()) return false;
        auto byte = static_cast<unsigned char>(b[pos++]);
        value |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * i);
        if (!(byte & 0x80)) return true;
    }
    return false;
}

// Little-endian number of up to eight bytes: 00 80 gives 32768. The caller makes sure that the
// bytes are there.
std::uint64_t le(std::string_view b, std::size_t start, std::size_t count) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < count && i < 8; ++i)
        v |= static_cast<std::uint64_t>(static_cast<unsigned char>(b[start + i])) << (8 * i);
    return v;
}

// A stored block is followed by a type byte and a four-byte checksum, the 5 added in the bounds
// test. The checksum has to be present but is not compared.
std::optional<std::string> block(std::string_view data, std::uint64_t offset, std::uint64_t size) {
    // 128-bit sums: nothing can overflow here.
    if (static_cast<unsigned __int128>(offset) + size + 5 > data.size()) return std::nullopt;
    std::string contents(data.substr(offset, size));
    switch (static_cast<unsigned char>(data[offset + size])) {
    case 0:
        return contents;
    case 1:
        return snappy(contents);
    default:
        return std::nullopt;
    }
}

// Collects the values of a block's entries in order. Keys are stored with shared prefixes but
// values are whole, so nothing has to be rebuilt and `shared` is read only to get past it. An
// entry that does not fit ends the walk, and the values before it are kept.
std::vector<std::string> values(std::string_view b) {
    std::vector<std::string> result;
    if (b.size() < 4) return result;
    // The block ends with its restart offsets, four bytes each, and their count. With 50 bytes and
    // one restart, the entries end at 50 - 4 - 4 = 42. An oversized count makes this negative,
    // hence the signed type.
    std::int64_t end =
        static_cast<std::int64_t>(b.size()) - 4 - 4 * static_cast<std::int64_t>(le(b, b.size() - 4, 4));
    if (end <= 0) return result;
    std::size_t pos = 0;
    while (pos < b.size()) {
        std::uint64_t shared, unshared, length;
        if (!varint(b, pos, b.size(), shared) || !varint(b, pos, b.size(), unshared) ||
            !varint(b, pos, b.size(), length))
            break;
        // Both lengths can be close to 2^63, so their sum with `pos` might not fit 64 bits.
        unsigned __int128 start = static_cast<unsigned __int128>(pos) + unshared;
        unsigned __int128 stop = start + length;
        if (stop > static_cast<unsigned __int128>(end)) break;
        result.emplace_back(b.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length)));
        // Without this stop the restart offsets would be parsed as further entries.
        if (stop == static_cast<unsigned __int128>(end)) break;
        pos = static_cast<std::size_t>(stop);
    }
    return result;
}

// One code unit for each byte, so positions that ICU reports are also byte offsets in `text`.
icu::UnicodeString ascii(std::string_view text) {
    return icu::UnicodeString(text.data(), static_cast<int32_t>(text.size()), icu::UnicodeString::kInvariant);
}

// Compiled on first use and shared afterwards. Group 1 is the address without its quotes.
const icu::RegexPattern& keyed() {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8(
                R"(\"email(?:_address)?\"\s*:\s*\"([A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})\")"),
            0, status));
        if (U_FAILURE(status)) std::abort();
        return p;
    }();
    return *pattern;
}

// Every code point other than an ASCII letter or digit is written as \x{...}.
icu::UnicodeString escaped(std::string_view uuid) {
    icu::UnicodeString in =
        icu::UnicodeString::fromUTF8(icu::StringPiece(uuid.data(), static_cast<int32_t>(uuid.size())));
    icu::UnicodeString out;
    for (int32_t i = 0; i < in.length();) {
        UChar32 c = in.char32At(i);
        // A code point above U+FFFF takes two code units.
        i += U16_LENGTH(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out.append(c);
        } else {
            char buffer[16];
            // Escaping makes punctuation in the uuid match literally: a hyphen becomes \x{2D}. The
            // longest form, \x{10FFFF}, fits the buffer with its NUL.
            std::snprintf(buffer, sizeof buffer, "\\x{%X}", static_cast<unsigned>(c));
            out.append(icu::UnicodeString(buffer, -1, icu::UnicodeString::kInvariant));
        }
    }
    return out;
}

} // namespace

// Decodes raw Snappy: a varint with the uncompressed length, then literals and copies told apart
// by the low two bits of each tag. The declared length serves only as an upper limit; the output
// grows as elements are decoded. Any element that runs past the input gives nullopt.
std::optional<std::string> snappy(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    std::size_t pos = 0;
    std::uint64_t declared;
    if (!varint(bytes, pos, bytes.size(), declared) || declared > 63'999'999) return std::nullopt;
    std::string out;
    while (pos < bytes.size()) {
        auto tag = static_cast<unsigned char>(bytes[pos++]);
        std::uint64_t length = 0, offset = 0;
        std::size_t extra = 0;
        switch (tag & 3) {
        case 0:
            if ((tag >> 2) < 60) {
                length = (tag >> 2) + 1;
            } else {
                // Values 60 to 63 mean that the length minus one follows in 1 to 4 bytes: tag F0
                // and then 63 is a literal of 100 bytes.
                extra = (tag >> 2) - 59;
                if (bytes.size() - pos < extra) return std::nullopt;
                length = le(bytes, pos, extra) + 1;
                pos += extra;
            }
            if (bytes.size() - pos < length) return std::nullopt;
            out.append(bytes.substr(pos, length));
            pos += length;
            continue;
        case 1:
            extra = 1;
            length = ((tag >> 2) & 7) + 4;
            break;
        case 2:
            extra = 2;
            length = (tag >> 2) + 1;
            break;
        default:
            extra = 4;
            length = (tag >> 2) + 1;
        }
        if (bytes.size() - pos < extra) return std::nullopt;
        offset = le(bytes, pos, extra);
        // The short copy keeps the upper three offset bits in its tag: 25 04 means length 5 and
        // offset 256 + 4 = 260.
        if ((tag & 3) == 1) offset = ((tag >> 5) << 8) + offset;
        pos += extra;
        // A copy can only reach back into output that already exists.
        if (offset == 0 || offset > out.size()) return std::nullopt;
        // Goes byte by byte because a copy may read what it has just written: "ab" with offset 2
        // and length 5 becomes "abababa".
        for (std::uint64_t i = 0; i < length; ++i)
            out.push_back(out[out.size() - offset]);
    }
    return out;
}

// Joins the data blocks in index order, each followed by a NUL. Without a valid footer or a
// readable index the result is empty; a single unreadable block is just left out.
std::string tableContents(std::string_view data) {
    if (data.size() < 48 || le(data, data.size() - 8, 8) != 0xdb4775248b80fb57ull) return {};
    std::size_t pos = data.size() - 48;
    std::uint64_t skip, indexOffset, indexSize;
    // The footer starts with the metaindex handle, whose offset and size both go into `skip`, and
    // then the index handle.
    if (!varint(data, pos, data.size(), skip) || !varint(data, pos, data.size(), skip) ||
        !varint(data, pos, data.size(), indexOffset) || !varint(data, pos, data.size(), indexSize))
        return {};
    auto index = block(data, indexOffset, indexSize);
    if (!index) return {};
    std::string result;
    for (const std::string& value : values(*index)) {
        if (value.empty()) continue;
        std::size_t p = 0;
        std::uint64_t offset, size;
        // Each index value begins with a block handle: 80 20 80 10 is offset 4096 and size 2048.
        if (!varint(value, p, value.size(), offset) || !varint(value, p, value.size(), size)) continue;
        if (auto contents = block(data, offset, size)) {
            result += *contents;
            result.push_back('\0');
        }
    }
    return result;
}

// Dropping NULs turns ASCII kept as UTF-16LE back into plain text. Other high bytes become '?', so
// the result is pure ASCII.
std::string cleanUp(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        if (c == '\0') continue;
        out.push_back(static_cast<unsigned char>(c) >= 0x80 ? '?' : c);
    }
    return out;
}

// The positions cover the whole match from the quote before the key, not just the address.
std::vector<Match> emailMatches(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString input = ascii(text);
    std::unique_ptr<icu::RegexMatcher> m(keyed().matcher(input, status));
    std::vector<Match> matches;
    while (m->find(status) && U_SUCCESS(status)) {
        std::string address;
        m->group(1, status).toUTF8String(address);
        matches.push_back({static_cast<std::size_t>(m->start(status)),
                           static_cast<std::size_t>(m->end(status)), std::move(address)});
    }
    return matches;
}

bool containsUUID(std::string_view object, std::string_view uuid) {
    UErrorCode status = U_ZERO_ERROR;
    // The closing quote keeps "u1" from matching a longer id such as "u12".
    icu::UnicodeString pattern = icu::UnicodeString::fromUTF8(R"(\"(account_)?uuid\"\s*:\s*\")") +
                                 escaped(uuid) + icu::UnicodeString::fromUTF8(R"(\")");
    std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(pattern, 0, status));
    if (U_FAILURE(status)) std::abort();
    icu::UnicodeString input = ascii(object);
    std::unique_ptr<icu::RegexMatcher> m(p->matcher(input, status));
    return m->find(status) && U_SUCCESS(status);
}

// Walks back from `location` to the first unmatched '{', then forward to its partner. Going back
// over {"a":{}, the '}' raises the depth to 1 and the inner '{' lowers it to 0, so the outer '{'
// is the start. Braces inside quoted strings count as well.
std::optional<std::string> enclosingObject(std::string_view text, std::size_t location, std::size_t limit) {
    std::int64_t depth = 0, start = -1;
    std::int64_t lowest =
        std::max<std::int64_t>(0, static_cast<std::int64_t>(location) - static_cast<std::int64_t>(limit));
    for (std::int64_t i = static_cast<std::int64_t>(location) - 1; i >= lowest; --i) {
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
    if (start < 0) return std::nullopt;
    // The start is at most `limit` before `location`, so twice the limit reaches at least `limit`
    // beyond it.
    std::int64_t bound = std::min<std::int64_t>(start + 2 * static_cast<std::int64_t>(limit), text.size());
    depth = 0;
    for (std::int64_t i = start; i < bound; ++i) {
        if (text[i] == '{') ++depth;
        if (text[i] == '}' && --depth == 0) return std::string(text.substr(start, i - start + 1));
    }
    // No closing brace within reach: the object is returned cut off. With start 100 and limit 8000
    // in a long text, it runs through index 16100.
    std::int64_t last = std::min<std::int64_t>(bound, static_cast<std::int64_t>(text.size()) - 1);
    return std::string(text.substr(start, last - start + 1));
}

// The first address in text order whose object names the uuid wins. Only ASCII letters are
// lowered, so the result does not depend on the locale.
std::optional<std::string> emailInText(std::string_view text, std::string_view uuid) {
    for (const Match& match : emailMatches(text)) {
        auto object = enclosingObject(text, match.start, 8000);
        if (object && containsUUID(*object, uuid)) {
            std::string address = match.address;
            for (char& c : address)
                if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
            return address;
        }
    }
    return std::nullopt;
}

} // namespace tandrel::reference

/*
 * Case mapping, character splitting, word capitalisation and ASCII rendering convert UTF-8 to
 * ICU's UTF-16 string, work there and convert back, so malformed bytes become U+FFFD on the way
 * in. Trimming and validation walk the original bytes instead. The functions share no state and
 * can be called in any order; an ICU iterator or transliterator is created anew for each call that
 * needs one.
 */
#include "platform/Text.h"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace tandrel::Text {

namespace {

icu::UnicodeString fromUTF8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

} // namespace

std::string lowercased(std::string_view text) {
    auto u = fromUTF8(text);
    // The root locale keeps the result independent of the user's language; Turkish rules would
    // turn "I" into a dotless "ı".
    u.toLower(icu::Locale::getRoot());
    return toUTF8(u);
}

std::string uppercased(std::string_view text) {
    auto u = fromUTF8(text);
    u.toUpper(icu::Locale::getRoot());
    return toUTF8(u);
}

std::vector<std::string> graphemes(std::string_view text) {
    std::vector<std::string> result;
    // Plain ASCII, as most names and table cells are, needs no break rules: every
    // character stands alone but CR LF, which is one (rule GB3).
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        result.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            // For "a\r\nb" the lengths are 1, 2 and 1: after the CR, i moves one further so that
            // the LF is not taken again.
            const std::size_t length = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
            result.emplace_back(text.substr(i, length));
            i += length - 1;
        }
        return result;
    }
    auto u = fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        // Without break data, fall back to single code points.
        for (int32_t i = 0; i < u.length();) {
            // Steps by a whole code point, which is two UTF-16 units for a surrogate pair, so no
            // pair is split.
            int32_t next = u.moveIndex32(i, 1);
            result.push_back(toUTF8(icu::UnicodeString(u, i, next - i)));
            i = next;
        }
        return result;
    }
    it->setText(u);
    int32_t start = it->first();
    // Each pair of neighbouring boundaries encloses one cluster. The offsets count UTF-16 units,
    // so slices are cut from u and not from text.
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next())
        result.push_back(toUTF8(icu::UnicodeString(u, start, end - start)));
    return result;
}

bool isLetterOrNumber(std::string_view character) {
    if (character.empty()) return false;
    auto u = fromUTF8(character);
    if (u.isEmpty()) return false;
    UChar32 c = u.char32At(0);
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::string capitalized(std::string_view text) {
    auto u = fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> words(
        icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) words.reset();
    // Title-casing by word boundaries, lower-casing the rest of each word; ICU's default
    // word breaks treat "-" as a boundary, so my-team becomes My-Team.
    u.toTitle(words.get(), icu::Locale::getRoot(), U_TITLECASE_NO_BREAK_ADJUSTMENT);
    return toUTF8(u);
}

std::string trimmedSpaces(std::string_view text) {
    // Walks the UTF-8 bytes themselves, so whatever lies between the ends is kept byte for byte.
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return std::string(text);
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    // U8_NEXT and U8_PREV give a negative value for a malformed sequence, which therefore stops
    // the trimming. Line breaks are control characters, not separators, so they stop it too.
    auto isSpace = [](UChar32 c) { return c == U'\t' || (c >= 0 && u_charType(c) == U_SPACE_SEPARATOR); };
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        if (!isSpace(c)) break;
        begin = next;
    }
    int32_t end = length;
    // Text made of spaces alone has left begin at length already, so this loop is skipped and the
    // result is empty.
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(s, begin, previous, c);
        if (!isSpace(c)) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

// NUL is refused because a path passed to the system as a C string ends there: "a", NUL, "b" would
// name "a".
bool isSingleComponent(std::string_view name) noexcept {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::string asciiForm(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> toASCII(
        icu::Transliterator::createInstance("Any-Latin; Latin-ASCII", UTRANS_FORWARD, status));
    // Without the transliterator the text comes back unconverted, so a caller cannot count on pure
    // ASCII.
    if (U_FAILURE(status) || !toASCII) return std::string(text);
    auto u = fromUTF8(text);
    toASCII->transliterate(u);
    return toUTF8(u);
}

bool isValidUTF8(std::string_view bytes) {
    int32_t i = 0;
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    // ICU's macros index with int32_t, so longer input is reported as invalid before the narrowed
    // length is used.
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string validUTF8(std::string_view bytes) {
    // Valid input is copied as it is; only other input takes the UTF-16 round trip that puts in
    // U+FFFD.
    if (isValidUTF8(bytes)) return std::string(bytes);
    return toUTF8(fromUTF8(bytes));
}

} // namespace tandrel::Text

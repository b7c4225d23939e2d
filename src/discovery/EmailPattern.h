#pragma once
// The byte search of account detection: storage bytes cleaned up into ASCII text (NUL
// bytes dropped, bytes of 0x80 and above turned into "?"), and the two patterns matched
// by hand on that text:
//   e-mail  \"email(?:_address)?\"\s*:\s*\"([A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})\"
//   uuid    \"(account_)?uuid\"\s*:\s*\"<uuid as literal text>\"
// with \s as ICU reads it in ASCII: tab, line feed, vertical tab, form feed, carriage
// return and space. Every function here is total on any text and reads nothing outside it.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel::AccountDetector::detail {

/// The classes of ASCII characters the patterns are made of, as bits of `classes`.
enum CharacterClass : unsigned char { space = 1, localPart = 2, domain = 4, letter = 8 };

inline constexpr std::array<unsigned char, 256> classes = [] {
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

/// `text` with its ASCII capitals made small, as an address is given back.
std::string asciiLowercased(std::string_view text);

} // namespace tandrel::AccountDetector::detail

#pragma once
// Which Claude account a profile's data folder is signed in to, read from Claude
// Desktop's config.json and its LevelDB local storage. Never fails: absent when unknown.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::AccountDetector {

/// lastKnownAccountUuid of <data>/config.json.
std::optional<std::string> accountUUID(const std::filesystem::path& dataURL);

/// The lower-cased e-mail address of `uuid`, as found in <data>/Local Storage/leveldb.
std::optional<std::string> email(const std::filesystem::path& dataURL, std::string_view uuid);

namespace detail {

/// Storage files of 50,000,000 bytes or more are not read.
inline constexpr std::size_t maxFileSize = 50'000'000;
/// How far back from an e-mail key the opening brace of its object is looked for.
inline constexpr std::size_t objectLimit = 8000;

/// The *.log and *.ldb files of <data>/Local Storage/leveldb, newest first; files whose
/// date cannot be read come last, ties keep the listing order.
std::vector<std::filesystem::path> storageFiles(const std::filesystem::path& dataURL);

/// Removes every 0x00 byte and turns every byte of 0x80 or above into "?", in place;
/// returns the new length.
std::size_t cleanUp(char* bytes, std::size_t length) noexcept;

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

} // namespace detail

} // namespace tandrel::AccountDetector

#pragma once
// Plain, slow implementations of the discovery readers, written straight from the formats
// and the regular expressions they stand for. Tests and fuzzers compare the fast code
// with these. The e-mail and uuid searches run the real patterns on ICU's regex engine.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::reference {

/// One raw Snappy block, decoded byte by byte.
std::optional<std::string> snappy(std::string_view bytes);

/// A table's data blocks, each followed by 0x00, found through footer and index.
std::string tableContents(std::string_view data);

/// NUL bytes removed, bytes of 0x80 and above turned into "?".
std::string cleanUp(std::string_view bytes);

struct Match {
    std::size_t start, end;
    std::string address;
    bool operator==(const Match&) const = default;
};

/// Every match of the e-mail pattern, in text order, as ICU finds them.
std::vector<Match> emailMatches(std::string_view text);

/// Whether the uuid pattern (the uuid escaped) matches anywhere in `object`.
bool containsUUID(std::string_view object, std::string_view uuid);

/// The enclosing object, by the scans' definition.
std::optional<std::string> enclosingObject(std::string_view text, std::size_t location, std::size_t limit);

/// The search within one cleaned-up text.
std::optional<std::string> emailInText(std::string_view text, std::string_view uuid);

} // namespace tandrel::reference

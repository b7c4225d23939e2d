#pragma once
// The text of a value as the browser's local storage keeps it in LevelDB: a first byte
// 0x00 says UTF-16LE follows (text with a character above Latin-1), 0x01 says Latin-1
// follows. Anything else is not a value of that kind and is taken as it stands.

#include <cstddef>
#include <string>
#include <string_view>

namespace tandrel::LocalStorage {

/// Appends the text of `value` to `out` in UTF-8, at most `limit` bytes of it (never a
/// character cut in two). UTF-16 surrogates that do not pair become U+FFFD, and an odd
/// last byte is dropped. Returns false when the text was cut at `limit`.
bool appendText(std::string_view value, std::string& out, std::size_t limit);

} // namespace tandrel::LocalStorage

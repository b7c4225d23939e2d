#pragma once
// Binary property lists ("bplist00"), read and written by code of our own: the reader
// checks every offset and count against the bytes and bounds the work shared references
// can cause; both keep strings and keys byte for byte, NUL bytes included.

#include <optional>
#include <string>
#include <string_view>

#include "platform/Plist.h"

namespace tandrel::Plist::Binary {

/// The value of binary property-list bytes; absent when they are not one, nest deeper
/// than Plist::maxDepth or make the reader visit too many objects.
std::optional<Value> read(std::string_view bytes);

/// The binary form of `value`. Strings of ASCII (NUL included) are written a byte per
/// character, other UTF-8 as UTF-16, bytes that are no UTF-8 as they are: `read` gives
/// back the same value.
std::string write(const Value& value);

} // namespace tandrel::Plist::Binary

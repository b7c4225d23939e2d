#pragma once
// XML property lists, through libplist: the one place that talks to that library.

#include <optional>
#include <string>
#include <string_view>

#include "platform/Plist.h"

namespace tandrel::Plist::XML {

/// The value of property-list bytes as libplist parses them; absent when they are not
/// one or nest deeper than Plist::maxDepth.
std::optional<Value> read(std::string_view bytes);

/// The XML form of `value`. Throws std::invalid_argument when a string or key holds a
/// NUL byte, which XML cannot carry.
std::string write(const Value& value);

} // namespace tandrel::Plist::XML

#pragma once
// JSON files the way the programs we serve keep them: objects read leniently,
// written pretty-printed with their key order and exact numbers. Reading is bounded: time
// and memory grow linearly with the text, and nesting stops at `maxDepth`.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/JsonObject.h"

namespace tandrel::Json {

using Value = nlohmann::basic_json<IndexedObject>;

/// The deepest nesting of arrays and objects that reading accepts. Real files nest a few
/// levels; deeper text is treated like text that is no JSON, so that nothing that walks a
/// value (writing, copying, comparing, rewriting paths) can run out of stack.
inline constexpr std::size_t maxDepth = 512;

/// Parses JSON text. Absent when it is not JSON, nests deeper than `maxDepth`, or its top
/// level is neither an array nor an object.
std::optional<Value> parse(std::string_view text);

/// Reads a JSON file leniently: missing, unreadable, of `maxBytes` bytes or more (a cap from
/// ReadLimits.h), not JSON (as `parse` has it) or a top level that is neither array nor
/// object all give absent.
std::optional<Value> readFile(const std::filesystem::path& path, std::uintmax_t maxBytes);

/// Reads a JSON object file: anything that is not an object reads as an empty object.
Value readObject(const std::filesystem::path& path, std::uintmax_t maxBytes);

/// How format() lays text out: `pretty` with a two-space indent, for files people open;
/// `compact` on one line, for files only Tandrel reads.
enum class Layout { pretty, compact };

/// The text of `value` ("/" not escaped, invalid UTF-8 replaced), ending with a line feed.
std::string format(const Value& value, Layout layout = Layout::pretty);

/// Writes `format(value)` atomically; throws FileError. Does not create folders.
void writeFile(const std::filesystem::path& path, const Value& value);

} // namespace tandrel::Json

#pragma once
// JSON files the way the programs we serve keep them: objects read leniently,
// written pretty-printed with their key order and exact numbers.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tandrel::Json {

using Value = nlohmann::ordered_json;

/// Parses JSON text. Absent when it is not JSON or its top level is neither an
/// array nor an object.
std::optional<Value> parse(std::string_view text);

/// Reads a JSON file leniently: missing, unreadable, not JSON or a top level that is
/// neither array nor object all give absent.
std::optional<Value> readFile(const std::filesystem::path& path);

/// Reads a JSON object file: anything that is not an object reads as an empty object.
Value readObject(const std::filesystem::path& path);

/// Pretty-printed text (two-space indent, "/" not escaped, invalid UTF-8 replaced),
/// ending with a line feed.
std::string format(const Value& value);

/// Writes `format(value)` atomically; throws FileError. Does not create folders.
void writeFile(const std::filesystem::path& path, const Value& value);

} // namespace tandrel::Json

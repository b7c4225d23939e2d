#pragma once
// Property lists: a small value model, read from XML or binary, written as either. The
// binary form is our own (PlistBinary.h), XML goes through libplist (PlistXML.h).

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tandrel::Plist {

/// Nesting deeper than this is not a property list anyone writes; readers refuse it, which
/// keeps their recursion's stack bounded.
inline constexpr int maxDepth = 256;

class Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value>;
using Data = std::vector<std::uint8_t>;
/// Seconds since 2001-01-01T00:00:00Z, as property lists count them.
struct Date {
    double secondsSinceReferenceDate = 0;
    bool operator==(const Date&) const = default;
};

class Value {
  public:
    using Storage = std::variant<std::string, std::int64_t, double, bool, Date, Data, Array, Dictionary>;

    Value() : v_(Dictionary{}) {}
    Value(Storage v) : v_(std::move(v)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::int64_t i) : v_(i) {}
    Value(int i) : v_(std::int64_t{i}) {}
    Value(double d) : v_(d) {}
    Value(bool b) : v_(b) {}
    Value(Date d) : v_(d) {}
    Value(Data d) : v_(std::move(d)) {}
    Value(Array a) : v_(std::move(a)) {}
    Value(Dictionary d) : v_(std::move(d)) {}

    const Storage& storage() const noexcept { return v_; }
    Storage& storage() noexcept { return v_; }

    /// Typed views: null when the value is of another type.
    const std::string* string() const noexcept { return std::get_if<std::string>(&v_); }
    const std::int64_t* integer() const noexcept { return std::get_if<std::int64_t>(&v_); }
    const double* real() const noexcept { return std::get_if<double>(&v_); }
    const bool* boolean() const noexcept { return std::get_if<bool>(&v_); }
    const Date* date() const noexcept { return std::get_if<Date>(&v_); }
    const Data* data() const noexcept { return std::get_if<Data>(&v_); }
    const Array* array() const noexcept { return std::get_if<Array>(&v_); }
    const Dictionary* dictionary() const noexcept { return std::get_if<Dictionary>(&v_); }
    Dictionary* dictionary() noexcept { return std::get_if<Dictionary>(&v_); }

    /// The value under `key` when this is a dictionary holding it.
    const Value* find(std::string_view key) const;
    /// The string under `key`, when this is a dictionary and that value is a string.
    std::optional<std::string> stringFor(std::string_view key) const;

    bool operator==(const Value& other) const { return v_ == other.v_; }

  private:
    Storage v_;
};

/// Parses XML or binary property-list bytes. Absent when they are not a property list.
std::optional<Value> parse(std::string_view bytes);
/// Reads and parses a file; absent on any failure, a file of `ReadLimits::propertyList`
/// bytes or more included.
std::optional<Value> readFile(const std::filesystem::path& path);

/// The XML form. Throws std::invalid_argument when a string or key holds a NUL byte,
/// which XML cannot carry.
std::string toXML(const Value& value);
/// The binary form; every string and key is written byte for byte, as it was read.
std::string toBinary(const Value& value);

enum class Format { xml, binary };
/// Writes atomically; throws FileError (and, for XML, std::invalid_argument as toXML).
void writeFile(const std::filesystem::path& path, const Value& value, Format format);

} // namespace tandrel::Plist

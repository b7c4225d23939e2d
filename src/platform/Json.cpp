#include "platform/Json.h"

#include "platform/Files.h"

#include <vector>

namespace tandrel::Json {

namespace {

// Builds the value as the library's own reader does (a repeated key keeps its first place
// and takes the last value), but refuses to open a container deeper than maxDepth. The
// library's parser keeps its own nesting in a heap stack, so only what we build is at risk.
class BoundedBuilder final {
  public:
    explicit BoundedBuilder(Value& root) : root_(root) {}

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(Value::number_integer_t value) { return put(value); }
    bool number_unsigned(Value::number_unsigned_t value) { return put(value); }
    bool number_float(Value::number_float_t value, const Value::string_t&) { return put(value); }
    bool string(Value::string_t& value) { return put(std::move(value)); }
    bool binary(Value::binary_t& value) { return put(Value::binary(std::move(value))); }
    bool start_object(std::size_t) { return open(Value::object()); }
    bool key(Value::string_t& key) {
        member_ = &(*open_.back())[std::move(key)];
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Value::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  private:
    Value* place(Value value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Value& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        *member_ = std::move(value);
        return member_;
    }
    template <class V> bool put(V&& value) {
        place(Value(std::forward<V>(value)));
        return true;
    }
    bool open(Value container) {
        if (open_.size() >= maxDepth) return false;
        open_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    Value& root_;
    std::vector<Value*> open_;
    Value* member_ = nullptr;
};

} // namespace

std::optional<Value> parse(std::string_view text) {
    Value value;
    BoundedBuilder builder(value);
    if (!Value::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
    if (!(value.is_object() || value.is_array())) return std::nullopt;
    return value;
}

std::optional<Value> readFile(const std::filesystem::path& path, std::uintmax_t maxBytes) {
    auto text = Files::read(path, maxBytes);
    if (!text) return std::nullopt;
    return parse(*text);
}

Value readObject(const std::filesystem::path& path, std::uintmax_t maxBytes) {
    auto value = readFile(path, maxBytes);
    if (!value || !value->is_object()) return Value::object();
    return std::move(*value);
}

std::string format(const Value& value, Layout layout) {
    // Invalid UTF-8 inside a string is replaced rather than refused, so writing a file
    // that came from elsewhere can never fail half-way.
    return value.dump(layout == Layout::pretty ? 2 : -1, ' ', /*ensure_ascii=*/false,
                      nlohmann::detail::error_handler_t::replace) +
           "\n";
}

void writeFile(const std::filesystem::path& path, const Value& value) {
    Files::writeAtomically(path, format(value));
}

} // namespace tandrel::Json

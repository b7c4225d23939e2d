#include "platform/Json.h"

#include "platform/Files.h"

namespace tandrel::Json {

std::optional<Value> parse(std::string_view text) {
    Value value = Value::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded() || !(value.is_object() || value.is_array())) return std::nullopt;
    return value;
}

std::optional<Value> readFile(const std::filesystem::path& path) {
    auto text = Files::read(path);
    if (!text) return std::nullopt;
    return parse(*text);
}

Value readObject(const std::filesystem::path& path) {
    auto value = readFile(path);
    if (!value || !value->is_object()) return Value::object();
    return std::move(*value);
}

std::string format(const Value& value) {
    // Invalid UTF-8 inside a string is replaced rather than refused, so writing a file
    // that came from elsewhere can never fail half-way.
    return value.dump(2, ' ', /*ensure_ascii=*/false, nlohmann::detail::error_handler_t::replace) + "\n";
}

void writeFile(const std::filesystem::path& path, const Value& value) {
    Files::writeAtomically(path, format(value));
}

} // namespace tandrel::Json

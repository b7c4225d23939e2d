#include "platform/Plist.h"

#include <cmath>
#include <limits>
#include <memory>

#include <plist/plist.h>

#include "platform/Files.h"

namespace tandrel::Plist {

namespace {

// Nesting deeper than this is not a property list anyone writes; refusing it keeps the
// recursive conversion's stack bounded.
constexpr int maxDepth = 256;

struct NodeDeleter {
    void operator()(plist_t node) const noexcept {
        if (node) plist_free(node);
    }
};
using Node = std::unique_ptr<void, NodeDeleter>;

std::optional<Value> fromNode(plist_t node, int depth) {
    if (!node || depth > maxDepth) return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return Value(b != 0);
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        // libplist keeps every integer as 64 bits; negative ones come back in two's complement.
        return Value(static_cast<std::int64_t>(u));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return Value(d);
    }
    case PLIST_STRING: {
        char* s = nullptr;
        plist_get_string_val(node, &s);
        std::string text = s ? s : "";
        free(s);
        return Value(std::move(text));
    }
    case PLIST_KEY: {
        char* s = nullptr;
        plist_get_key_val(node, &s);
        std::string text = s ? s : "";
        free(s);
        return Value(std::move(text));
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        Data data(reinterpret_cast<std::uint8_t*>(bytes), reinterpret_cast<std::uint8_t*>(bytes) + length);
        free(bytes);
        return Value(std::move(data));
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        return Value(Date{static_cast<double>(sec) + static_cast<double>(usec) / 1e6});
    }
    case PLIST_UID: {
        uint64_t u = 0;
        plist_get_uid_val(node, &u);
        return Value(static_cast<std::int64_t>(u));
    }
    case PLIST_ARRAY: {
        Array array;
        uint32_t n = plist_array_get_size(node);
        array.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            auto item = fromNode(plist_array_get_item(node, i), depth + 1);
            if (!item) return std::nullopt;
            array.push_back(std::move(*item));
        }
        return Value(std::move(array));
    }
    case PLIST_DICT: {
        Dictionary dictionary;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        if (!it) return Value(std::move(dictionary));
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, it, &key, &item);
            if (!item) {
                free(key);
                break;
            }
            auto value = fromNode(item, depth + 1);
            std::string k = key ? key : "";
            free(key);
            if (!value) {
                free(it);
                return std::nullopt;
            }
            dictionary.insert_or_assign(std::move(k), std::move(*value));
        }
        free(it);
        return Value(std::move(dictionary));
    }
    default:
        return std::nullopt;
    }
}

plist_t toNode(const Value& value) {
    return std::visit(
        [](const auto& v) -> plist_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return plist_new_string(v.c_str());
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return plist_new_uint(static_cast<uint64_t>(v));
            } else if constexpr (std::is_same_v<T, double>) {
                return plist_new_real(v);
            } else if constexpr (std::is_same_v<T, bool>) {
                return plist_new_bool(v ? 1 : 0);
            } else if constexpr (std::is_same_v<T, Date>) {
                double whole = std::floor(v.secondsSinceReferenceDate);
                auto usec = static_cast<int32_t>(std::lround((v.secondsSinceReferenceDate - whole) * 1e6));
                return plist_new_date(static_cast<int32_t>(whole), usec);
            } else if constexpr (std::is_same_v<T, Data>) {
                return plist_new_data(reinterpret_cast<const char*>(v.data()), v.size());
            } else if constexpr (std::is_same_v<T, Array>) {
                plist_t array = plist_new_array();
                for (const auto& item : v) plist_array_append_item(array, toNode(item));
                return array;
            } else {
                plist_t dict = plist_new_dict();
                for (const auto& [key, item] : v) plist_dict_set_item(dict, key.c_str(), toNode(item));
                return dict;
            }
        },
        value.storage());
}

} // namespace

const Value* Value::find(std::string_view key) const {
    const auto* dict = dictionary();
    if (!dict) return nullptr;
    auto it = dict->find(std::string(key));
    return it == dict->end() ? nullptr : &it->second;
}

std::optional<std::string> Value::stringFor(std::string_view key) const {
    const Value* v = find(key);
    if (!v || !v->string()) return std::nullopt;
    return *v->string();
}

std::optional<Value> parse(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    Node guard(root);
    return fromNode(root, 0);
}

std::optional<Value> readFile(const std::filesystem::path& path) {
    auto bytes = Files::read(path);
    if (!bytes) return std::nullopt;
    return parse(*bytes);
}

std::string toXML(const Value& value) {
    Node node(toNode(value));
    char* text = nullptr;
    uint32_t length = 0;
    plist_to_xml(node.get(), &text, &length);
    std::string result(text ? text : "", length);
    plist_to_xml_free(text);
    return result;
}

std::string toBinary(const Value& value) {
    Node node(toNode(value));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(node.get(), &bytes, &length);
    std::string result(bytes ? bytes : "", length);
    plist_to_bin_free(bytes);
    return result;
}

void writeFile(const std::filesystem::path& path, const Value& value, Format format) {
    Files::writeAtomically(path, format == Format::xml ? toXML(value) : toBinary(value));
}

} // namespace tandrel::Plist

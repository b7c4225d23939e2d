/*
 * Converts between Value and libplist's node tree, with the library doing the parsing and printing
 * of the text. For reading, fromNode() copies the parsed tree into a Value while read() still owns
 * the root; for writing, toNode() builds a tree that write() prints. Both walk recursively, and a
 * Node owns each tree until it is handed to a parent or freed.
 */
#include "platform/PlistXML.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <stdexcept>
#include <type_traits>

#include <plist/plist.h>

#include "platform/Text.h"

namespace tandrel::Plist::XML {

namespace {

// plist_free releases a node with everything below it, so a Node may hold only a root or a node
// not yet attached to a parent.
struct NodeDeleter {
    void operator()(plist_t node) const noexcept {
        if (node) plist_free(node);
    }
};
using Node = std::unique_ptr<void, NodeDeleter>;

// libplist takes strings and keys as C strings, and XML has no way to write a NUL byte:
// a value holding one is refused rather than cut short there.
const char* cString(const std::string& text) {
    if (text.find('\0') != std::string::npos)
        throw std::invalid_argument("A property list written as XML cannot hold the NUL byte in \u201C" +
                                    Text::validUTF8(text.substr(0, text.find('\0'))) + "\u201D.");
    // Points into `text`, which must stay alive and unchanged while the pointer is in use.
    return text.c_str();
}

// Borrows the node and copies all it needs, so the tree may be freed afterwards. The root has
// depth 0; one child that is refused makes the whole result absent.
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
        // The pointer form keeps embedded NUL bytes; the copying getter asserts on them.
        uint64_t length = 0;
        const char* s = plist_get_string_ptr(node, &length);
        return Value(s ? std::string(s, length) : std::string());
    }
    case PLIST_KEY: {
        char* s = nullptr;
        // Unlike the pointer getters used for strings and data, this one hands out an allocated
        // copy, which has to be freed here.
        plist_get_key_val(node, &s);
        std::string text = s ? s : "";
        free(s);
        return Value(std::move(text));
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(plist_get_data_ptr(node, &length));
        return Value(bytes ? Data(bytes, bytes + length) : Data());
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // Seconds and microseconds are joined: 5 and 500000 make 5.5.
        return Value(Date{static_cast<double>(sec) + static_cast<double>(usec) / 1e6});
    }
    // A UID becomes a plain integer, and toNode() will write it as one.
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
            // A null item marks the end of the iteration; the item itself belongs to the
            // dictionary and is not freed.
            if (!item) {
                free(key);
                break;
            }
            auto value = fromNode(item, depth + 1);
            std::string k = key ? key : "";
            free(key);
            if (!value) {
                // The iterator is allocated by the library and not held by a Node, so each way out
                // of the loop has to free it.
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

// Owned all the way, so that a value refused part-way frees what was made of it.
Node toNode(const Value& value) {
    return std::visit(
        [](const auto& v) -> Node {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return Node(plist_new_string(cString(v)));
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return Node(plist_new_uint(static_cast<uint64_t>(v)));
            } else if constexpr (std::is_same_v<T, double>) {
                return Node(plist_new_real(v));
            } else if constexpr (std::is_same_v<T, bool>) {
                return Node(plist_new_bool(v ? 1 : 0));
            } else if constexpr (std::is_same_v<T, Date>) {
                // The library keeps whole seconds in 32 bits; clamp what cannot fit.
                double seconds =
                    std::isfinite(v.secondsSinceReferenceDate) ? v.secondsSinceReferenceDate : 0.0;
                // Comes after NaN and infinities have been turned into 0, and before the cast to
                // int32_t, which is undefined for a value out of range.
                seconds = std::clamp(seconds, -2147483648.0, 2147483647.0);
                // Rounding down keeps the fraction from being negative: -1.25 becomes -2 seconds
                // and 750000 microseconds, which fromNode() adds up to -1.25 again.
                double whole = std::floor(seconds);
                // A fraction such as 0.9999999 would round to 1000000 microseconds, a full second;
                // the cap keeps it below that.
                auto usec = static_cast<int32_t>(std::min(999999L, std::lround((seconds - whole) * 1e6)));
                return Node(plist_new_date(static_cast<int32_t>(whole), usec));
            } else if constexpr (std::is_same_v<T, Data>) {
                return Node(plist_new_data(reinterpret_cast<const char*>(v.data()), v.size()));
            } else if constexpr (std::is_same_v<T, Array>) {
                // The array takes ownership of each item appended, hence release(). It is called
                // only once toNode() has returned, so if an item throws, the array and the items
                // already in it are freed.
                Node array(plist_new_array());
                for (const auto& item : v)
                    plist_array_append_item(array.get(), toNode(item).release());
                return array;
            } else {
                Node dict(plist_new_dict());
                for (const auto& [key, item] : v) {
                    // The key is checked before its item is converted; a NUL byte in it throws
                    // while `dict` still owns all that was added.
                    const char* name = cString(key);
                    plist_dict_set_item(dict.get(), name, toNode(item).release());
                }
                return dict;
            }
        },
        value.storage());
}

} // namespace

std::optional<Value> read(std::string_view bytes) {
    // The library takes the length as 32 bits; a longer input would be cut by the cast below.
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    plist_t root = nullptr;
    // The result is judged by `root` alone: if parsing leaves it null, fromNode() returns an
    // absent value.
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    Node guard(root);
    return fromNode(root, 0);
}

std::string write(const Value& value) {
    // May throw for a NUL byte, before the library has allocated any text.
    Node node = toNode(value);
    char* text = nullptr;
    uint32_t length = 0;
    plist_to_xml(node.get(), &text, &length);
    // Copied because the buffer belongs to the library and is released by its own function in the
    // next line.
    std::string result(text ? text : "", length);
    plist_to_xml_free(text);
    return result;
}

} // namespace tandrel::Plist::XML

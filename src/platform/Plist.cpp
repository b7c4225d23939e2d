#include "platform/Plist.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

// A reader of our own for binary property lists: every offset and count is checked
// against the bytes before use, shared and cyclic references cannot blow up the work,
// and strings may hold any bytes (the library's getters assert on embedded NULs).
class BinaryReader {
  public:
    explicit BinaryReader(std::string_view bytes) : bytes_(bytes) {}

    std::optional<Value> read() {
        if (bytes_.size() < 8 + 32 || bytes_.substr(0, 8) != "bplist00") return std::nullopt;
        std::size_t trailer = bytes_.size() - 32;
        offsetSize_ = byte(trailer + 6);
        refSize_ = byte(trailer + 7);
        std::uint64_t count = bigEndian(trailer + 8, 8);
        std::uint64_t top = bigEndian(trailer + 16, 8);
        std::uint64_t tableOffset = bigEndian(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return std::nullopt;
        if (count == 0 || top >= count || tableOffset < 8 || tableOffset >= trailer) return std::nullopt;
        if (count > (trailer - tableOffset) / offsetSize_) return std::nullopt;
        objectCount_ = count;
        tableOffset_ = static_cast<std::size_t>(tableOffset);
        return object(top, 0);
    }

  private:
    std::uint8_t byte(std::size_t at) const { return static_cast<std::uint8_t>(bytes_[at]); }

    // Callers have checked that [at, at + size) lies inside the bytes.
    std::uint64_t bigEndian(std::size_t at, std::size_t size) const {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i)
            value = (value << 8) | byte(at + i);
        return value;
    }

    bool has(std::size_t at, std::uint64_t size) const {
        return at <= bytes_.size() - 32 && size <= bytes_.size() - 32 - at;
    }

    // The count of a container, string or data: the marker's low nibble, or an integer
    // object following it when that nibble is 0xF. Advances `at` past the count.
    std::optional<std::uint64_t> length(std::uint8_t info, std::size_t& at) const {
        if (info != 0xF) return info;
        if (!has(at, 1)) return std::nullopt;
        std::uint8_t marker = byte(at);
        if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3) return std::nullopt;
        std::size_t size = std::size_t{1} << (marker & 0x0F);
        if (!has(at + 1, size)) return std::nullopt;
        std::uint64_t value = bigEndian(at + 1, size);
        at += 1 + size;
        return value;
    }

    std::optional<Value> reference(std::size_t at, int depth) {
        return object(bigEndian(at, refSize_), depth + 1);
    }

    std::optional<Value> object(std::uint64_t index, int depth) {
        if (index >= objectCount_ || depth > maxDepth || ++visited_ > maxObjects) return std::nullopt;
        std::uint64_t offset =
            bigEndian(tableOffset_ + static_cast<std::size_t>(index) * offsetSize_, offsetSize_);
        if (offset < 8 || !has(static_cast<std::size_t>(offset), 1)) return std::nullopt;
        auto at = static_cast<std::size_t>(offset);
        std::uint8_t marker = byte(at++);
        std::uint8_t info = marker & 0x0F;
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x08) return Value(false);
            if (marker == 0x09) return Value(true);
            return std::nullopt;
        case 0x1: {
            if (info > 4) return std::nullopt;
            std::size_t size = std::size_t{1} << info;
            if (!has(at, size)) return std::nullopt;
            // 16-byte integers carry the value in their low eight bytes.
            std::size_t start = size == 16 ? at + 8 : at;
            std::uint64_t raw = bigEndian(start, size == 16 ? 8 : size);
            return Value(static_cast<std::int64_t>(raw));
        }
        case 0x2:
        case 0x3: {
            if ((marker >> 4) == 0x3 && info != 3) return std::nullopt;
            if (info != 2 && info != 3) return std::nullopt;
            std::size_t size = std::size_t{1} << info;
            if (!has(at, size)) return std::nullopt;
            std::uint64_t raw = bigEndian(at, size);
            double real;
            if (size == 4) {
                float f;
                auto r32 = static_cast<std::uint32_t>(raw);
                std::memcpy(&f, &r32, 4);
                real = f;
            } else {
                std::memcpy(&real, &raw, 8);
            }
            if ((marker >> 4) == 0x3) return Value(Date{real});
            return Value(real);
        }
        case 0x4: {
            auto n = length(info, at);
            if (!n || !has(at, *n)) return std::nullopt;
            const auto* p = reinterpret_cast<const std::uint8_t*>(bytes_.data() + at);
            return Value(Data(p, p + *n));
        }
        case 0x5: {
            auto n = length(info, at);
            if (!n || !has(at, *n)) return std::nullopt;
            return Value(std::string(bytes_.substr(at, static_cast<std::size_t>(*n))));
        }
        case 0x6: {
            auto n = length(info, at);
            if (!n || *n > bytes_.size() || !has(at, *n * 2)) return std::nullopt;
            return Value(utf16(at, static_cast<std::size_t>(*n)));
        }
        case 0x8: {
            std::size_t size = info + 1u;
            if (size > 8 || !has(at, size)) return std::nullopt;
            return Value(static_cast<std::int64_t>(bigEndian(at, size)));
        }
        case 0xA:
        case 0xC: {
            auto n = length(info, at);
            if (!n || *n > bytes_.size() || !has(at, *n * refSize_)) return std::nullopt;
            Array array;
            array.reserve(static_cast<std::size_t>(*n));
            for (std::uint64_t i = 0; i < *n; ++i) {
                auto item = reference(at + static_cast<std::size_t>(i) * refSize_, depth);
                if (!item) return std::nullopt;
                array.push_back(std::move(*item));
            }
            return Value(std::move(array));
        }
        case 0xD: {
            auto n = length(info, at);
            if (!n || *n > bytes_.size() || !has(at, *n * 2 * refSize_)) return std::nullopt;
            Dictionary dictionary;
            std::size_t values = at + static_cast<std::size_t>(*n) * refSize_;
            for (std::uint64_t i = 0; i < *n; ++i) {
                auto key = reference(at + static_cast<std::size_t>(i) * refSize_, depth);
                if (!key || !key->string()) return std::nullopt;
                auto item = reference(values + static_cast<std::size_t>(i) * refSize_, depth);
                if (!item) return std::nullopt;
                dictionary.insert_or_assign(std::move(*std::get_if<std::string>(&key->storage())),
                                            std::move(*item));
            }
            return Value(std::move(dictionary));
        }
        default:
            return std::nullopt;
        }
    }

    // UTF-16BE to UTF-8; an unpaired surrogate becomes U+FFFD.
    std::string utf16(std::size_t at, std::size_t units) const {
        std::string out;
        out.reserve(units);
        auto append = [&out](std::uint32_t c) {
            if (c < 0x80) {
                out += static_cast<char>(c);
            } else if (c < 0x800) {
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                out += static_cast<char>(0xE0 | (c >> 12));
                out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                out += static_cast<char>(0xF0 | (c >> 18));
                out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
        };
        for (std::size_t i = 0; i < units; ++i) {
            auto unit = static_cast<std::uint32_t>(bigEndian(at + 2 * i, 2));
            if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units) {
                auto low = static_cast<std::uint32_t>(bigEndian(at + 2 * (i + 1), 2));
                if (low >= 0xDC00 && low < 0xE000) {
                    append(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                    ++i;
                    continue;
                }
            }
            append(unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
        }
        return out;
    }

    // A binary plist may share objects; counting every visit bounds the work a small
    // file full of repeated references can cause.
    static constexpr std::uint64_t maxObjects = 250'000;

    std::string_view bytes_;
    std::size_t offsetSize_ = 0, refSize_ = 0, tableOffset_ = 0;
    std::uint64_t objectCount_ = 0, visited_ = 0;
};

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
                // The library keeps whole seconds in 32 bits; clamp what cannot fit.
                double seconds =
                    std::isfinite(v.secondsSinceReferenceDate) ? v.secondsSinceReferenceDate : 0.0;
                seconds = std::clamp(seconds, -2147483648.0, 2147483647.0);
                double whole = std::floor(seconds);
                auto usec = static_cast<int32_t>(std::min(999999L, std::lround((seconds - whole) * 1e6)));
                return plist_new_date(static_cast<int32_t>(whole), usec);
            } else if constexpr (std::is_same_v<T, Data>) {
                return plist_new_data(reinterpret_cast<const char*>(v.data()), v.size());
            } else if constexpr (std::is_same_v<T, Array>) {
                plist_t array = plist_new_array();
                for (const auto& item : v)
                    plist_array_append_item(array, toNode(item));
                return array;
            } else {
                plist_t dict = plist_new_dict();
                for (const auto& [key, item] : v)
                    plist_dict_set_item(dict, key.c_str(), toNode(item));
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
    if (bytes.substr(0, 6) == "bplist") return BinaryReader(bytes).read();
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

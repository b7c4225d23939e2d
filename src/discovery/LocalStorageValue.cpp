#include "discovery/LocalStorageValue.h"

#include <algorithm>
#include <cstdint>

namespace tandrel::LocalStorage {

namespace {

// Appends one code point in UTF-8 if it fits in what is left of `limit`.
bool appendCodePoint(std::string& out, std::uint32_t c, std::size_t limit) {
    char bytes[4];
    std::size_t n;
    if (c < 0x80) {
        bytes[0] = static_cast<char>(c);
        n = 1;
    } else if (c < 0x800) {
        bytes[0] = static_cast<char>(0xc0 | (c >> 6));
        bytes[1] = static_cast<char>(0x80 | (c & 0x3f));
        n = 2;
    } else if (c < 0x10000) {
        bytes[0] = static_cast<char>(0xe0 | (c >> 12));
        bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        bytes[2] = static_cast<char>(0x80 | (c & 0x3f));
        n = 3;
    } else {
        bytes[0] = static_cast<char>(0xf0 | (c >> 18));
        bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        bytes[3] = static_cast<char>(0x80 | (c & 0x3f));
        n = 4;
    }
    if (limit - out.size() < n) return false;
    out.append(bytes, n);
    return true;
}

} // namespace

bool appendText(std::string_view value, std::string& out, std::size_t limit) {
    const std::size_t room = limit;
    limit = limit > SIZE_MAX - out.size() ? SIZE_MAX : out.size() + limit; // where `out` must end
    if (value.empty() || static_cast<unsigned char>(value[0]) > 1) {
        out.append(value.substr(0, room));
        return value.size() <= room;
    }
    const bool wide = value[0] == '\0';
    value.remove_prefix(1);
    if (!wide) {
        out.reserve(out.size() + std::min(value.size() * 2, room));
        for (char c : value)
            if (!appendCodePoint(out, static_cast<unsigned char>(c), limit)) return false;
        return true;
    }
    out.reserve(out.size() + std::min(value.size() / 2 * 3, room));
    auto unit = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(value[2 * i]) |
                                          static_cast<unsigned char>(value[2 * i + 1]) << 8);
    };
    const std::size_t units = value.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t c = unit(i);
        if (c >= 0xd800 && c <= 0xdbff && i + 1 < units && unit(i + 1) >= 0xdc00 && unit(i + 1) <= 0xdfff) {
            c = 0x10000 + ((c - 0xd800) << 10) + (unit(i + 1) - 0xdc00);
            ++i;
        } else if (c >= 0xd800 && c <= 0xdfff) {
            c = 0xfffd;
        }
        if (!appendCodePoint(out, c, limit)) return false;
    }
    return true;
}

} // namespace tandrel::LocalStorage

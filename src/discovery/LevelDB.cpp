#include "discovery/LevelDB.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace tandrel::LevelDB {

namespace {

using detail::maxSnappyLength;

// Room kept past the end of the output so that copies may be done in whole 8- and
// 16-byte words and trimmed afterwards. The largest overshoot is a 64-byte copy rounded
// up to 16 bytes.
constexpr std::size_t slop = 128;

// A well-formed Snappy element yields at most 64 output bytes per 3 input bytes, so a
// declared length above this multiple of the input is never reached: reserving more
// would only waste memory on a lying header.
constexpr std::uint64_t maxExpansion = 22;

inline std::uint32_t load32(const unsigned char* p) noexcept {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

// Copies 8 bytes through a register, so source and destination may overlap.
inline void move8(char* dst, const char* src) noexcept {
    std::uint64_t v;
    std::memcpy(&v, src, 8);
    std::memcpy(dst, &v, 8);
}

// Repeats the `offset` bytes before `op` for `length` bytes, as a byte-by-byte copy
// would. May write up to 15 bytes past op + length; the caller keeps `slop` bytes free.
inline void copyMatch(char* op, std::size_t offset, std::size_t length) noexcept {
    const char* src = op - offset;
    if (offset >= 16) {
        // Each 16-byte chunk reads only bytes that are already final.
        std::memcpy(op, src, 16);
        for (std::size_t i = 16; i < length; i += 16)
            std::memcpy(op + i, src + i, 16);
        return;
    }
    if (offset >= 8) {
        for (std::size_t i = 0; i < length; i += 8)
            std::memcpy(op + i, src + i, 8);
        return;
    }
    // A short pattern: double the distance between source and destination until it is
    // at least 8 bytes, then copy whole words.
    char* d = op;
    auto remaining = static_cast<std::ptrdiff_t>(length);
    while (d - src < 8) {
        move8(d, src);
        remaining -= d - src;
        d += d - src;
    }
    while (remaining > 0) {
        move8(d, src);
        src += 8;
        d += 8;
        remaining -= 8;
    }
}

// The output of one Snappy block, written straight into the caller's buffer. Unless
// finished, it leaves the buffer as it found it.
class Output final {
  public:
    Output(Bytes& out, std::size_t expected) : out_(out), base_(out.size()) {
        out_.resize(base_ + expected + slop);
        rebase(base_);
    }
    ~Output() {
        if (!finished_) out_.resize(base_);
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Makes room for `length` more bytes plus the slop.
    void reserve(std::size_t length) {
        std::size_t used = static_cast<std::size_t>(op - out_.data());
        std::size_t want = used + length + slop;
        out_.resize(std::max(want, out_.size() + out_.size() / 2));
        rebase(used);
    }
    void finish() {
        out_.resize(static_cast<std::size_t>(op - out_.data()));
        finished_ = true;
    }
    std::size_t produced() const noexcept { return static_cast<std::size_t>(op - begin); }

    char* op = nullptr;
    char* limit = nullptr;

  private:
    void rebase(std::size_t used) noexcept {
        begin = out_.data() + base_;
        op = out_.data() + used;
        limit = out_.data() + out_.size();
    }

    Bytes& out_;
    std::size_t base_;
    char* begin = nullptr;
    bool finished_ = false;
};

// For each copy tag: its length (bits 0-6), the high bits of its offset that a one-byte
// offset carries in the tag (bits 8-10, in place) and how many offset bytes follow
// (bits 11-13).
constexpr std::array<std::uint16_t, 256> copyTags = [] {
    std::array<std::uint16_t, 256> table{};
    for (unsigned tag = 0; tag < 256; ++tag) {
        switch (tag & 3) {
        case 1:
            table[tag] = static_cast<std::uint16_t>((((tag >> 2) & 7) + 4) | ((tag >> 5) << 8) | (1u << 11));
            break;
        case 2:
            table[tag] = static_cast<std::uint16_t>(((tag >> 2) + 1) | (2u << 11));
            break;
        case 3:
            table[tag] = static_cast<std::uint16_t>(((tag >> 2) + 1) | (4u << 11));
            break;
        default:
            break;
        }
    }
    return table;
}();

constexpr std::uint32_t offsetMask[5] = {0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF};

bool decodeSnappy(std::string_view bytes, Bytes& out) {
    if (bytes.empty()) return false;
    std::size_t pos = 0;
    auto declared = detail::varint(bytes, pos, bytes.size());
    if (!declared || *declared > maxSnappyLength) return false;
    if (pos == bytes.size()) return true;

    const auto* ip = reinterpret_cast<const unsigned char*>(bytes.data()) + pos;
    const auto* const ipEnd = reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size();
    const auto expected = static_cast<std::size_t>(
        std::min<std::uint64_t>(*declared, static_cast<std::uint64_t>(ipEnd - ip) * maxExpansion));
    Output o(out, expected);

    // The fast loop: while every element's longest read (a tag, 64 literal bytes or a
    // 4-byte offset) stays inside the input and its longest write inside the room kept,
    // nothing is checked but the copies' offsets. The careful loop below finishes.
    // Kept in locals: the output's bytes may alias anything, so the compiler would reload
    // the Output's members after every store.
    const unsigned char* const ipFastEnd = ipEnd - std::min<std::ptrdiff_t>(ipEnd - ip, 65);
    char* op = o.op;
    char* const begin = op - o.produced();
    char* const opFastEnd = o.limit - slop;
    while (ip < ipFastEnd && op <= opFastEnd) {
        const unsigned tag = *ip++;
        if ((tag & 3) == 0) {
            std::size_t length = (tag >> 2) + 1;
            if (length <= 16) {
                std::memcpy(op, ip, 16);
            } else if (length <= 60) {
                std::memcpy(op, ip, 64);
            } else {
                --ip; // a long literal: the careful loop reads its length
                break;
            }
            op += length;
            ip += length;
            continue;
        }
        const std::uint16_t entry = copyTags[tag];
        const std::size_t length = entry & 0x7F, extra = entry >> 11;
        const std::size_t offset = (load32(ip) & offsetMask[extra]) | (entry & 0x700u);
        ip += extra;
        if (offset - 1 >= static_cast<std::size_t>(op - begin)) return false;
        copyMatch(op, offset, length);
        op += length;
    }
    o.op = op;

    while (ip < ipEnd) {
        if (static_cast<std::size_t>(o.limit - o.op) < slop) o.reserve(64);
        const unsigned tag = *ip++;
        const auto left = static_cast<std::size_t>(ipEnd - ip);
        if ((tag & 3) == 0) {
            std::size_t length = (tag >> 2) + 1;
            if (length <= 16 && left >= 16) {
                // Short literal with input to spare: one fixed-size copy, trimmed by
                // advancing only `length`.
                std::memcpy(o.op, ip, 16);
                o.op += length;
                ip += length;
                continue;
            }
            if (length > 60) {
                const std::size_t extra = length - 60;
                if (left < extra) return false;
                length = 0;
                for (std::size_t i = 0; i < extra; ++i)
                    length |= static_cast<std::size_t>(ip[i]) << (8 * i);
                length += 1;
                ip += extra;
            }
            if (static_cast<std::size_t>(ipEnd - ip) < length) return false;
            if (static_cast<std::size_t>(o.limit - o.op) - slop < length) o.reserve(length);
            std::memcpy(o.op, ip, length);
            o.op += length;
            ip += length;
            continue;
        }

        std::size_t length, offset;
        if ((tag & 3) == 1) {
            if (left < 1) return false;
            length = ((tag >> 2) & 7) + 4;
            offset = ((tag >> 5) << 8) | ip[0];
            ip += 1;
        } else if ((tag & 3) == 2) {
            if (left < 2) return false;
            length = (tag >> 2) + 1;
            offset = ip[0] | (static_cast<std::size_t>(ip[1]) << 8);
            ip += 2;
        } else {
            if (left < 4) return false;
            length = (tag >> 2) + 1;
            offset = load32(ip);
            ip += 4;
        }
        // offset - 1 wraps for 0, so one test refuses both 0 and a reach before the start.
        if (offset - 1 >= o.produced()) return false;
        copyMatch(o.op, offset, length);
        o.op += length;
    }
    o.finish();
    return true;
}

// Where a block lies in the table, if it and its trailer fit inside it.
struct Span {
    std::size_t offset, size;
    unsigned char compression;
};

std::optional<Span> locate(std::string_view data, std::uint64_t offset, std::uint64_t size) noexcept {
    const std::uint64_t length = data.size();
    if (offset > length || size > length || offset + size > length || length - (offset + size) < 5)
        return std::nullopt;
    return Span{static_cast<std::size_t>(offset), static_cast<std::size_t>(size),
                static_cast<unsigned char>(data[static_cast<std::size_t>(offset + size)])};
}

// Appends the block's contents; on failure `out` is left as it was.
bool appendBlock(std::string_view data, std::uint64_t offset, std::uint64_t size, Bytes& out) {
    auto span = locate(data, offset, size);
    if (!span) return false;
    std::string_view contents = data.substr(span->offset, span->size);
    switch (span->compression) {
    case 0:
        out.insert(out.end(), contents.begin(), contents.end());
        return true;
    case 1:
        return detail::appendSnappy(contents, out);
    default:
        return false;
    }
}

// How many bytes a block will add, as far as its header tells; used only to size the
// result once.
std::uint64_t expectedSize(std::string_view data, std::uint64_t offset, std::uint64_t size) noexcept {
    auto span = locate(data, offset, size);
    if (!span) return 0;
    if (span->compression == 0) return span->size;
    if (span->compression != 1) return 0;
    std::string_view contents = data.substr(span->offset, span->size);
    std::size_t pos = 0;
    auto declared = detail::varint(contents, pos, contents.size());
    if (!declared || *declared > maxSnappyLength) return 0;
    return std::min<std::uint64_t>(*declared, contents.size() * maxExpansion) + slop;
}

} // namespace

std::uint64_t detail::le(std::string_view bytes, std::size_t start, std::size_t count) noexcept {
    std::uint64_t value = 0;
    const std::size_t n = std::min<std::size_t>(count, 8);
    for (std::size_t i = 0; i < n; ++i)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[start + i])) << (8 * i);
    return value;
}

std::optional<std::uint64_t> detail::varint(std::string_view bytes, std::size_t& pos,
                                            std::size_t end) noexcept {
    end = std::min(end, bytes.size());
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 9; ++i) {
        if (pos >= end || i >= end - pos) return std::nullopt;
        const auto byte = static_cast<unsigned char>(bytes[pos + i]);
        value |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * i);
        if (!(byte & 0x80)) {
            pos += i + 1;
            return value;
        }
    }
    return std::nullopt;
}

bool detail::appendSnappy(std::string_view bytes, Bytes& out) {
    try {
        return decodeSnappy(bytes, out);
    } catch (const std::bad_alloc&) {
        return false; // the output was put back as it was
    }
}

std::optional<Bytes> snappy(std::string_view bytes) {
    Bytes out;
    if (!detail::appendSnappy(bytes, out)) return std::nullopt;
    return out;
}

std::optional<Bytes> detail::block(std::string_view data, std::uint64_t offset, std::uint64_t size) {
    Bytes out;
    try {
        if (!appendBlock(data, offset, size, out)) return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    return out;
}

std::vector<std::string_view> detail::values(std::string_view block) {
    std::vector<std::string_view> result;
    if (block.size() < 4) return result;
    const std::uint64_t restarts = le(block, block.size() - 4, 4);
    const std::uint64_t trailer = 4 + 4 * restarts; // at most 4 + 4 * (2^32 - 1): no overflow
    if (trailer >= block.size()) return result;
    const std::size_t entriesEnd = block.size() - static_cast<std::size_t>(trailer);

    std::size_t pos = 0;
    while (pos < block.size()) {
        if (!varint(block, pos, block.size())) break; // shared key length, unused
        auto unshared = varint(block, pos, block.size());
        if (!unshared) break;
        auto valueLength = varint(block, pos, block.size());
        if (!valueLength) break;
        if (pos > entriesEnd || *unshared > entriesEnd - pos) break; // the value would end past the entries
        const std::size_t start = pos + static_cast<std::size_t>(*unshared);
        if (*valueLength > entriesEnd - start) break;
        const std::size_t end = start + static_cast<std::size_t>(*valueLength);
        result.push_back(block.substr(start, end - start));
        if (end == entriesEnd) break;
        pos = end;
    }
    return result;
}

bool detail::entries(std::string_view block,
                     const std::function<bool(std::string_view, std::string_view)>& visit) {
    if (block.size() < 4) return true;
    const std::uint64_t restarts = le(block, block.size() - 4, 4);
    const std::uint64_t trailer = 4 + 4 * restarts; // no overflow, as in values()
    if (trailer >= block.size()) return true;
    const std::size_t entriesEnd = block.size() - static_cast<std::size_t>(trailer);
    std::string key;
    std::size_t pos = 0;
    while (pos < entriesEnd) {
        auto shared = varint(block, pos, entriesEnd);
        if (!shared) break;
        auto unshared = varint(block, pos, entriesEnd);
        if (!unshared) break;
        auto valueLength = varint(block, pos, entriesEnd);
        if (!valueLength || *shared > key.size() || *unshared > entriesEnd - pos) break;
        const std::size_t start = pos + static_cast<std::size_t>(*unshared);
        if (*valueLength > entriesEnd - start) break;
        key.resize(static_cast<std::size_t>(*shared));
        key.append(block.substr(pos, static_cast<std::size_t>(*unshared)));
        if (!visit(key, block.substr(start, static_cast<std::size_t>(*valueLength)))) return false;
        pos = start + static_cast<std::size_t>(*valueLength);
    }
    return true;
}

namespace {

struct Handle {
    std::uint64_t offset, size;
};

// The data-block handles named by a table's index, in order; absent when the footer or
// the index block cannot be read.
std::optional<std::vector<Handle>> dataHandles(std::string_view data) {
    using namespace detail;
    if (data.size() < footerLength || le(data, data.size() - 8, 8) != tableMagic) return std::nullopt;
    std::size_t pos = data.size() - footerLength;
    if (!varint(data, pos, data.size()) || !varint(data, pos, data.size())) return std::nullopt; // metaindex
    auto indexOffset = varint(data, pos, data.size());
    if (!indexOffset) return std::nullopt;
    auto indexSize = varint(data, pos, data.size());
    if (!indexSize) return std::nullopt;
    auto index = block(data, *indexOffset, *indexSize);
    if (!index) return std::nullopt;
    std::vector<Handle> handles;
    for (std::string_view value : values(view(*index))) {
        if (value.empty()) continue;
        std::size_t p = 0;
        auto offset = varint(value, p, value.size());
        if (!offset) continue;
        auto size = varint(value, p, value.size());
        if (!size) continue;
        handles.push_back({*offset, *size});
    }
    return handles;
}

} // namespace

bool forEachBlock(std::string_view data, Bytes& out, const std::function<bool(std::size_t)>& visit) {
    try {
        auto handles = dataHandles(data);
        if (!handles) return false;
        std::size_t budget = maxStorageBytes;
        for (const Handle& handle : *handles) {
            if (budget == 0) break;
            const std::size_t from = out.size();
            if (!appendBlock(data, handle.offset, handle.size, out)) continue;
            const std::size_t kept = std::min(out.size() - from, budget);
            out.resize(from + kept);
            budget -= kept;
            if (!visit(from)) break;
            if (budget > 0) --budget; // the separator
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool forEachBlock(std::string_view data, const std::function<bool(std::string_view)>& visit) {
    Bytes scratch; // one buffer for every block, so memory stays at the largest block
    return forEachBlock(data, scratch, [&](std::size_t) {
        const bool more = visit(view(scratch));
        scratch.clear();
        return more;
    });
}

bool forEachTableEntry(std::string_view data,
                       const std::function<bool(std::string_view key, std::string_view value)>& visit) {
    return forEachBlock(data, [&](std::string_view block) { return detail::entries(block, visit); });
}

Bytes tableContents(std::string_view data) {
    using namespace detail;
    try {
        auto handles = dataHandles(data);
        if (!handles) return {};
        std::uint64_t expected = 0;
        for (const Handle& handle : *handles)
            expected += expectedSize(data, handle.offset, handle.size) + 1;
        Bytes result;
        // Size the result once, within what the table may yield at all.
        result.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(expected, maxStorageBytes + slop)));
        forEachBlock(data, [&](std::string_view block) {
            result.insert(result.end(), block.begin(), block.end());
            if (result.size() < maxStorageBytes) result.push_back('\0');
            return true;
        });
        return result;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

} // namespace tandrel::LevelDB

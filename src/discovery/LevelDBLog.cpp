#include "discovery/LevelDBLog.h"

#include <algorithm>
#include <array>
#include <string>

namespace tandrel::LevelDB {

namespace {

// Eight tables of 256, so that eight bytes are taken at a time (slicing-by-8).
constexpr std::array<std::array<std::uint32_t, 256>, 8> crcTables = [] {
    std::array<std::array<std::uint32_t, 256>, 8> tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0x82f63b78u & (0u - (c & 1u)));
        tables[0][i] = c;
    }
    for (std::size_t t = 1; t < 8; ++t)
        for (std::size_t i = 0; i < 256; ++i)
            tables[t][i] = (tables[t - 1][i] >> 8) ^ tables[0][tables[t - 1][i] & 0xff];
    return tables;
}();

std::uint32_t fixed32(std::string_view bytes, std::size_t at) noexcept {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return v;
}

enum Type : unsigned char { zeroType = 0, fullType = 1, firstType = 2, middleType = 3, lastType = 4 };

} // namespace

std::uint32_t crc32c(std::string_view bytes, std::uint32_t crc) noexcept {
    const auto& t = crcTables;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    crc = ~crc;
    while (n >= 8) {
        const std::uint32_t lo =
            crc ^ (p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24);
        crc = t[7][lo & 0xff] ^ t[6][(lo >> 8) & 0xff] ^ t[5][(lo >> 16) & 0xff] ^ t[4][lo >> 24] ^
              t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        p += 8;
        n -= 8;
    }
    while (n-- > 0)
        crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xff];
    return ~crc;
}

LogEnd forEachRecord(std::string_view data, const std::function<bool(std::string_view)>& visit) {
    const std::size_t size = data.size();
    std::string scratch; // the record being put together from fragments
    bool inRecord = false;
    std::size_t pos = 0;
    while (pos < size) {
        const std::size_t blockStart = pos - pos % logBlockSize;
        const std::size_t blockEnd = std::min(size, blockStart + logBlockSize);
        const bool lastBlock = blockEnd == size;
        if (blockEnd - pos < logHeaderSize) {
            pos = blockEnd; // the block's padding, or a header cut by the end
            continue;
        }
        const auto length = static_cast<std::size_t>(static_cast<unsigned char>(data[pos + 4]) |
                                                     static_cast<unsigned char>(data[pos + 5]) << 8);
        const auto type = static_cast<unsigned char>(data[pos + 6]);
        if (length > blockEnd - pos - logHeaderSize) {
            // A short last block: the writer stopped in the middle of this fragment.
            const bool torn = lastBlock && blockEnd - blockStart < logBlockSize;
            return {pos, !torn};
        }
        if (type == zeroType && length == 0) {
            inRecord = false;
            scratch.clear();
            pos = blockEnd;
            continue;
        }
        const std::uint32_t stored = fixed32(data, pos);
        if (maskedCrc(crc32c(data.substr(pos + 6, 1 + length))) != stored) return {pos, true};
        const std::string_view payload = data.substr(pos + logHeaderSize, length);
        pos += logHeaderSize + length;
        switch (type) {
        case fullType:
            inRecord = false;
            scratch.clear();
            if (!visit(payload)) return {pos, false};
            break;
        case firstType:
            scratch.assign(payload);
            inRecord = true;
            break;
        case middleType:
            if (inRecord) scratch.append(payload);
            break;
        case lastType:
            if (inRecord) {
                scratch.append(payload);
                inRecord = false;
                if (!visit(scratch)) return {pos, false};
                scratch.clear();
            }
            break;
        default:
            inRecord = false;
            scratch.clear();
            break;
        }
    }
    return {pos, false};
}

std::optional<std::uint32_t> detail::varint32(std::string_view bytes, std::size_t& pos,
                                              std::size_t end) noexcept {
    end = std::min(end, bytes.size());
    std::uint32_t result = 0;
    std::size_t p = pos;
    for (unsigned shift = 0; shift <= 28 && p < end; shift += 7) {
        const auto byte = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[p++]));
        result |= (byte & 0x7f) << shift;
        if (!(byte & 0x80)) {
            pos = p;
            return result;
        }
    }
    return std::nullopt;
}

std::optional<BatchHeader> forEachBatchEntry(std::string_view record,
                                             const std::function<void(const BatchEntry&)>& visit) {
    constexpr std::size_t headerSize = 12;
    if (record.size() < headerSize) return std::nullopt;
    BatchHeader header;
    for (std::size_t i = 0; i < 8; ++i)
        header.sequence |= static_cast<std::uint64_t>(static_cast<unsigned char>(record[i])) << (8 * i);
    header.count = fixed32(record, 8);

    // A length-prefixed slice at `pos`, checked against what is left.
    auto slice = [&](std::size_t& pos) -> std::optional<std::string_view> {
        auto length = detail::varint32(record, pos, record.size());
        if (!length || *length > record.size() - pos) return std::nullopt;
        const std::string_view s = record.substr(pos, *length);
        pos += *length;
        return s;
    };
    std::size_t pos = headerSize;
    std::uint64_t found = 0;
    while (pos < record.size()) {
        const auto tag = static_cast<unsigned char>(record[pos++]);
        BatchEntry entry;
        if (tag == 1) {
            auto key = slice(pos);
            if (!key) return header;
            auto value = slice(pos);
            if (!value) return header;
            entry = {true, *key, *value};
        } else if (tag == 0) {
            auto key = slice(pos);
            if (!key) return header;
            entry = {false, *key, {}};
        } else {
            return header;
        }
        ++found;
        visit(entry);
    }
    header.whole = found == header.count;
    return header;
}

} // namespace tandrel::LevelDB

#pragma once
// A read-only reader for LevelDB's write-ahead log (.log files) and the write batches its
// records hold, reading them as LevelDB's own recovery does, with one difference: a
// checksum that does not hold, or a length that runs past its block, ends the reading of
// the file instead of skipping to the next block, so that nothing after damage is trusted.
//
// The log is a sequence of 32 KiB blocks. Each block holds fragments, each a 7-byte header
// (4 bytes masked CRC-32C of the type and the payload, 2 bytes payload length, 1 byte type)
// and the payload; fewer than 7 bytes left at a block's end are padding. A record is one
// FULL fragment, or a FIRST, any MIDDLEs and a LAST. A record is a write batch: 8 bytes
// sequence number, 4 bytes entry count, then entries, each a tag (1 put, 0 delete) and
// length-prefixed key (and for a put, value), lengths as varint32.
//
// Every function is total: any bytes give some (maybe no) records and entries, nothing is
// read outside the given bytes, and every length read is checked against the bytes left
// before it is used.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace tandrel::LevelDB {

inline constexpr std::size_t logBlockSize = 32768;
inline constexpr std::size_t logHeaderSize = 7;

/// Where the reading of a log ended: every byte before `offset` was read. `damaged` when
/// it ended at a fragment whose checksum or length did not hold (a torn last fragment at
/// the end of a short last block is no damage: the writer stopped there).
struct LogEnd {
    std::size_t offset = 0;
    bool damaged = false;
};

/// Hands each whole record of the log in `data` to `visit`, in file order, until `visit`
/// returns false or the reading ends. The view is valid only during the call. As in
/// LevelDB: a fragment of an unknown type, a MIDDLE or LAST without its FIRST, and a
/// FIRST or FULL that interrupts a record drop the record being put together; an empty
/// fragment of type 0 (a preallocated region) skips the rest of its block; a record cut
/// by the end of the file is dropped. Unlike LevelDB, a bad checksum or length ends the
/// reading (the record being put together is dropped).
LogEnd forEachRecord(std::string_view data, const std::function<bool(std::string_view)>& visit);

/// One entry of a write batch. Views into the record given to forEachBatchEntry.
struct BatchEntry {
    bool put = false;
    std::string_view key, value; // value empty for a delete
};

/// A write batch's header, and whether its entries were read whole.
struct BatchHeader {
    std::uint64_t sequence = 0;
    std::uint32_t count = 0;
    /// No entry was damaged and exactly `count` entries were read.
    bool whole = false;
};

/// Reads the write batch in `record`, handing its entries to `visit` in order: those
/// before the first damaged one (an unknown tag, a length past the end), as LevelDB's
/// recovery applies them. Entries past the count are read too, as LevelDB does. Absent
/// (and nothing visited) when the record is shorter than the 12-byte header.
std::optional<BatchHeader> forEachBatchEntry(std::string_view record,
                                             const std::function<void(const BatchEntry&)>& visit);

/// CRC-32C (Castagnoli) of `bytes`, continuing from `crc` (0 to start).
std::uint32_t crc32c(std::string_view bytes, std::uint32_t crc = 0) noexcept;

/// The log's stored form of a checksum: rotated and offset, because a CRC of data that
/// holds CRCs is weak.
inline std::uint32_t maskedCrc(std::uint32_t crc) noexcept {
    return ((crc >> 15) | (crc << 17)) + 0xa282ead8u;
}

namespace detail {

/// A varint32 as LevelDB reads it: at most five bytes, bits past the 32nd dropped.
/// Advances `pos` only on success; never reads at or past `end`.
std::optional<std::uint32_t> varint32(std::string_view bytes, std::size_t& pos, std::size_t end) noexcept;

} // namespace detail

} // namespace tandrel::LevelDB

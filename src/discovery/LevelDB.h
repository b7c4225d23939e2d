#pragma once
// A small, read-only reader for LevelDB sorted-table files (.ldb) and the raw Snappy
// blocks they hold. It hands back the bytes of the data blocks, or their entries as keys
// and values, not the database's meaning: what a key's last eight bytes say (sequence
// number, deletion) is the caller's to read; filters and checksums are ignored.
//
// Every function is total. Any input, however damaged, gives an empty or absent result;
// nothing reads outside the given bytes, and offsets and lengths taken from the input are
// checked with overflow-safe arithmetic before use.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tandrel::LevelDB {

namespace detail {
// Leaves new elements uninitialised: the decoder overwrites every byte it keeps, so
// clearing the buffer first would only cost time.
template <class T> struct UninitialisedAllocator : std::allocator<T> {
    template <class U> struct rebind { using other = UninitialisedAllocator<U>; };
    UninitialisedAllocator() noexcept = default;
    template <class U> UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... A> void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};
} // namespace detail

/// Bytes as the reader returns them.
using Bytes = std::vector<char, detail::UninitialisedAllocator<char>>;

inline std::string_view view(const Bytes& bytes) noexcept {
    return {bytes.data(), bytes.size()};
}

/// The uncompressed contents of every readable data block of the table in `data`, in
/// index order, each followed by one 0x00 byte, cut at `maxStorageBytes`. Empty when `data` is not a readable
/// table (shorter than 48 bytes, wrong magic, damaged footer or index block). A damaged data block or handle
/// drops only that block.
Bytes tableContents(std::string_view data);

/// The storage limit: a storage file of this many bytes or more is not read, and a
/// table's data blocks yield no more than this, separators included. Blocks past it are
/// not decoded, and the block that reaches it is cut there, so an index naming one large
/// block many times costs no more than this.
inline constexpr std::size_t maxStorageBytes = 50'000'000;

/// Hands each readable data block to `visit`, in index order, decoded and cut to what is
/// left of `maxStorageBytes` (each block counts one more byte for its separator), until
/// the budget is spent or `visit` returns false. The view is valid only during the call.
/// Returns false when `data` is not a readable table.
bool forEachBlock(std::string_view data, const std::function<bool(std::string_view)>& visit);

/// The same, decoding each block straight onto the end of `out` and handing `visit` where
/// it begins there. Between blocks `visit` may change `out` as it likes (keep it, trim
/// it, let go of its front): the next block goes after whatever it then holds.
bool forEachBlock(std::string_view data, Bytes& out, const std::function<bool(std::size_t)>& visit);

/// Hands each entry of the readable data blocks of the table in `data` to `visit`, as its
/// key (put together from the shared prefix of the key before it) and value, blocks taken
/// as forEachBlock takes them, until `visit` returns false. A damaged entry ends the walk
/// of its block. False when `data` is not a readable table.
bool forEachTableEntry(std::string_view data,
                       const std::function<bool(std::string_view key, std::string_view value)>& visit);

/// Decodes one raw Snappy block. Absent when the input is empty, its length header is
/// malformed or declares more than 63,999,999 bytes, an element runs past the input, or
/// a copy reaches before the start of the output. The result is not checked against the
/// declared length.
std::optional<Bytes> snappy(std::string_view bytes);

namespace detail {

/// The largest uncompressed length a Snappy block may declare.
inline constexpr std::uint64_t maxSnappyLength = 63'999'999;
/// The magic number in a table's last eight bytes.
inline constexpr std::uint64_t tableMagic = 0xdb4775248b80fb57ull;
inline constexpr std::size_t footerLength = 48;

/// Unsigned little-endian value of `count` bytes at `start`; bytes past the eighth add
/// nothing. The caller keeps start + count within `bytes`.
std::uint64_t le(std::string_view bytes, std::size_t start, std::size_t count) noexcept;

/// Reads a varint of at most nine bytes at `pos`, not reading at or past `end`; advances
/// `pos` only on success.
std::optional<std::uint64_t> varint(std::string_view bytes, std::size_t& pos, std::size_t end) noexcept;

/// The contents of the block at (offset, size), decompressed per its trailer; absent if
/// the block or its five trailer bytes lie outside `data` or its compression is unknown.
std::optional<Bytes> block(std::string_view data, std::uint64_t offset, std::uint64_t size);

/// The values of a block's entries, in order; a damaged entry ends the walk.
std::vector<std::string_view> values(std::string_view block);

/// Hands the entries of a block to `visit` as forEachTableEntry does, until it returns
/// false (then false). The key's view is valid only during the call. An entry that
/// shares more of the key before it than there is ends the walk.
bool entries(std::string_view block, const std::function<bool(std::string_view, std::string_view)>& visit);

/// Appends the decoded Snappy block to `out`; on failure `out` is left as it was.
bool appendSnappy(std::string_view bytes, Bytes& out);

} // namespace detail

} // namespace tandrel::LevelDB

#pragma once
// Real LevelDB tables, databases and Snappy blocks for tests and benchmarks, made by the
// LevelDB and Snappy libraries themselves so that our reader is checked against the
// producers it has to understand.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tandrel::test {

namespace fs = std::filesystem;

using Entries = std::vector<std::pair<std::string, std::string>>;

struct TableOptions {
    bool snappy = true;
    int restartInterval = 16;
    std::size_t blockSize = 4096;
};

/// Writes `entries` (keys in ascending byte order) as one sorted table and returns the
/// file's bytes.
std::string writeTable(const fs::path& file, const Entries& entries, const TableOptions& options = {});

/// Every value of the table, in order, as the LevelDB library iterates it.
std::vector<std::string> libraryValues(const fs::path& file);

/// Opens (creating) a database in `folder` and puts `entries`. With `compact`, the data is
/// pushed into .ldb tables; otherwise it stays in the write-ahead .log file.
void writeDatabase(const fs::path& folder, const Entries& entries, bool compact);

/// One step of writing a database: a put, a delete, a compaction of everything written so
/// far into tables, or a tear: the newest log cut short by `value.size()` bytes, as a
/// writer that died in the middle of a record leaves it.
struct Write {
    enum Kind { put, erase, compact, tear } kind = put;
    std::string key = {}, value = {};
};

/// Opens (creating) a database in `folder` and takes `writes` in order, each put or delete
/// a write batch (a log record) of its own.
void writeDatabase(const fs::path& folder, const std::vector<Write>& writes);

/// Two writes for writeDatabase: a filler, then `key` = `value`, the filler's length chosen
/// so that the log's first block ends just before byte `at` of `value`: the header of the
/// second block then cuts the value there.
std::vector<Write> acrossFirstBlock(const std::string& key, const std::string& value, std::size_t at);

/// The database's state as the LevelDB library reads it (recovering its logs): every live
/// key and value, in key order.
Entries libraryState(const fs::path& folder);

/// UTF-8 text as the browser's local storage keeps a value beyond Latin-1: 0x00, then the
/// text in UTF-16LE.
std::string wideValue(std::string_view utf8);

/// libsnappy's raw compression of `bytes`.
std::string snappyCompress(std::string_view bytes);

/// ASCII text as UTF-16LE bytes, the way a browser keeps wide strings.
std::string utf16le(std::string_view ascii);

/// `v` as a LevelDB varint (seven bits a byte, low first), for blocks made by hand.
std::string varint(std::uint64_t v);

} // namespace tandrel::test

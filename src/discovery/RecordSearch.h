#pragma once
// The second search of account detection, for a uuid the byte search finds no address
// for: the storage read as the LevelDB database it is. Log records are put together
// across blocks and their write batches read (LevelDBLog.h); tables are read entry by
// entry (LevelDB.h); each value still live is decoded as the browser stored it
// (LocalStorageValue.h) and searched by the byte search's own rules (TextSearch.h). So it
// sees what the bytes hide: UTF-16 text whose characters turn into braces once the NULs
// are dropped, and a record cut by the header of a log's next block.
//
// A value is live when it is its key's newest write. Logs come before tables (a log holds
// what was written since the tables were made), newer files first; within a log the last
// write of a key counts, within a table the entry with the highest sequence number. A
// delete hides the key in every older file. When several live values name the uuid, the
// same order decides: the newest file, and in it the last write (log) or the highest
// sequence number (table).
//
// Total on any bytes. Each file's decoded values are capped at LevelDB::maxStorageBytes;
// values past that are not searched.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/LevelDB.h"

namespace tandrel::AccountDetector::detail {

/// One storage file's bytes, a log's or a table's.
struct StorageBytes {
    std::string_view bytes;
    bool log = false;
};

/// The e-mail of each of `uuids`, in their order, found in `files` (newest first; logs
/// are taken before tables whatever their place), lower-cased.
std::vector<std::optional<std::string>> emailsInRecords(const std::vector<StorageBytes>& files,
                                                        const std::vector<std::string>& uuids);

/// The same for storage files on disk (".log" a log, anything else a table), each read
/// into `buffer` (up to LevelDB::maxStorageBytes) when its turn comes, only while an
/// answer is missing; `reads` counts the files read. A file that cannot be read is passed
/// over.
std::vector<std::optional<std::string>> emailsInRecords(const std::vector<std::filesystem::path>& files,
                                                        const std::vector<std::string>& uuids,
                                                        LevelDB::Bytes& buffer, std::size_t& reads);

} // namespace tandrel::AccountDetector::detail

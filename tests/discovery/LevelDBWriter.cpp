/*
 * Drives the LevelDB and Snappy libraries to write real storage files and to read them back for
 * comparison. Each database function opens the folder, does its work and closes the database on
 * return, which frees LevelDB's lock so that the next call can open the same folder. A failed
 * library status becomes an exception in check, so a test stops at the step that broke.
 * acrossFirstBlock only plans writes; the list overload of writeDatabase carries them out. The
 * remaining helpers build single values or blocks in memory and touch no files.
 */
#include "LevelDBWriter.h"

#include <memory>
#include <stdexcept>

#include <leveldb/db.h>
#include <leveldb/env.h>
#include <leveldb/iterator.h>
#include <leveldb/options.h>
#include <leveldb/table.h>
#include <leveldb/table_builder.h>
#include <leveldb/write_batch.h>
#include <snappy.h>

#include "TestEnvironment.h"

namespace tandrel::test {

namespace {

void check(const leveldb::Status& status, std::string_view what) {
    if (!status.ok()) throw std::runtime_error(std::string(what) + ": " + status.ToString());
}

/// The database in `folder`, made if it is not there yet.
std::unique_ptr<leveldb::DB> openDatabase(const fs::path& folder) {
    // LevelDB creates only the last directory of the path itself, so the parents have to exist
    // before Open.
    fs::create_directories(folder.parent_path());
    leveldb::Options o;
    o.create_if_missing = true;
    leveldb::DB* raw = nullptr;
    check(leveldb::DB::Open(o, folder.string(), &raw), "open database");
    return std::unique_ptr<leveldb::DB>(raw);
}

} // namespace

// The builder takes the keys as given, so `entries` must already be sorted and free of duplicates.
// Finish writes the index and footer, and Close flushes the file's buffer; only after both does
// readFile see the whole table.
std::string writeTable(const fs::path& file, const Entries& entries, const TableOptions& options) {
    fs::create_directories(file.parent_path());
    leveldb::Options o;
    o.compression = options.snappy ? leveldb::kSnappyCompression : leveldb::kNoCompression;
    o.block_restart_interval = options.restartInterval;
    o.block_size = options.blockSize;
    leveldb::WritableFile* raw = nullptr;
    check(leveldb::Env::Default()->NewWritableFile(file.string(), &raw), "create table");
    std::unique_ptr<leveldb::WritableFile> out(raw);
    // The builder writes through `out` without owning it, so it is declared later and destroyed
    // first.
    leveldb::TableBuilder builder(o, out.get());
    for (const auto& [key, value] : entries)
        builder.Add(key, value);
    check(builder.Finish(), "finish table");
    check(out->Close(), "close table");
    return readFile(file);
}

std::vector<std::string> libraryValues(const fs::path& file) {
    leveldb::RandomAccessFile* raw = nullptr;
    check(leveldb::Env::Default()->NewRandomAccessFile(file.string(), &raw), "open table");
    std::unique_ptr<leveldb::RandomAccessFile> in(raw);
    leveldb::Table* table = nullptr;
    // The table keeps reading from `in` for as long as it lives, and the iterator from the table.
    // The declaration order file, table, iterator makes them go away in reverse.
    check(leveldb::Table::Open(leveldb::Options(), in.get(), fs::file_size(file), &table), "read table");
    std::unique_ptr<leveldb::Table> owned(table);
    std::unique_ptr<leveldb::Iterator> it(table->NewIterator(leveldb::ReadOptions()));
    std::vector<std::string> values;
    for (it->SeekToFirst(); it->Valid(); it->Next())
        values.push_back(it->value().ToString());
    return values;
}

void writeDatabase(const fs::path& folder, const Entries& entries, bool compact) {
    std::unique_ptr<leveldb::DB> db = openDatabase(folder);
    // All entries share one batch and so one log record; for a key given twice the later value
    // wins.
    leveldb::WriteBatch batch;
    for (const auto& [key, value] : entries)
        batch.Put(key, value);
    check(db->Write(leveldb::WriteOptions(), &batch), "write database");
    // Two null bounds stand for the whole key range.
    if (compact) db->CompactRange(nullptr, nullptr);
}

void writeDatabase(const fs::path& folder, const std::vector<Write>& writes) {
    std::unique_ptr<leveldb::DB> db = openDatabase(folder);
    for (const Write& w : writes) {
        switch (w.kind) {
        case Write::put:
            check(db->Put(leveldb::WriteOptions(), w.key, w.value), "put");
            break;
        case Write::erase:
            check(db->Delete(leveldb::WriteOptions(), w.key), "delete");
            break;
        case Write::compact:
            db->CompactRange(nullptr, nullptr);
            break;
        case Write::tear: {
            fs::path newest;
            // Log names are numbers padded with zeros, so the greatest path is the newest log.
            // Only the length of `w.value` matters: ten characters of any kind cut ten bytes.
            for (const auto& entry : fs::directory_iterator(folder))
                if (entry.path().extension() == ".log" && entry.path() > newest) newest = entry.path();
            fs::resize_file(newest, fs::file_size(newest) - w.value.size());
            break;
        }
        }
    }
}

std::vector<Write> acrossFirstBlock(const std::string& key, const std::string& value, std::size_t at) {
    // Each write is a record of its own: a 7-byte header, then the batch: 12 bytes of
    // sequence and count, the tag, the key and the value with their lengths.
    const std::string fillerKey = "filler";
    // Bytes of the second batch that lie ahead of the cut. A 24-byte key, a 100-byte value and
    // `at` 30 give 12 + 1 + 1 + 24 + 1 + 30 = 69.
    const std::size_t before =
        12 + 1 + varint(key.size()).size() + key.size() + varint(value.size()).size() + at;
    // What is left of the 32768-byte block after both record headers and `before`: 32685 in that
    // example, which makes the filler 32662 long. The sum 7 + 32685 + 7 + 69 is then exactly
    // 32768.
    const std::size_t firstRecord = 32768 - 7 - 7 - before;
    const std::size_t fillerLength = firstRecord - 12 - 1 - 1 - fillerKey.size() - 3; // a 3-byte length
    // The subtractions above are unsigned and may wrap. A wrapped filler length fails one of these
    // tests too, as does one whose varint is not the assumed 3 bytes, such as 16383.
    if (before + 14 > 32768 || varint(fillerLength).size() != 3)
        throw std::logic_error("no room for the filler");
    return {{Write::put, fillerKey, std::string(fillerLength, 'x')}, {Write::put, key, value}};
}

// Does not create a missing database but throws. Opening replays the logs and can replace files in
// the folder, so raw files have to be examined before this call.
Entries libraryState(const fs::path& folder) {
    leveldb::DB* raw = nullptr;
    check(leveldb::DB::Open(leveldb::Options(), folder.string(), &raw), "open database");
    std::unique_ptr<leveldb::DB> db(raw);
    std::unique_ptr<leveldb::Iterator> it(db->NewIterator(leveldb::ReadOptions()));
    Entries state;
    for (it->SeekToFirst(); it->Valid(); it->Next())
        state.emplace_back(it->key().ToString(), it->value().ToString());
    return state;
}

std::string wideValue(std::string_view utf8) {
    std::string out(1, '\0');
    auto unit = [&](std::uint32_t u) {
        out.push_back(static_cast<char>(u & 0xff));
        out.push_back(static_cast<char>(u >> 8));
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the sequence length, and the mask below keeps its payload bits. E7
        // B4 80 has n = 3 and mask 0x0F: 7, then 0x1F4, then 0x7D00, stored as 00 7D. The input
        // must be well-formed UTF-8.
        const std::size_t n = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
        std::uint32_t c = n == 1 ? b : b & (0xff >> (n + 1));
        for (std::size_t k = 1; k < n; ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3f);
        i += n;
        if (c >= 0x10000) {
            // Beyond U+FFFF a surrogate pair is needed: U+1F600 leaves 0xF600, which gives D83D
            // and DE00.
            unit(0xd800 + ((c - 0x10000) >> 10));
            unit(0xdc00 + ((c - 0x10000) & 0x3ff));
        } else {
            unit(c);
        }
    }
    return out;
}

std::string snappyCompress(std::string_view bytes) {
    std::string out;
    snappy::Compress(bytes.data(), bytes.size(), &out);
    return out;
}

std::string utf16le(std::string_view ascii) {
    std::string out;
    out.reserve(ascii.size() * 2);
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

// The high bit says that another byte follows: 300 becomes AC 02. Zero still gives one byte.
std::string varint(std::uint64_t v) {
    std::string out;
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7f) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
    return out;
}

} // namespace tandrel::test

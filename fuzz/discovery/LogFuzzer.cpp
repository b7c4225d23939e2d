// The log and write-batch reader on any bytes: never faults, and where the LevelDB
// library reads the log too, both leave the same keys and values.
//
// Input: one byte choosing how the log is made, then
//   even: the bytes are the log itself;
//   odd:  the bytes describe writes that the LevelDB library makes into a log (batches of
//         puts and deletes with small keys, values up to 64 KiB so that records cross
//         blocks), then one change to that log: none, a cut, or one byte flipped.
// The library reads a log through a database's recovery. Ours ends a log at damage where
// the library skips to the next block, so the library is given the log only up to where
// ours ended. The comparison is made when every batch read is whole and the sequence
// numbers rise through the log, since the library orders writes by sequence number and
// ours by their place in the log.

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <leveldb/db.h>
#include <leveldb/env.h>
#include <leveldb/helpers/memenv.h>
#include <leveldb/iterator.h>
#include <leveldb/options.h>
#include <leveldb/write_batch.h>

#include "discovery/LevelDBLog.h"
#include "discovery/RecordSearch.h"

namespace {

using State = std::map<std::string, std::string>;

// The input read a piece at a time; zeros once it runs out.
struct Reader {
    std::string_view rest;
    unsigned byte() {
        if (rest.empty()) return 0;
        const auto b = static_cast<unsigned char>(rest[0]);
        rest.remove_prefix(1);
        return b;
    }
    std::size_t number(unsigned bytes) {
        std::size_t n = 0;
        for (unsigned i = 0; i < bytes; ++i)
            n = n << 8 | byte();
        return n;
    }
};

std::string logOf(leveldb::Env& env, const std::string& db) {
    std::vector<std::string> children;
    env.GetChildren(db, &children);
    for (const auto& name : children) {
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0) return db + "/" + name;
    }
    return {};
}

std::string contents(leveldb::Env& env, const std::string& file) {
    std::string out;
    leveldb::ReadFileToString(&env, file, &out);
    return out;
}

leveldb::Options options(leveldb::Env& env) {
    leveldb::Options o;
    o.env = &env;
    o.create_if_missing = true;
    o.write_buffer_size = 64 << 20; // every write stays in the one log
    return o;
}

// The library's state after recovering `log` as the only log of a new database; absent
// when it does not open.
std::optional<State> libraryState(std::string_view log) {
    std::unique_ptr<leveldb::Env> env(leveldb::NewMemEnv(leveldb::Env::Default()));
    const std::string db = "/db";
    {
        leveldb::DB* raw = nullptr;
        if (!leveldb::DB::Open(options(*env), db, &raw).ok()) return std::nullopt;
        delete raw;
    }
    const std::string file = logOf(*env, db);
    if (file.empty() ||
        !leveldb::WriteStringToFile(env.get(), leveldb::Slice(log.data(), log.size()), file).ok())
        return std::nullopt;
    leveldb::DB* raw = nullptr;
    if (!leveldb::DB::Open(options(*env), db, &raw).ok()) return std::nullopt;
    std::unique_ptr<leveldb::DB> opened(raw);
    State state;
    std::unique_ptr<leveldb::Iterator> it(opened->NewIterator(leveldb::ReadOptions()));
    for (it->SeekToFirst(); it->Valid(); it->Next())
        state[it->key().ToString()] = it->value().ToString();
    return state;
}

// A log written by the library from the description in `in`.
std::string writtenLog(Reader& in) {
    std::unique_ptr<leveldb::Env> env(leveldb::NewMemEnv(leveldb::Env::Default()));
    leveldb::DB* raw = nullptr;
    if (!leveldb::DB::Open(options(*env), "/db", &raw).ok()) return {};
    std::unique_ptr<leveldb::DB> db(raw);
    for (int batches = 0; batches < 16 && !in.rest.empty(); ++batches) {
        leveldb::WriteBatch batch;
        for (unsigned n = 1 + in.byte() % 4; n > 0; --n) {
            const unsigned op = in.byte();
            const std::string key(1 + op % 3, static_cast<char>('a' + (op >> 2) % 4));
            if (op & 0x80) {
                batch.Delete(key);
            } else {
                const std::size_t length = in.byte() % 8 == 0 ? in.number(2) : in.byte();
                batch.Put(key, std::string(length, static_cast<char>('0' + op % 10)));
            }
        }
        db->Write(leveldb::WriteOptions(), &batch);
    }
    std::string log = contents(*env, logOf(*env, "/db"));
    switch (in.byte() % 3) {
    case 1:
        if (!log.empty()) log.resize(in.number(3) % log.size());
        break;
    case 2:
        if (!log.empty()) log[in.number(3) % log.size()] ^= static_cast<char>(1 + in.byte() % 255);
        break;
    default:
        break;
    }
    return log;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    namespace LevelDB = tandrel::LevelDB;
    Reader in{{reinterpret_cast<const char*>(data), size}};
    const bool written = in.byte() & 1;
    const std::string log = written ? writtenLog(in) : std::string(in.rest);

    // Ours: the state, and whether it can be compared.
    State state;
    bool comparable = true;
    std::uint64_t nextSequence = 0;
    const LevelDB::LogEnd end = LevelDB::forEachRecord(log, [&](std::string_view record) {
        if (record.size() > log.size()) std::abort();
        auto header = LevelDB::forEachBatchEntry(record, [&](const LevelDB::BatchEntry& entry) {
            if (entry.put)
                state[std::string(entry.key)] = std::string(entry.value);
            else
                state.erase(std::string(entry.key));
        });
        if (header) {
            // A batch of no entries at sequence 0 would make the library's last sequence
            // wrap around.
            comparable = comparable && header->whole && header->sequence >= nextSequence &&
                         header->sequence < (std::uint64_t{1} << 55) && header->sequence + header->count > 0;
            nextSequence = header->sequence + header->count;
        }
        return true;
    });
    if (end.offset > log.size()) std::abort();

    // The whole search on the same bytes, as a log and as a table, must not fault.
    tandrel::AccountDetector::detail::emailsInRecords({{log, true}, {log, false}}, {"u", ""});

    if (!comparable) return 0;
    auto library = libraryState(std::string_view(log).substr(0, end.offset));
    if (library && *library != state) std::abort();
    return 0;
}

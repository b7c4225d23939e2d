// Discovery's speed and memory, side by side with the LevelDB and Snappy libraries.
//
// Each comparison runs both sides alternately in the same loop, so that load from other
// processes hits both alike. The reported time is ours; the counter `lib_us` is the
// library's time per iteration and `ratio` is ours divided by the library's.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <random>

#include <leveldb/db.h>
#include <leveldb/env.h>
#include <leveldb/iterator.h>
#include <leveldb/options.h>
#include <leveldb/table.h>
#include <snappy.h>

#include "LevelDBWriter.h"
#include "Profiles.h"
#include "TestEnvironment.h"
#include "discovery/AccountCache.h"
#include "discovery/AccountDetector.h"
#include "discovery/Discovery.h"
#include "discovery/LevelDB.h"
#include "platform/Files.h"
#include "sync/Sync.h"

// Heap accounting for the memory benchmark: every operator new and delete of the program
// is counted, so the peak covers the file read, the decoded blocks and the text.
namespace {
std::atomic<std::size_t> heapNow{0}, heapPeak{0};

void* counted(std::size_t n) {
    void* p = std::malloc(n + 16);
    if (!p) throw std::bad_alloc();
    std::memcpy(p, &n, sizeof n);
    std::size_t now = heapNow.fetch_add(n) + n;
    std::size_t peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(p) + 16;
}

void uncounted(void* p) noexcept {
    if (!p) return;
    char* base = static_cast<char*>(p) - 16;
    std::size_t n;
    std::memcpy(&n, base, sizeof n);
    heapNow.fetch_sub(n);
    std::free(base);
}
} // namespace

void* operator new(std::size_t n) {
    return counted(n);
}
void* operator new[](std::size_t n) {
    return counted(n);
}
void operator delete(void* p) noexcept {
    uncounted(p);
}
void operator delete[](void* p) noexcept {
    uncounted(p);
}
void operator delete(void* p, std::size_t) noexcept {
    uncounted(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    uncounted(p);
}

namespace tandrel {
namespace {

namespace fs = std::filesystem;

// The cap for reading the files this program made itself, of any size it makes.
constexpr std::uintmax_t ownFile = std::uintmax_t{1} << 40;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Data of the kinds a browser's local storage holds.
std::string textLike(std::size_t n, std::uint32_t seed) {
    static const char* words[] = {"\"conversation\"",
                                  "\"uuid\":",
                                  "\"name\":",
                                  "\"created_at\":",
                                  "\"2025-01-31T09:15:00Z\"",
                                  "{",
                                  "}",
                                  ",",
                                  "\"settings\"",
                                  "true",
                                  "false",
                                  "null",
                                  "\"model\":",
                                  "\"claude\"",
                                  "\"organization\"",
                                  "\"message\"",
                                  "the",
                                  "and",
                                  "project",
                                  "\"summary\":",
                                  "[",
                                  "]"};
    std::mt19937 random(seed);
    std::string s;
    s.reserve(n + 64);
    while (s.size() < n) {
        s += words[random() % std::size(words)];
        if (random() % 4 == 0) s += std::to_string(random() % 100000);
        if (random() % 9 == 0) {
            // A random identifier, as uuids and tokens are.
            for (int i = 0; i < 12; ++i)
                s.push_back("0123456789abcdef"[random() % 16]);
        }
    }
    s.resize(n);
    return s;
}

// Structured binary: records of small integers with some noise and repeats.
std::string binaryLike(std::size_t n, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::string s;
    s.reserve(n + 64);
    std::uint32_t counter = 0;
    while (s.size() < n) {
        std::uint32_t record[4] = {counter++, static_cast<std::uint32_t>(random() % 300), 0x01000000u,
                                   static_cast<std::uint32_t>(random())};
        s.append(reinterpret_cast<const char*>(record), sizeof record);
        if (s.size() >= 64 && random() % 5 == 0) s += s.substr(s.size() - 64, 32);
    }
    s.resize(n);
    return s;
}

// Decodes with libsnappy as LevelDB itself does: length, a fresh buffer, raw decode.
void librarySnappy(const std::string& compressed) {
    std::size_t length = 0;
    snappy::GetUncompressedLength(compressed.data(), compressed.size(), &length);
    std::unique_ptr<char[]> buffer(new char[length]);
    bool ok = snappy::RawUncompress(compressed.data(), compressed.size(), buffer.get());
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(buffer.get());
}

// Runs `ours` and `library` (each returning its own seconds) once an iteration, taking
// turns at going first so that neither always meets the other's leftovers (a warmer
// cache, the allocator's free blocks). Our time is the iteration's; the library's mean
// and ours / library go into the counters "lib_us" and "ratio".
template <class Ours, class Library> void inTurns(benchmark::State& state, Ours&& ours, Library&& library) {
    double oursTotal = 0, libraryTotal = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        double mine = 0;
        if (oursFirst) {
            mine = ours();
            libraryTotal += library();
        } else {
            libraryTotal += library();
            mine = ours();
        }
        oursFirst = !oursFirst;
        oursTotal += mine;
        state.SetIterationTime(mine);
    }
    state.counters["lib_us"] =
        benchmark::Counter(libraryTotal * 1e6 / static_cast<double>(state.iterations()));
    state.counters["ratio"] = oursTotal / libraryTotal;
}

void BM_Snappy(benchmark::State& state) {
    const bool text = state.range(0) == 0;
    const auto size = static_cast<std::size_t>(state.range(1));
    const std::string original = text ? textLike(size, 1) : binaryLike(size, 2);
    const std::string compressed = test::snappyCompress(original);
    if (std::string_view(LevelDB::view(*LevelDB::snappy(compressed))) != original) {
        state.SkipWithError("wrong result");
        return;
    }
    // Each decodes into a fresh buffer, as LevelDB does, and lets it go before the other runs.
    auto timeOurs = [&] {
        const auto t0 = Clock::now();
        auto out = LevelDB::snappy(compressed);
        benchmark::DoNotOptimize(out->data());
        return seconds(Clock::now() - t0);
    };
    auto timeLibrary = [&] {
        const auto t0 = Clock::now();
        librarySnappy(compressed);
        return seconds(Clock::now() - t0);
    };
    inTurns(state, timeOurs, timeLibrary);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * original.size()));
    state.SetLabel(std::string(text ? "text" : "binary") + " compressed " +
                   std::to_string(compressed.size() * 100 / original.size()) + "%");
}
BENCHMARK(BM_Snappy)
    ->ArgNames({"binary", "bytes"})
    ->ArgsProduct({{0, 1}, {4 << 10, 16 << 10, 64 << 10, 4 << 20}})
    ->UseManualTime();

// A storage folder like Claude Desktop's: tables and logs written by LevelDB with Snappy,
// about 5 MB on disk, with the account object only in the oldest table so that every
// file is read. `hidden`: the account's value is UTF-16 with a name holding 紀 between
// the address and the uuid, which only the search of the records finds.
struct Storage {
    test::TestEnvironment env;
    fs::path data = env.home() / "data";
    fs::path folder = data / "Local Storage" / "leveldb";
    std::string uuid = "6f1c1e0a-1b2c-4d5e-8f90-123456789abc";
    std::size_t bytesOnDisk = 0;

    explicit Storage(bool hidden = false) {
        fs::create_directories(folder.parent_path());
        test::writeFile(data / "config.json", "{\"lastKnownAccountUuid\": \"" + uuid + "\"}");
        leveldb::Options o;
        o.create_if_missing = true;
        o.write_buffer_size = 1 << 20;
        leveldb::DB* raw = nullptr;
        leveldb::DB::Open(o, folder.string(), &raw);
        std::unique_ptr<leveldb::DB> db(raw);
        std::mt19937 random(3);
        auto key = [](int i) {
            char k[64];
            std::snprintf(k, sizeof k, "_https://claude.ai\x01item-%07d", i);
            return std::string(k);
        };
        db->Put({}, key(0),
                hidden ? test::wideValue(R"({"email_address":"Someone@Example.com","full_name":"佐藤 紀子",)"
                                         R"("account_uuid":")" +
                                         uuid + "\"}")
                       : "\x01{\"account\":{\"account_uuid\":\"" + uuid +
                             "\",\"email_address\":\"Someone@Example.com\",\"full_name\":\"Some One\"}}");
        db->CompactRange(nullptr, nullptr); // the account lands in the first table
        for (int i = 1; i < 3600; ++i) {
            std::string value = "\x01" + textLike(1000 + random() % 2000, static_cast<std::uint32_t>(i));
            if (i % 50 == 0) value += "\"email\":\"other" + std::to_string(i) + "@example.com\"";
            if (i % 7 == 0) value = std::string(1, '\0') + test::utf16le(value.substr(1, 700));
            db->Put({}, key(i * 7 % 3600 + 3600), value);
        }
        db.reset();
        // Oldest first by file number; the account's table is the very oldest.
        std::map<std::string, fs::path> byName;
        for (const auto& entry : fs::directory_iterator(folder)) {
            auto ext = entry.path().extension();
            if (ext == ".ldb" || ext == ".log")
                byName.emplace(entry.path().filename().string(), entry.path());
        }
        auto now = fs::file_time_type::clock::now();
        int age = 10000;
        for (const auto& [name, path] : byName) {
            fs::last_write_time(path, now - std::chrono::seconds(age--));
            bytesOnDisk += fs::file_size(path);
        }
        fs::path oldest;
        for (const auto& [name, path] : byName) {
            if (path.extension() != ".ldb") continue;
            auto bytes = Files::read(path, ownFile);
            const LevelDB::Bytes contents = LevelDB::tableContents(*bytes);
            // The uuid as stored: in UTF-16 in the hidden form.
            if (LevelDB::view(contents).find(hidden ? test::utf16le(uuid) : uuid) != std::string_view::npos) {
                oldest = path;
            }
        }
        if (!oldest.empty()) fs::last_write_time(oldest, now - std::chrono::seconds(20000));
    }
};

// The least any reader does on the same files: LevelDB opens each table, iterates every
// value and passes memchr over it; each log is read whole and passed over.
std::size_t libraryPass(const fs::path& folder) {
    std::size_t found = 0;
    leveldb::Env* env = leveldb::Env::Default();
    for (const auto& entry : fs::directory_iterator(folder)) {
        const auto& path = entry.path();
        if (path.extension() == ".ldb") {
            leveldb::RandomAccessFile* raw = nullptr;
            if (!env->NewRandomAccessFile(path.string(), &raw).ok()) continue;
            std::unique_ptr<leveldb::RandomAccessFile> file(raw);
            leveldb::Table* table = nullptr;
            if (!leveldb::Table::Open(leveldb::Options(), file.get(), fs::file_size(path), &table).ok())
                continue;
            std::unique_ptr<leveldb::Table> owned(table);
            std::unique_ptr<leveldb::Iterator> it(table->NewIterator(leveldb::ReadOptions()));
            for (it->SeekToFirst(); it->Valid(); it->Next()) {
                auto value = it->value();
                found += std::memchr(value.data(), '@', value.size()) != nullptr;
            }
        } else if (path.extension() == ".log") {
            auto bytes = Files::read(path, ownFile);
            if (bytes) found += std::memchr(bytes->data(), '@', bytes->size()) != nullptr;
        }
    }
    return found;
}

Storage& sharedStorage() {
    static Storage storage;
    return storage;
}

Storage& hiddenStorage() {
    static Storage storage(true);
    return storage;
}

// Every data block of the storage folder's tables, decoded one after another as a scan
// meets them. Unlike BM_Snappy, which decodes one block over and over (and so lets the
// branch predictor learn it), no block repeats within a pass.
void BM_SnappyTableBlocks(benchmark::State& state) {
    Storage& storage = sharedStorage();
    std::vector<std::string> blocks; // compressed as LevelDB compressed them: same library, same bytes
    std::size_t decoded = 0;
    for (const auto& entry : fs::directory_iterator(storage.folder)) {
        if (entry.path().extension() != ".ldb") continue;
        auto bytes = Files::read(entry.path(), ownFile);
        if (!bytes) continue;
        LevelDB::forEachBlock(*bytes, [&](std::string_view block) {
            blocks.push_back(test::snappyCompress(block));
            decoded += block.size();
            return true;
        });
    }
    if (blocks.empty()) {
        state.SkipWithError("no blocks");
        return;
    }
    auto timeOurs = [&] {
        const auto t0 = Clock::now();
        for (const auto& block : blocks) {
            auto out = LevelDB::snappy(block);
            benchmark::DoNotOptimize(out->data());
        }
        return seconds(Clock::now() - t0);
    };
    auto timeLibrary = [&] {
        const auto t0 = Clock::now();
        for (const auto& block : blocks)
            librarySnappy(block);
        return seconds(Clock::now() - t0);
    };
    inTurns(state, timeOurs, timeLibrary);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * decoded));
    state.SetLabel(std::to_string(blocks.size()) + " blocks");
}
BENCHMARK(BM_SnappyTableBlocks)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_AccountEmail(benchmark::State& state) {
    Storage& storage = sharedStorage();
    if (AccountDetector::email(storage.data, storage.uuid) != "someone@example.com") {
        state.SkipWithError("account not found");
        return;
    }
    auto timeOurs = [&] {
        const auto t0 = Clock::now();
        auto email = AccountDetector::email(storage.data, storage.uuid); // nothing kept: every file read
        benchmark::DoNotOptimize(email);
        return seconds(Clock::now() - t0);
    };
    auto timeLibrary = [&] {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(libraryPass(storage.folder));
        return seconds(Clock::now() - t0);
    };
    inTurns(state, timeOurs, timeLibrary);
    state.counters["MB_on_disk"] = static_cast<double>(storage.bytesOnDisk) / 1e6;
    state.SetLabel(std::to_string(AccountDetector::detail::storageFiles(storage.data).size()) + " files");
}
BENCHMARK(BM_AccountEmail)->UseManualTime()->Unit(benchmark::kMillisecond);

// Peak heap while the account search scans one 49 MB file: a log of text and UTF-16
// text, or a table of text-like values.
void BM_AccountEmailPeakMemory(benchmark::State& state) {
    const bool table = state.range(0) == 1;
    test::TestEnvironment env;
    fs::path data = env.home() / "data";
    fs::path file = data / "Local Storage" / "leveldb" / (table ? "000005.ldb" : "000005.log");
    const std::size_t target = 49'000'000;
    if (table) {
        // Enough values for a table file of about 49 MB after compression.
        const std::string sample = textLike(1 << 20, 99);
        const double ratio =
            static_cast<double>(test::snappyCompress(sample).size()) / static_cast<double>(sample.size());
        const auto raw = static_cast<std::size_t>(static_cast<double>(target) * 0.99 / ratio);
        test::Entries entries;
        std::size_t total = 0;
        for (int i = 0; total < raw; ++i) {
            char key[32];
            std::snprintf(key, sizeof key, "k%08d", i);
            entries.emplace_back(key, "\x01" + textLike(4000, static_cast<std::uint32_t>(i)));
            total += 4000;
        }
        test::writeTable(file, entries);
        // Trim to just under the 50,000,000-byte cap, above which the file is not read.
        const double scale = static_cast<double>(target) / static_cast<double>(fs::file_size(file));
        if (scale < 1) {
            entries.resize(static_cast<std::size_t>(static_cast<double>(entries.size()) * scale));
            test::writeTable(file, entries);
        }
    } else {
        std::string text;
        text.reserve(target);
        std::uint32_t seed = 0;
        while (text.size() < target) {
            std::string piece = textLike(4000, seed++);
            text += seed % 3 ? piece : test::utf16le(piece);
        }
        text.resize(target);
        test::writeFile(file, text);
    }
    const double fileSize = static_cast<double>(fs::file_size(file));
    double peak = 0;
    for (auto _ : state) {
        std::size_t before = heapNow.load();
        heapPeak.store(before);
        auto email = AccountDetector::email(data, "u1");
        benchmark::DoNotOptimize(email);
        peak = static_cast<double>(heapPeak.load() - before);
    }
    state.counters["file_MB"] = fileSize / 1e6;
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["peak_per_file"] = peak / fileSize;
    state.SetLabel(table ? "table" : "log");
}
BENCHMARK(BM_AccountEmailPeakMemory)
    ->ArgName("table")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// A home with the main install and `count` profiles, each holding the storage folder
// above (hard links to its files, so that 100 profiles cost no more disk than one) with its
// account in the oldest table.
struct Home {
    // Made before the home's own environment, whose end would take it along.
    Storage& storage;
    test::TestEnvironment env;
    explicit Home(int count, Storage& from = sharedStorage()) : storage(from) {
        test::writeBundle(env.applications() / "Claude.app", {{"CFBundleShortVersionString", "1.0.0"}});
        for (int i = 0; i < count; ++i) {
            ProfileConf::Record record;
            record.name = "Profile " + std::to_string(i);
            record.source = "managed";
            const fs::path data = test::layOutManagedProfile("p" + std::to_string(i), record).data;
            fs::path leveldb = data / "Local Storage" / "leveldb";
            fs::create_directories(leveldb);
            fs::copy_file(storage.data / "config.json", data / "config.json");
            for (const auto& entry : fs::directory_iterator(storage.folder))
                fs::create_hard_link(entry.path(), leveldb / entry.path().filename());
        }
    }
};

std::size_t withEmail(const std::vector<Profile>& profiles) {
    std::size_t n = 0;
    for (const auto& p : profiles)
        n += p.account.email.has_value();
    return n;
}

// Discovery.scan at 5, 20 and 100 profiles: the first scan (nothing remembered, every
// storage file read) and the rescan of an unchanged home.
void BM_DiscoveryScan(benchmark::State& state) {
    const bool rescan = state.range(0) == 1;
    const int count = static_cast<int>(state.range(1));
    Home home(count);
    std::size_t signedIn = 0;
    auto cache = std::make_unique<AccountCache>();
    Discovery::scan(*cache);
    std::size_t reads = 0;
    for (auto _ : state) {
        if (!rescan) {
            state.PauseTiming();
            cache = std::make_unique<AccountCache>(); // the first scan: nothing kept
            state.ResumeTiming();
        }
        const std::size_t before = cache->storage.storageReads();
        auto profiles = Discovery::scan(*cache);
        reads += cache->storage.storageReads() - before;
        signedIn = withEmail(profiles);
        benchmark::DoNotOptimize(profiles);
    }
    state.counters["profiles"] = count;
    state.counters["with_email"] = static_cast<double>(signedIn);
    state.counters["files_read_per_scan"] =
        static_cast<double>(reads) / static_cast<double>(state.iterations());
    state.SetLabel(rescan ? "unchanged rescan" : "first scan");
}
BENCHMARK(BM_DiscoveryScan)
    ->ArgNames({"rescan", "profiles"})
    ->ArgsProduct({{0, 1}, {5, 20, 100}})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The scan of 20 profiles whose account the bytes of the storage name (needed 0), or only
// its records do (needed 1): the first scan, with nothing kept, and the rescan of an
// unchanged home. `record_files_read_per_scan` counts the files read again as records.
void BM_ScanWithRecords(benchmark::State& state) {
    const bool needed = state.range(0) == 1;
    const bool rescan = state.range(1) == 1;
    Home home(20, needed ? hiddenStorage() : sharedStorage());
    auto cache = std::make_unique<AccountCache>();
    Discovery::scan(*cache);
    std::size_t reads = 0, recordReads = 0, signedIn = 0;
    for (auto _ : state) {
        if (!rescan) {
            state.PauseTiming();
            cache = std::make_unique<AccountCache>();
            state.ResumeTiming();
        }
        const std::size_t before = cache->storage.storageReads(),
                          recordsBefore = cache->storage.recordReads();
        auto profiles = Discovery::scan(*cache);
        reads += cache->storage.storageReads() - before;
        recordReads += cache->storage.recordReads() - recordsBefore;
        signedIn = withEmail(profiles);
        benchmark::DoNotOptimize(profiles);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["with_email"] = static_cast<double>(signedIn);
    state.counters["files_read_per_scan"] = static_cast<double>(reads) / n;
    state.counters["record_files_read_per_scan"] = static_cast<double>(recordReads) / n;
    state.SetLabel(std::string(needed ? "records needed, " : "bytes suffice, ") +
                   (rescan ? "unchanged rescan" : "first scan"));
}
BENCHMARK(BM_ScanWithRecords)
    ->ArgNames({"needed", "rescan"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The sync picker's question about a profile that holds sessions of five accounts (the
// signed-in one among them), then the rescan that follows, in a home of 20 profiles:
// with nothing kept (a new cache, as at start-up) and with what the last round kept.
void BM_PickerThenRescan(benchmark::State& state) {
    const bool again = state.range(0) == 1;
    Home home(20);
    const std::vector<std::string> uuids{home.storage.uuid, "a1", "a2", "a3", "a4"};
    const fs::path data = home.env.home() / ".tandrel" / "p0" / "data";
    for (const auto& uuid : uuids)
        for (int i = 0; i < 3; ++i)
            test::writeFile(
                data / "claude-code-sessions" / uuid / "g" / ("local_" + std::to_string(i) + ".json"), "{}");
    auto cache = std::make_unique<AccountCache>();
    Profile p0;
    for (auto& p : Discovery::scan(*cache))
        if (p.slug == "p0") p0 = p;
    std::size_t pickerReads = 0, scanReads = 0, named = 0;
    for (auto _ : state) {
        if (!again) {
            state.PauseTiming();
            cache = std::make_unique<AccountCache>();
            state.ResumeTiming();
        }
        std::size_t before = cache->storage.storageReads();
        auto accounts = Sync::sessionAccounts(p0, *cache);
        pickerReads += cache->storage.storageReads() - before;
        named = accounts.size();
        before = cache->storage.storageReads();
        auto profiles = Discovery::scan(*cache);
        scanReads += cache->storage.storageReads() - before;
        benchmark::DoNotOptimize(profiles);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["accounts"] = static_cast<double>(named);
    state.counters["picker_files_read"] = static_cast<double>(pickerReads) / n;
    state.counters["rescan_files_read"] = static_cast<double>(scanReads) / n;
    state.SetLabel(again ? "opened again" : "nothing kept");
}
BENCHMARK(BM_PickerThenRescan)
    ->ArgName("again")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Storage made to be slow, each beside a peer of the same size that is not: the time per
// file, and `per_pass`, that time divided by one plain pass over the same bytes (a read of
// the file and a memchr over it, or for tables the LevelDB library's pass).
//  - table, hostile 1: 3 MB whose index names one Snappy block of ~64 MB eight times;
//    peer: a table of text-like values of the same size on disk.
//  - table, hostile 2: an address that never ends: a block `{"email":"a` and one of
//    64 KiB of "a", named 800 times after it, so that the address is still open at every
//    block that comes in (50 MB of text from 20 KB on disk; its peer is the pass, here
//    our decoding of the blocks and a memchr over them).
//  - log: 45 MiB of e-mail-like text in objects that stay open for thousands of
//    characters, so that every address has an opening brace in reach and no closing one;
//    peer: the same addresses in small closed objects.
std::string varint(std::uint64_t v) {
    std::string out;
    for (; v >= 0x80; v >>= 7)
        out.push_back(static_cast<char>((v & 0x7f) | 0x80));
    out.push_back(static_cast<char>(v));
    return out;
}

std::string fixed32(std::uint32_t v) {
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

// A Snappy block of `length` bytes: `prefix` (under 60 bytes), then its last character
// over and over in copies of 64 bytes at offset 1, 3 bytes for every 64 decoded.
std::string repeatingBlock(std::string_view prefix, std::size_t length) {
    std::string block = varint(length);
    block.push_back(static_cast<char>((prefix.size() - 1) << 2));
    block += prefix;
    std::size_t produced = prefix.size();
    while (produced + 64 <= length) {
        block += std::string("\xfe\x01\x00", 3); // copy 64 at offset 1
        produced += 64;
    }
    return block;
}

// A table of the given Snappy blocks whose index names them in the order of `named`.
std::string tableOf(const std::vector<std::string>& blocks, const std::vector<std::size_t>& named) {
    std::string file;
    std::vector<std::string> handles;
    for (const auto& block : blocks) {
        handles.push_back(varint(file.size()) + varint(block.size()));
        file += block + '\x01' + fixed32(0);
    }
    std::string index;
    for (std::size_t i = 0; i < named.size(); ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "k%08zu", i);
        const std::string& handle = handles[named[i]];
        index += varint(0) + varint(std::strlen(key)) + varint(handle.size()) + key + handle;
    }
    index += fixed32(0) + fixed32(1);
    const std::size_t indexOffset = file.size();
    file += index + '\0' + fixed32(0);
    std::string footer = varint(0) + varint(0) + varint(indexOffset) + varint(index.size());
    footer.resize(40, '\0');
    std::uint64_t magic = LevelDB::detail::tableMagic;
    return file + footer + std::string(reinterpret_cast<const char*>(&magic), 8);
}

std::string hostileTable(int kind) {
    if (kind == 1) return tableOf({repeatingBlock("{", 63'999'999)}, std::vector<std::size_t>(8, 0));
    std::vector<std::size_t> named(801, 1);
    named[0] = 0;
    return tableOf({repeatingBlock("{\"email\":\"a", 1 << 16), repeatingBlock("a", 1 << 16)}, named);
}

std::string emailLog(std::size_t size, bool hostile) {
    std::string text;
    text.reserve(size + 100);
    std::mt19937 random(5);
    std::size_t sinceBrace = 0;
    while (text.size() < size) {
        if (hostile ? sinceBrace > 7000 : random() % 4 == 0) {
            text += hostile ? "{\"members\":[" : "},{";
            sinceBrace = 0;
        }
        std::string entry = "\"email\":\"user" + std::to_string(random() % 100000) + "@example" +
                            std::to_string(random() % 100) + ".com\",";
        text += entry;
        sinceBrace += entry.size();
    }
    text.resize(size);
    return text;
}

void BM_HostileStorage(benchmark::State& state) {
    const bool table = state.range(0) == 1;
    const int kind = static_cast<int>(state.range(1)); // 0 is the peer
    const bool hostile = kind != 0;
    test::TestEnvironment env;
    const fs::path data = env.home() / "data";
    const fs::path folder = data / "Local Storage" / "leveldb";
    fs::create_directories(folder);
    const fs::path file = folder / (table ? "000005.ldb" : "000005.log");
    if (table) {
        const std::string bad = hostileTable(hostile ? kind : 1);
        if (hostile) {
            test::writeFile(file, bad);
        } else {
            test::Entries entries;
            std::size_t total = 0;
            for (int i = 0; total < bad.size(); ++i) {
                char key[32];
                std::snprintf(key, sizeof key, "k%08d", i);
                std::string value = "\x01" + textLike(4000, static_cast<std::uint32_t>(i));
                total += test::snappyCompress(value).size();
                entries.emplace_back(key, std::move(value));
            }
            test::writeTable(file, entries);
        }
    } else {
        test::writeFile(file, emailLog(45u << 20, hostile));
    }
    const auto fileSize = static_cast<double>(fs::file_size(file));
    double ours = 0, pass = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        auto email = AccountDetector::email(data, "6f1c1e0a-1b2c-4d5e-8f90-123456789abc");
        benchmark::DoNotOptimize(email);
        auto t1 = Clock::now();
        if (kind == 2) {
            // Blocks of nothing but text are no blocks to the LevelDB library, which stops
            // at the first: the pass is our decoding of every block and a memchr over it.
            auto bytes = Files::read(file, ownFile);
            LevelDB::forEachBlock(*bytes, [](std::string_view block) {
                benchmark::DoNotOptimize(std::memchr(block.data(), '!', block.size()));
                return true;
            });
        } else if (table) {
            benchmark::DoNotOptimize(libraryPass(folder));
        } else {
            auto bytes = Files::read(file, ownFile);
            benchmark::DoNotOptimize(std::memchr(bytes->data(), '!', bytes->size()));
        }
        auto t2 = Clock::now();
        ours += seconds(t1 - t0);
        pass += seconds(t2 - t1);
        state.SetIterationTime(seconds(t1 - t0));
    }
    state.counters["file_MB"] = fileSize / 1e6;
    state.counters["per_pass"] = ours / pass;
    state.SetLabel(std::string(hostile ? "hostile " : "peer ") + (table ? "table" : "log") +
                   (kind == 2 ? ", an address that never ends" : ""));
}
BENCHMARK(BM_HostileStorage)
    ->ArgNames({"table", "hostile"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tandrel

BENCHMARK_MAIN();

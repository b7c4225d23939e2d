// Export and import of a profile archive: round trips, archives made to hurt, the lock and
// interruptions. Hostile archives are made here with libarchive's own writer.

#include "AppStateTestSupport.h"

#include <archive.h>
#include <archive_entry.h>
#include <csignal>
#include <cstdio>
#include <functional>

#include "app/ProfileArchive.h"
#include "model/ProfileLayout.h"
#include "platform/HomeLock.h"
#include "platform/Interruption.h"
#include "platform/Json.h"
#include "platform/Sha256.h"

namespace tandrel::test {
namespace {

// --- what a tree holds

/// One line per entry below `folder`, in order: path, kind, mode, and a file's checksum or a
/// link's target. Equal lines mean equal trees.
std::string digest(const fs::path& folder) {
    std::vector<std::string> lines;
    // The iterator doesn't descend into linked folders by default, so a link gives one line and
    // whatever it leads to stays out of the digest.
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
        const auto status = it->symlink_status();
        // The mode is printed in decimal and cut to the nine permission bits: 0600 shows as 384.
        std::string line = it->path().lexically_relative(folder).string() + " " +
                           std::to_string(static_cast<unsigned>(status.permissions()) & 0777);
        if (fs::is_symlink(status))
            line += " link " + fs::read_symlink(it->path()).string();
        else if (fs::is_directory(status))
            line += " folder";
        else
            line += " file " + Sha256::hex(readFile(it->path()));
        lines.push_back(line);
    }
    // The order in which a folder is read is unspecified and can differ between two equal trees,
    // so the lines are sorted before they are joined.
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

/// A tree with the things an archive must keep: nested folders, modes, an empty file, a link
/// inside, and what it must leave out: a cache folder and a link leading out of it.
void fillTree(const fs::path& folder, const std::string& seed) {
    writeFile(folder / "config.json", "{\"lastKnownAccountUuid\": \"" + seed + "\"}");
    // The seed follows 300,000 equal bytes, so a file that lost its end, or got another tree's,
    // shows in its checksum.
    writeFile(folder / "Local Storage/leveldb/000003.log", std::string(300000, 'x') + seed);
    writeFile(folder / "empty", "");
    writeFile(folder / "secret", seed);
    fs::permissions(folder / "secret", fs::perms::owner_read | fs::perms::owner_write);
    writeFile(folder / "tool.sh", "#!/bin/sh\n");
    // Mode 0750. Together with the 0600 above, it shows whether modes travel file by file.
    fs::permissions(folder / "tool.sh", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    // The target is relative to the folder that holds the link, so the link stays inside the tree
    // wherever an import puts it.
    fs::create_directory_symlink("Local Storage/leveldb", folder / "storage");
    fs::create_directory(folder / "locked");
    // Mode 0500: even the owner can't write in it. The digest includes modes, so an import has to
    // restore this one too.
    fs::permissions(folder / "locked", fs::perms::owner_read | fs::perms::owner_exec);
}

void addLeftOut(const fs::path& data) {
    writeFile(data / "Cache/Cache_Data/data_0", "cached");
    writeFile(data / "Service Worker/CacheStorage/x", "cached");
    // Lies beside CacheStorage under the same parent. Only CacheStorage is to be left out, so an
    // export that dropped the whole parent would be noticed.
    writeFile(data / "Service Worker/ScriptCache/kept", "kept");
    // An absolute target outside the data folder. create_symlink stores it as text, so it needn't
    // exist.
    fs::create_symlink("/tmp/.org.chromium.Chromium.XXXX/SingletonSocket", data / "SingletonSocket");
}

// --- archives made by hand

struct Item {
    // The defaults let a folder be written as a path and 'd', and a file as a path, 'f' and its
    // data. `claimed` comes last because only the oversize cases set it.
    Item(std::string path, char kind = 'f', std::string data = "", std::string target = "",
         std::optional<std::int64_t> claimed = std::nullopt)
        : path(std::move(path)), kind(kind), data(std::move(data)), target(std::move(target)),
          claimed(claimed) {}
    // Goes into the archive as it stands, with any ".." or leading slash.
    std::string path;
    char kind; // f file, d folder, l link, h hard link, c device, p FIFO
    std::string data;
    // Used for links and hard links, ignored for the other kinds.
    std::string target;
    /// The size a file's header claims, when not its data's.
    std::optional<std::int64_t> claimed;
};

using Items = std::vector<Item>;

// The write callback of libarchive. `out` is the string given to archive_write_open, and returning
// the full size tells the library that the whole block was taken.
la_ssize_t appendTo(struct archive*, void* out, const void* bytes, size_t size) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(bytes), size);
    return static_cast<la_ssize_t>(size);
}

/// Puts `claimed` in the size field of the ustar header at `at`, with its checksum.
void claimSize(std::string& tar, std::size_t at, std::int64_t claimed) {
    // The size field is 12 bytes at offset 124: eleven octal digits and a NUL. A size of 5 becomes
    // 00000000005, and 1 << 32 becomes 40000000000, which just fills the eleven digits.
    char field[13];
    std::snprintf(field, sizeof field, "%011llo", static_cast<unsigned long long>(claimed));
    tar.replace(at + 124, 12, std::string(field, 12));
    // The checksum is the sum of the 512 header bytes with its own field counted as eight spaces.
    // Left in place, the old digits would spoil the sum.
    tar.replace(at + 148, 8, "        ");
    unsigned sum = 0;
    for (std::size_t i = 0; i < 512; ++i)
        sum += static_cast<unsigned char>(tar[at + i]);
    char check[8];
    std::snprintf(check, sizeof check, "%06o", sum);
    // Six octal digits, a NUL and a space make up the eight bytes. Six digits are enough: 512
    // bytes add up to at most 130,560, which is 377000 in octal.
    tar.replace(at + 148, 8, std::string(check, 7) + " ");
}

/// The archive of `items` in `format` (ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ZIP), uncompressed.
std::string pack(const Items& items, int format = ARCHIVE_FORMAT_TAR_PAX_RESTRICTED) {
    std::string out;
    struct archive* a = archive_write_new();
    archive_write_set_format(a, format);
    archive_write_set_bytes_per_block(a, 0); // every header reaches `out` as written
    archive_write_open(a, &out, nullptr, appendTo, nullptr);
    for (const auto& item : items) {
        struct archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, item.path.c_str());
        // These modes must match the ones manifestOf writes, or an honest archive would disagree
        // with its manifest.
        archive_entry_set_perm(e, item.kind == 'd' ? 0755 : 0644);
        // A hard link has the type of a regular file; what marks it is the link target set below.
        // A kind that isn't in this map makes `at` throw.
        const std::map<char, unsigned> types = {{'f', AE_IFREG}, {'d', AE_IFDIR}, {'l', AE_IFLNK},
                                                {'h', AE_IFREG}, {'c', AE_IFCHR}, {'p', AE_IFIFO}};
        archive_entry_set_filetype(e, types.at(item.kind));
        if (item.kind == 'l') archive_entry_set_symlink(e, item.target.c_str());
        if (item.kind == 'h') archive_entry_set_hardlink(e, item.target.c_str());
        if (item.kind == 'f') archive_entry_set_size(e, static_cast<la_int64_t>(item.data.size()));
        // Where this entry's header begins, since nothing is held back in a buffer. This holds
        // while the entry needs no extended header before its own, as with the short plain names
        // that carry a claimed size.
        const std::size_t header = out.size();
        archive_write_header(a, e);
        if (item.kind == 'f') archive_write_data(a, item.data.data(), item.data.size());
        // Fills the data up to a whole tar block, so that `out` ends where the next header starts.
        archive_write_finish_entry(a);
        // Changed only once the entry is finished. Told 4 GB beforehand, the writer would pad the
        // data to that length, and the archive would really be that large.
        if (item.claimed) claimSize(out, header, *item.claimed);
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

/// `bytes` compressed with zstd, as one stream.
std::string zstd(const std::string& bytes) {
    std::string out;
    struct archive* a = archive_write_new();
    archive_write_add_filter_zstd(a);
    // The raw format adds no header of its own, so what leaves the filter is the compressed form
    // of `bytes` and nothing else.
    archive_write_set_format_raw(a);
    // A last block of one byte turns the padding off, so no zeros follow the compressed stream.
    archive_write_set_bytes_in_last_block(a, 1);
    archive_write_open(a, &out, nullptr, appendTo, nullptr);
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_size(e, static_cast<la_int64_t>(bytes.size()));
    archive_write_header(a, e);
    archive_write_data(a, bytes.data(), bytes.size());
    archive_entry_free(e);
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

/// The manifest that tells the truth about `items`.
Json::Value manifestOf(const Items& items) {
    Json::Value files = Json::Value::array();
    for (const auto& item : items) {
        Json::Value f = Json::Value::object();
        f["path"] = item.path;
        // Kinds h, c and p would come out as "file" here. The cases only store such entries and
        // never list them, so the manifest doesn't have to describe them.
        f["type"] = item.kind == 'd' ? "folder" : item.kind == 'l' ? "link" : "file";
        f["mode"] = item.kind == 'd' ? 0755 : 0644;
        if (item.kind == 'l') f["target"] = item.target;
        if (item.kind != 'd' && item.kind != 'l') {
            f["size"] = item.data.size();
            f["sha256"] = Sha256::hex(item.data);
        }
        files.push_back(f);
    }
    Json::Value m = Json::Value::object();
    // The format the import accepts. One of the cases below sets 2 and is refused as newer.
    m["format"] = 1;
    m["tandrel"] = "0.1.0";
    m["name"] = "Work";
    m["color"] = "#2563EB";
    m["claudeVersion"] = "1.2.0";
    m["files"] = files;
    return m;
}

// Kept apart from manifestOf, so that a case can change the values before they become text.
Item manifestItem(const Json::Value& manifest) {
    return {"manifest.json", 'f', Json::format(manifest)};
}

// What the cases add to or falsify. The five bytes of data/a are the true size that the refusals
// about sizes quote.
const Items base = {{"data", 'd'}, {"data/a", 'f', "hello"}, {"claude", 'd'}};

// `items` is taken by value, so `base` stays unchanged for the next case. The order is the order
// in the archive: with the manifest as `items` and `base` as `more`, the manifest comes first,
// where the import expects it.
Items with(Items items, const std::vector<Item>& more) {
    items.insert(items.end(), more.begin(), more.end());
    return items;
}

/// A hostile archive: a manifest (changed by `lie`) of `listed`, then `stored`.
std::string hostile(
    const Items& listed, const Items& stored,
    const std::function<void(Json::Value&)>& lie = [](Json::Value&) {}) {
    // `listed` and `stored` are separate so that manifest and contents can disagree. With the same
    // items for both and no `lie`, the archive is honest.
    Json::Value manifest = manifestOf(listed);
    lie(manifest);
    return zstd(pack(with({manifestItem(manifest)}, stored)));
}

// Returns a reference into `manifest`, so assigning to the result changes the manifest itself. An
// unknown path throws, so a mistyped case can't go through as an honest archive.
Json::Value& fileEntry(Json::Value& manifest, const std::string& path) {
    for (auto& f : manifest["files"])
        if (f["path"] == path) return f;
    throw std::runtime_error("no " + path);
}

class ProfileArchiveTest : public AppStateTest {
  protected:
    // The hook is set through a static call and refers to local variables of a running test.
    // Clearing it here also covers a test that an assertion ends early.
    ~ProfileArchiveTest() override { Interruption::setCheckHook({}); }

    fs::path archives() const { return env.base() / "archives"; }

    /// What ~/.tandrel holds, names sorted.
    std::vector<std::string> rootNames() const {
        // Hidden names are listed too, so an import folder left behind would show up beside the
        // profiles.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path exportOf(const Profile& profile, const std::string& name) {
        fs::create_directories(archives());
        const fs::path file = archives() / name;
        state->exportProfile(profile, file);
        dispatcher->runAll();
        // An EXPECT, because the ASSERT macros return without a value and can't be used in a
        // function that returns a path. The path comes back even after a failure.
        EXPECT_EQ(state->error(), std::nullopt);
        return file;
    }

    // Without a name or colour, the import takes those in the manifest.
    void importOf(const fs::path& file, std::optional<std::string> name = std::nullopt,
                  std::optional<std::string> colour = std::nullopt) {
        // Lets the caller read success from an empty error, whatever an earlier step left there.
        state->setError(std::nullopt);
        state->importProfile(file, name, colour);
        dispatcher->runAll();
    }
};

// --- round trips

TEST_F(ProfileArchiveTest, AManagedProfileComesBackWithTheSameDataAndCodeTab) {
    installClaude();
    addManaged("work", "Work", "#16a34a");
    fillTree(ProfileLayout::data("work"), "work");
    addLeftOut(ProfileLayout::data("work"));
    fillTree(ProfileLayout::codeConfig("work"), "code");
    writeFile(ProfileLayout::codeState("work"), "{\"oauthAccount\": {}}");
    start();

    const fs::path file = exportOf(listed("work"), "Work.tandrel");
    EXPECT_EQ(state->notice(), "Exported Work to \u201C" + file.string() + "\u201D.");
    EXPECT_EQ(busyTexts.front(), "Exporting Work");
    // The entry before the last, so the progress has reached its end before the busy text changes
    // for the last time.
    EXPECT_EQ(busyTexts[busyTexts.size() - 2], "Exporting Work (100%)");

    importOf(file);
    ASSERT_EQ(state->error(), std::nullopt);
    // The slug is taken: the next one, as create gives it.
    EXPECT_EQ(state->selection(), "work-2");
    const Profile copy = listed("work-2");
    EXPECT_EQ(copy.name, "Work");
    EXPECT_EQ(copy.colorHex, "#16a34a");
    EXPECT_EQ(copy.builtFromVersion, "1.2.0");
    // The export builds nothing and the import builds once: the app copy is made anew.
    ASSERT_EQ(builder.calls().size(), 1u);
    EXPECT_EQ(builder.calls()[0].bundle, ProfileLayout::copy("work-2"));

    // The caches and the link leading out stay behind; everything else comes along.
    fs::remove_all(ProfileLayout::data("work") / "Cache");
    fs::remove_all(ProfileLayout::data("work") / "Service Worker/CacheStorage");
    fs::remove(ProfileLayout::data("work") / "SingletonSocket");
    // The original was trimmed above to what an export should carry, so equal digests say both
    // that nothing is missing and that nothing extra came along.
    EXPECT_EQ(digest(ProfileLayout::data("work-2")), digest(ProfileLayout::data("work")));
    EXPECT_EQ(digest(ProfileLayout::codeConfig("work-2")), digest(ProfileLayout::codeConfig("work")));
    // The import's own working folder must be gone. `.lock` is the file of the home lock, which
    // stays after an operation.
    EXPECT_EQ(rootNames(), (std::vector<std::string>{".lock", "work", "work-2"}));
}

TEST_F(ProfileArchiveTest, TheMainInstallComesBackAsAManagedProfile) {
    // Unlike the 1.2.0 that manifestOf writes, so the version read back below must come from this
    // install.
    installClaude("1.3.0");
    const fs::path mainData = ProfileLayout::userDataBelow(env.home());
    fillTree(mainData, "main");
    fillTree(ProfileLayout::mainCodeConfig(), "code");
    writeFile(ProfileLayout::mainCodeState(), "{\"oauthAccount\": {\"emailAddress\": \"a@b.c\"}}");
    // Not the state Claude Code uses for the main install: the one beside the folder is.
    writeFile(ProfileLayout::mainCodeConfig() / ".claude.json", "{}");
    start();

    const fs::path file = exportOf(listed("default"), "Claude.tandrel");
    EXPECT_EQ(ProfileArchive::readManifest(file).claudeVersion, "1.3.0");
    importOf(file, "Main Copy", "#112233");
    ASSERT_EQ(state->error(), std::nullopt);
    const Profile copy = listed("main-copy");
    EXPECT_EQ(copy.name, "Main Copy");
    EXPECT_EQ(copy.colorHex, "#112233");

    EXPECT_EQ(digest(ProfileLayout::data("main-copy")), digest(mainData));
    // Turns the original into what the import should have made: the state file from beside the
    // folder replaces the one inside. The old one must go first, since copy_file fails by default
    // when its target exists.
    fs::remove(ProfileLayout::mainCodeConfig() / ".claude.json");
    fs::copy_file(ProfileLayout::mainCodeState(), ProfileLayout::mainCodeConfig() / ".claude.json");
    EXPECT_EQ(digest(ProfileLayout::codeConfig("main-copy")), digest(ProfileLayout::mainCodeConfig()));
}

TEST_F(ProfileArchiveTest, ExportNeverReplacesAFileAndIsRefusedWhileTheCopyRuns) {
    installClaude();
    addManaged("work", "Work");
    fs::create_directories(archives());
    writeFile(archives() / "Work.tandrel", "mine");
    // "Work.tandrel" is taken, so the name gets the number 2.
    EXPECT_EQ(ProfileArchive::freeFile(archives(), "Work"), archives() / "Work 2.tandrel");
    // The leading dot is dropped, and the slash and the colon become hyphens, so the result is one
    // visible file name.
    EXPECT_EQ(ProfileArchive::freeFile(archives(), ".a/b:c"), archives() / "a-b-c.tandrel");
    start();

    state->exportProfile(listed("work"), archives() / "Work.tandrel");
    dispatcher->runAll();
    EXPECT_EQ(state->error(), "\u201C" + (archives() / "Work.tandrel").string() +
                                  "\u201D already exists; Tandrel doesn\u2019t replace it.");
    EXPECT_EQ(readFile(archives() / "Work.tandrel"), "mine");

    // A failure names the file asked for, never the temporary one beside it.
    const fs::path nowhere = archives() / "missing" / "Work.tandrel";
    state->exportProfile(listed("work"), nowhere);
    dispatcher->runAll();
    EXPECT_EQ(state->error(),
              "Couldn\u2019t write \u201C" + nowhere.string() + "\u201D: No such file or directory.");

    workspace->addRunning(ProfileLayout::copy("work"));
    state->exportProfile(listed("work"), archives() / "Other.tandrel");
    EXPECT_EQ(state->error(), "Quit Work first: its files change while it runs.");
    // The dispatcher hasn't run since this export was asked for, so an empty queue means it was
    // refused before any work was queued.
    EXPECT_EQ(dispatcher->pendingBackground(), 0u);
    EXPECT_FALSE(fs::exists(archives() / "Other.tandrel"));
}

// --- hostile archives

TEST_F(ProfileArchiveTest, HostileArchivesAreRefusedAndLeaveNothing) {
    installClaude();
    // A generator with a fixed seed: the same bytes in every run, yet hard to compress. The
    // archive therefore stays large, and cutting off a third takes away real data. The shift takes
    // the top byte, since the low bits of such a generator repeat after short cycles.
    const std::string random = [] {
        std::string bytes(200000, '\0');
        std::uint32_t x = 12345;
        for (auto& c : bytes)
            c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
        return bytes;
    }();
    // An honest archive, used twice: cut short as one of the cases, and complete at the end.
    const std::string whole =
        hostile(with(base, {{"data/noise", 'f', random}}), with(base, {{"data/noise", 'f', random}}));
    // The literal is 64 bits wide because shifting a 32-bit one by 32 is undefined. The refusal
    // quotes 4294967296, so it rests on the size the header claims, although only five bytes
    // follow.
    const std::int64_t fourGB = std::int64_t{1} << 32;

    struct Case {
        std::string name;
        std::string bytes;
        std::string refusal; // a part of the sentence
    };
    // Each `refusal` is a part of the message that tells which check spoke. data/../../evil climbs
    // from data to the profile's folder and then out of it. The target ../claude, seen from
    // data/l, stays inside, so that case can fail only for the file below the link.
    const std::vector<Case> cases = {
        {"path traversal", hostile(base, with(base, {{"data/../../evil", 'f', "x"}})),
         "leads outside the profile"},
        {"traversal the manifest lists", hostile(with(base, {{"claude/../../evil", 'f', "x"}}), base),
         "leads outside the profile"},
        {"absolute path", hostile(base, with(base, {{"/tmp/evil", 'f', "x"}})), "is an absolute path"},
        {"link leading out", hostile(with(base, {{"data/l", 'l', "", "../../../etc"}}), base),
         "outside the profile\u2019s folder"},
        {"symlink, then a file through it",
         hostile(with(base, {{"data/l", 'l', "", "../claude"}, {"data/l/x", 'f', "x"}}),
                 with(base, {{"data/l", 'l', "", "../claude"}, {"data/l/x", 'f', "x"}})),
         "lies below the link \u201Cdata/l\u201D"},
        {"hard link to outside", hostile(base, with(base, {{"data/h", 'h', "", "/etc/passwd"}})),
         "is a hard link"},
        {"device node", hostile(base, with(base, {{"data/dev", 'c'}})), "is a device, FIFO or socket"},
        {"FIFO", hostile(base, with(base, {{"data/fifo", 'p'}})), "is a device, FIFO or socket"},
        {"manifest lies about a size",
         hostile(base, base, [](Json::Value& m) { fileEntry(m, "data/a")["size"] = 3; }),
         "holds 5 bytes; its manifest says 3"},
        {"manifest lies about a checksum",
         hostile(base, base, [](Json::Value& m) { fileEntry(m, "data/a")["sha256"] = Sha256::hex("world"); }),
         "doesn\u2019t match its checksum"},
        {"entry not in the manifest", hostile(base, with(base, {{"data/b", 'f', "b"}})),
         "is not in its manifest"},
        {"entry missing", hostile(with(base, {{"data/b", 'f', "b"}}), base), "lacks \u201Cdata/b\u201D"},
        {"entry twice", hostile(base, with(base, {{"data/a", 'f', "hello"}})), "appears twice"},
        {"truncated", whole.substr(0, whole.size() * 2 / 3), "is damaged or cut short"},
        {"zstd bomb: a file claims 4 GB",
         zstd(pack({manifestItem(manifestOf(base)), {"data", 'd'}, {"data/a", 'f', "hello", "", fourGB}})),
         "holds 4294967296 bytes; its manifest says 5"},
        {"zstd bomb: the manifest claims 4 GB",
         zstd(pack({{"manifest.json", 'f', Json::format(manifestOf(base)), "", fourGB}})),
         "too large to read"},
        {"more than the disk holds",
         hostile(base, base, [](Json::Value& m) { fileEntry(m, "data/a")["size"] = std::uint64_t{1} << 49; }),
         "There isn\u2019t enough free space"},
        {"zip", pack(with({manifestItem(manifestOf(base))}, base), ARCHIVE_FORMAT_ZIP),
         "is not a profile archive"},
        {"tar without zstd", pack(with({manifestItem(manifestOf(base))}, base)), "is not a profile archive"},
        {"manifest not first", zstd(pack(with(base, {manifestItem(manifestOf(base))}))),
         "is not a profile archive"},
        {"text", "hello", "is not a profile archive"},
        {"newer format", hostile(base, base, [](Json::Value& m) { m["format"] = 2; }),
         "made by a newer Tandrel (archive format 2)"},
        {"manifest not JSON", zstd(pack(with({{"manifest.json", 'f', "{"}}, base))), "is damaged"},
    };
    addManaged("work", "Work");
    start();
    HomeLock::acquire(root()); // its file stays, as after any operation
    // Taken once the lock file exists. Otherwise the first import would add it and seem to have
    // changed the folder.
    const std::string before = digest(root());
    fs::create_directories(archives());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = archives() / "x.tandrel";
        writeFile(file, c.bytes);
        state->setError(std::nullopt);
        importOf(file);
        // Stops here when there is no error, because the checks that follow dereference it.
        ASSERT_TRUE(state->error());
        EXPECT_NE(state->error()->find(c.refusal), std::string::npos) << *state->error();
        EXPECT_EQ(state->error()->back(), '.') << *state->error();
        // The digest covers names, modes and contents, so even a half-unpacked folder or an
        // altered profile would show.
        EXPECT_EQ(digest(root()), before);
        EXPECT_TRUE(builder.calls().empty());
        EXPECT_EQ(state->busy(), std::nullopt);
    }
    // The untouched archive imports: the refusals above are the faults', not the writer's.
    state->setError(std::nullopt);
    writeFile(archives() / "x.tandrel", whole);
    importOf(archives() / "x.tandrel");
    EXPECT_EQ(state->error(), std::nullopt);
    // "work" is taken, so the import lands in the next free slug.
    EXPECT_EQ(readFile(ProfileLayout::data("work-2") / "noise"), random);
}

// --- the lock and interruptions

TEST_F(ProfileArchiveTest, ImportWaitsForNoOneHoldingTheLock) {
    installClaude();
    addManaged("work", "Work");
    start();
    const fs::path file = exportOf(listed("work"), "Work.tandrel");
    // Taken after the export, so whatever that changed in the folder is already counted.
    const std::string before = digest(root());
    // Keeps the test short: the refused import gives up after ten milliseconds.
    state->setLockWait(std::chrono::milliseconds(10));
    {
        HomeLock other = HomeLock::acquire(root());
        importOf(file);
        EXPECT_EQ(state->error(), HomeLock::busySentence());
        EXPECT_EQ(digest(root()), before);
        EXPECT_TRUE(builder.calls().empty());
    }
    state->setError(std::nullopt);
    // The same file goes through once the block above has released the lock, so the lock was the
    // only obstacle.
    importOf(file);
    EXPECT_EQ(state->error(), std::nullopt);
    EXPECT_TRUE(fs::exists(ProfileLayout::conf("work-2")));
}

/// Interrupts the operation at its first, second, ... look at an interruption, until one
/// finishes; each interrupted run must leave things as they were. Returns how many stages
/// there were.
int interruptEachStage(const std::function<void()>& run, const std::function<bool()>& finished,
                       const std::function<void()>& leftNothing) {
    // Stage 1 interrupts at the first look, stage 2 at the second, and so on. An operation that
    // looks six times runs through untouched at stage 7, so the result is one more than the number
    // of looks.
    int stage = 1;
    for (;; ++stage) {
        int looks = 0;
        Interruption::reset();
        Interruption::setCheckHook([&] {
            // Equality makes the request once per run, even if the operation looks again while it
            // cleans up.
            if (++looks == stage) Interruption::request(SIGINT);
        });
        run();
        // Removed before anything else is called, because the hook refers to `looks`, which ends
        // with this round.
        Interruption::setCheckHook({});
        // Read before the reset below, which clears the request.
        const bool interrupted = Interruption::requested() != 0;
        Interruption::reset();
        // The finished run isn't checked here. Its result stays on disk for the caller.
        if (!interrupted) break;
        SCOPED_TRACE("interrupted at stage " + std::to_string(stage));
        EXPECT_FALSE(finished());
        leftNothing();
        // Later stages would start from a folder that is already spoiled, and if no run ever
        // finished, the loop would have no other end.
        if (::testing::Test::HasFailure()) break;
    }
    return stage;
}

TEST_F(ProfileArchiveTest, AnInterruptedExportOrImportLeavesNothing) {
    installClaude();
    addManaged("work", "Work");
    fillTree(ProfileLayout::data("work"), "work");
    start();
    fs::create_directories(archives());
    const fs::path file = archives() / "Work.tandrel";
    const int exportStages = interruptEachStage(
        [&] {
            state->setError(std::nullopt);
            state->exportProfile(listed("work"), file);
            dispatcher->runAll();
        },
        [&] { return fs::exists(file); }, [&] { EXPECT_TRUE(fs::is_empty(archives())); });
    // More than five stages mean at least five looks. A result of 1 would mean that the export
    // never looks for an interruption, and the checks above would have tested nothing.
    EXPECT_GT(exportStages, 5);
    // The import below needs this file, so the test ends here without it.
    ASSERT_TRUE(fs::exists(file));

    // Holds for every stage: each interrupted import must bring the folder back to this state
    // before the next one starts.
    const std::string before = digest(root());
    const int importStages =
        interruptEachStage([&] { importOf(file); }, [&] { return fs::exists(ProfileLayout::conf("work-2")); },
                           [&] {
                               EXPECT_EQ(digest(root()), before);
                               EXPECT_EQ(state->busy(), std::nullopt);
                           });
    EXPECT_GT(importStages, 5);
    EXPECT_EQ(state->error(), std::nullopt);
    // The finished import still gets "work-2", so none of the interrupted ones left that slug
    // taken.
    EXPECT_EQ(digest(ProfileLayout::data("work-2")), digest(ProfileLayout::data("work")));
}

} // namespace
} // namespace tandrel::test

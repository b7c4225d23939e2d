/*
 * Exercises the file operations that syncing is built on: listing, replacing, merging one JSON
 * key, rewriting paths inside values, and writing JSON. The tests work on real files below a
 * temporary home and look at the disk afterwards, for the result and also for what must not have
 * changed. Much of the weight lies on failure: a copy that stops part-way, a target that does not
 * parse, a backup name already taken. The table-driven tests reuse or rebuild their folders for
 * each row, so a row must not rely on what another left.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "SyncFixtures.h"
#include "platform/Files.h"
#include "platform/ReadLimits.h"
#include "sync/JsonFiles.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::readJson;
using test::writeFile;
using test::writeJson;

// env has to be declared before dir, which is worked out from its home. The folder itself is not
// created here; a test makes it by writing below it.
class JsonFilesTest : public ::testing::Test {
  protected:
    test::TestEnvironment env;
    fs::path dir = env.home() / "work";
};

// Sorted because a folder lists its entries in no fixed order.
std::vector<std::string> names(const std::vector<fs::path>& paths) {
    std::vector<std::string> result;
    for (const auto& p : paths)
        result.push_back(p.filename().string());
    std::sort(result.begin(), result.end());
    return result;
}

TEST_F(JsonFilesTest, ChildrenSkipHiddenEntriesAndMissingFolders) {
    EXPECT_TRUE(Sync::children(dir / "missing").empty());
    writeFile(dir / ".hidden", "");
    writeFile(dir / "x", "");
    fs::create_directories(dir / "sub");
    EXPECT_EQ(names(Sync::children(dir)), (std::vector<std::string>{"sub", "x"}));
    // A path that is a file has no children; it gives an empty list, like a missing folder.
    EXPECT_TRUE(Sync::children(dir / "x").empty());
}

TEST_F(JsonFilesTest, CodeFallsBackToNonexistentWithoutAClaudeCodeFolder) {
    EXPECT_EQ(Sync::code(test::makeProfile("work"), "skills"), env.home() / ".tandrel/work/claude/skills");
    EXPECT_EQ(Sync::code(test::makeProfile("", ProfileSource::main), "CLAUDE.md"),
              env.home() / ".claude/CLAUDE.md");
    // An imported profile has no Claude Code folder. It still gets a usable path, one that does
    // not exist, so callers find nothing there and need no special case.
    auto imported = Sync::code(test::makeProfile("old", ProfileSource::imported), "settings.json");
    EXPECT_EQ(imported, fs::path("/nonexistent/settings.json"));
    EXPECT_FALSE(Files::exists(imported));
}

TEST_F(JsonFilesTest, ReplaceSwapsAFolderForAFileAndIgnoresMissingSources) {
    writeFile(dir / "source.txt", "new");
    writeFile(dir / "target/inner/old.txt", "old");
    // The target is a folder with contents and must end up as a plain file, so nothing of the old
    // tree may remain in the way.
    Sync::replace(dir / "source.txt", dir / "target");
    EXPECT_EQ(readFile(dir / "target"), "new");

    Sync::replace(dir / "nothing", dir / "target");
    EXPECT_EQ(readFile(dir / "target"), "new");

    // Replacing something by itself keeps it.
    writeFile(dir / "self/file.txt", "mine");
    // The second path leads to the same folder through `..`, so the two differ as text. Taking
    // them for different places would mean removing the source in order to replace it.
    Sync::replace(dir / "self", dir / "self/../self");
    EXPECT_EQ(readFile(dir / "self/file.txt"), "mine");

    // The target's parent folders are made on the way.
    writeFile(dir / "tree/a/b.txt", "b");
    Sync::replace(dir / "tree", dir / "deep/er/tree");
    EXPECT_EQ(readFile(dir / "deep/er/tree/a/b.txt"), "b");
}

TEST_F(JsonFilesTest, ReplaceCopiesLinksAsLinksAndNeverTouchesWhatALinkPointsTo) {
    writeFile(dir / "elsewhere/keep.txt", "precious");
    writeFile(dir / "source/file.txt", "data");
    // The link's text is relative to the folder that holds it. Below target/entry the same text
    // leads to target/elsewhere, which does not exist, and the copy must keep it unchanged all the
    // same.
    fs::create_symlink("../elsewhere", dir / "source/link");
    fs::create_symlink("missing-target", dir / "source/dangling");

    // The target is a link to a folder the user keeps: replacing removes only the link.
    fs::create_directories(dir / "target");
    fs::create_symlink(dir / "elsewhere", dir / "target/entry");
    Sync::replace(dir / "source", dir / "target/entry");

    EXPECT_EQ(readFile(dir / "elsewhere/keep.txt"), "precious");
    // is_symlink looks at the entry itself, so this shows that a real folder took the link's
    // place. Writing through the link would have put file.txt into `elsewhere`.
    EXPECT_FALSE(fs::is_symlink(dir / "target/entry"));
    EXPECT_EQ(readFile(dir / "target/entry/file.txt"), "data");
    ASSERT_TRUE(fs::is_symlink(dir / "target/entry/link"));
    EXPECT_EQ(fs::read_symlink(dir / "target/entry/link"), "../elsewhere");
    ASSERT_TRUE(fs::is_symlink(dir / "target/entry/dangling"));
    EXPECT_EQ(fs::read_symlink(dir / "target/entry/dangling"), "missing-target");

    // A link as the source is copied as that link.
    Sync::replace(dir / "source/link", dir / "copied-link");
    EXPECT_EQ(fs::read_symlink(dir / "copied-link"), "../elsewhere");
}

TEST_F(JsonFilesTest, ReplaceKeepsModesAndBigContents) {
    // The 17 extra bytes leave a short last piece for a copy that works in blocks. The pattern
    // repeats every 251 bytes, which no power of two is a multiple of, so a block that is lost,
    // doubled or misplaced shows in the comparison.
    std::string big(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 31 % 251);
    writeFile(dir / "s/big.bin", big);
    writeFile(dir / "s/run.sh", "#!/bin/sh\n");
    // writeFile gives no execute permission, so the mode is set by hand to have something that a
    // copy of the contents alone would lose.
    fs::permissions(dir / "s/run.sh", fs::perms(0755));
    Sync::replace(dir / "s", dir / "t");
    EXPECT_EQ(readFile(dir / "t/big.bin"), big);
    EXPECT_EQ(fs::status(dir / "t/run.sh").permissions() & fs::perms::all, fs::perms(0755));
}

TEST_F(JsonFilesTest, ReplaceFailsWithASentenceNamingThePath) {
    writeFile(dir / "source.txt", "x");
    // A file stands where the path needs a folder, so creating blocker/inside fails before any
    // copying. The error must name that folder and must not carry the raw "filesystem error"
    // wording of std::filesystem exceptions.
    writeFile(dir / "blocker", "a file where a folder must go");
    try {
        Sync::replace(dir / "source.txt", dir / "blocker/inside/target.txt");
        FAIL() << "expected a failure";
    } catch (const FileError& error) {
        std::string text = error.what();
        EXPECT_NE(text.find("Couldn\u2019t create the folder"), std::string::npos) << text;
        EXPECT_NE(text.find((dir / "blocker/inside").string()), std::string::npos) << text;
        EXPECT_EQ(text.find("filesystem error"), std::string::npos) << text;
    }
}

TEST_F(JsonFilesTest, AnUnreadableSourceIsNamedInTheSentence) {
    // The kernel refuses to read this file from its start; no permission can do that to root.
    try {
        Sync::replace("/proc/self/mem", dir / "mem");
        FAIL() << "expected a failure";
    } catch (const FileError& error) {
        // The whole sentence is compared, including the typographic quotes and the system's own
        // text for the error.
        EXPECT_EQ(std::string(error.what()),
                  "Couldn\u2019t read \u201C/proc/self/mem\u201D: Input/output error.");
    }
}

// A socket has nothing to copy: a copy that meets one fails there, part-way through.
void makeSocket(const fs::path& path) {
    fs::create_directories(path.parent_path());
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path has a fixed size and needs a closing NUL. A length strictly below that size leaves
    // room for it, which the strcpy below relies on.
    ASSERT_LT(path.string().size(), sizeof address.sun_path) << path;
    std::strcpy(address.sun_path, path.c_str());
    // bind is what creates the entry in the folder. Closing the descriptor does not remove it, so
    // the socket file stays behind for the copy to meet.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    ::close(fd);
}

// Every entry below `folder` (hidden ones too) with a file's contents or a link's target.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const auto relative = fs::relative(it->path(), folder).string();
        // Links are tested first because is_regular_file and is_directory follow them; a link to a
        // file would otherwise be recorded as that file's contents. The iterator does not descend
        // into linked folders by default.
        if (it->is_symlink())
            entries[relative] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file())
            entries[relative] = readFile(it->path());
        else
            entries[relative] = it->is_directory() ? "folder" : "other";
    }
    return entries;
}

// Every row pairs a source that cannot be copied in full with a different kind of target. Replace
// must throw, and the target's parent folder must look exactly as it did before, so the old target
// may not be given up until the new copy is complete.
TEST_F(JsonFilesTest, AReplaceThatFailsPartWayLeavesTheTargetAsItWasAndNoTemporary) {
    // Plain function pointers are enough, because the lambdas below capture nothing.
    struct Row {
        const char* what;
        void (*makeSource)(const fs::path& source);
        void (*makeTarget)(const fs::path& target);
    };
    auto folderTarget = [](const fs::path& t) {
        writeFile(t / "SKILL.md", "mine");
        writeFile(t / "notes/a.md", "a");
        fs::create_symlink("SKILL.md", t / "link");
    };
    auto fileTarget = [](const fs::path& t) { writeFile(t, "my file"); };
    auto socketLate = [](const fs::path& s) {
        writeFile(s / "SKILL.md", "theirs");
        writeFile(s / "big.bin", std::string(1 << 20, 'b'));
        makeSocket(s / "zz/sock");
    };
    auto socketAlone = [](const fs::path& s) { makeSocket(s); };
    const Row rows[] = {
        {"folder over folder, socket after some files", socketLate, folderTarget},
        {"folder over file", socketLate, fileTarget},
        {"socket over file", socketAlone, fileTarget},
        {"socket over folder", socketAlone, folderTarget},
        {"folder where nothing was", socketLate, [](const fs::path&) {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Short paths: a socket's path has a small limit.
        const fs::path source = env.base() / "s", parent = env.home() / "t";
        // Both folders are shared by all rows, so what the previous row left is cleared first.
        fs::remove_all(source);
        fs::remove_all(parent);
        fs::create_directories(parent);
        // A neighbour of the target that must survive too. In the last row it is all that the
        // folder holds.
        writeFile(parent / "other", "untouched");
        row.makeSource(source);
        row.makeTarget(parent / "skill");
        // The snapshot covers the parent and not just the target, and it includes hidden entries,
        // so a partial copy left beside the target would make the comparison below fail.
        const auto before = snapshot(parent);
        try {
            Sync::replace(source, parent / "skill");
            FAIL() << "expected a failure";
        } catch (const FileError& error) {
            EXPECT_NE(std::string(error.what()).find("Couldn’t copy"), std::string::npos) << error.what();
        }
        EXPECT_EQ(snapshot(parent), before) << "the target as it was, and no temporary beside it";
    }
}

TEST_F(JsonFilesTest, ReplaceRemovesWhatAKilledRunLeftBehind) {
    writeFile(dir / "s/SKILL.md", "new");
    writeFile(dir / "t/skill/SKILL.md", "old");
    // The partial copy of a run that died mid-way.
    writeFile(Sync::stagingPath(dir / "t/skill") / "SKILL.md", "half");
    // The staging path is a hidden name next to the target, and asking again for the same target
    // gives the same path. That is how a later run can find what an earlier one left.
    EXPECT_TRUE(Sync::stagingPath(dir / "t/skill").filename().string().starts_with("."));
    EXPECT_EQ(Sync::stagingPath(dir / "t/skill").parent_path(), dir / "t");
    Sync::replace(dir / "s", dir / "t/skill");
    // The exact map proves two things at once: the staging folder is gone, and the new contents
    // came from the source and not from the half-finished copy.
    EXPECT_EQ(snapshot(dir / "t"),
              (std::map<std::string, std::string>{{"skill", "folder"}, {"skill/SKILL.md", "new"}}));
}

TEST_F(JsonFilesTest, MergeChildrenReplacesAddsAndKeeps) {
    writeFile(dir / "s/a/new.txt", "new a");
    writeFile(dir / "s/b", "b");
    writeFile(dir / "s/.hidden", "h");
    writeFile(dir / "t/a/old.txt", "old a");
    writeFile(dir / "t/c", "c");
    // `a` is in both folders and is replaced as a whole, so old.txt goes; `b` is added, `c` stays
    // because the source does not mention it, and the hidden entry is not carried over.
    Sync::mergeChildren(dir / "s", dir / "t");
    EXPECT_EQ(names(Sync::children(dir / "t")), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_FALSE(Files::exists(dir / "t/a/old.txt"));
    EXPECT_EQ(readFile(dir / "t/a/new.txt"), "new a");
    EXPECT_FALSE(Files::exists(dir / "t/.hidden"));

    // A source that does not exist is no error, and it must not leave an empty target folder
    // behind.
    Sync::mergeChildren(dir / "missing", dir / "u");
    EXPECT_FALSE(Files::exists(dir / "u"));
}

TEST_F(JsonFilesTest, MergeKeyCasesTable) {
    struct Row {
        const char* name;
        std::optional<Json::Value> target; // absent: no target file
        Json::Value source;
        Json::Value expected;
    };
    // Only the named key travels: "other" in the first source must not appear in the target. A
    // value that is no object is replaced. In the third row `a` takes the source's value and keeps
    // its place, `keep` stays and `b` goes to the end. A source without the key still leaves an
    // empty object under it.
    const std::vector<Row> rows = {
        {"missing target",
         std::nullopt,
         {{"mcpServers", {{"a", 1}}}, {"other", true}},
         {{"mcpServers", {{"a", 1}}}}},
        {"array value",
         Json::Value{{"mcpServers", {1, 2}}, {"k", "v"}},
         {{"mcpServers", {{"a", 1}}}},
         {{"mcpServers", {{"a", 1}}}, {"k", "v"}}},
        {"merge by name",
         Json::Value{{"x", 0}, {"mcpServers", {{"a", 0}, {"keep", 2}}}, {"y", 1}},
         {{"mcpServers", {{"a", {{"command", "new"}}}, {"b", 3}}}},
         {{"x", 0}, {"mcpServers", {{"a", {{"command", "new"}}}, {"keep", 2}, {"b", 3}}}, {"y", 1}}},
        {"source lacks the key",
         Json::Value{{"k", 1}},
         {{"other", 1}},
         {{"k", 1}, {"mcpServers", Json::Value::object()}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::path target = dir / row.name / "sub/target.json";
        // The first row needs the target to be missing, along with the folders above it.
        fs::remove_all(dir / row.name);
        if (row.target) writeJson(target, *row.target);
        writeJson(dir / "source.json", row.source);
        Sync::mergeKey("mcpServers", dir / "source.json", target, ReadLimits::config);
        auto written = readJson(target);
        // Comparing the printed text also compares the order of the members, which a merge has to
        // preserve.
        EXPECT_EQ(written.dump(), row.expected.dump());
    }
}

TEST_F(JsonFilesTest, MergeKeyKeepsAnUnreadableTargetAsideBeforeRewritingIt) {
    // The comma before the closing brace makes this invalid JSON. Its contents cannot be merged,
    // so the new target holds the merged key alone and the old text survives only in the backup.
    writeFile(dir / "target.json", "{ \"hand\": \"edited\", }");
    writeJson(dir / "source.json", {{"mcpServers", {{"a", 1}}}});
    Sync::mergeKey("mcpServers", dir / "source.json", dir / "target.json", ReadLimits::config);
    EXPECT_EQ(readJson(dir / "target.json").dump(), Json::Value({{"mcpServers", {{"a", 1}}}}).dump());
    EXPECT_EQ(readFile(dir / "target.json.bak"), "{ \"hand\": \"edited\", }");

    // Backups already there are never written over: the next free name is taken.
    struct Row {
        const char* what;
        std::string unusable;
        std::vector<std::string> existing;
        std::string kept;
    };
    // Well-formed JSON that nests deeper than the parser's limit. It has to be kept aside just
    // like text that is broken.
    const std::string deep = std::string(Json::maxDepth + 1, '[') + std::string(Json::maxDepth + 1, ']');
    // The backup name is the first free one of .bak, .bak.1, .bak.2 and so on. With .bak and
    // .bak.2 taken it is .bak.1, so numbers are not simply counted on from the highest. An entry
    // ending in "/" is made as a folder.
    const Row rows[] = {
        {"after .bak", "[1", {".bak"}, ".bak.1"},
        {"after .bak and .bak.1", "{]", {".bak", ".bak.1"}, ".bak.2"},
        {"a gap is filled", "x", {".bak", ".bak.2"}, ".bak.1"},
        {"a folder takes the name too", "x", {".bak/"}, ".bak.1"},
        {"nested too deep", "{\"k\":" + deep + "}", {".bak"}, ".bak.1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path folder = dir / "rows" / row.what;
        const fs::path target = folder / "config.json";
        writeFile(target, row.unusable);
        for (const auto& name : row.existing)
            if (name.ends_with('/'))
                fs::create_directories(folder / ("config.json" + name));
            else
                writeFile(folder / ("config.json" + name), "earlier " + name);
        Sync::mergeKey("mcpServers", dir / "source.json", target, ReadLimits::config);
        EXPECT_EQ(readJson(target).dump(), Json::Value({{"mcpServers", {{"a", 1}}}}).dump());
        EXPECT_EQ(readFile(folder / ("config.json" + row.kept)), row.unusable);
        for (const auto& name : row.existing)
            if (!name.ends_with('/')) EXPECT_EQ(readFile(folder / ("config.json" + name)), "earlier " + name);
        // The 2 stands for the target and its new backup. With .bak and .bak.1 there beforehand
        // the folder must hold 4 entries; the iterator lists hidden ones too, so a leftover
        // temporary would make it 5.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()),
                  static_cast<std::ptrdiff_t>(row.existing.size() + 2))
            << "no temporary left";
    }

    // An empty file has nothing worth keeping.
    writeFile(dir / "empty.json", "");
    Sync::mergeKey("mcpServers", dir / "source.json", dir / "empty.json", ReadLimits::config);
    EXPECT_FALSE(Files::exists(dir / "empty.json.bak"));
}

TEST_F(JsonFilesTest, RewriteTable) {
    // This path lies below the home folder, which is why its "~" and "$HOME" spellings have to be
    // recognised as well.
    const std::string P = (env.home() / "Library/Application Support/Claude").string();
    const std::string T = (env.home() / ".tandrel/t/data").string();
    struct Row {
        std::string in, out;
    };
    // A match must be the whole string or be followed by "/". That leaves the path with ".json" or
    // "x/y" attached alone, since those name something else. Every occurrence in a string is
    // replaced, as in the row with two paths.
    const std::vector<Row> rows = {
        {P, T},
        {P + "/x", T + "/x"},
        {P + ".json", P + ".json"},
        {P + "x/y", P + "x/y"},
        {"~/Library/Application Support/Claude", T},
        {"~/Library/Application Support/Claude/ext/a", T + "/ext/a"},
        {"$HOME/Library/Application Support/Claude/b", T + "/b"},
        {"--dir=" + P + "/a and " + P + "/b", "--dir=" + T + "/a and " + T + "/b"},
        {"/other/path", "/other/path"},
        {"", ""},
    };
    for (const auto& row : rows) {
        auto result = Sync::rewrite(Json::Value(row.in), P, T);
        EXPECT_EQ(result.get<std::string>(), row.out) << row.in;
    }
    // Rewriting goes down through arrays and objects but changes string values only. The member
    // whose key equals the old path keeps that key, and numbers, booleans and null pass through.
    Json::Value nested = {{P, {P + "/k", 1, true, nullptr, 2.5}}, {"n", {{"deep", P}}}};
    Json::Value expected = {{P, {T + "/k", 1, true, nullptr, 2.5}}, {"n", {{"deep", T}}}};
    // Both paths are given with a closing slash here, which must make no difference to the result.
    EXPECT_EQ(Sync::rewrite(nested, P + "/", T + "/").dump(), expected.dump());
}

TEST_F(JsonFilesTest, RewriteOutsideTheHomeUsesOnlyTheAbsolutePath) {
    // Only the absolute path is looked for, though it is found anywhere inside a string.
    auto outside = Sync::rewrite(
        Json::Value::array({"/srv/data", "~/srv/data", "$HOME/srv/data", "~/srv/data/x"}), "/srv/data", "/t");
    // "~/srv/data" stays because the path inside it is neither the whole string nor followed by
    // "/". In "~/srv/data/x" it is followed by one, so the part after "~" is replaced and "~/t/x"
    // comes out.
    EXPECT_EQ(outside.dump(), Json::Value::array({"/t", "~/srv/data", "$HOME/srv/data", "~/t/x"}).dump());
}

// Values that a careless reader or writer would change.
const char* const fidelityRows[] = {
    R"(9223372036854775807)",
    R"(-9223372036854775808)",
    R"(18446744073709551615)",
    R"(9007199254740993)",
    R"(0.1)",
    R"(3.141592653589793)",
    R"(1e-300)",
    R"(1.7976931348623157e+308)",
    R"(-0.0)",
    R"("日本語 🎉 é ü")",
    R"("tab\tnew\nline\u0001\u001f quote\" back\\")",
    R"("nul\u0000inside")",
    R"("/a/path/with/slashes")",
    R"({"z": 1, "a": 2, "m": {"y": [3, 2, 1], "b": null}})",
};

TEST_F(JsonFilesTest, FidelityThroughMergeKey) {
    // The target is put together as text, so the parser meets these spellings exactly as listed
    // and not as a JSON writer would already have changed them.
    std::string text = "{\n";
    for (std::size_t i = 0; i < std::size(fidelityRows); ++i)
        text += "  \"k" + std::to_string(i) + "\": " + fidelityRows[i] + ",\n";
    text += "  \"mcpServers\": {}\n}\n";
    writeFile(dir / "target.json", text);
    Json::Value source = {{"mcpServers", Json::Value::object()}};
    // The same values also go in through the source, each wrapped in an array of one, so both
    // sides of the merge are covered.
    for (std::size_t i = 0; i < std::size(fidelityRows); ++i)
        source["mcpServers"]["s" + std::to_string(i)] =
            *Json::parse(std::string("[") + fidelityRows[i] + "]");
    writeJson(dir / "source.json", source);

    Sync::mergeKey("mcpServers", dir / "source.json", dir / "target.json", ReadLimits::config);

    std::string written = readFile(dir / "target.json");
    auto value = readJson(dir / "target.json");
    std::vector<std::string> expectedKeys;
    for (std::size_t i = 0; i < std::size(fidelityRows); ++i) {
        SCOPED_TRACE(fidelityRows[i]);
        auto original = Json::parse(std::string("[") + fidelityRows[i] + "]");
        ASSERT_TRUE(original);
        const auto& key = "k" + std::to_string(i);
        EXPECT_EQ(value[key].dump(), (*original)[0].dump());
        // Signed, unsigned and floating-point values can print alike, so the type is compared
        // separately from the text.
        EXPECT_EQ(value[key].type(), (*original)[0].type());
        EXPECT_EQ(value["mcpServers"]["s" + std::to_string(i)].dump(), original->dump());
        expectedKeys.push_back(key);
    }
    expectedKeys.push_back("mcpServers");
    // The keys must come back in file order: k0 to k13, then mcpServers. k13 is the last row, an
    // object whose own keys are not in alphabetical order.
    EXPECT_EQ(test::keysOf(value), expectedKeys);
    EXPECT_EQ(test::keysOf(value["k13"]), (std::vector<std::string>{"z", "a", "m"}));
    // The raw text is searched as well, because the checks above go through the parser both times
    // and would miss a loss it makes itself. 9007199254740993 is 2^53 + 1, which a double cannot
    // hold. Slashes and non-ASCII characters must be written as they are, without escapes.
    EXPECT_NE(written.find("9223372036854775807"), std::string::npos);
    EXPECT_NE(written.find("18446744073709551615"), std::string::npos);
    EXPECT_NE(written.find("9007199254740993"), std::string::npos);
    EXPECT_NE(written.find("\"/a/path/with/slashes\""), std::string::npos);
    EXPECT_NE(written.find("日本語 🎉"), std::string::npos);
}

TEST_F(JsonFilesTest, WriteIsAtomicAndLeavesNoTemporaryBehind) {
    Json::Value object = {{"a", 1}};
    Sync::write(object, dir / "new/folder/file.json");
    EXPECT_EQ(readJson(dir / "new/folder/file.json").dump(), object.dump());
    EXPECT_EQ(names(Sync::children(dir / "new/folder")), (std::vector<std::string>{"file.json"}));
    // Sync::children passes over hidden entries, so the folder is walked again directly to catch a
    // hidden temporary.
    for (const auto& entry : fs::directory_iterator(dir / "new/folder"))
        EXPECT_EQ(entry.path().filename(), "file.json");

    // A folder standing where the file must go: the write fails and the folder stays.
    fs::create_directories(dir / "blocked.json/inner");
    // After the failure the folder and its contents must still be there, and the loop below looks
    // for a hidden temporary named after the target.
    EXPECT_THROW(Sync::write(object, dir / "blocked.json"), FileError);
    EXPECT_TRUE(fs::is_directory(dir / "blocked.json/inner"));
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".blocked.json")) << entry.path();
}

} // namespace
} // namespace tandrel

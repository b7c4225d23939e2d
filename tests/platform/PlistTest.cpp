#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Processes.h"
#include "TestEnvironment.h"
#include "platform/InfoPlist.h"
#include "platform/Plist.h"
#include "platform/ReadLimits.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;

// Runs a python3 snippet with the file path as argv[1]; returns its standard output.
std::string python(const std::string& code, const fs::path& file) {
    auto script = file.parent_path() / "script.py";
    test::writeFile(script, code);
    return test::runProcess({"python3", script.string(), file.string()}).out;
}

Plist::Value sample() {
    Plist::Dictionary inner{{"flag", true}, {"off", false}, {"pi", 3.25}, {"big", std::int64_t{1} << 40}};
    return Plist::Dictionary{
        {"CFBundleIdentifier", "com.anthropic.claudefordesktop-work"},
        {"name", "Caf\u00E9 \u65E5\u672C \U0001F680"},
        {"count", 42},
        {"list", Plist::Array{"a", 1, 2.5}},
        {"inner", inner},
        {"blob", Plist::Data{0, 1, 2, 255}},
        {"when", Plist::Date{757382400}}, // 2025-01-01T00:00:00Z
    };
}

// What python reads from our file, printed in a canonical form.
const char* describeWithPlistlib = R"(import plistlib, sys, datetime
v = plistlib.load(open(sys.argv[1], 'rb'))
def show(x):
    if isinstance(x, dict): return '{' + ','.join(k + ':' + show(x[k]) for k in sorted(x)) + '}'
    if isinstance(x, list): return '[' + ','.join(show(i) for i in x) + ']'
    if isinstance(x, bool): return 'T' if x else 'F'
    if isinstance(x, bytes): return 'b' + x.hex()
    if isinstance(x, datetime.datetime): return 'd' + x.strftime('%Y-%m-%dT%H:%M:%S')
    if isinstance(x, float): return 'r' + repr(x)
    if isinstance(x, int): return 'i' + str(x)
    return 's' + x.encode('utf-8').hex()
print(show(v))
)";

TEST(Plist, PythonReadsWhatWeWriteInBothFormats) {
    test::TestEnvironment env;
    const std::string expected =
        "{CFBundleIdentifier:s" +
        std::string("636f6d2e616e7468726f7069632e636c61756465666f726465736b746f702d776f726b") +
        ",blob:b000102ff,count:i42,inner:{big:i1099511627776,flag:T,off:F,pi:r3.25},list:[s61,i1,r2.5],"
        "name:s436166c3a920e697a5e69cac20f09f9a80,when:d2025-01-01T00:00:00}\n";
    for (auto format : {Plist::Format::binary, Plist::Format::xml}) {
        auto file = env.base() / "out.plist";
        Plist::writeFile(file, sample(), format);
        EXPECT_EQ(python(describeWithPlistlib, file), expected);
        EXPECT_EQ(Plist::readFile(file), sample()) << "our own round trip";
    }
}

TEST(Plist, WeReadWhatPythonWritesInBothFormats) {
    test::TestEnvironment env;
    auto file = env.base() / "py.plist";
    for (const char* format : {"FMT_BINARY", "FMT_XML"}) {
        python(std::string(R"(import plistlib, sys, datetime
v = {'CFBundleIdentifier': 'com.x.y', 'n': -5, 'big': 2**62, 'r': 0.1, 'ok': True,
     'u': 'caf\u00e9', 'a': [1, 'two', {'k': b'\x00\xff'}],
     'd': datetime.datetime(2025, 1, 31, 9, 15, 0)}
plistlib.dump(v, open(sys.argv[1], 'wb'), fmt=plistlib.)") +
                   format + ")\n",
               file);
        auto value = Plist::readFile(file);
        ASSERT_TRUE(value) << format;
        EXPECT_EQ(value->stringFor("CFBundleIdentifier"), "com.x.y");
        EXPECT_EQ(*value->find("n")->integer(), -5) << format;
        EXPECT_EQ(*value->find("big")->integer(), std::int64_t{1} << 62);
        EXPECT_EQ(*value->find("r")->real(), 0.1);
        EXPECT_EQ(*value->find("ok")->boolean(), true);
        EXPECT_EQ(value->stringFor("u"), "caf\u00E9");
        const auto& array = *value->find("a")->array();
        ASSERT_EQ(array.size(), 3u);
        EXPECT_EQ(*array[1].string(), "two");
        EXPECT_EQ(*array[2].find("k")->data(), (Plist::Data{0, 255}));
        EXPECT_DOUBLE_EQ(value->find("d")->date()->secondsSinceReferenceDate, 760007700.0) << format;
    }
}

TEST(Plist, BinaryStringsMayHoldAnyBytes) {
    test::TestEnvironment env;
    auto file = env.base() / "nul.plist";
    python(R"(import plistlib, sys
plistlib.dump({'k\x00ey': 'x\x00y', 'wide': '\u65e5\U0001F680'}, open(sys.argv[1], 'wb'), fmt=plistlib.FMT_BINARY)
)",
           file);
    auto value = Plist::readFile(file);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->stringFor(std::string("k\0ey", 4)), std::string("x\0y", 3));
    EXPECT_EQ(value->stringFor("wide"), "\u65E5\U0001F680");
}

TEST(Plist, BinaryWritesStringsAndKeysAsRead) {
    // An Info.plist read, changed and written back keeps every value it did not change,
    // embedded NUL bytes included.
    test::TestEnvironment env;
    auto file = env.base() / "nul.plist";
    python(R"(import plistlib, sys
plistlib.dump({'k\x00ey': 'x\x00y', 'tail\x00': ['\x00', 'caf\u00e9\x00!']}, open(sys.argv[1], 'wb'),
              fmt=plistlib.FMT_BINARY)
)",
           file);
    auto read = Plist::readFile(file);
    ASSERT_TRUE(read);
    const Plist::Dictionary changed = [&] {
        Plist::Dictionary dictionary = *read->dictionary();
        dictionary["CFBundleIdentifier"] = "com.x.y";
        return dictionary;
    }();
    Plist::writeFile(file, Plist::Value(changed), Plist::Format::binary);
    EXPECT_EQ(Plist::readFile(file), Plist::Value(changed));
    // Python reads the same strings, NUL bytes and all.
    EXPECT_EQ(python(R"(import plistlib, sys
v = plistlib.load(open(sys.argv[1], 'rb'))
print(repr(v['k\x00ey']), repr(v['tail\x00']), v['CFBundleIdentifier'])
)",
                     file),
              "'x\\x00y' ['\\x00', 'caf\u00e9\\x00!'] com.x.y\n");
    // Bytes that are no UTF-8 (a string our reader takes as it is) come back as they were.
    const Plist::Value raw = Plist::Dictionary{{std::string("\xFF\x00", 2), std::string("\xFE\x00z", 3)}};
    EXPECT_EQ(Plist::parse(Plist::toBinary(raw)), raw);
}

TEST(Plist, BinaryWidthsAsPythonReadsThem) {
    // Integers at each width's edges, and more objects than one byte can number, so that
    // references and offsets take two bytes.
    test::TestEnvironment env;
    auto file = env.base() / "wide.plist";
    Plist::Array numbers;
    for (std::int64_t n :
         {std::int64_t{-5}, std::int64_t{0}, std::int64_t{255}, std::int64_t{256}, std::int64_t{65536},
          std::int64_t{1} << 32, std::numeric_limits<std::int64_t>::min()})
        numbers.push_back(n);
    Plist::Array many(300, Plist::Value("x"));
    const Plist::Value value =
        Plist::Dictionary{{"numbers", numbers}, {"many", many}, {"d", Plist::Date{-1.5}}};
    Plist::writeFile(file, value, Plist::Format::binary);
    EXPECT_EQ(Plist::readFile(file), value);
    EXPECT_EQ(
        python(R"(import plistlib, sys
v = plistlib.load(open(sys.argv[1], 'rb'))
print(v['numbers'], len(v['many']), set(v['many']), v['d'].isoformat())
)",
               file),
        "[-5, 0, 255, 256, 65536, 4294967296, -9223372036854775808] 300 {'x'} 2000-12-31T23:59:58.500000\n");
}

TEST(Plist, XMLRefusesWhatItCannotHold) {
    // XML has no way to write a NUL byte: refused with a sentence, never cut short.
    const std::vector<std::pair<const char*, Plist::Value>> cases = {
        {"a string", Plist::Dictionary{{"k", std::string("x\0y", 3)}}},
        {"a key", Plist::Dictionary{{std::string("k\0", 2), "x"}}},
        {"a string in an array", Plist::Array{"a", std::string("\0", 1)}},
    };
    for (const auto& [name, value] : cases) {
        try {
            (void)Plist::toXML(value);
            ADD_FAILURE() << name << " was written";
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find("NUL"), std::string::npos)
                << name << ": " << error.what();
        }
    }
    EXPECT_NO_THROW((void)Plist::toXML(sample()));
}

// Hand-made binary plists: header, objects, offset table, 32-byte trailer.
std::string binaryPlist(const std::string& objects, const std::string& offsets, std::uint8_t count,
                        std::uint8_t top) {
    std::string trailer(32, '\0');
    trailer[6] = 1; // offset size
    trailer[7] = 1; // reference size
    trailer[15] = static_cast<char>(count);
    trailer[23] = static_cast<char>(top);
    trailer[31] = static_cast<char>(8 + objects.size());
    return "bplist00" + objects + offsets + trailer;
}

TEST(Plist, HandMadeBinaryOddities) {
    // An array holding itself: refused, not an endless descent.
    EXPECT_FALSE(Plist::parse(binaryPlist("\xA1\x00", "\x08", 1, 0)));
    // Forty arrays, each holding the next one twice: 2^40 visits if followed naively.
    std::string objects, offsets;
    for (int i = 0; i < 40; ++i) {
        offsets += static_cast<char>(8 + objects.size());
        objects += "\xA2";
        objects += static_cast<char>(i + 1);
        objects += static_cast<char>(i + 1);
    }
    offsets += static_cast<char>(8 + objects.size());
    objects += "\x09";
    EXPECT_FALSE(Plist::parse(binaryPlist(objects, offsets, 41, 0)));
    // A string whose length runs past the end; a reference past the object count.
    EXPECT_FALSE(Plist::parse(binaryPlist("\x5F\x10\x7F", "\x08", 1, 0)));
    EXPECT_FALSE(Plist::parse(binaryPlist("\xA1\x05", "\x08", 1, 0)));
    // The same shapes, well formed, parse.
    EXPECT_EQ(Plist::parse(binaryPlist("\xA1\x01\x09", "\x08\x0A", 2, 0)), Plist::Value(Plist::Array{true}));
}

TEST(Plist, RejectsWhatIsNotAPropertyList) {
    const std::string binary = Plist::toBinary(sample());
    EXPECT_FALSE(Plist::parse(""));
    EXPECT_FALSE(Plist::parse("hello"));
    EXPECT_FALSE(Plist::parse("bplist00"));
    // Every truncation of a binary plist either parses to something or is refused; none crashes.
    for (std::size_t n = 0; n < binary.size(); ++n)
        (void)Plist::parse(std::string_view(binary).substr(0, n));
    EXPECT_FALSE(Plist::readFile("/nonexistent/Info.plist"));
}

TEST(InfoPlist, AFileOfTheCapOrMoreIsUnreadableWithoutBeingRead) {
    // A property list followed by white space parses whole, so only the cap refuses it.
    test::TestEnvironment env;
    const fs::path bundle = env.home() / "Big.app";
    const std::string xml =
        Plist::toXML(Plist::Value(Plist::Dictionary{{"CFBundleIdentifier", "com.example.big"}}));
    test::writePadded(InfoPlist::file(bundle), xml, ReadLimits::propertyList - 1);
    EXPECT_EQ(InfoPlist::read(bundle).identifier, "com.example.big") << "just below the cap is read";
    test::writePadded(InfoPlist::file(bundle), xml, ReadLimits::propertyList);
    EXPECT_EQ(InfoPlist::read(bundle), InfoPlist::Info{});
}

} // namespace
} // namespace tandrel

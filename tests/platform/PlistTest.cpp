#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

#include "TestEnvironment.h"
#include "platform/Plist.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;

// Runs a python3 snippet with the file path as argv[1]; returns its standard output.
std::string python(const std::string& code, const fs::path& file) {
    auto script = file.parent_path() / "script.py";
    test::writeFile(script, code);
    std::string command = "python3 '" + script.string() + "' '" + file.string() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 4096> buffer{};
    while (pipe && fgets(buffer.data(), buffer.size(), pipe.get())) out += buffer.data();
    return out;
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
        "{CFBundleIdentifier:s" + std::string("636f6d2e616e7468726f7069632e636c61756465666f726465736b746f702d776f726b") +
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
plistlib.dump(v, open(sys.argv[1], 'wb'), fmt=plistlib.)") + format + ")\n",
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

TEST(Plist, RejectsWhatIsNotAPropertyList) {
    const std::string binary = Plist::toBinary(sample());
    EXPECT_FALSE(Plist::parse(""));
    EXPECT_FALSE(Plist::parse("hello"));
    EXPECT_FALSE(Plist::parse("bplist00"));
    // Every truncation of a binary plist either parses to something or is refused; none crashes.
    for (std::size_t n = 0; n < binary.size(); ++n) (void)Plist::parse(std::string_view(binary).substr(0, n));
    EXPECT_FALSE(Plist::readFile("/nonexistent/Info.plist"));
}

} // namespace
} // namespace tandrel

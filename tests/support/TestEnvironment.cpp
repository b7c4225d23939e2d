/*
 * Gives a test its own throwaway home and Mac root, along with the helpers that fill them.
 * Constructing the environment redirects three process-wide variables, so code that reads them
 * afterwards sees the temporary folders; destroying it puts the old values back and then deletes
 * the tree. The helpers that create files go through writeFile, which makes the parent folders.
 * setupMac passes the two roots to a child program as arguments and turns a non-zero status into
 * an exception.
 */
#include "TestEnvironment.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <time.h>

#include "Processes.h"
#include "platform/InfoPlist.h"

namespace tandrel::test {

namespace {

// Empty only when the variable is unset; one set to an empty string comes back as an empty string.
// The result is a copy, so a later setenv does not change it.
std::optional<std::string> getEnv(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

} // namespace

TestEnvironment::TestEnvironment() {
    // temp_directory_path reads TMPDIR, so this has to happen before the variable is redirected
    // below. mkdtemp then overwrites the six X characters in place, which makes `pattern` the real
    // path.
    std::string pattern = (fs::temp_directory_path() / "tandrel-test.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    base_ = pattern;
    home_ = base_ / "home";
    macRoot_ = base_ / "mac";
    temporary_ = base_ / "tmp";
    fs::create_directories(home_);
    fs::create_directories(macRoot_ / "Applications");
    fs::create_directories(temporary_);
    // The old values must be recorded before the first setenv. An unset variable is stored as
    // nullopt, which tells the destructor to unset it again.
    for (const char* name : {"HOME", "TANDREL_SYSROOT", "TMPDIR"})
        saved_[name] = getEnv(name);
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("TANDREL_SYSROOT", macRoot_.c_str(), 1);
    ::setenv("TMPDIR", temporary_.c_str(), 1);
}

TestEnvironment::~TestEnvironment() {
    for (const auto& [name, value] : saved_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    // The error_code overload keeps a failed deletion from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(base_, ec);
}

void writeFile(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("could not write " + path.string());
}

void writePadded(const fs::path& path, std::string_view bytes, std::uintmax_t size) {
    writeFile(path, bytes);
    std::ofstream out(path, std::ios::binary | std::ios::app);
    const std::string spaces(1 << 20, ' ');
    // `left` is unsigned, so `size` must be at least bytes.size(). With 10 bytes and a size of 3
    // MiB, `left` starts at 3145718 and the loop writes 1048576, 1048576 and 1048566 spaces.
    for (std::uintmax_t left = size - bytes.size(); left > 0;) {
        const auto n = std::min<std::uintmax_t>(left, spaces.size());
        out.write(spaces.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
    if (!out) throw std::runtime_error("could not write " + path.string());
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void makeOlder(const fs::path& path, int days) {
    struct timespec times[2]{};
    if (::clock_gettime(CLOCK_REALTIME, &times[0]) != 0) throw std::runtime_error("no clock");
    times[0].tv_sec -= static_cast<time_t>(days) * 24 * 60 * 60;
    // utimensat takes the access time first and the modification time second; both get the same
    // moment.
    times[1] = times[0];
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("could not date " + path.string());
}

Plist::Dictionary claudeLikeInfo(const std::string& id, const std::string& version) {
    Plist::Dictionary info{{"CFBundleIdentifier", id},
                           {"CFBundleExecutable", "Claude"},
                           {"CFBundleShortVersionString", version},
                           {"CFBundleVersion", version},
                           {"CFBundleName", "Claude"},
                           {"CFBundleDisplayName", "Claude"},
                           {"CFBundleIconFile", "electron"},
                           {"LSMinimumSystemVersion", "11.0"},
                           {"NSHighResolutionCapable", true}};
    // With the nine fixed keys above, these thirty make 39.
    for (int i = 0; i < 30; ++i)
        info["NSUsageDescription" + std::to_string(i)] =
            "Claude uses this to help you with your work, item " + std::to_string(i);
    return info;
}

void writeBundle(const fs::path& bundle, const Plist::Dictionary& info, bool binary) {
    Plist::Value value(info);
    writeFile(InfoPlist::file(bundle), binary ? Plist::toBinary(value) : Plist::toXML(value));
}

fs::path buildDir() {
    // The build tree is compiled in; TANDREL_BUILD_DIR points a test at another one.
    if (auto dir = getEnv("TANDREL_BUILD_DIR")) return *dir;
    return TANDREL_BINARY_DIR;
}

fs::path macsimProgram(const std::string& name) {
    return buildDir() / "macsim" / name;
}

void setupMac(const TestEnvironment& environment, const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {macsimProgram("macsim").string(), "setup",
                                     environment.macRoot().string(), environment.home().string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto result = runProcess(argv);
    if (result.status != 0) throw std::runtime_error("macsim setup failed: " + result.err);
}

} // namespace tandrel::test

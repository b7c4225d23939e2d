#pragma once
// A simulated Mac for one test: a fresh temporary folder holding a home folder and a Mac
// root, with HOME, TANDREL_SYSROOT and TMPDIR pointed at them until the object dies.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Plist.h"

namespace tandrel::test {

namespace fs = std::filesystem;

class TestEnvironment final {
  public:
    TestEnvironment();
    ~TestEnvironment();
    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;

    const fs::path& base() const noexcept { return base_; }
    /// $HOME
    const fs::path& home() const noexcept { return home_; }
    /// $TANDREL_SYSROOT
    const fs::path& macRoot() const noexcept { return macRoot_; }
    /// $TMPDIR
    const fs::path& temporary() const noexcept { return temporary_; }
    fs::path applications() const { return macRoot_ / "Applications"; }

  private:
    fs::path base_, home_, macRoot_, temporary_;
    std::map<std::string, std::optional<std::string>> saved_;
};

/// Writes `bytes` to `path`, creating the folders above it.
void writeFile(const fs::path& path, std::string_view bytes);
std::string readFile(const fs::path& path);
/// Puts the modification date of `path` itself (a link not followed) `days` days back;
/// throws when it cannot.
void makeOlder(const fs::path& path, int days);
/// Writes `bytes` followed by spaces up to `size` bytes in all, creating the folders above
/// it: a file that still parses as its start does (JSON and XML take trailing white space),
/// of whatever size a reader's cap needs to be tried with.
void writePadded(const fs::path& path, std::string_view bytes, std::uintmax_t size);

/// An Info.plist of Claude's size and shape (some forty keys) under identifier `id`.
Plist::Dictionary claudeLikeInfo(const std::string& id, const std::string& version = "0.9.3");

/// Lays out a bundle with an Info.plist holding `info` (binary or XML).
void writeBundle(const fs::path& bundle, const Plist::Dictionary& info, bool binary = false);

/// The build tree: TANDREL_BUILD_DIR when set, else the one this test program was built in.
fs::path buildDir();

/// A program of the simulated Mac in the build tree (macsim, ditto, codesign, ...).
fs::path macsimProgram(const std::string& name);

/// Runs `macsim setup` (with `extra` arguments, --demo say) for the environment's Mac root
/// and home; throws when it fails.
void setupMac(const TestEnvironment& environment, const std::vector<std::string>& extra = {});

} // namespace tandrel::test

#pragma once
// Helpers for tests that run in a simulated Mac made by the built macsim programs.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TestEnvironment.h"
#include "builder/IconRenderer.h"
#include "platform/Plist.h"

namespace tandrel::test {

/// A program of the simulated Mac in the build tree (macsim, ditto, codesign, ...).
fs::path macsimProgram(const std::string& name);

struct ProcessResult {
    int status = -1;
    std::string out, err;
};

/// Runs a program to its end with the current environment, collecting its output.
ProcessResult runProcess(const std::vector<std::string>& argv, const fs::path& workingFolder = {});

/// A started program, killed when the object dies if it still runs.
class RunningProcess final {
  public:
    explicit RunningProcess(const std::vector<std::string>& argv, const fs::path& workingFolder = {});
    ~RunningProcess();
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;
    /// True when the program has ended (reaping it).
    bool hasExited();
    /// Waits for the program's end and gives its exit status (128 + signal when killed).
    int wait();
    void kill();
    int pid() const noexcept { return pid_; }

  private:
    int pid_ = -1;
    bool reaped_ = false;
    int status_ = -1;
};

/// Draws every image as one flat square of the badge's colour (Tandrel's own artwork in its
/// tile colour), and remembers each badge asked for. Fails like a renderer when given no
/// artwork.
class FakeIconRenderer final : public IconRenderer {
  public:
    std::vector<std::string> badged(const Badge& badge, std::span<const int> sides) const override;
    std::vector<std::string> appArtwork(std::span<const int> sides) const override;
    mutable std::vector<Badge> badges;
};

/// Runs `macsim setup` for the environment's Mac root and home.
void setupMac(const TestEnvironment& environment, const std::vector<std::string>& extra = {});

/// The entitlements the simulated codesign reports for a bundle (absent when none).
std::optional<Plist::Dictionary> entitlementsOf(const fs::path& bundle);
/// True when the simulated codesign finds the bundle's signature intact.
bool signatureHolds(const fs::path& bundle);

/// The Info.plist of a bundle as a dictionary (empty when unreadable or not a dictionary).
Plist::Dictionary infoOf(const fs::path& bundle);

/// Names in `folder` that start with `prefix`.
std::vector<std::string> entriesStartingWith(const fs::path& folder, const std::string& prefix);

} // namespace tandrel::test

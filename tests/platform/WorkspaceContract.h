#pragma once
// What every platform's workspace must do, as parameterised tests: each platform's test
// program instantiates them with its own workspace and the programs it starts from bundles
// (LinuxWorkspaceTest.cpp, MacWorkspaceTest.cpp).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Processes.h"
#include "TestEnvironment.h"
#include "platform/Workspace.h"

namespace tandrel::test {

struct WorkspacePlatform {
    std::string name;
    std::function<std::shared_ptr<Workspace>()> make;
    /// A program that waits for the number of seconds it is given (sleep).
    fs::path sleeper;
    /// A program that ends at once (true).
    fs::path quick;
    /// A program that waits after `waiterArguments`, whatever arguments follow them, without
    /// running another program in its place.
    fs::path waiter;
    std::vector<std::string> waiterArguments;
    /// Whether the programs above can be brought to the front and hear the polite request
    /// to quit. On the Mac they cannot: both go through the window server and the program's
    /// event loop, which a command-line program has not.
    bool programsAnswerTheDesktop = true;
};

inline std::ostream& operator<<(std::ostream& out, const WorkspacePlatform& platform) {
    return out << platform.name;
}

class WorkspaceContract : public ::testing::TestWithParam<WorkspacePlatform> {
  protected:
    const WorkspacePlatform& platform() const { return GetParam(); }

    TestEnvironment env;
    ProcessReaper reaper{env.base()};
    std::shared_ptr<Workspace> workspace = GetParam().make();
};

/// Lays out a bundle identified as `identifier` whose executable, named `name`, is a copy
/// of `program`; gives the executable's path.
fs::path makeProgramBundle(const fs::path& bundle, const std::string& identifier, const std::string& name,
                           const fs::path& program);

// Bundle identifiers are visible machine-wide; a suffix of our process id keeps test
// runs that overlap (another build tree, ctest -j) from seeing each other's processes.
std::string uniqueIdentifier(const std::string& base);

struct Outcome {
    std::optional<std::string> error;
    std::thread::id thread;
};

/// Opens `bundle` and waits for the workspace's report.
Outcome openAndWait(Workspace& workspace, const fs::path& bundle, const OpenConfiguration& configuration);

/// The listed applications with bundle identifier `id`.
std::vector<RunningApplication> withIdentifier(Workspace& workspace, const std::string& id);

} // namespace tandrel::test

#pragma once
// The desktop's view of applications: which are running, bringing one to the front,
// asking one to quit, opening an application, a file, or showing a file in the file
// browser. Each platform has its own (platform/linux, platform/mac; the build takes one),
// reached through makeNativeWorkspace; tests install a fake.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

struct RunningApplication {
    int pid = 0;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::filesystem::path> bundleURL;
    bool operator==(const RunningApplication&) const = default;
};

struct OpenConfiguration {
    bool createsNewApplicationInstance = false;
    std::vector<std::string> arguments;
    /// Added to the inherited environment.
    std::map<std::string, std::string> environment;
    bool operator==(const OpenConfiguration&) const = default;
};

class Workspace {
  public:
    /// Called once, from any thread; absent on success, else the error's description.
    using Completion = std::function<void(std::optional<std::string> error)>;

    virtual ~Workspace() = default;
    virtual std::vector<RunningApplication> runningApplications() = 0;
    /// Brings the application to the front; best effort.
    virtual bool activate(const RunningApplication& app) = 0;
    /// The polite request to quit (not a forced kill).
    virtual bool terminate(const RunningApplication& app) = 0;
    /// Opens the application bundle at `bundle` without waiting; `completion` reports
    /// the outcome from another thread.
    virtual void openApplication(const std::filesystem::path& bundle, const OpenConfiguration& configuration,
                                 Completion completion) = 0;
    /// Opens a file with its default application without waiting; `completion` reports,
    /// from any thread, a sentence when nothing could open it (no such application).
    virtual void openFile(const std::filesystem::path& file, Completion completion) = 0;
    /// Shows a file in the file browser; `completion` as for openFile (no file browser).
    virtual void revealFile(const std::filesystem::path& file, Completion completion) = 0;
    /// Registers a bundle with the system's application database (no-op where there is none).
    virtual void registerApplication(const std::filesystem::path& bundle) = 0;

    /// The workspace in use (the platform's own unless one was installed). Shared: it stays
    /// alive for its holder even when another is installed meanwhile.
    static std::shared_ptr<Workspace> shared();
    /// Replaces the shared workspace (tests, UI); nullptr restores the platform's own.
    static void install(std::shared_ptr<Workspace> workspace);
};

/// A new workspace of the platform Tandrel was built for: defined once in platform/linux and
/// once in platform/mac, and the build compiles one of them. Takes its settings from System
/// (the Mac's root, the home folder), so callers pass none. Never null; each call makes an
/// instance of its own. Workspace::shared() calls it with its lock held, so it must not ask
/// for the shared workspace or install one.
std::shared_ptr<Workspace> makeNativeWorkspace();

} // namespace tandrel

#pragma once
// A workspace for tests: a running-application list the test sets, and a record of every
// request. Opening an application succeeds, fails with a set text, or waits until the
// test completes it; one that succeeds leaves the bundle running, as the platform's does,
// unless the test says it starts nothing. Install it with FakeWorkspace::installed(); the
// platform's own workspace comes back when the returned handle dies.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Workspace.h"

namespace tandrel::test {

class FakeWorkspace final : public Workspace {
  public:
    struct Open {
        std::filesystem::path bundle;
        OpenConfiguration configuration;
    };

    /// Makes one and installs it as the shared workspace until the handle is released.
    static std::shared_ptr<FakeWorkspace> installed();
    ~FakeWorkspace() override;

    std::vector<RunningApplication> runningApplications() override;
    bool activate(const RunningApplication& app) override;
    bool terminate(const RunningApplication& app) override;
    void openApplication(const std::filesystem::path& bundle, const OpenConfiguration& configuration,
                         Completion completion) override;
    void openFile(const std::filesystem::path& file, Completion completion) override;
    void revealFile(const std::filesystem::path& file, Completion completion) override;
    void registerApplication(const std::filesystem::path& bundle) override;

    // What the test sets.
    void setRunning(std::vector<RunningApplication> apps);
    /// Adds an application running from `bundle`, under the identifier its Info.plist
    /// gives (none when it can't be read); returns its pid.
    int addRunning(const std::filesystem::path& bundle);
    /// Adds an application running from `bundle` under `bundleIdentifier`, whatever the
    /// bundle holds; returns its pid.
    int addRunning(const std::filesystem::path& bundle, std::optional<std::string> bundleIdentifier);
    /// Whether an open that succeeds leaves the bundle running (the default) or starts
    /// nothing, as when the application quits at once.
    void setOpensStart(bool start);
    /// Opening fails with this text (absent: succeeds).
    void setOpenError(std::optional<std::string> text);
    /// Opening or showing a file fails with this text (absent: succeeds).
    void setOpenFileError(std::optional<std::string> text);
    /// Opening waits until completePending() (absent: completes at once, on another thread).
    void setDeferOpens(bool defer);
    /// Completes the waiting opens with the set outcome; returns how many.
    std::size_t completePending();

    // What the test reads.
    std::vector<Open> opens() const;
    std::vector<int> activated() const;
    std::vector<int> terminated() const;
    std::vector<std::filesystem::path> openedFiles() const;
    std::size_t listings() const;

  private:
    /// Records a file opened or shown and reports the set outcome from another thread.
    void fileRequest(const std::filesystem::path& file, const Completion& completion);
    /// Adds the bundle of a successful open to the running list, if opens start; holds mutex_.
    void startLocked(const std::filesystem::path& bundle);

    mutable std::mutex mutex_;
    std::vector<RunningApplication> running_;
    std::optional<std::string> openError_;
    std::optional<std::string> openFileError_;
    bool defer_ = false;
    bool opensStart_ = true;
    /// Opens waiting for completePending, with the bundle each opens.
    std::vector<std::pair<std::filesystem::path, Completion>> pending_;
    std::vector<Open> opens_;
    std::vector<int> activated_, terminated_;
    std::vector<std::filesystem::path> openedFiles_;
    std::size_t listings_ = 0;
    int nextPid_ = 1000;
};

} // namespace tandrel::test

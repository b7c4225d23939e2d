/*
 * Keeps the set outcomes, the running list and the recorded requests behind one mutex, so the
 * test's thread and the program's may both use them. An open finishes within openApplication or is
 * parked in pending_ until completePending; on both paths startLocked comes before the completion,
 * so a completion that lists the applications already finds the bundle. Completions run with the
 * mutex released, on a thread joined before the call returns. They may therefore call back into
 * this object, but must not wait for work the calling thread does afterwards, and an exception
 * leaving one ends the test program.
 */
#include "FakeWorkspace.h"

#include <thread>

#include "platform/InfoPlist.h"

namespace tandrel::test {

std::shared_ptr<FakeWorkspace> FakeWorkspace::installed() {
    auto fake = std::make_shared<FakeWorkspace>();
    Workspace::install(fake);
    // The shared slot holds one reference; the test's handle going away must restore the
    // platform's workspace, so hand out an aliasing pointer whose deleter does that.
    return std::shared_ptr<FakeWorkspace>(fake.get(), [keep = fake](FakeWorkspace*) mutable {
        Workspace::install(nullptr);
        // The deleter lives in the control block for as long as a weak_ptr to the handle does, so
        // its own reference is dropped here rather than with the lambda; that is why the lambda is
        // mutable.
        keep.reset();
    });
}

FakeWorkspace::~FakeWorkspace() = default;

std::vector<RunningApplication> FakeWorkspace::runningApplications() {
    std::lock_guard lock(mutex_);
    ++listings_;
    return running_;
}

bool FakeWorkspace::activate(const RunningApplication& app) {
    std::lock_guard lock(mutex_);
    activated_.push_back(app.pid);
    return true;
}

// Notes the pid and leaves running_ alone, so the application stays listed until the test calls
// setRunning.
bool FakeWorkspace::terminate(const RunningApplication& app) {
    std::lock_guard lock(mutex_);
    terminated_.push_back(app.pid);
    return true;
}

void FakeWorkspace::openApplication(const std::filesystem::path& bundle,
                                    const OpenConfiguration& configuration, Completion completion) {
    std::optional<std::string> error;
    {
        std::lock_guard lock(mutex_);
        opens_.push_back(Open{bundle, configuration});
        if (defer_) {
            // No outcome is chosen yet: openError_ and opensStart_ count as they stand when
            // completePending runs, not as they are now.
            pending_.emplace_back(bundle, std::move(completion));
            return;
        }
        error = openError_;
        if (!error) startLocked(bundle);
    }
    // The platform reports from a thread of its own.
    std::thread([completion = std::move(completion), error] {
        if (completion) completion(error);
    }).join();
}

void FakeWorkspace::startLocked(const std::filesystem::path& bundle) {
    if (!opensStart_) return;
    // Pids count up from 1000 and are not reused: two opens give 1000 and 1001, even if setRunning
    // empties the list in between.
    running_.push_back(RunningApplication{nextPid_++, InfoPlist::read(bundle).identifier, bundle});
}

void FakeWorkspace::fileRequest(const std::filesystem::path& file, const Completion& completion) {
    std::optional<std::string> error;
    {
        std::lock_guard lock(mutex_);
        openedFiles_.push_back(file);
        error = openFileError_;
    }
    // Capturing completion by reference is enough because the join keeps this call, and so the
    // caller's object, alive until the thread ends.
    std::thread([&completion, error] {
        if (completion) completion(error);
    }).join();
}

void FakeWorkspace::openFile(const std::filesystem::path& file, Completion completion) {
    fileRequest(file, completion);
}

void FakeWorkspace::revealFile(const std::filesystem::path& file, Completion completion) {
    fileRequest(file, completion);
}

void FakeWorkspace::setOpenFileError(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    openFileError_ = std::move(text);
}

void FakeWorkspace::registerApplication(const std::filesystem::path&) {}

void FakeWorkspace::setRunning(std::vector<RunningApplication> apps) {
    std::lock_guard lock(mutex_);
    running_ = std::move(apps);
}

int FakeWorkspace::addRunning(const std::filesystem::path& bundle) {
    // Takes no lock here, since the overload locks mutex_, which is not recursive.
    return addRunning(bundle, InfoPlist::read(bundle).identifier);
}

int FakeWorkspace::addRunning(const std::filesystem::path& bundle,
                              std::optional<std::string> bundleIdentifier) {
    std::lock_guard lock(mutex_);
    int pid = nextPid_++;
    running_.push_back(RunningApplication{pid, std::move(bundleIdentifier), bundle});
    return pid;
}

void FakeWorkspace::setOpensStart(bool start) {
    std::lock_guard lock(mutex_);
    opensStart_ = start;
}

void FakeWorkspace::setOpenError(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    openError_ = std::move(text);
}

void FakeWorkspace::setDeferOpens(bool defer) {
    std::lock_guard lock(mutex_);
    defer_ = defer;
}

std::size_t FakeWorkspace::completePending() {
    std::vector<std::pair<std::filesystem::path, Completion>> pending;
    std::optional<std::string> error;
    {
        std::lock_guard lock(mutex_);
        // Emptying pending_ under the lock means an open that a completion defers lands in the
        // fresh list and waits for the next call.
        pending.swap(pending_);
        error = openError_;
        // Every waiting bundle is started before the first completion runs: with two opens
        // waiting, the first completion already sees both running.
        if (!error)
            for (const auto& open : pending)
                startLocked(open.first);
    }
    for (auto& open : pending) {
        std::thread([&completion = open.second, error] {
            if (completion) completion(error);
        }).join();
    }
    return pending.size();
}

std::vector<FakeWorkspace::Open> FakeWorkspace::opens() const {
    std::lock_guard lock(mutex_);
    return opens_;
}
std::vector<int> FakeWorkspace::activated() const {
    std::lock_guard lock(mutex_);
    return activated_;
}
std::vector<int> FakeWorkspace::terminated() const {
    std::lock_guard lock(mutex_);
    return terminated_;
}
std::vector<std::filesystem::path> FakeWorkspace::openedFiles() const {
    std::lock_guard lock(mutex_);
    return openedFiles_;
}
std::size_t FakeWorkspace::listings() const {
    std::lock_guard lock(mutex_);
    return listings_;
}

} // namespace tandrel::test

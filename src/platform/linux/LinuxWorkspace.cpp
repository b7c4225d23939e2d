#include "platform/linux/LinuxWorkspace.h"

// Placeholder until the process-backed workspace lands: it sees no running
// applications and cannot open anything.

namespace tandrel {

namespace {

class LinuxWorkspace final : public Workspace {
public:
    std::vector<RunningApplication> runningApplications() override { return {}; }
    bool activate(const RunningApplication&) override { return false; }
    bool terminate(const RunningApplication&) override { return false; }
    void openApplication(const std::filesystem::path&, const OpenConfiguration&, Completion completion) override {
        if (completion) completion(std::string("Opening applications is not available yet."));
    }
    void openFile(const std::filesystem::path&) override {}
    void revealFile(const std::filesystem::path&) override {}
    void registerApplication(const std::filesystem::path&) override {}
};

} // namespace

std::shared_ptr<Workspace> makeLinuxWorkspace() { return std::make_shared<LinuxWorkspace>(); }

} // namespace tandrel

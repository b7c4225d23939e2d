// Keeping the copies current, end to end in a simulated Mac: Claude updates, the refresh
// rebuilds the copies with the real builder and the simulated Mac's tools, one at a time,
// without a launch; a running copy waits until it quits; the user's work goes first; a
// failure is kept for the pane, never raised as an error.

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "FakeWorkspace.h"
#include "MacTestSupport.h"
#include "ManualDispatcher.h"
#include "Profiles.h"
#include "app/AppState.h"
#include "builder/BuildError.h"
#include "builder/BundleBuilder.h"
#include "model/Paths.h"
#include "model/ProfileConf.h"
#include "model/ProfileLayout.h"
#include "platform/HomeLock.h"
#include "platform/System.h"

namespace tandrel::test {
namespace {

class FreeSpace final : public System::Service {
  public:
    explicit FreeSpace(std::uint64_t bytes) : bytes_(bytes) {}
    std::optional<std::uint64_t> availableCapacity(const fs::path&) const override { return bytes_; }

  private:
    std::uint64_t bytes_;
};

constexpr std::uint64_t plenty = 10'000'000'000;

/// A simulated Mac with two managed profiles, Home and Work, built from Claude 0.9.3 by the
/// real builder, and the state on it, pumped by hand.
class SimulatedMac final {
  public:
    SimulatedMac() {
        setupMac(environment); // Claude 0.9.3
        System::install(std::make_shared<FreeSpace>(plenty));
        for (const auto& [slug, name] : {std::pair{"work", "Work"}, std::pair{"home", "Home"}}) {
            const ProfilePaths paths = layOutManagedProfile(slug, managedRecord(name, "#2563EB", "0.9.3"));
            BundleBuilder::build(slug, name, "#2563EB", paths.copy, {}, *icons);
        }
        state = AppState::make(dispatcher, AppState::CopyBuilder::drawingWith(icons));
        state->setLockWait(std::chrono::milliseconds(100));
        state->addObserver([this](AppState::Field field, AppState::Phase phase) {
            if (phase != AppState::Phase::didChange) return;
            if (field == AppState::Field::upkeep && state->updating() != lastUpdating) {
                lastUpdating = state->updating();
                updating.push_back(lastUpdating.value_or("-"));
            }
            if (field == AppState::Field::busy && state->busy()) busyTexts.push_back(*state->busy());
            if (field == AppState::Field::error && state->error()) errors.push_back(*state->error());
        });
    }
    ~SimulatedMac() {
        state.reset();
        dispatcher->discardAll();
        System::install(nullptr);
    }

    void updateClaude(const std::string& version) {
        const auto result = runProcess(
            {macsimProgram("macsim").string(), "set-version", environment.macRoot().string(), version});
        ASSERT_EQ(result.status, 0) << result.err;
    }
    /// One turn of the 2-second refresh, and everything it set going.
    void tick() {
        dispatcher->advance(AppState::refreshInterval);
        dispatcher->runAll();
    }
    /// The version profile.conf records and the one the copy itself was made from.
    std::pair<std::string, std::string> versions(const std::string& slug) const {
        const auto info = infoOf(ProfileLayout::copy(slug));
        const auto found = info.find("CFBundleShortVersionString");
        const std::string* shown = found == info.end() ? nullptr : found->second.string();
        return {ProfileConf::read(ProfileLayout::conf(slug))["VERSION"], shown ? *shown : "?"};
    }

    TestEnvironment environment;
    std::shared_ptr<FakeWorkspace> workspace = FakeWorkspace::installed();
    std::shared_ptr<ManualDispatcher> dispatcher = std::make_shared<ManualDispatcher>();
    std::shared_ptr<FakeIconRenderer> icons = std::make_shared<FakeIconRenderer>();
    std::shared_ptr<AppState> state;
    std::optional<std::string> lastUpdating;
    std::vector<std::string> updating; // each change of the profile being rebuilt ("-": none)
    std::vector<std::string> busyTexts, errors;
};

const std::pair<std::string, std::string> before{"0.9.3", "0.9.3"}, after{"0.9.4", "0.9.4"};

TEST(BackgroundRebuildTest, TheCopiesFollowClaudeAsTheSettingTheRunningSetAndTheDiskAllow) {
    struct Case {
        std::string name;
        bool keep;
        std::function<void(SimulatedMac&)> arrange;
        std::pair<std::string, std::string> work, home;
        std::vector<std::string> updating;
        std::set<std::string> failed;
    };
    const std::vector<Case> cases = {
        {"on, both stopped", true, [](SimulatedMac&) {}, after, after, {"home", "-", "work", "-"}, {}},
        {"on, home running",
         true,
         [](SimulatedMac& t) { t.workspace->addRunning(ProfileLayout::copy("home")); },
         after,
         before,
         {"work", "-"},
         {}},
        {"off", false, [](SimulatedMac&) {}, before, before, {}, {}},
        {"on, no room on the disk",
         true,
         [](SimulatedMac&) { System::install(std::make_shared<FreeSpace>(1000)); },
         before,
         before,
         {"home", "-", "work", "-"},
         {"home", "work"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedMac mac;
        c.arrange(mac);
        mac.state->setKeepCopiesCurrent(c.keep);
        mac.updateClaude("0.9.4");
        mac.tick();
        // A failed copy is not tried again at every refresh.
        mac.tick();

        EXPECT_EQ(mac.versions("work"), c.work);
        EXPECT_EQ(mac.versions("home"), c.home);
        if (c.work == after) EXPECT_TRUE(signatureHolds(ProfileLayout::copy("work")));
        EXPECT_EQ(mac.updating, c.updating);
        std::set<std::string> failed;
        for (const auto& [slug, failure] : mac.state->updateFailures()) {
            failed.insert(slug);
            EXPECT_EQ(failure.version, "0.9.4");
            EXPECT_EQ(failure.reason, BuildError::lowDisk().what());
        }
        EXPECT_EQ(failed, c.failed);
        // Nothing was launched, nothing covered the window, nothing was raised as an error.
        EXPECT_TRUE(mac.workspace->opens().empty());
        EXPECT_TRUE(mac.busyTexts.empty());
        EXPECT_TRUE(mac.errors.empty());
        EXPECT_FALSE(HomeLock::isHeld(Paths::root()));
    }
}

TEST(BackgroundRebuildTest, ARunningCopyIsRebuiltOnceItQuits) {
    SimulatedMac mac;
    mac.workspace->addRunning(ProfileLayout::copy("work"));
    mac.state->setKeepCopiesCurrent(true);
    mac.updateClaude("0.9.4");
    mac.tick();
    EXPECT_EQ(mac.versions("work"), before);
    EXPECT_EQ(mac.versions("home"), after);

    mac.workspace->setRunning({});
    mac.tick();
    EXPECT_EQ(mac.versions("work"), after);
    EXPECT_TRUE(signatureHolds(ProfileLayout::copy("work")));
    EXPECT_EQ(mac.updating, (std::vector<std::string>{"home", "-", "work", "-"}));
    EXPECT_EQ(mac.state->profile("work")->builtFromVersion, "0.9.4");
    EXPECT_TRUE(mac.workspace->opens().empty());
}

TEST(BackgroundRebuildTest, ARebuildMakesWayForTheUsersCreateAndGoesOnAfterIt) {
    SimulatedMac mac;
    mac.state->setKeepCopiesCurrent(true);
    mac.updateClaude("0.9.4");
    mac.dispatcher->advance(AppState::refreshInterval);
    // The first copy's rebuild is under way, holding the profiles.
    ASSERT_EQ(mac.state->updating(), "home");
    EXPECT_TRUE(HomeLock::isHeld(Paths::root()));

    mac.state->create("Travel", "#16A34A", std::nullopt, {});
    EXPECT_EQ(mac.state->busy(), "Pausing the update of Home");
    mac.dispatcher->runAll();
    EXPECT_TRUE(mac.errors.empty()) << mac.errors.front();
    ASSERT_TRUE(mac.state->profile("travel"));
    EXPECT_EQ(mac.versions("travel"), after);
    // Home's rebuild stopped at its first step, its copy as it was; none started while
    // the creation ran.
    EXPECT_EQ(mac.versions("home"), before);
    EXPECT_TRUE(signatureHolds(ProfileLayout::copy("home")));
    EXPECT_EQ(mac.updating, (std::vector<std::string>{"home", "-"}));
    EXPECT_EQ(mac.state->busy(), std::nullopt);

    mac.tick();
    EXPECT_EQ(mac.versions("home"), after);
    EXPECT_EQ(mac.versions("work"), after);
    EXPECT_EQ(mac.updating, (std::vector<std::string>{"home", "-", "home", "-", "work", "-"}));
    EXPECT_TRUE(mac.errors.empty());
}

} // namespace
} // namespace tandrel::test

/*
 * Runs an AppState against fakes and keeps what it did for the test to compare. The helpers lay
 * out Claude and the profiles on disk; start() then makes the state with the fake builder's
 * functions and attaches the observer that fills the logs. From there the test drives the state
 * through the dispatcher and reads calls(), events and busyTexts. The state pointer is empty until
 * start().
 */
#pragma once
// The fixture the application-state tests share: a temporary Mac with a fake workspace,
// a dispatcher pumped by hand, a copy builder that records what it is asked to do, and a
// log of every published change.

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>

#include "FakeWorkspace.h"
#include "ManualDispatcher.h"
#include "Profiles.h"
#include "TestEnvironment.h"
#include "app/AppState.h"
#include "model/ProfileConf.h"

namespace tandrel::test {

/// Builds copies by writing just an Info.plist, announcing two steps on the way.
class FakeBuilder final {
  public:
    struct Call {
        std::string what; // "build" or "refresh"
        std::string slug, name, colorHex;
        fs::path bundle;
        std::thread::id thread;
    };

    // Both functions hold a pointer to this object, so it has to stay in place and outlive every
    // state they are handed to.
    AppState::CopyBuilder functions() {
        AppState::CopyBuilder builder;
        builder.build = [this](const std::string& slug, const std::string& name, const std::string& colorHex,
                               const fs::path& bundle, const BundleBuilder::Progress& progress) {
            record({"build", slug, name, colorHex, bundle, std::this_thread::get_id()});
            progress("Checking Claude");
            progress("Copying Claude");
            // Thrown after two steps but before the bundle is written: a failed build is in
            // calls(), has announced "Checking Claude" and "Copying Claude", and has written
            // nothing at the bundle path.
            if (failure) throw std::runtime_error(*failure);
            writeBundle(bundle, {{"CFBundleIdentifier", "com.anthropic.claudefordesktop-" + slug},
                                 {"CFBundleDisplayName", "Claude (" + name + ")"},
                                 {"CFBundleExecutable", "Claude"}});
            progress("Signing");
        };
        builder.refresh = [this](const std::string& slug, const fs::path& bundle, const std::string& name,
                                 const std::string& colorHex) {
            // Refresh takes the bundle before the name while Call keeps it after the colour, so
            // the order changes here. No file is touched.
            record({"refresh", slug, name, colorHex, bundle, std::this_thread::get_id()});
            if (failure) throw std::runtime_error(*failure);
        };
        return builder;
    }

    // A copy made under the lock, so a test can walk it while another thread records.
    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    std::optional<std::string> failure;

  private:
    void record(Call call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

class AppStateTest : public ::testing::Test {
  protected:
    ~AppStateTest() override {
        // This body runs before the members are destroyed, so the builder and the logs that the
        // state's callbacks point to are still there when the fixture lets go of it.
        state.reset();
        dispatcher->discardAll();
    }

    TestEnvironment env;
    std::shared_ptr<FakeWorkspace> workspace = FakeWorkspace::installed();
    std::shared_ptr<ManualDispatcher> dispatcher = std::make_shared<ManualDispatcher>();
    FakeBuilder builder;
    std::shared_ptr<AppState> state;

    struct Event {
        AppState::Field field;
        AppState::Phase phase;
        std::thread::id thread;
    };
    std::vector<Event> events;
    /// Every value busy was given, in order.
    std::vector<std::optional<std::string>> busyTexts;

    fs::path root() const { return env.home() / ".tandrel"; }
    fs::path claudeApp() const { return env.applications() / "Claude.app"; }

    // Has the same default version as addManaged, so app and copies agree unless a test passes
    // another.
    void installClaude(const std::string& version = "1.2.0") {
        writeBundle(claudeApp(), {{"CFBundleIdentifier", "com.anthropic.claudefordesktop"},
                                  {"CFBundleShortVersionString", version},
                                  {"CFBundleExecutable", "Claude"}});
    }

    /// A managed profile folder with its copy, as a creation would leave it.
    fs::path addManaged(const std::string& slug, const std::string& name,
                        const std::string& color = "#2563eb", const std::string& version = "1.2.0",
                        bool upToDateIcon = true, ProfileConf::Values extra = {}) {
        ProfileConf::Record record = managedRecord(name, color, version);
        record.created = "2025-01-31T09:15:00Z";
        if (!upToDateIcon) record.icon.reset();
        // Goes through the plain key and value form so that extra can add a key or replace one the
        // record has set.
        ProfileConf::Values conf = ProfileConf::values(record);
        for (auto& [k, v] : extra)
            conf[k] = v;
        return layOutManagedProfile(
                   slug, ProfileConf::record(conf),
                   Plist::Dictionary{{"CFBundleIdentifier", "com.anthropic.claudefordesktop-" + slug}})
            .folder;
    }

    void start() {
        state = AppState::make(dispatcher, builder.functions());
        state->addObserver([this](AppState::Field field, AppState::Phase phase) {
            events.push_back({field, phase, std::this_thread::get_id()});
            // Read only once the change is made, so the entry is the new value; the end of the
            // work is logged as an empty one.
            if (field == AppState::Field::busy && phase == AppState::Phase::didChange)
                busyTexts.push_back(state->busy());
        });
    }

    Profile listed(const std::string& slug) {
        auto p = state->profile(slug);
        if (!p) throw std::runtime_error("not listed: " + slug);
        return *p;
    }

    std::vector<std::string> slugs() const {
        std::vector<std::string> out;
        for (const auto& p : state->profiles())
            out.push_back(p.slug);
        return out;
    }
};

} // namespace tandrel::test

#include "ctl/Session.h"

#include <atomic>
#include <utility>

#include "app/AppState.h"
#include "app/ThreadDispatcher.h"
#include "ctl/Output.h"
#include "model/Paths.h"
#include "platform/Workspace.h"

namespace tandrel::Ctl {

/// Passes everything to the workspace in use and counts the openings whose outcome
/// is still to come, so `launch` can wait for the workspace to report the start.
class WatchedWorkspace final : public Workspace {
  public:
    WatchedWorkspace(std::shared_ptr<Workspace> inner, std::shared_ptr<Dispatcher> dispatcher)
        : inner_(std::move(inner)), dispatcher_(std::move(dispatcher)) {}

    std::vector<RunningApplication> runningApplications() override { return inner_->runningApplications(); }
    bool activate(const RunningApplication& app) override { return inner_->activate(app); }
    bool terminate(const RunningApplication& app) override { return inner_->terminate(app); }
    void openApplication(const std::filesystem::path& bundle, const OpenConfiguration& configuration,
                         Completion completion) override {
        ++pending_;
        inner_->openApplication(bundle, configuration,
                                [this, completion = std::move(completion)](std::optional<std::string> error) {
                                    if (completion) completion(std::move(error));
                                    // Posted after whatever the completion posted, and it wakes the loop.
                                    dispatcher_->onMain([this] { --pending_; });
                                });
    }
    // Where tandrelctl runs (over ssh, in a script) there is often nothing to open a file
    // with: that is said on standard error, and the command's work stands.
    void openFile(const std::filesystem::path& file, Completion completion) override {
        ++pending_;
        inner_->openFile(file, warnInstead(std::move(completion)));
    }
    void revealFile(const std::filesystem::path& file, Completion completion) override {
        ++pending_;
        inner_->revealFile(file, warnInstead(std::move(completion)));
    }
    void registerApplication(const std::filesystem::path& bundle) override {
        inner_->registerApplication(bundle);
    }

    int pending() const { return pending_; }

  private:
    Completion warnInstead(Completion completion) {
        return [this, completion = std::move(completion)](std::optional<std::string> error) {
            if (completion) completion(std::nullopt);
            dispatcher_->onMain([this, error = std::move(error)] {
                if (error) printError(*error + "\n");
                --pending_;
            });
        };
    }

    std::shared_ptr<Workspace> inner_;
    std::shared_ptr<Dispatcher> dispatcher_;
    std::atomic<int> pending_{0};
};

namespace {

/// The renderer run() was given, for the sessions of the command it runs.
std::shared_ptr<const IconRenderer> sessionIcons;

} // namespace

void Session::drawIconsWith(std::shared_ptr<const IconRenderer> icons) {
    sessionIcons = std::move(icons);
}

Session::Session() : dispatcher_(std::make_shared<ThreadDispatcher>()) {
    // The workspace in use: the platform's own, or one a test installed.
    workspace_ = std::make_shared<WatchedWorkspace>(Workspace::shared(), dispatcher_);
    Workspace::install(workspace_);
    state_ = AppState::make(dispatcher_, AppState::CopyBuilder::drawingWith(sessionIcons));
    state_->addObserver([this](AppState::Field field, AppState::Phase phase) {
        if (phase != AppState::Phase::didChange) return;
        if (field == AppState::Field::busy && state_->busy()) printError(*state_->busy() + "\n");
        if (field == AppState::Field::error && state_->error()) error_ = state_->error();
        if (field == AppState::Field::notice && state_->notice()) notice_ = state_->notice();
    });
}

Session::~Session() {
    // Nothing of ours may run once the program winds down.
    dispatcher_->runUntilIdle();
    Workspace::install(nullptr);
}

std::optional<Profile> Session::profile(const std::string& slug) {
    if (auto p = state_->profile(slug)) return p;
    std::string text = "No profile called “" + slug + "”.";
    const std::string slugified = Paths::slugify(slug);
    for (const auto& p : state_->profiles()) {
        if (p.slug == slugified || p.name == slug) {
            text += " Did you mean “" + p.slug + "”?";
            break;
        }
    }
    printFailure(text);
    return std::nullopt;
}

int Session::finish(Notices notices) {
    dispatcher_->run([this] { return dispatcher_->idle() && workspace_->pending() == 0; });
    if (notice_) {
        const std::string line = *std::exchange(notice_, std::nullopt) + "\n";
        if (notices == Notices::toOutput)
            print(line);
        else
            printError(line);
    }
    if (error_) {
        printFailure(*std::exchange(error_, std::nullopt));
        return 1;
    }
    return 0;
}

int withProfile(const std::string& slug, const std::function<int(Session&, const Profile&)>& body) {
    Session session;
    const std::optional<Profile> profile = session.profile(slug);
    if (!profile) return 1;
    return body(session, *profile);
}

} // namespace tandrel::Ctl

/*
 * Keeps the published profile list, running set and selection in step with the disk, and carries
 * writing operations from the main thread to the background and back. The setters go through
 * assign, so observers hear of a change on both sides of it; reload fills the list first, because
 * the selection and the running set are both worked out from it. A writing operation passes
 * through whenLocked, which hands over the lock at once or after a wait, to runLocked. That does
 * the slow part in the background and ends on the main thread with busy cleared and either fresh
 * profiles or an error.
 */
#include "app/AppState.h"
#include "app/Failure.h"

#include <exception>

#include "builder/BundleBuilder.h"
#include "discovery/AccountCache.h"
#include "discovery/AccountCacheFile.h"
#include "discovery/Discovery.h"
#include "launcher/Launcher.h"
#include "model/Paths.h"
#include "platform/Files.h"
#include "platform/HomeLock.h"
#include "platform/InfoPlist.h"
#include "platform/Workspace.h"
#include "sync/Sync.h"

namespace tandrel {

namespace fs = std::filesystem;

AppState::CopyBuilder AppState::CopyBuilder::drawingWith(std::shared_ptr<const IconRenderer> icons) {
    CopyBuilder builder;
    builder.build = [icons](const std::string& slug, const std::string& name, const std::string& colorHex,
                            const std::filesystem::path& bundle, const BundleBuilder::Progress& progress) {
        BundleBuilder::build(slug, name, colorHex, bundle, progress, *icons);
    };
    builder.refresh = [icons](const std::string& slug, const std::filesystem::path& bundle,
                              const std::string& name, const std::string& colorHex) {
        BundleBuilder::refresh(slug, bundle, name, colorHex, *icons);
    };
    return builder;
}

std::shared_ptr<AppState> AppState::make(std::shared_ptr<Dispatcher> dispatcher, CopyBuilder builder) {
    // Created with new because the constructor is private and std::make_shared could not reach it.
    // The shared pointer has to own the object before anything calls shared_from_this.
    std::shared_ptr<AppState> state(new AppState(std::move(dispatcher), std::move(builder)));
    // What an earlier process found in the account files spares the first scan reading them.
    AccountCacheFile::load(*state->accounts_);
    state->reload();
    // The state owns the dispatcher, and the dispatcher keeps this callback. A shared pointer in
    // it would form a cycle, and neither would be destroyed.
    std::weak_ptr<AppState> weak = state;
    state->dispatcher_->every(refreshInterval, [weak] {
        if (auto alive = weak.lock()) {
            alive->refreshRunning();
            alive->keepCopiesCurrent();
        }
    });
    return state;
}

AppState::AppState(std::shared_ptr<Dispatcher> dispatcher, CopyBuilder builder)
    : dispatcher_(std::move(dispatcher)), builder_(std::move(builder)),
      accounts_(std::make_unique<AccountCache>()) {}

// Defaulted here, where AccountCache is a complete type: the header only declares it, and
// std::unique_ptr needs the full type to delete it.
AppState::~AppState() = default;

// Publishing

void AppState::notify(Field field, Phase phase) {
    // Observers may add or remove observers while being told.
    auto observers = observers_;
    // An observer removed during this loop still hears this phase, and one added during it first
    // hears the next, because the loop runs over the copy.
    for (const auto& [token, observer] : observers)
        observer(field, phase);
}

template <class T> void AppState::assign(Field field, T& member, T value) {
    notify(field, Phase::willChange);
    member = std::move(value);
    notify(field, Phase::didChange);
}

void AppState::setProfiles(std::vector<Profile> profiles) {
    assign(Field::profiles, profiles_, std::move(profiles));
}
void AppState::setRunning(std::set<std::string> running) {
    assign(Field::running, running_, std::move(running));
}
void AppState::setSelection(std::optional<std::string> slug) {
    assign(Field::selection, selection_, std::move(slug));
}
void AppState::setBusy(std::optional<std::string> text) {
    assign(Field::busy, busy_, std::move(text));
}
void AppState::setError(std::optional<std::string> text) {
    assign(Field::error, error_, std::move(text));
}
void AppState::setNotice(std::optional<std::string> text) {
    assign(Field::notice, notice_, std::move(text));
}

int AppState::addObserver(Observer observer) {
    int token = nextObserverToken_++;
    observers_.emplace_back(token, std::move(observer));
    return token;
}

void AppState::removeObserver(int token) {
    std::erase_if(observers_, [token](const auto& entry) { return entry.first == token; });
}

std::optional<Profile> AppState::profile(const std::string& slug) const {
    for (const auto& p : profiles_)
        if (p.slug == slug) return p;
    return std::nullopt;
}

// Rescanning and the running set

void AppState::reload() {
    setProfiles(Discovery::scan(*accounts_));
    AccountCacheFile::save(*accounts_);
    // With slugs a and b listed and c selected, c is not found and a becomes the selection; with
    // an empty list the selection becomes absent. A selection still listed is left alone, and no
    // selection change is published.
    bool listed = selection_ && profile(*selection_).has_value();
    if (!listed)
        setSelection(profiles_.empty() ? std::nullopt : std::optional<std::string>(profiles_.front().slug));
    refreshRunning();
}

void AppState::rescan() {
    reload();
    // The folders' stamp does not show every change inside them: nothing measured so far
    // is taken as still true.
    std::erase_if(checking_, [this](const auto& entry) { return entry.first != selection_; });
    // The selected profile's entry was kept above because checkHealthAgain takes it as the sign
    // that a check was asked for, then drops it itself. Without a selection every entry goes,
    // since no slug equals an absent optional.
    if (selection_) checkHealthAgain(*selection_);
}

std::vector<SessionAccount> AppState::sessionAccounts(const Profile& profile) const {
    return Sync::sessionAccounts(profile, *accounts_);
}

void AppState::refreshRunning() {
    // One listing serves every profile. A profile runs when an application runs from its
    // own copy, whatever identifier either goes by.
    const auto apps = Workspace::shared()->runningApplications();
    std::set<std::string> found;
    for (const auto& p : profiles_)
        if (!Launcher::instances(p, apps).empty()) found.insert(p.slug);
    setRunning(std::move(found));
}

void AppState::refreshSoon() {
    // A refresh still to come keeps nothing alive: the state may go first (tandrelctl ends
    // right after a launch), and the dispatcher it owns must then go with it.
    dispatcher_->after(refreshSoonDelay, [weak = weak_from_this()] {
        if (auto alive = weak.lock()) alive->refreshRunning();
    });
}

std::function<void(const std::string&)> AppState::reportOnMain() {
    return [self = shared_from_this()](const std::string& text) {
        self->dispatcher_->onMain([self, text] { self->setError(text); });
    };
}

void AppState::whenLocked(std::function<void(std::shared_ptr<HomeLock>)> work) {
    std::shared_ptr<HomeLock> lock;
    try {
        lock =
            std::make_shared<HomeLock>(HomeLock::acquire(Paths::root(), std::chrono::milliseconds::zero()));
    } catch (const HomeLockBusy&) {
        // Held by another operation: waited for below.
    } catch (...) {
        setError(describe(std::current_exception()));
        return;
    }
    if (lock) {
        // Here work runs before whenLocked returns; after a wait it runs from a later main-thread
        // call, so callers must not count on either order.
        work(std::move(lock));
        return;
    }
    setBusy(waitingForLock);
    auto self = shared_from_this();
    dispatcher_->inBackground(
        [self, work = std::move(work), wait = lockWait_] {
            auto held = std::make_shared<HomeLock>(HomeLock::acquire(Paths::root(), wait));
            self->dispatcher_->onMain([self, work, held] {
                // Cleared first, because work may set a busy text of its own, which clearing
                // afterwards would wipe.
                self->setBusy(std::nullopt);
                work(held);
            });
        },
        [self](std::exception_ptr failure) {
            self->setBusy(std::nullopt);
            self->setError(describe(failure));
        });
}

void AppState::failOnMain(std::string text) {
    dispatcher_->onMain([self = shared_from_this(), text = std::move(text)] {
        self->setBusy(std::nullopt);
        self->setError(text);
        // Work that failed part-way may still have changed what the window shows.
        if (self->selection_) self->checkHealthAgain(*self->selection_);
    });
}

void AppState::runLocked(std::shared_ptr<HomeLock> lock, std::function<std::function<void()>()> work) {
    dispatcher_->inBackground(
        [self = shared_from_this(), lock = std::move(lock), work = std::move(work)]() mutable {
            std::function<void()> then;
            try {
                // This runs off the main thread, so work must not touch the published fields. What
                // it wants to publish it returns as a function, which is run on the main thread
                // below.
                then = work();
            } catch (...) {
                lock.reset();
                self->failOnMain(describe(std::current_exception()));
                return;
            }
            lock.reset();
            self->dispatcher_->onMain([self, then = std::move(then)] {
                self->setBusy(std::nullopt);
                // Read again before then runs, so that then sees the list as the work left it.
                // then is empty when the work has nothing to add.
                self->reload();
                if (then) then();
                // What the window shows of the profile it acted on is measured again.
                if (self->selection_) self->checkHealthAgain(*self->selection_);
            });
        },
        // What escapes the work's own handling above ends the operation the same way.
        [self = shared_from_this()](std::exception_ptr failure) {
            self->setBusy(std::nullopt);
            self->setError(describe(failure));
        });
}

std::optional<std::string> AppState::claudeMissing() const {
    for (const Profile& profile : profiles_)
        if (profile.source == ProfileSource::main) return std::nullopt;
    return "Claude isn\u2019t installed: there is no Claude.app in \u201C" +
           Paths::sourceApp().parent_path().string() +
           "\u201D. The profiles you have still open, but new profiles and rebuilds after a Claude "
           "update wait until you install Claude Desktop there and rescan.";
}

std::string AppState::sourceVersion() const {
    const fs::path info = InfoPlist::file(Paths::sourceApp());
    // The stamp is taken before the version is read. If the file changes in between, the older
    // stamp is kept, so the next call sees a difference and reads again. On the first call
    // sourceVersionFrom_ is absent, which compares unequal to any pair.
    auto from = std::make_pair(info, FileStamp::of(info));
    if (sourceVersionFrom_ != from) {
        sourceVersion_ = Paths::sourceVersion();
        sourceVersionFrom_ = std::move(from);
    }
    return sourceVersion_;
}

std::string AppState::bundleID(const Profile& profile) {
    return Launcher::bundleID(profile, &knownIdentifiers_);
}

AppState::RebuildReason AppState::rebuildReason(const Profile& profile) const {
    if (profile.source != ProfileSource::managed) return RebuildReason::none;
    // A copy that is a link is rebuilt into a real one in its place, never changed
    // through the link.
    if (Files::isLink(profile.bundleURL)) return RebuildReason::copyIsLink;
    // This test follows links, but links were dealt with above, so a link whose target is gone
    // gives copyIsLink and not copyMissing.
    if (!Files::existsThroughLinks(profile.bundleURL)) return RebuildReason::copyMissing;
    // Compared for difference and not for order: a copy built from 1.2 is due whether Claude is
    // now 1.3 or back at 1.1.
    if (profile.builtFromVersion != sourceVersion()) return RebuildReason::claudeUpdated;
    return RebuildReason::none;
}

bool AppState::needsIconUpdate(const Profile& profile) const {
    if (profile.source != ProfileSource::managed) return false;
    // Decided from the recorded key alone, against the one worked out from the present name and
    // colour; the copy on disk is not looked at.
    return profile.iconKey != iconKeyFor(profile.name, profile.colorHex);
}

} // namespace tandrel

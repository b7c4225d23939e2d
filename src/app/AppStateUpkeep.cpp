// AppState's upkeep of the copies: once Claude updates, each managed copy that does not
// run is rebuilt in the background, one at a time, making way for whatever the user does.

#include <exception>
#include <stdexcept>

#include "app/AppState.h"
#include "app/Failure.h"
#include "model/Ownership.h"
#include "model/Paths.h"
#include "platform/Files.h"
#include "platform/HomeLock.h"

namespace tandrel {

namespace {

/// Thrown between a background rebuild's steps when it is to make way; never shown.
class MadeWay final : public std::runtime_error {
  public:
    MadeWay() : std::runtime_error("The rebuild stopped to let another operation go first.") {}
};

/// Whether the profile's copy is due for a rebuild in the background: a managed copy of its
/// own, in place as a real folder, built from another Claude than `version`. A missing copy
/// (removed to save space, say) or one that is a link is left to a launch or a repair.
bool dueForRebuild(const Profile& profile, const std::string& version) {
    return profile.source == ProfileSource::managed && profile.builtFromVersion != version &&
           Ownership::isOwnCopy(profile) && Files::isDirectory(profile.bundleURL) &&
           !Files::isLink(profile.bundleURL);
}

} // namespace

void AppState::setKeepCopiesCurrent(bool keep) {
    keepCurrent_ = keep;
    if (!keep && yieldRequested_) *yieldRequested_ = true;
}

void AppState::keepCopiesCurrent() {
    const std::string version = sourceVersion();
    forgetMendedFailures(version);
    // The user's work goes first, and one copy at a time.
    if (!keepCurrent_ || updating_ || busy_ || !afterRebuild_.empty()) return;
    if (version == "unknown") return;
    std::optional<Profile> next;
    for (const auto& p : profiles_) {
        if (running_.count(p.slug)) continue;
        if (auto failed = updateFailures_.find(p.slug);
            failed != updateFailures_.end() && failed->second.version == version)
            continue;
        if (!dueForRebuild(p, version)) continue;
        next = p;
        break;
    }
    if (!next) return;
    // Started since the last look: taken up once it quits.
    refreshRunning();
    if (running_.count(next->slug)) return;
    // Another process's operation holds the profiles: a later refresh tries again.
    std::shared_ptr<HomeLock> lock;
    try {
        lock = std::make_shared<HomeLock>(HomeLock::acquire(Paths::root(), std::chrono::milliseconds(0)));
    } catch (...) {
        return;
    }
    auto yield = std::make_shared<std::atomic<bool>>(false);
    yieldRequested_ = yield;
    notify(Field::upkeep, Phase::willChange);
    updating_ = next->slug;
    notify(Field::upkeep, Phase::didChange);
    auto self = shared_from_this();
    dispatcher_->inBackground(
        [self, lock, profile = *next, version, yield]() mutable {
            std::optional<std::string> failure;
            try {
                self->bringUpToDate(profile, true, [yield](const std::string&) {
                    if (*yield) throw MadeWay();
                });
            } catch (const MadeWay&) {
                // The copy stays as it was and is taken up again later.
            } catch (...) {
                failure = describe(std::current_exception());
            }
            // Let go before the main thread hears of it: what waits there takes the lock next.
            lock.reset();
            self->dispatcher_->onMain([self, slug = profile.slug, version, failure] {
                self->backgroundRebuildEnded(slug, version, failure);
            });
        },
        [self, slug = next->slug, version](std::exception_ptr failure) {
            self->backgroundRebuildEnded(slug, version, describe(failure));
        });
}

bool AppState::afterBackgroundRebuild(std::function<void()> operation) {
    if (!updating_) return false;
    if (yieldRequested_) *yieldRequested_ = true;
    afterRebuild_.push_back(std::move(operation));
    if (!busy_) {
        const auto rebuilt = profile(*updating_);
        setBusy("Pausing the update of " + (rebuilt ? rebuilt->name : *updating_));
    }
    return true;
}

void AppState::backgroundRebuildEnded(const std::string& slug, const std::string& version,
                                      std::optional<std::string> failure) {
    yieldRequested_.reset();
    notify(Field::upkeep, Phase::willChange);
    updating_.reset();
    if (failure) updateFailures_[slug] = UpdateFailure{version, std::move(*failure)};
    notify(Field::upkeep, Phase::didChange);
    reload();
    if (afterRebuild_.empty()) {
        keepCopiesCurrent();
        return;
    }
    // What the user asked for meanwhile, in the order asked; each takes the lock itself.
    auto waiting = std::move(afterRebuild_);
    afterRebuild_.clear();
    setBusy(std::nullopt);
    for (auto& operation : waiting)
        operation();
}

void AppState::forgetMendedFailures(const std::string& version) {
    auto failures = updateFailures_;
    std::erase_if(failures, [&](const auto& entry) {
        const auto listed = profile(entry.first);
        // Rebuilt since (by a launch or a repair), gone, or Claude changed again: tried afresh.
        return !listed || listed->builtFromVersion == version || entry.second.version != version;
    });
    if (failures == updateFailures_) return;
    notify(Field::upkeep, Phase::willChange);
    updateFailures_ = std::move(failures);
    notify(Field::upkeep, Phase::didChange);
}

} // namespace tandrel

// AppState's disk-use and health operations: checking, clearing caches, repairing.

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "app/AppState.h"
#include "app/Failure.h"
#include "app/Leftovers.h"
#include "app/ProfileFolder.h"
#include "model/Ownership.h"
#include "model/Paths.h"
#include "platform/FileTree.h"
#include "platform/Files.h"

namespace tandrel {

namespace {

/// Removes the leftovers `wanted` picks, under the home's lock the caller holds; "2
/// half-built app copies (241 MB)" for what went, or "" for nothing.
std::string removeLeftovers(const std::function<bool(const Leftovers::Leftover&)>& wanted,
                            std::string_view one, std::string_view several) {
    std::size_t count = 0;
    std::uint64_t freed = 0;
    // Lock::held tells the search that the caller already has the home's lock. A remove that
    // throws ends the loop, and what went before it stays removed.
    for (const auto& leftover : Leftovers::find(Leftovers::Lock::held)) {
        if (!wanted(leftover)) continue;
        Leftovers::remove(leftover);
        ++count;
        freed += leftover.bytes;
    }
    if (count == 0) return "";
    // One leftover of 241 MB gives "a leftover (241 MB)" with no number in front; three give "3
    // leftovers" and the size of all three together.
    return (count == 1 ? std::string(one) : std::to_string(count) + " " + std::string(several)) + " (" +
           DiskUsage::format(freed) + ")";
}

} // namespace

// The key is noted before the background work starts, so asking again with the same profile, stamp
// and version does nothing while the check runs or after it has finished. If the profile goes from
// key A to key B meanwhile, B replaces A in checking_, A's result is thrown away when it arrives,
// and B's is published.
void AppState::checkHealth(const Profile& profile) {
    HealthKey key{profile, DiskUsage::stamp(profile), sourceVersion()};
    if (auto it = checking_.find(profile.slug); it != checking_.end() && it->second == key) return;
    checking_[profile.slug] = key;
    auto self = shared_from_this();
    auto failed = [self, key](std::exception_ptr failure) {
        // This check is over: asking again, even with nothing changed, runs it again.
        if (auto it = self->checking_.find(key.profile.slug);
            it != self->checking_.end() && it->second == key)
            self->checking_.erase(it);
        self->setError(describe(failure));
    };
    // The profile list is copied on this thread, since profiles_ may be replaced while the
    // background job reads.
    dispatcher_->inBackground(
        [self, key, profiles = profiles_] {
            Health found{DiskUsage::measure(key.profile), Doctor::examine(profiles, key.profile.slug)};
            self->dispatcher_->onMain([self, key, found = std::move(found)] {
                // A newer check of the same profile is on its way: it will publish.
                auto it = self->checking_.find(key.profile.slug);
                if (it == self->checking_.end() || !(it->second == key)) return;
                // Changed on a copy, so that observers told willChange still read the old map from
                // health().
                auto health = self->health_;
                health[key.profile.slug] = found;
                self->notify(Field::health, Phase::willChange);
                self->health_ = std::move(health);
                self->notify(Field::health, Phase::didChange);
            });
        },
        failed);
}

void AppState::checkHealthAgain(const std::string& slug) {
    // The erase stands first so that it always runs: with the entry gone, checkHealth cannot skip
    // the check as a repeat. Either sign is enough, an entry in checking_ or a published result
    // whose entry rescan dropped.
    const bool asked = checking_.erase(slug) > 0 || health_.count(slug) > 0;
    if (!asked) return;
    if (auto fresh = profile(slug)) checkHealth(*fresh);
}

// Looks at the running applications afresh, so observers of the running set are told too. An idle
// profile counts as in use when another one with the same data folder runs; its own slug counts
// whatever folder the given value names.
bool AppState::dataInUse(const Profile& profile) {
    refreshRunning();
    const auto data = Files::standardized(profile.dataURL);
    for (const auto& p : profiles_)
        if (running_.count(p.slug) && (p.slug == profile.slug || Files::standardized(p.dataURL) == data))
            return true;
    return false;
}

std::optional<std::string> AppState::cacheClearingRefusal(const Profile& profile) {
    // Data that is not the profile's own is never cleared, running or not.
    try {
        // Asked before the running test, because quitting Claude would not help when the folder is
        // not the profile's. Other kinds of exception pass on to the caller.
        Ownership::requireDataInHome(profile);
    } catch (const OwnershipError& refusal) {
        return refusal.what();
    }
    if (dataInUse(profile)) return "Quit " + profile.name + " first: Claude uses its caches while it runs.";
    return std::nullopt;
}

void AppState::clearCaches(const Profile& profile) {
    // When this is true the whole call is kept and made again from the start once the rebuild has
    // stopped, so nothing more may happen now.
    if (afterBackgroundRebuild([self = shared_from_this(), profile] { self->clearCaches(profile); })) return;
    whenLocked([self = shared_from_this(), profile](std::shared_ptr<HomeLock> lock) {
        // Asked with the lock held: the copy may have started while it was waited for.
        if (auto refusal = self->cacheClearingRefusal(profile)) {
            self->setError(*refusal);
            return;
        }
        self->setBusy("Clearing the caches of " + profile.name);
        self->runLocked(std::move(lock), [self, profile]() -> std::function<void()> {
            const std::uint64_t freed = DiskUsage::removeCaches(profile);
            return [self, profile, freed] {
                self->setNotice("Cleared " + DiskUsage::format(freed) + " of caches from " + profile.name +
                                ".");
            };
        });
    });
}

void AppState::repair(const Profile& profile) {
    if (profile.source == ProfileSource::main) {
        setError("Tandrel never repairs or changes the main Claude install.");
        return;
    }
    if (afterBackgroundRebuild([self = shared_from_this(), profile] { self->repair(profile); })) return;
    whenLocked([this, profile](std::shared_ptr<HomeLock> lock) {
        refreshRunning();
        if (running_.count(profile.slug)) {
            setError("Quit " + profile.name + " first: Tandrel doesn\u2019t repair a copy while it runs.");
            return;
        }
        setBusy("Repairing " + profile.name);
        auto self = shared_from_this();
        runLocked(std::move(lock), [self, profile, profiles = profiles_]() -> std::function<void()> {
            // Examined afresh: only what is wrong now is mended.
            const auto findings = Doctor::examine(profiles, profile.slug);
            auto wants = [&](Doctor::Remedy remedy) {
                for (const auto& finding : findings)
                    if (finding.remedy == remedy) return true;
                return false;
            };
            // A deletion to finish rules out the other remedies: the folder they would mend is
            // being removed. The copy's path goes along only when the copy is the profile's own;
            // otherwise an empty path takes its place.
            if (wants(Doctor::Remedy::finishDeletion)) {
                ProfileFolder::remove(profile.slug, Ownership::isOwnCopy(profile) ? profile.bundleURL
                                                                                  : std::filesystem::path());
                return [self, name = profile.name] { self->setNotice("Finished deleting " + name + "."); };
            }
            std::vector<std::string> done;
            // Found again under the lock: the health check looks without it, and only reports.
            const std::string leftovers = removeLeftovers(
                [&](const Leftovers::Leftover& leftover) { return leftover.slug == profile.slug; },
                "a half-built app copy", "half-built app copies");
            if (!leftovers.empty()) done.push_back("removed " + leftovers);
            // A rebuild takes the place of a refresh when both are found, as CopyBuilder::build is
            // given the name and colour too. A step that throws skips the rest, and runLocked then
            // shows its error instead of the list of what was done.
            if (wants(Doctor::Remedy::rebuild)) {
                self->bringUpToDate(profile, true);
                done.push_back("rebuilt its app copy");
            } else if (wants(Doctor::Remedy::refresh)) {
                self->bringUpToDate(profile, false);
                done.push_back("gave its app copy its name and icon again");
            }
            if (wants(Doctor::Remedy::createDataFolder)) {
                FileTree::Root::make(profile.dataURL, Paths::writeBase(profile.dataURL));
                done.push_back("created its data folder");
            }
            return [self, profile, done] {
                if (done.empty()) {
                    self->setNotice("Nothing in " + profile.name + " needs repairing that Tandrel can mend.");
                    return;
                }
                std::string text = "Repaired " + profile.name + ": ";
                // Two entries give, for a profile named Work, "Repaired Work: removed a half-built
                // app copy (241 MB), created its data folder."; no comma goes before the first.
                for (std::size_t i = 0; i < done.size(); ++i)
                    text += (i ? ", " : "") + done[i];
                self->setNotice(text + ".");
            };
        });
    });
}

void AppState::clearLeftovers() {
    if (afterBackgroundRebuild([self = shared_from_this()] { self->clearLeftovers(); })) return;
    whenLocked([self = shared_from_this()](std::shared_ptr<HomeLock> lock) {
        self->setBusy("Removing leftovers");
        // profiles_ is copied on the main thread once the lock is had, so a list that changed
        // during the wait is the one used.
        self->runLocked(std::move(lock), [self, profiles = self->profiles_]() -> std::function<void()> {
            const std::string removed = removeLeftovers(
                [&](const Leftovers::Leftover& leftover) {
                    // Leftovers of listed profiles stay for repair, which picks them by slug.
                    return !Leftovers::belongsToListed(leftover, profiles);
                },
                "a leftover", "leftovers");
            return [self, removed] {
                self->setNotice(removed.empty() ? "No leftovers to remove." : "Removed " + removed + ".");
            };
        });
    });
}

} // namespace tandrel

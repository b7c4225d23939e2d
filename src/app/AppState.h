#pragma once
// The one state object the window observes: the profiles as last found on disk, which
// run, which is selected, and the three texts through which operations report (busy,
// error, notice). Plain C++: threads and timers come from the Dispatcher it is given.
// Every member is used on the main thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/DiskUsage.h"
#include "app/Dispatcher.h"
#include "app/Doctor.h"
#include "builder/BundleBuilder.h"
#include "builder/IconRenderer.h"
#include "model/Profile.h"
#include "platform/BundleIdentifiers.h"
#include "platform/FileStamp.h"
#include "platform/HomeLock.h"
#include "sync/SyncItem.h"

namespace tandrel {

struct AccountCache;

class AppState final : public std::enable_shared_from_this<AppState> {
  public:
    enum class Field { profiles, running, selection, busy, error, notice, health, upkeep };
    enum class Phase { willChange, didChange };
    using Observer = std::function<void(Field, Phase)>;

    static constexpr std::chrono::milliseconds refreshInterval{2000};
    static constexpr std::chrono::milliseconds refreshSoonDelay{1500};

    /// How copies are built and refreshed: BundleBuilder's (see drawingWith), or a test's own.
    struct CopyBuilder {
        std::function<void(const std::string& slug, const std::string& name, const std::string& colorHex,
                           const std::filesystem::path& bundle, const BundleBuilder::Progress& progress)>
            build;
        std::function<void(const std::string& slug, const std::filesystem::path& bundle,
                           const std::string& name, const std::string& colorHex)>
            refresh;

        /// BundleBuilder's build and refresh, their icons drawn by `icons`.
        static CopyBuilder drawingWith(std::shared_ptr<const IconRenderer> icons);
    };

    /// Makes the state, reloads, and starts the 2-second refresh of the running set (which
    /// also keeps the copies current, when asked to: setKeepCopiesCurrent).
    static std::shared_ptr<AppState> make(std::shared_ptr<Dispatcher> dispatcher, CopyBuilder builder);

    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;
    ~AppState();

    // Published fields. Every assignment notifies the observers (willChange before the
    // value is stored, didChange after), also when the value is unchanged.
    const std::vector<Profile>& profiles() const noexcept { return profiles_; }
    const std::set<std::string>& running() const noexcept { return running_; }
    const std::optional<std::string>& selection() const noexcept { return selection_; }
    const std::optional<std::string>& busy() const noexcept { return busy_; }
    const std::optional<std::string>& error() const noexcept { return error_; }
    const std::optional<std::string>& notice() const noexcept { return notice_; }

    void setSelection(std::optional<std::string> slug);
    void setError(std::optional<std::string> text);
    void setNotice(std::optional<std::string> text);

    /// Returns a token for removeObserver.
    int addObserver(Observer observer);
    void removeObserver(int token);

    /// The listed profile with this slug.
    std::optional<Profile> profile(const std::string& slug) const;
    bool isRunning(const Profile& profile) const { return running_.count(profile.slug) > 0; }

    /// Rescans the disk; keeps the selection if still listed, else selects the first.
    void reload();
    /// What the window's Rescan asks for: reload, and every profile's disk use and health
    /// measured afresh when next shown, the selected one's at once.
    void rescan();
    /// Sync::sessionAccounts, the accounts' files read through the cache the scans use.
    std::vector<SessionAccount> sessionAccounts(const Profile& profile) const;
    /// What account detection has read so far (the scans and sessionAccounts share it).
    const AccountCache& accountCache() const noexcept { return *accounts_; }
    /// Recomputes which profiles' copies run: those from which an application runs
    /// (Launcher::instances).
    void refreshRunning();

    // Operations behind the controls. Those that write hold the profiles' lock (HomeLock)
    // from their start to the end of their background work; when another process holds
    // it, they set `error` to its sentence and do nothing. A requested interruption
    // (Interruption) stops create, sync and the rebuilds between steps, and a stopped
    // create removes what it made, as a failed one does.
    void create(const std::string& name, const std::string& colorHex, const std::optional<Profile>& source,
                const SyncSelection& selection);
    void launch(const Profile& profile);
    void stop(const Profile& profile);
    void deleteProfile(const Profile& profile, bool keepData);
    void update(const Profile& profile, const std::optional<std::string>& name,
                const std::optional<std::string>& colorHex);
    void sync(const Profile& source, const Profile& target, const SyncSelection& selection);
    /// Builds the managed profile's copy afresh from the installed Claude, as a launch does
    /// after an update, each step shown as busy. Refused (with `error`) for the main install,
    /// a taken-over copy, a copy that is not the profile's own and a copy that runs.
    void rebuild(const Profile& profile);
    /// Opens the profile's MCP configuration file, making it first when missing. Like
    /// revealData and openFile, a failure to open shows as the error, in a sentence.
    void openConfig(const Profile& profile);
    /// Writes the profile's archive to `file` (ProfileArchive::write) in the background,
    /// unless its copy, or one sharing its data folder, runs; the notice names the file.
    void exportProfile(const Profile& profile, const std::filesystem::path& file);
    /// Makes a new managed profile from the archive `file` in the background: unpacks it,
    /// checked whole against its manifest, into a hidden folder in ~/.tandrel, moves that
    /// into place as the profile's folder, builds its copy and writes its profile.conf last.
    /// The name and colour are the manifest's unless given; a slug in use (or on disk) gives
    /// the next free one, as for create. Any failure or interruption removes all of it.
    void importProfile(const std::filesystem::path& file, const std::optional<std::string>& name,
                       const std::optional<std::string>& colorHex);
    /// Shows the profile's data folder in the file browser.
    void revealData(const Profile& profile);
    /// Opens a file with its default application.
    void openFile(const std::filesystem::path& file);
    /// Stores the user's label for the profile's account (an empty label removes it), then
    /// rescans so that every view shows it. Nothing happens for a profile not signed in.
    void setAccountLabel(const Profile& profile, const std::string& label);
    /// Absent while the last scan found Claude.app (and so listed the main install);
    /// otherwise the sentence that says so and what it means: profiles are made and
    /// rebuilt from that app.
    std::optional<std::string> claudeMissing() const;
    /// Paths::sourceVersion, read again only when the main install's Info.plist changes on
    /// disk: the window asks for it on every refresh.
    std::string sourceVersion() const;
    /// Launcher::bundleID: the identifier the profile's copy goes by, its Info.plist read
    /// again only when it changes on disk (the window asks for it on every refresh).
    std::string bundleID(const Profile& profile);
    /// Whether `typed` would rename `profile`: it holds more than white space (Text::trimmedSpaces)
    /// and is not already its name. `update` takes a name as typed, and refuses one of only
    /// white space.
    static bool isNewName(const Profile& profile, std::string_view typed);
    /// Why a copy must be rebuilt before its next launch.
    enum class RebuildReason { none, copyIsLink, copyMissing, claudeUpdated };
    /// Why the copy must be rebuilt before its next launch, the first that applies in the
    /// order above, or none.
    RebuildReason rebuildReason(const Profile& profile) const;
    /// Whether the copy must be rebuilt before its next launch.
    bool needsRebuild(const Profile& profile) const { return rebuildReason(profile) != RebuildReason::none; }
    /// Whether the copy's name and icon must be refreshed before its next launch.
    bool needsIconUpdate(const Profile& profile) const;

    Dispatcher& dispatcher() const noexcept { return *dispatcher_; }

    /// How long an operation waits for another one holding the profiles' lock
    /// (HomeLock) before it fails; tests shorten it.
    void setLockWait(std::chrono::milliseconds wait) noexcept { lockWait_ = wait; }
    /// The busy text while an operation waits for another one's lock.
    static constexpr const char* waitingForLock = "Waiting for another Tandrel operation\u2026";

    // Disk use and health, per profile, as far as checked.
    struct Health {
        DiskUsage::ProfileUsage usage;
        std::vector<Doctor::Finding> findings;
        bool operator==(const Health&) const = default;
    };
    /// What the last finished check of each profile found (published as Field::health).
    const std::map<std::string, Health>& health() const noexcept { return health_; }
    /// Measures and examines the profile in the background, unless the last check was
    /// of the same profile value with its folders unchanged since.
    void checkHealth(const Profile& profile);
    /// Removes the profile's cache folders in the background, unless its copy (or one
    /// sharing its data folder) runs; the notice says how much was freed.
    void clearCaches(const Profile& profile);
    /// Why clearCaches would refuse the profile now (its copy, or one sharing its data
    /// folder, runs; its data folder is not one it may write), or absent.
    std::optional<std::string> cacheClearingRefusal(const Profile& profile);
    /// Mends in the background what the health check finds and may mend: rebuilds or
    /// refreshes a managed copy in its own folder, creates its missing data folder, removes
    /// the half-built copies in its folder. Never the main install, never a running copy.
    void repair(const Profile& profile);
    /// Removes in the background what cut-short work left that is no listed profile's
    /// (Leftovers: folders without profile.conf, half-built copies outside a listed
    /// profile's folder, stale temporary folders); the notice says how much was freed.
    void clearLeftovers();

    // Keeping the copies current. While on, every refresh looks for a managed copy built
    // from another Claude than the one installed and rebuilds it in the background: one
    // copy at a time, under the profiles' lock, never one that runs (it is taken up once
    // it quits). The user comes first: no rebuild starts while an operation is busy, and an
    // operation that needs the lock while a copy is being rebuilt asks that rebuild to stop
    // at its next step and runs then (the copy is taken up again later). A failure is
    // kept for the profile (updateFailures), never shown as the error, and that copy is
    // not tried again in the background until Claude's version changes.
    struct UpdateFailure {
        /// The Claude version the copy was being rebuilt from.
        std::string version;
        /// Why it failed, one sentence.
        std::string reason;
        bool operator==(const UpdateFailure&) const = default;
    };
    /// Off until the program asks (the window does, as its settings say; tandrelctl never
    /// does). Turning it off stops a rebuild under way at its next step.
    void setKeepCopiesCurrent(bool keep);
    bool keepsCopiesCurrent() const noexcept { return keepCurrent_; }
    /// The profile whose copy is being rebuilt in the background now (Field::upkeep).
    const std::optional<std::string>& updating() const noexcept { return updating_; }
    /// The last background rebuild that failed, per profile, while its copy is still out
    /// of date (Field::upkeep).
    const std::map<std::string, UpdateFailure>& updateFailures() const noexcept { return updateFailures_; }
    /// Starts rebuilding the next out-of-date copy in the background when one is due and
    /// nothing stands in the way; the refresh calls it.
    void keepCopiesCurrent();

  private:
    AppState(std::shared_ptr<Dispatcher> dispatcher, CopyBuilder builder);

    template <class T> void assign(Field field, T& member, T value);
    void notify(Field field, Phase phase);
    void setProfiles(std::vector<Profile> profiles);
    void setRunning(std::set<std::string> running);
    void setBusy(std::optional<std::string> text);

    /// Recomputes the running set once more, a little later.
    void refreshSoon();
    /// A launch-failure callback that may be called from any thread.
    std::function<void(const std::string&)> reportOnMain();
    /// Runs `work` with the profiles' lock, shared so that a background job can hold it to
    /// its end: at once when the lock is free; otherwise `busy` reads waitingForLock while
    /// the lock is waited for in the background (the main thread never blocks on it), and
    /// `work` runs on the main thread once it is had. A wait that ends without the lock
    /// clears `busy` and sets `error` to its sentence; `work` does not run.
    void whenLocked(std::function<void(std::shared_ptr<HomeLock>)> work);
    /// The part of importProfile that runs with the profiles' lock: the slug, then the work.
    void importLocked(std::shared_ptr<HomeLock> lock, const std::filesystem::path& file,
                      const std::string& chosen, const std::string& colour, const std::string& named);
    /// From the background: on the main thread, clears busy and shows `text` as the error.
    void failOnMain(std::string text);
    /// The background part of a writing operation: runs `work` with the profiles' lock
    /// held, then lets it go. When `work` throws, the failure is shown as the error;
    /// otherwise busy ends, the profiles are read again and what `work` returned (if
    /// anything) runs. Both on the main thread.
    void runLocked(std::shared_ptr<HomeLock> lock, std::function<std::function<void()>()> work);

    /// Rebuilds or refreshes a copy and records it in profile.conf. Runs in the
    /// background; throws the failure's sentence. A rebuild calls `progress` before each
    /// of its steps.
    void bringUpToDate(const Profile& profile, bool rebuild,
                       const BundleBuilder::Progress& progress = {}) const;

    /// While a copy is being rebuilt in the background, asks that rebuild to stop at its
    /// next step and runs `operation` (a writing operation asked for again) once it has:
    /// true when the operation was put off.
    bool afterBackgroundRebuild(std::function<void()> operation);
    /// On the main thread, once a background rebuild of `slug` ended: `failure` is its
    /// sentence (absent when it succeeded or stopped to let the user's work go first).
    void backgroundRebuildEnded(const std::string& slug, const std::string& version,
                                std::optional<std::string> failure);
    /// Drops the failures of profiles no longer listed or no longer out of date.
    void forgetMendedFailures(const std::string& version);

    std::shared_ptr<Dispatcher> dispatcher_;
    const CopyBuilder builder_;
    std::vector<Profile> profiles_;
    std::set<std::string> running_;
    std::optional<std::string> selection_;
    std::optional<std::string> busy_;
    std::optional<std::string> error_;
    std::optional<std::string> notice_;
    std::vector<std::pair<int, Observer>> observers_;

    BundleIdentifiers knownIdentifiers_;
    // Account files as last read, so that a rescan or the sync picker reads only what
    // changed. Internally locked.
    const std::unique_ptr<AccountCache> accounts_;
    // sourceVersion() as last read, with the stamp of the Info.plist it was read from.
    mutable std::optional<std::pair<std::filesystem::path, std::optional<FileStamp>>> sourceVersionFrom_;
    mutable std::string sourceVersion_;
    int nextObserverToken_ = 1;
    std::chrono::milliseconds lockWait_ = HomeLock::defaultWait;

    /// What a health check was made of: a later check with the same key is skipped.
    struct HealthKey {
        Profile profile;
        std::vector<std::int64_t> stamp;
        std::string version;
        bool operator==(const HealthKey&) const = default;
    };
    std::map<std::string, Health> health_;
    std::map<std::string, HealthKey> checking_;

    bool keepCurrent_ = false;
    std::optional<std::string> updating_;
    std::map<std::string, UpdateFailure> updateFailures_;
    /// Set to make the background rebuild under way stop at its next step.
    std::shared_ptr<std::atomic<bool>> yieldRequested_;
    /// Writing operations asked for while a copy was being rebuilt, run when it stops.
    std::vector<std::function<void()>> afterRebuild_;
    /// Whether this profile's copy, or one sharing its data folder, runs now.
    bool dataInUse(const Profile& profile);
    /// After something may have changed the profile on disk in a way the folders' stamp
    /// need not show: checks it again if its health was asked for before.
    void checkHealthAgain(const std::string& slug);
};

} // namespace tandrel

// AppState's operations behind the controls: create, launch, stop, delete, rename and
// recolour, sync, and the small ones that open or label.

#include <exception>

#include "app/AppState.h"
#include "app/Failure.h"
#include "app/ProfileArchive.h"
#include "app/ProfileFolder.h"
#include "launcher/Launcher.h"
#include "model/AccountLabels.h"
#include "model/Claude.h"
#include "model/MainProfile.h"
#include "model/Ownership.h"
#include "model/Paths.h"
#include "model/ProfileColor.h"
#include "model/ProfileConf.h"
#include "model/ProfileLayout.h"
#include "platform/FileTree.h"
#include "platform/Files.h"
#include "platform/HomeLock.h"
#include "platform/Interruption.h"
#include "platform/Native.h"
#include "platform/Text.h"
#include "platform/Workspace.h"
#include "sync/Sync.h"

namespace tandrel {

namespace {

namespace fs = std::filesystem;

/// The sentence that refuses to act on a copy the profile does not own.
std::string ownershipRefusal(const Profile& profile) {
    try {
        Ownership::requireOwnCopy(profile);
    } catch (const std::exception& refusal) {
        return refusal.what();
    }
    return "The copy \u201C" + profile.bundleURL.string() + "\u201D is not this profile's own.";
}

/// Why a profile name can't be stored in profile.conf, if it can't.
std::optional<std::string> nameRefusal(std::string_view name) {
    if (!Text::isValidUTF8(name)) return "A profile name must be valid UTF-8 text.";
    if (!ProfileConf::isStorableValue(name)) return "A profile name can’t contain a line break.";
    return std::nullopt;
}

/// Why a colour can't be stored in profile.conf, if it can't.
std::optional<std::string> colourRefusal(std::string_view colorHex) {
    if (!Text::isValidUTF8(colorHex)) return "A colour must be valid UTF-8 text.";
    if (!ProfileConf::isStorableValue(colorHex)) return "A colour can’t contain a line break.";
    return std::nullopt;
}

/// Why a new profile (made or imported) can't have this name and colour, if it can't.
std::optional<std::string> newProfileRefusal(std::string_view name, std::string_view colorHex) {
    if (auto refusal = nameRefusal(name)) return refusal;
    if (auto refusal = colourRefusal(colorHex)) return refusal;
    const std::string named = Paths::slugify(name);
    if (named.empty() || named == "default") return "Pick a different name.";
    return std::nullopt;
}

std::string joined(const std::vector<std::string>& lines, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += separator;
        text += lines[i];
    }
    return text;
}

} // namespace

void AppState::create(const std::string& name, const std::string& colorHex,
                      const std::optional<Profile>& source, const SyncSelection& selection) {
    if (auto refusal = newProfileRefusal(name, colorHex)) {
        setError(*refusal);
        return;
    }
    const std::string named = Paths::slugify(name);
    if (profile(named)) {
        setError("A profile called " + named + " already exists.");
        return;
    }
    // No two profiles' copies may go by one identifier: the Mac would take them for one app.
    const std::string wanted = Paths::copyBundleID(named);
    std::vector<std::string> taken;
    std::optional<std::string> sharing;
    for (const auto& p : profiles_) {
        for (std::string id : {bundleID(p), Paths::copyBundleID(p.slug)}) {
            if (!sharing && Paths::sameBundleID(id, wanted)) sharing = p.name;
            taken.push_back(std::move(id));
        }
    }
    const std::string slug = Paths::slugWithOwnIdentifier(named, taken);
    std::optional<std::string> renamed;
    if (sharing)
        renamed = "\u201C" + name + "\u201D gets the slug " + slug + ": " + named +
                  " would give its app the bundle identifier of \u201C" + *sharing + "\u201D.";

    if (afterBackgroundRebuild([self = shared_from_this(), name, colorHex, source, selection] {
            self->create(name, colorHex, source, selection);
        }))
        return;
    whenLocked([this, name, colorHex, source, selection, slug, renamed](std::shared_ptr<HomeLock> lock) {
        if (ProfileFolder::listedOnDisk(slug)) {
            // Made by another process since the list was read.
            setError("A profile called " + slug + " already exists.");
            reload();
            return;
        }

        const fs::path folder = ProfileLayout::folder(slug);
        const fs::path bundle = ProfileLayout::copy(slug);
        const fs::path data = ProfileLayout::data(slug);
        const std::string version = Paths::sourceVersion();
        // The folder may already exist (say, the data an imported profile left behind);
        // whatever it holds now must survive a failed creation.
        const ProfileFolder::Snapshot before = ProfileFolder::Snapshot::of(folder);

        setBusy("Starting");
        auto self = shared_from_this();
        // The copy, its folders, what is copied in and profile.conf last; a failure undoes
        // what was added while the lock is still held.
        auto make = [self, slug, name, colorHex, source, selection, folder, bundle, data, version, before,
                     renamed]() -> std::function<void()> {
            try {
                self->builder_.build(slug, name, colorHex, bundle, [self](const std::string& text) {
                    self->dispatcher_->onMain([self, text] { self->setBusy(text); });
                });
                FileTree::Root::make(data, Paths::writeBase(data));
                FileTree::Root::make(ProfileLayout::codeConfig(slug),
                                     Paths::writeBase(ProfileLayout::codeConfig(slug)));
                Profile created{slug,     name,      ProfileSource::managed,
                                bundle,   data,      version,
                                colorHex, Account{}, std::nullopt};
                std::vector<std::string> lines;
                if (source) lines = Sync::run(selection, *source, created);
                ProfileConf::writeRecord(ProfileConf::managedRecord(name, colorHex, version),
                                         ProfileLayout::conf(slug));
                return [self, slug, source, lines, renamed] {
                    self->setSelection(slug);
                    std::vector<std::string> notices;
                    if (renamed) notices.push_back(*renamed);
                    if (source && !lines.empty())
                        notices.push_back("Copied from " + source->name + ": " + joined(lines, ", ") + ".");
                    if (!notices.empty()) self->setNotice(joined(notices, " "));
                };
            } catch (...) {
                before.removeAddedTo(folder);
                throw;
            }
        };
        runLocked(std::move(lock), std::move(make));
    });
}

void AppState::launch(const Profile& profile) {
    // A managed profile's record may name a copy that is not its own: never bring up,
    // rebuild or refresh that one on its behalf.
    if (profile.source == ProfileSource::managed && !Ownership::isOwnCopy(profile)) {
        setError(ownershipRefusal(profile));
        return;
    }
    const bool rebuild = needsRebuild(profile);
    // A copy that is a link is replaced by a real one, whatever runs from its target.
    if (running_.count(profile.slug) && !Files::isLink(profile.bundleURL)) {
        // A running copy is only brought to the front, never rebuilt under itself.
        Launcher::launch(profile, reportOnMain());
        refreshSoon();
        return;
    }
    if (!rebuild && !needsIconUpdate(profile)) {
        Launcher::launch(profile, reportOnMain());
        refreshSoon();
        // Starting makes the folders the copy needs, mending what a check may have found missing.
        checkHealthAgain(profile.slug);
        return;
    }
    if (afterBackgroundRebuild([self = shared_from_this(), profile] {
            self->launch(self->profile(profile.slug).value_or(profile));
        }))
        return;
    whenLocked([this, profile, rebuild](std::shared_ptr<HomeLock> lock) {
        setBusy(rebuild ? "Claude updated, rebuilding " + profile.name
                        : "Updating " + profile.name + "'s icon");
        auto self = shared_from_this();
        auto report = reportOnMain();
        runLocked(std::move(lock), [self, profile, rebuild, report]() -> std::function<void()> {
            self->bringUpToDate(profile, rebuild);
            Interruption::check();
            return [profile, report] { Launcher::launch(profile, report); };
        });
    });
}

void AppState::stop(const Profile& profile) {
    try {
        Launcher::stop(profile);
    } catch (const std::exception& refusal) {
        setError(refusal.what());
        return;
    }
    refreshSoon();
}

void AppState::deleteProfile(const Profile& profile, bool keepData) {
    if (profile.source == ProfileSource::main) return;
    try {
        Ownership::ownFolder(profile.slug); // refuses a slug that can't name a folder
    } catch (...) {
        setError(describe(std::current_exception()));
        return;
    }
    if (afterBackgroundRebuild(
            [self = shared_from_this(), profile, keepData] { self->deleteProfile(profile, keepData); }))
        return;
    whenLocked([this, profile, keepData](std::shared_ptr<HomeLock> lock) {
        const bool managed = profile.source == ProfileSource::managed;
        const bool ownCopy = managed && Ownership::isOwnCopy(profile);
        // Only what runs from the profile's own copy is quit to be deleted; never another
        // profile's copy or the main Claude, whatever identifier they share.
        try {
            if (Ownership::isOwnApplication(profile)) Launcher::stop(profile);
        } catch (...) {
            setError(describe(std::current_exception()));
            return;
        }
        const bool leftoverLauncher = managed && Ownership::isLeftoverLauncher(profiles_, profile.name);
        setBusy("Deleting " + profile.name);
        auto self = shared_from_this();
        // Walking and removing a whole copy and its data takes a while: in the background. A
        // failure still rescans, since part of the profile may be gone.
        runLocked(std::move(lock),
                  [self, profile, keepData, managed, ownCopy, leftoverLauncher]() -> std::function<void()> {
                      try {
                          if (managed) {
                              if (keepData) {
                                  Ownership::requireOwnCopy(profile);
                                  ProfileFolder::removeCopy(profile.slug, profile.bundleURL);
                              } else {
                                  // The folder goes, never a copy it names elsewhere.
                                  ProfileFolder::remove(profile.slug,
                                                        ownCopy ? profile.bundleURL : fs::path());
                              }
                              // A leftover launcher is clean-up: the profile is gone whether or not it goes.
                              if (leftoverLauncher) {
                                  const fs::path leftover = ProfileLayout::launcher(profile.name);
                                  if (Files::exists(leftover)) Files::remove(leftover);
                              }
                          } else {
                              Files::removeOrThrow(ProfileLayout::conf(profile.slug));
                          }
                      } catch (...) {
                          return [self, text = describe(std::current_exception())] { self->setError(text); };
                      }
                      return nullptr;
                  });
    });
}

void AppState::update(const Profile& profile, const std::optional<std::string>& name,
                      const std::optional<std::string>& colorHex) {
    if (name && Text::trimmedSpaces(*name).empty()) {
        setError("A profile name can’t be empty.");
        return;
    }
    if (auto refusal = name ? nameRefusal(*name) : std::nullopt) {
        setError(*refusal);
        return;
    }
    if (auto refusal = colorHex ? colourRefusal(*colorHex) : std::nullopt) {
        setError(*refusal);
        return;
    }
    if (profile.source == ProfileSource::main) {
        // The main install's name and colour live in the user defaults, not in the
        // profiles' folder, which is neither locked nor made for them.
        try {
            MainProfile::set(name, colorHex);
        } catch (...) {
            setError(describe(std::current_exception()));
        }
        reload();
        return;
    }
    if (afterBackgroundRebuild(
            [self = shared_from_this(), profile, name, colorHex] { self->update(profile, name, colorHex); }))
        return;
    whenLocked([this, profile, name, colorHex](std::shared_ptr<HomeLock> lock) {
        const fs::path file = ProfileLayout::conf(profile.slug);
        if (!ProfileFolder::listedOnDisk(profile.slug)) {
            // Deleted meanwhile: writing would bring back a folder nothing lists.
            setError("The profile “" + profile.name + "” no longer exists.");
            reload();
            return;
        }
        try {
            auto conf = ProfileConf::readRecordToRewrite(file);
            if (name) conf.name = *name;
            if (colorHex) conf.color = *colorHex;
            ProfileConf::writeRecord(conf, file);
        } catch (...) {
            setError(describe(std::current_exception()));
            reload();
            return;
        }
        reload();

        auto fresh = this->profile(profile.slug);
        if (!fresh) return;
        if (fresh->source == ProfileSource::managed && !Ownership::isOwnCopy(*fresh)) {
            setError(ownershipRefusal(*fresh));
            return;
        }
        // A running copy, or one due for a rebuild anyway, gets its name and icon at its next launch.
        if (!needsIconUpdate(*fresh) || running_.count(fresh->slug) || needsRebuild(*fresh)) return;
        setBusy("Updating " + fresh->name + "'s icon");
        auto self = shared_from_this();
        runLocked(std::move(lock), [self, fresh = *fresh]() -> std::function<void()> {
            self->bringUpToDate(fresh, false);
            return nullptr;
        });
    });
}

void AppState::sync(const Profile& source, const Profile& target, const SyncSelection& selection) {
    if (afterBackgroundRebuild([self = shared_from_this(), source, target, selection] {
            self->sync(source, target, selection);
        }))
        return;
    whenLocked([this, source, target, selection](std::shared_ptr<HomeLock> lock) {
        for (const Profile* p : {&source, &target}) {
            if (p->source != ProfileSource::main && !ProfileFolder::listedOnDisk(p->slug)) {
                // Deleted meanwhile: copying into it would bring back a folder nothing lists.
                setError("The profile “" + p->name + "” no longer exists.");
                reload();
                return;
            }
        }
        const bool wasRunning = running_.count(target.slug) > 0;
        setBusy("Copying from " + source.name + " into " + target.name);
        auto self = shared_from_this();
        runLocked(std::move(lock), [self, source, target, selection, wasRunning]() -> std::function<void()> {
            std::vector<std::string> lines = Sync::run(selection, source, target);
            return [self, source, target, lines, wasRunning] {
                if (lines.empty()) {
                    self->setNotice("Nothing to copy from " + source.name + ".");
                    return;
                }
                std::string text = "Copied from " + source.name + ": " + joined(lines, ", ") + ".";
                if (wasRunning) text += " Quit and launch " + target.name + " again to load them.";
                self->setNotice(text);
            };
        });
    });
}

void AppState::rebuild(const Profile& profile) {
    if (profile.source == ProfileSource::main) {
        setError("The main Claude install is never rebuilt; it is Claude itself.");
        return;
    }
    if (profile.source != ProfileSource::managed) {
        setError("The copy \u201C" + profile.bundleURL.string() +
                 "\u201D was made by another tool; Tandrel "
                 "doesn\u2019t rebuild it.");
        return;
    }
    if (!Ownership::isOwnCopy(profile)) {
        setError(ownershipRefusal(profile));
        return;
    }
    if (running_.count(profile.slug)) {
        setError(profile.name + " is running; quit it to rebuild its copy.");
        return;
    }
    if (afterBackgroundRebuild([self = shared_from_this(), profile] {
            self->rebuild(self->profile(profile.slug).value_or(profile));
        }))
        return;
    whenLocked([this, profile](std::shared_ptr<HomeLock> lock) {
        setBusy("Rebuilding " + profile.name);
        auto self = shared_from_this();
        runLocked(std::move(lock), [self, profile]() -> std::function<void()> {
            self->bringUpToDate(profile, true, [self](const std::string& text) {
                self->dispatcher_->onMain([self, text] { self->setBusy(text); });
            });
            return nullptr;
        });
    });
}

void AppState::openConfig(const Profile& profile) {
    try {
        Ownership::requireDataInHome(profile);
    } catch (const std::exception& refusal) {
        setError(refusal.what());
        return;
    }
    const fs::path file = profile.dataURL / Claude::desktopConfig;
    if (!Files::existsThroughLinks(file)) {
        if (afterBackgroundRebuild([self = shared_from_this(), profile] { self->openConfig(profile); }))
            return;
        // Making the file is a courtesy, skipped at once while another operation holds the
        // profiles: the window never waits for it.
        std::optional<HomeLock> lock;
        try {
            lock.emplace(HomeLock::acquire(Paths::root(), std::chrono::milliseconds::zero()));
        } catch (...) {
        }
        if (lock) {
            try {
                FileTree::Root::make(profile.dataURL, Paths::writeBase(profile.dataURL))
                    .write(file.filename(), "{\n  \"mcpServers\": {}\n}\n");
            } catch (...) {
            }
        }
    }
    openFile(file);
}

void AppState::openFile(const fs::path& file) {
    auto report = reportOnMain();
    Workspace::shared()->openFile(file, [report](std::optional<std::string> error) {
        if (error) report(*error);
    });
}

void AppState::revealData(const Profile& profile) {
    auto report = reportOnMain();
    Workspace::shared()->revealFile(profile.dataURL, [report](std::optional<std::string> error) {
        if (error) report(*error);
    });
}

void AppState::setAccountLabel(const Profile& profile, const std::string& label) {
    if (!profile.account.uuid) return;
    AccountLabels::set(label, *profile.account.uuid);
    reload();
}

bool AppState::isNewName(const Profile& profile, std::string_view typed) {
    return !Text::trimmedSpaces(typed).empty() && typed != profile.name;
}

void AppState::exportProfile(const Profile& profile, const fs::path& file) {
    if (Files::exists(file)) {
        // Said before any work starts; the write checks again, never replacing one made meanwhile.
        setError(ProfileArchive::alreadyExists(file));
        return;
    }
    // Its files change while it runs: the archive would hold a torn state.
    if (dataInUse(profile)) {
        setError("Quit " + profile.name + " first: its files change while it runs.");
        return;
    }
    if (afterBackgroundRebuild(
            [self = shared_from_this(), profile, file] { self->exportProfile(profile, file); }))
        return;
    whenLocked([self = shared_from_this(), profile, file](std::shared_ptr<HomeLock> lock) {
        // Asked again with the lock held: the copy may have started while it was waited for.
        if (self->dataInUse(profile)) {
            self->setError("Quit " + profile.name + " first: its files change while it runs.");
            return;
        }
        const std::string version =
            profile.source == ProfileSource::main ? self->sourceVersion() : profile.builtFromVersion;
        self->setBusy("Exporting " + profile.name);
        self->runLocked(std::move(lock), [self, profile, file, version]() -> std::function<void()> {
            ProfileArchive::write(profile, version, file, [self](const std::string& text) {
                self->dispatcher_->onMain([self, text] { self->setBusy(text); });
            });
            return [self, profile, file] {
                self->setNotice("Exported " + profile.name + " to \u201C" + file.string() + "\u201D.");
            };
        });
    });
}

void AppState::importProfile(const fs::path& file, const std::optional<std::string>& name,
                             const std::optional<std::string>& colorHex) {
    ProfileArchive::Manifest manifest;
    try {
        manifest = ProfileArchive::readManifest(file);
    } catch (...) {
        setError(describe(std::current_exception()));
        return;
    }
    const std::string chosen = name ? *name : Text::trimmedSpaces(manifest.name);
    const std::string colour = colorHex ? *colorHex
                               : ProfileColor::isWellFormed(manifest.color)
                                   ? manifest.color
                                   : std::string(ProfileColor::defaultHex);
    if (auto refusal = newProfileRefusal(chosen, colour)) {
        setError(*refusal);
        return;
    }
    const std::string named = Paths::slugify(chosen);
    if (afterBackgroundRebuild(
            [self = shared_from_this(), file, name, colorHex] { self->importProfile(file, name, colorHex); }))
        return;
    whenLocked([this, file, chosen, colour, named](std::shared_ptr<HomeLock> lock) {
        importLocked(std::move(lock), file, chosen, colour, named);
    });
}

void AppState::importLocked(std::shared_ptr<HomeLock> lock, const fs::path& file, const std::string& chosen,
                            const std::string& colour, const std::string& named) {
    reload();
    // Never into a profile, nor a folder someone left: the next slug whose folder and copy's
    // identifier are free, as create gives one.
    std::vector<std::string> taken;
    for (const auto& p : profiles_) {
        taken.push_back(bundleID(p));
        taken.push_back(Paths::copyBundleID(p.slug));
    }
    for (const auto& entry : Files::list(Paths::root()).value_or(std::vector<Files::Entry>{}))
        taken.push_back(Paths::copyBundleID(entry.path.filename().string()));
    const std::string slug = Paths::slugWithOwnIdentifier(named, taken);
    std::optional<std::string> moved;
    if (slug != named) moved = "The slug " + named + " is taken, so it is " + slug + ".";

    setBusy("Importing " + chosen);
    auto self = shared_from_this();
    runLocked(std::move(lock), [self, file, chosen, colour, slug, moved]() -> std::function<void()> {
        auto progress = [self](const std::string& text) {
            self->dispatcher_->onMain([self, text] { self->setBusy(text); });
        };
        const fs::path root = Paths::root();
        const fs::path folder = ProfileLayout::folder(slug);
        std::optional<Files::RemoveGuard> placed;
        {
            // Unpacked and checked in a hidden folder of its own, which goes with any failure.
            Files::TemporaryFolder staging(ProfileLayout::importStagingPrefix, root);
            const auto into = FileTree::Root::open(staging.path(), Paths::writeBase(staging.path()));
            ProfileArchive::unpack(file, into, "Importing " + chosen, progress);
            into.makeFolders(ProfileLayout::dataName);
            into.makeFolders(ProfileLayout::codeConfigName);
            into.setMode(0755); // made private, it becomes an ordinary profile folder
            Interruption::check();
            // Into place, never over anything; a folder without profile.conf is no profile yet.
            if (!FileTree::Root::open(root, Paths::writeBase(root))
                     .renameIfFree(staging.path().filename(), folder.filename())) {
                const auto code = std::make_error_code(std::errc::file_exists);
                throw FileError(Files::describe("move the imported profile to", folder, code), code);
            }
            placed.emplace(folder);
        }
        const std::string version = Paths::sourceVersion();
        self->builder_.build(slug, chosen, colour, ProfileLayout::copy(slug), progress);
        Interruption::check();
        ProfileConf::writeRecord(ProfileConf::managedRecord(chosen, colour, version),
                                 ProfileLayout::conf(slug));
        placed->dismiss();
        return [self, slug, chosen, file, moved] {
            self->setSelection(slug);
            self->setNotice("Imported " + chosen + " from \u201C" + file.string() + "\u201D." +
                            (moved ? " " + *moved : ""));
        };
    });
}

void AppState::bringUpToDate(const Profile& profile, bool rebuild,
                             const BundleBuilder::Progress& progress) const {
    // The builders check this themselves; a builder handed in by a test or a caller may not.
    Ownership::requireNotMainInstall(profile);
    Ownership::requireOwnCopy(profile);
    const std::string version = Paths::sourceVersion();
    // Read first: a record that can't be written back whole stops the work before the copy changes.
    const fs::path file = ProfileLayout::conf(profile.slug);
    auto conf = ProfileConf::readRecordToRewrite(file);
    if (rebuild)
        builder_.build(profile.slug, profile.name, profile.colorHex, profile.bundleURL,
                       progress ? progress : BundleBuilder::Progress([](const std::string&) {}));
    else
        builder_.refresh(profile.slug, profile.bundleURL, profile.name, profile.colorHex);
    if (rebuild) conf.version = version;
    conf.icon = iconKeyFor(profile.name, profile.colorHex);
    ProfileConf::writeRecord(conf, file);
}

} // namespace tandrel

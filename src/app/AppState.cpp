#include "app/AppState.h"

#include <algorithm>
#include <exception>

#include <sys/stat.h>

#include "builder/BundleBuilder.h"
#include "discovery/Discovery.h"
#include "launcher/Launcher.h"
#include "model/Claude.h"
#include "model/MainProfile.h"
#include "model/Ownership.h"
#include "model/Paths.h"
#include "model/ProfileConf.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/Workspace.h"
#include "sync/Sync.h"

namespace tandrel {

namespace {

namespace fs = std::filesystem;

std::string joined(const std::vector<std::string>& lines, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += separator;
        text += lines[i];
    }
    return text;
}

std::string describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "The operation couldn’t be completed.";
    }
}

/// What a folder held before a creation started, so a failed one removes only its own work.
struct Snapshot {
    bool existed = false;
    std::vector<fs::path> entries;

    static Snapshot of(const fs::path& folder) {
        Snapshot snapshot;
        snapshot.existed = Files::exists(folder);
        if (auto list = Files::list(folder))
            for (const auto& entry : *list)
                snapshot.entries.push_back(entry.path.filename());
        return snapshot;
    }

    void removeAddedTo(const fs::path& folder) const {
        if (!existed) {
            Files::remove(folder);
            return;
        }
        auto list = Files::list(folder);
        if (!list) return;
        for (const auto& entry : *list)
            if (std::find(entries.begin(), entries.end(), entry.path.filename()) == entries.end())
                Files::remove(entry.path);
    }
};

} // namespace

std::shared_ptr<AppState> AppState::make(std::shared_ptr<Dispatcher> dispatcher) {
    return make(std::move(dispatcher), CopyBuilder{});
}

std::shared_ptr<AppState> AppState::make(std::shared_ptr<Dispatcher> dispatcher, CopyBuilder builder) {
    std::shared_ptr<AppState> state(new AppState(std::move(dispatcher), std::move(builder)));
    state->reload();
    std::weak_ptr<AppState> weak = state;
    state->dispatcher_->every(refreshInterval, [weak] {
        if (auto alive = weak.lock()) alive->refreshRunning();
    });
    return state;
}

AppState::AppState(std::shared_ptr<Dispatcher> dispatcher, CopyBuilder builder)
    : dispatcher_(std::move(dispatcher)), builder_(std::move(builder)) {}

// Publishing

void AppState::notify(Field field, Phase phase) {
    // Observers may add or remove observers while being told.
    auto observers = observers_;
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
    setProfiles(Discovery::scan());
    bool listed = selection_ && profile(*selection_).has_value();
    if (!listed)
        setSelection(profiles_.empty() ? std::nullopt : std::optional<std::string>(profiles_.front().slug));
    refreshRunning();
}

std::string AppState::currentBundleID(const Profile& profile) {
    // Launcher::bundleID, without re-reading an Info.plist that has not changed.
    if (auto id = knownIdentifiers_.identifier(profile.bundleURL)) return *id;
    return Paths::copyBundleID(profile.slug);
}

void AppState::refreshRunning() {
    // One listing serves every profile; each copy's identifier follows its Info.plist as
    // it is on disk now, so a copy rebuilt in the meantime is matched under its new one.
    const auto apps = Workspace::shared().runningApplications();
    std::set<std::string> found;
    for (const auto& p : profiles_) {
        const std::string id = currentBundleID(p);
        for (const auto& app : apps) {
            if (app.bundleIdentifier && *app.bundleIdentifier == id) {
                found.insert(p.slug);
                break;
            }
        }
    }
    setRunning(std::move(found));
}

void AppState::refreshSoon() {
    dispatcher_->after(refreshSoonDelay, [self = shared_from_this()] { self->refreshRunning(); });
}

std::function<void(const std::string&)> AppState::reportOnMain() {
    return [self = shared_from_this()](const std::string& text) {
        self->dispatcher_->onMain([self, text] { self->setError(text); });
    };
}

void AppState::failOnMain(std::string text) {
    dispatcher_->onMain([self = shared_from_this(), text = std::move(text)] {
        self->setBusy(std::nullopt);
        self->setError(text);
    });
}

// Operations

void AppState::create(const std::string& name, const std::string& colorHex,
                      const std::optional<Profile>& source, const SyncSelection& selection) {
    const std::string slug = Paths::slugify(name);
    if (slug.empty() || slug == "default") {
        setError("Pick a different name.");
        return;
    }
    if (profile(slug)) {
        setError("A profile called " + slug + " already exists.");
        return;
    }
    if (!ProfileConf::isStorableValue(name)) {
        setError("A profile name can’t contain a line break.");
        return;
    }
    if (!ProfileConf::isStorableValue(colorHex)) {
        setError("A colour can’t contain a line break.");
        return;
    }

    const fs::path folder = Paths::root() / slug;
    const fs::path bundle = folder / ("Claude-" + slug + ".app");
    const fs::path data = folder / Claude::dataFolder;
    const std::string version = Paths::sourceVersion();
    // The folder may already exist (say, the data an imported profile left behind);
    // whatever it holds now must survive a failed creation.
    const Snapshot before = Snapshot::of(folder);

    setBusy("Starting");
    auto self = shared_from_this();
    dispatcher_->inBackground([self, slug, name, colorHex, source, selection, folder, bundle, data, version,
                               before] {
        try {
            self->builder_.build(slug, name, colorHex, bundle, [self](const std::string& text) {
                self->dispatcher_->onMain([self, text] { self->setBusy(text); });
            });
            Files::createFolders(data);
            Files::createFolders(folder / Claude::codeConfigFolder);
            Profile created{slug,      name,        ProfileSource::managed, bundle, data, version, colorHex,
                            Account{}, std::nullopt};
            std::vector<std::string> lines;
            if (source) lines = Sync::run(selection, *source, created);
            ProfileConf::write({{"NAME", name},
                                {"VERSION", version},
                                {"COLOR", colorHex},
                                {"SOURCE", "managed"},
                                {"ICON", iconKeyFor(name, colorHex)},
                                {"CREATED", Files::iso8601Now()}},
                               folder / Claude::profileConf);
            self->dispatcher_->onMain([self, slug, source, lines] {
                self->setBusy(std::nullopt);
                self->reload();
                self->setSelection(slug);
                if (source && !lines.empty())
                    self->setNotice("Copied from " + source->name + ": " + joined(lines, ", ") + ".");
            });
        } catch (...) {
            const std::string text = describe(std::current_exception());
            before.removeAddedTo(folder);
            self->failOnMain(text);
        }
    });
}

void AppState::launch(const Profile& profile) {
    const bool rebuild = needsRebuild(profile);
    if (running_.count(profile.slug)) {
        // A running copy is only brought to the front, never rebuilt under itself.
        Launcher::launch(profile, reportOnMain());
        refreshSoon();
        return;
    }
    if (rebuild)
        setBusy("Claude updated, rebuilding " + profile.name);
    else if (needsIconUpdate(profile))
        setBusy("Updating " + profile.name + "'s icon");
    else {
        Launcher::launch(profile, reportOnMain());
        refreshSoon();
        return;
    }
    auto self = shared_from_this();
    auto report = reportOnMain();
    dispatcher_->inBackground([self, profile, rebuild, report] {
        try {
            self->bringUpToDate(profile, rebuild);
        } catch (...) {
            self->failOnMain(describe(std::current_exception()));
            return;
        }
        Launcher::launch(profile, report);
        self->dispatcher_->onMain([self] {
            self->setBusy(std::nullopt);
            self->reload();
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
        const fs::path folder = Ownership::ownFolder(profile.slug);
        const bool managed = profile.source == ProfileSource::managed;
        // Only our own copy is quit to be deleted (an imported one is the other tool's,
        // which it may quit); never another profile's copy or the main Claude.
        if (!Ownership::touchesMainInstall(profile.bundleURL) && (!managed || Ownership::isOwnCopy(profile)))
            Launcher::stop(profile);
        if (managed) {
            if (keepData) {
                Ownership::requireOwnCopy(profile);
                Files::remove(profile.bundleURL);
            } else {
                // The folder goes, never a copy it names elsewhere.
                Files::remove(folder);
            }
            if (Text::isSingleComponent(profile.name)) {
                const fs::path leftover = Paths::launchers() / ("Claude (" + profile.name + ").app");
                if (Files::exists(leftover)) Files::remove(leftover);
            }
        } else if (profile.source == ProfileSource::imported) {
            Files::remove(folder / Claude::profileConf);
        }
    } catch (const std::exception& refusal) {
        setError(refusal.what());
    }
    setSelection(std::nullopt);
    reload();
}

void AppState::update(const Profile& profile, const std::optional<std::string>& name,
                      const std::optional<std::string>& colorHex) {
    if (profile.source == ProfileSource::main) {
        MainProfile::set(name, colorHex);
        reload();
        return;
    }
    if (name && !ProfileConf::isStorableValue(*name)) {
        setError("A profile name can’t contain a line break.");
        return;
    }
    if (colorHex && !ProfileConf::isStorableValue(*colorHex)) {
        setError("A colour can’t contain a line break.");
        return;
    }
    const fs::path file = Paths::root() / profile.slug / Claude::profileConf;
    auto conf = ProfileConf::read(file);
    if (name) conf["NAME"] = *name;
    if (colorHex) conf["COLOR"] = *colorHex;
    try {
        ProfileConf::write(conf, file);
    } catch (...) {
        // The list shows the old name or colour after the reload.
    }
    reload();

    auto fresh = this->profile(profile.slug);
    if (!fresh) return;
    // A running copy, or one due for a rebuild anyway, gets its name and icon at its next launch.
    if (!needsIconUpdate(*fresh) || running_.count(fresh->slug) || needsRebuild(*fresh)) return;
    setBusy("Updating " + fresh->name + "'s icon");
    auto self = shared_from_this();
    dispatcher_->inBackground([self, fresh = *fresh] {
        try {
            self->bringUpToDate(fresh, false);
        } catch (...) {
            self->failOnMain(describe(std::current_exception()));
            return;
        }
        self->dispatcher_->onMain([self] {
            self->setBusy(std::nullopt);
            self->reload();
        });
    });
}

void AppState::sync(const Profile& source, const Profile& target, const SyncSelection& selection) {
    const bool wasRunning = running_.count(target.slug) > 0;
    setBusy("Copying from " + source.name + " into " + target.name);
    auto self = shared_from_this();
    dispatcher_->inBackground([self, source, target, selection, wasRunning] {
        std::vector<std::string> lines;
        try {
            lines = Sync::run(selection, source, target);
        } catch (...) {
            self->failOnMain(describe(std::current_exception()));
            return;
        }
        self->dispatcher_->onMain([self, source, target, lines, wasRunning] {
            self->setBusy(std::nullopt);
            self->reload();
            if (lines.empty()) {
                self->setNotice("Nothing to copy from " + source.name + ".");
                return;
            }
            std::string text = "Copied from " + source.name + ": " + joined(lines, ", ") + ".";
            if (wasRunning) text += " Quit and launch " + target.name + " again to load them.";
            self->setNotice(text);
        });
    });
}

void AppState::openConfig(const Profile& profile) {
    if (!Ownership::dataInHome(profile)) {
        try {
            Ownership::requireDataInHome(profile);
        } catch (const std::exception& refusal) {
            setError(refusal.what());
        }
        return;
    }
    const fs::path file = profile.dataURL / Claude::desktopConfig;
    if (!Files::existsThroughLinks(file)) {
        try {
            Files::createFolders(profile.dataURL);
        } catch (...) {
        }
        try {
            Files::writeAtomically(file, "{\n  \"mcpServers\": {}\n}\n");
        } catch (...) {
        }
    }
    Workspace::shared().openFile(file);
}

bool AppState::needsRebuild(const Profile& profile) const {
    if (profile.source != ProfileSource::managed) return false;
    if (profile.builtFromVersion != Paths::sourceVersion()) return true;
    // A copy that is a link is rebuilt into a real one in its place, never changed
    // through the link.
    return !Files::existsThroughLinks(profile.bundleURL) || Files::isLink(profile.bundleURL);
}

bool AppState::needsIconUpdate(const Profile& profile) const {
    if (profile.source != ProfileSource::managed) return false;
    return profile.iconKey != iconKeyFor(profile.name, profile.colorHex);
}

void AppState::bringUpToDate(const Profile& profile, bool rebuild) const {
    // The builders check this themselves; a builder handed in by a test or a caller may not.
    Ownership::requireNotMainInstall(profile);
    Ownership::requireOwnCopy(profile);
    const std::string version = Paths::sourceVersion();
    if (rebuild)
        builder_.build(profile.slug, profile.name, profile.colorHex, profile.bundleURL,
                       [](const std::string&) {});
    else
        builder_.refresh(profile.slug, profile.bundleURL, profile.name, profile.colorHex);
    const fs::path file = Paths::root() / profile.slug / Claude::profileConf;
    auto conf = ProfileConf::read(file);
    if (rebuild) conf["VERSION"] = version;
    conf["ICON"] = iconKeyFor(profile.name, profile.colorHex);
    ProfileConf::write(conf, file);
}

} // namespace tandrel

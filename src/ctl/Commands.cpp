#include "ctl/Commands.h"

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "app/AppState.h"
#include "app/DiskUsage.h"
#include "app/Doctor.h"
#include "app/ThreadDispatcher.h"
#include "ctl/Output.h"
#include "model/AccountLabels.h"
#include "model/Claude.h"
#include "model/Paths.h"
#include "model/ProfileColor.h"
#include "model/ProfileLayout.h"
#include "platform/FileTree.h"
#include "platform/Json.h"
#include "platform/Text.h"
#include "platform/Workspace.h"
#include "platform/linux/LinuxWorkspace.h"

namespace tandrel::Ctl {

namespace {

namespace fs = std::filesystem;

/// A failure of the command: "tandrelctl: " and the sentence on standard error.
void printFailure(const std::string& sentence) {
    printError("tandrelctl: " + sentence + "\n");
}
/// The renderer run() was given, for the sessions of the command it runs.
std::shared_ptr<const IconRenderer> sessionIcons;

// The session: AppState on this thread, its background work on a worker.

/// Passes everything to the platform's workspace and counts the openings whose outcome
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
    void openFile(const std::filesystem::path& file) override { inner_->openFile(file); }
    void revealFile(const std::filesystem::path& file) override { inner_->revealFile(file); }
    void registerApplication(const std::filesystem::path& bundle) override {
        inner_->registerApplication(bundle);
    }

    int pending() const { return pending_; }

  private:
    std::shared_ptr<Workspace> inner_;
    std::shared_ptr<Dispatcher> dispatcher_;
    std::atomic<int> pending_{0};
};

class Session final {
  public:
    Session() {
        workspace_ = std::make_shared<WatchedWorkspace>(makeLinuxWorkspace(), dispatcher_);
        Workspace::install(workspace_);
        state_ = AppState::make(dispatcher_, AppState::CopyBuilder::drawingWith(sessionIcons));
        state_->addObserver([this](AppState::Field field, AppState::Phase phase) {
            if (phase != AppState::Phase::didChange) return;
            if (field == AppState::Field::busy && state_->busy()) printError(*state_->busy() + "\n");
            if (field == AppState::Field::error && state_->error()) error_ = state_->error();
            if (field == AppState::Field::notice && state_->notice()) notice_ = state_->notice();
        });
    }

    ~Session() {
        // Nothing of ours may run once the program winds down.
        dispatcher_->runUntilIdle();
        Workspace::install(nullptr);
    }

    AppState& state() { return *state_; }

    /// The listed profile, or the error "No profile called “SLUG”.", which suggests the
    /// slug of a profile named so or whose slug the text would give.
    std::optional<Profile> profile(const std::string& slug) {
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

    /// Waits for the operation's background work and any start still being reported,
    /// then prints its notice or error; returns the exit status.
    int finish() {
        dispatcher_->run([this] { return dispatcher_->idle() && workspace_->pending() == 0; });
        // Cleared once printed: one session may run several operations.
        if (notice_) print(*std::exchange(notice_, std::nullopt) + "\n");
        if (error_) {
            printFailure(*std::exchange(error_, std::nullopt));
            return 1;
        }
        return 0;
    }

  private:
    std::shared_ptr<ThreadDispatcher> dispatcher_ = std::make_shared<ThreadDispatcher>();
    std::shared_ptr<WatchedWorkspace> workspace_;
    std::shared_ptr<AppState> state_;
    std::optional<std::string> error_, notice_;
};

// Commands

int list(const Arguments& args) {
    Session session;
    AppState& state = session.state();
    const bool sizes = args.has("sizes");
    if (args.has("json")) {
        Json::Value array = Json::Value::array();
        for (const auto& p : state.profiles()) {
            Json::Value o = profileJSON(state, p);
            if (sizes) o["size"] = usageJSON(DiskUsage::measure(p));
            array.push_back(o);
        }
        print(Json::format(array));
        return 0;
    }
    Rows rows = profileRows(state);
    if (sizes) {
        rows[0].push_back("SIZE");
        for (std::size_t i = 0; i < state.profiles().size(); ++i)
            rows[i + 1].push_back(DiskUsage::format(DiskUsage::measure(state.profiles()[i]).total()));
    }
    print(table(rows));
    return 0;
}

int show(const Arguments& args) {
    Session session;
    auto p = session.profile(args.positional[0]);
    if (!p) return 1;
    AppState& state = session.state();
    if (args.has("json")) {
        print(Json::format(profileJSON(state, *p)));
        return 0;
    }
    print(table(profileDetailRows(state, *p)));
    return 0;
}

/// --sessions-of limits the Code sessions copied, so it means nothing without them.
void checkSessionsOf(const SyncSelection& selection) {
    if (selection.sessionAccount && !selection.items.contains(SyncItem::codeSessions))
        throw UsageError{"--sessions-of goes with codeSessions in --items."};
}

int create(const Arguments& args) {
    const std::string colour = args.value("color").value_or(std::string(ProfileColor::defaultHex));
    if (!isColour(colour)) throw UsageError{"the colour must be written #RRGGBB."};
    const std::optional<std::string> sessionsOf = args.value("sessions-of");
    const std::optional<std::string> items = args.value("items");
    SyncSelection selection;
    if (items)
        selection = selectionFrom(*items, sessionsOf);
    else if (sessionsOf)
        throw UsageError{"--sessions-of goes with --items."};
    checkSessionsOf(selection);

    Session session;
    std::optional<Profile> source;
    if (auto from = args.value("from")) {
        source = session.profile(*from);
        if (!source) return 1;
    } else if (items) {
        // Like the New Profile sheet, items come from the main install unless told otherwise.
        source = session.profile("default");
        if (!source) return 1;
    }
    // Taken as the New Profile sheet takes a typed name.
    session.state().create(Text::trimmedSpaces(args.positional[0]), colour, source, selection);
    return session.finish();
}

int launch(const Arguments& args) {
    Session session;
    auto p = session.profile(args.positional[0]);
    if (!p) return 1;
    session.state().launch(*p);
    return session.finish();
}

int stop(const Arguments& args) {
    Session session;
    auto p = session.profile(args.positional[0]);
    if (!p) return 1;
    session.state().stop(*p);
    return session.finish();
}

int rename(const Arguments& args) {
    Session session;
    auto p = session.profile(args.positional[0]);
    if (!p) return 1;
    // As typed, as the window's Rename takes it.
    session.state().update(*p, args.positional[1], std::nullopt);
    return session.finish();
}

int recolor(const Arguments& args) {
    if (!isColour(args.positional[1])) throw UsageError{"the colour must be written #RRGGBB."};
    Session session;
    auto p = session.profile(args.positional[0]);
    if (!p) return 1;
    session.state().update(*p, std::nullopt, args.positional[1]);
    return session.finish();
}

int remove(const Arguments& args) {
    Session session;
    auto p = session.profile(args.positional[0]);
    if (!p) return 1;
    if (p->source == ProfileSource::main) {
        printFailure("The main Claude install is never deleted.");
        return 1;
    }
    const bool keepData = args.has("keep-data");
    session.state().deleteProfile(*p, keepData);
    const int status = session.finish();
    if (status != 0) return status;
    const fs::path folder = ProfileLayout::folder(p->slug);
    if (p->source == ProfileSource::imported)
        print("Removed “" + ProfileLayout::conf(p->slug).string() + "”; the copy “" + p->bundleURL.string() +
              "” and its data were left alone.\n");
    else if (keepData)
        print("Removed the copy “" + p->bundleURL.string() + "”; its data in “" + folder.string() +
              "” stays, and the copy is rebuilt on its next launch.\n");
    else
        print("Removed “" + folder.string() +
              "”: the copy of Claude, its data and its Claude Code folder.\n");
    return 0;
}

int sync(const Arguments& args) {
    const std::optional<std::string> items = args.value("items");
    if (!items) throw UsageError{"--items is required."};
    SyncSelection selection = selectionFrom(*items, args.value("sessions-of"));
    checkSessionsOf(selection);
    if (args.positional[0] == args.positional[1]) throw UsageError{"FROM and TO are the same profile."};
    Session session;
    auto from = session.profile(args.positional[0]);
    if (!from) return 1;
    auto to = session.profile(args.positional[1]);
    if (!to) return 1;
    session.state().sync(*from, *to, selection);
    return session.finish();
}

int counts(const Arguments& args) {
    Session session;
    auto p = session.profile(args.positional[0]);
    if (!p) return 1;
    print(args.has("json") ? Json::format(countsJSON(session.state(), *p)) : countsText(session.state(), *p));
    return 0;
}

int label(const Arguments& args) {
    const std::string& uuid = args.positional[0];
    const std::string& text = args.positional[1];
    // A label is only ever shown for an account a profile is signed in to; removing one
    // is always allowed, so a label left from an account that is gone can be cleared.
    if (!text.empty()) {
        Session session;
        bool known = false;
        for (const auto& p : session.state().profiles())
            known = known || p.account.uuid == uuid;
        if (!known) {
            printFailure("No profile is signed in to the account “" + uuid + "”.");
            return 1;
        }
    }
    AccountLabels::set(text, uuid);
    return 0;
}

int openConfig(const Arguments& args) {
    Session session;
    auto p = session.profile(args.positional[0]);
    if (!p) return 1;
    session.state().openConfig(*p);
    const int status = session.finish();
    if (status == 0) print((p->dataURL / Claude::desktopConfig).string() + "\n");
    return status;
}

/// The listed profile named by the optional first positional, or every profile.
std::optional<std::vector<Profile>> chosen(Session& session, const Arguments& args) {
    if (args.positional.empty()) return session.state().profiles();
    auto p = session.profile(args.positional[0]);
    if (!p) return std::nullopt;
    return std::vector<Profile>{*p};
}

int du(const Arguments& args) {
    Session session;
    auto profiles = chosen(session, args);
    if (!profiles) return 1;
    std::vector<std::pair<Profile, DiskUsage::ProfileUsage>> usages;
    for (const auto& p : *profiles)
        usages.emplace_back(p, DiskUsage::measure(p));
    if (!args.has("json")) {
        print(table(usageRows(usages)));
        return 0;
    }
    Json::Value array = Json::Value::array();
    for (const auto& [p, usage] : usages) {
        Json::Value o = Json::Value::object();
        o["slug"] = p.slug;
        o["name"] = p.name;
        o["size"] = usageJSON(usage);
        array.push_back(o);
    }
    print(Json::format(args.positional.empty() ? array : array[0]));
    return 0;
}

int clean(const Arguments& args) {
    Session session;
    auto p = session.profile(args.positional[0]);
    if (!p) return 1;
    if (args.has("dry-run")) {
        // Promises only what clean would do.
        if (auto refusal = session.state().cacheClearingRefusal(*p)) {
            printFailure(*refusal);
            return 1;
        }
        FileTree::Counter counter;
        std::uint64_t total = 0;
        for (const auto& cache : DiskUsage::existingCaches(*p)) {
            const std::uint64_t bytes = counter.add(cache);
            total += bytes;
            print("Would remove \u201C" + cache.string() + "\u201D (" + DiskUsage::format(bytes) + ").\n");
        }
        print("Would free " + DiskUsage::format(total) + " of caches from " + p->name + ".\n");
        return 0;
    }
    session.state().clearCaches(*p);
    return session.finish();
}

int doctor(const Arguments& args) {
    Session session;
    auto profiles = chosen(session, args);
    if (!profiles) return 1;
    auto examine = [&] {
        const auto& all = session.state().profiles();
        return args.positional.empty() ? Doctor::examine(all) : Doctor::examine(all, args.positional[0]);
    };
    auto findings = examine();
    int status = 0;
    if (args.has("fix")) {
        // One repair per profile that has something Tandrel may mend; the rest is reported.
        for (const auto& p : *profiles) {
            bool mendable = false;
            for (const auto& f : findings)
                if (f.slug == p.slug && f.remedy != Doctor::Remedy::none) mendable = true;
            if (!mendable) continue;
            session.state().repair(p);
            status |= session.finish();
        }
        findings = examine();
    }
    if (args.has("json")) {
        Json::Value array = Json::Value::array();
        for (const auto& f : findings)
            array.push_back(findingJSON(f));
        print(Json::format(array));
    } else {
        bool mendable = false;
        for (const auto& f : findings) {
            print(findingLine(f));
            mendable = mendable || f.remedy != Doctor::Remedy::none;
        }
        if (findings.empty())
            print("No problems found.\n");
        else if (mendable && !args.has("fix"))
            print("Run \u201Ctandrelctl doctor --fix\u201D to repair what Tandrel can mend.\n");
    }
    return findings.empty() ? status : 1;
}

} // namespace

const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {"list",
         "list [--json] [--sizes]",
         "List the profiles: the main install, Tandrel's profiles and taken-over copies.\n"
         "With --sizes, also the disk each takes (a size object in JSON).",
         {{"json", "sizes"}, {}, 0},
         list},
        {"show", "show SLUG [--json]", "Show one profile.", {{"json"}, {}, 1}, show},
        {"create",
         "create NAME [--color HEX] [--from SLUG] [--items LIST] [--sessions-of UUID]",
         "Make a new profile with its own copy of Claude (colour #2563EB unless --color is given).\n"
         "With --items, copy those items into it from --from (the main install unless given).",
         {{}, {"color", "from", "items", "sessions-of"}, 1},
         create},
        {"launch",
         "launch SLUG",
         "Start the profile's Claude, or bring it to the front when it runs. A copy built from an\n"
         "older Claude is rebuilt first, and one renamed or recoloured gets its new icon first.",
         {{}, {}, 1},
         launch},
        {"stop", "stop SLUG", "Ask the profile's Claude to quit.", {{}, {}, 1}, stop},
        {"rename", "rename SLUG NAME", "Give a profile a new name.", {{}, {}, 2}, rename},
        {"recolor",
         "recolor SLUG HEX",
         "Give a profile a new colour, written #RRGGBB.",
         {{}, {}, 2},
         recolor},
        {"delete",
         "delete SLUG [--keep-data]",
         "Quit and delete a profile. With --keep-data only its copy of Claude goes; its data stays\n"
         "and the copy is rebuilt on its next launch.",
         {{"keep-data"}, {}, 1},
         remove},
        {"sync",
         "sync FROM TO --items LIST [--sessions-of UUID]",
         "Copy items from profile FROM into profile TO. With codeSessions, --sessions-of limits the\n"
         "sessions copied to one account's.",
         {{}, {"items", "sessions-of"}, 2},
         sync},
        {"counts",
         "counts SLUG [--json]",
         "Count the items a profile holds, and the accounts owning its Code sessions.",
         {{"json"}, {}, 1},
         counts},
        {"label",
         "label UUID TEXT",
         "Label an account; an empty TEXT removes the label.",
         {{}, {}, 2},
         label},
        {"open-config",
         "open-config SLUG",
         "Open the profile's MCP configuration file (claude_desktop_config.json), creating it when missing,\n"
         "and print its path.",
         {{}, {}, 1},
         openConfig},
        {"du",
         "du [SLUG] [--json]",
         "Show the disk each profile (or one) takes: its app copy, its data folder with the caches in it,\n"
         "and its Code-tab folder, counted as allocated blocks with hard-linked files once.",
         {{"json"}, {}, 0, 1},
         du},
        {"clean",
         "clean SLUG [--dry-run]",
         "Remove the profile's cache folders (Cache, Code Cache, GPUCache, DawnCache,\n"
         "Service Worker/CacheStorage) from its data folder, and say how much that freed. Refused while\n"
         "its Claude runs. With --dry-run, only say what would go.",
         {{"dry-run"}, {}, 1},
         clean},
        {"doctor",
         "doctor [SLUG] [--json] [--fix]",
         "Check every profile (or one): its copy, signature, identity, version and icon, its data folder,\n"
         "folders or identifiers shared between profiles, leftover launchers. One line per problem with\n"
         "what mends it; exit status 1 when something needs attention. With --fix, rebuild or refresh\n"
         "what can be mended safely (never the main install, never a copy outside its profile's folder).",
         {{"json", "fix"}, {}, 0, 1},
         doctor},
    };
    return table;
}

namespace {

const char* itemsNote =
    "LIST is a comma-separated list of mcpServers, extensions, codeSessions, codeSettings, codeMemory,\n"
    "codeSkills, codeExtras, codePlugins, codeMCP, or all.\n";

const Command* findCommand(std::string_view name) {
    for (const auto& c : commands())
        if (name == c.name) return &c;
    return nullptr;
}

} // namespace

std::string generalUsage() {
    std::string text = "usage: tandrelctl COMMAND [ARGUMENTS]\n\nCommands:\n";
    for (const auto& c : commands())
        text += "  tandrelctl " + std::string(c.synopsis) + "\n";
    text += "\n";
    text += itemsNote;
    text += "Run \"tandrelctl COMMAND --help\" for one command, \"tandrelctl --version\" for the version.\n";
    return text;
}

std::string commandUsage(const Command& c) {
    std::string text =
        "usage: tandrelctl " + std::string(c.synopsis) + "\n\n" + std::string(c.description) + "\n";
    if (c.synopsis.find("LIST") != std::string_view::npos) text += "\n" + std::string(itemsNote);
    return text;
}

int run(const std::vector<std::string>& arguments, std::shared_ptr<const IconRenderer> icons) {
    sessionIcons = std::move(icons);
    if (arguments.empty()) {
        printError(generalUsage());
        return 2;
    }
    const std::string& name = arguments[0];
    if (name == "--help" || name == "-h" || name == "help") {
        print(generalUsage());
        return 0;
    }
    if (name == "--version") {
        print("tandrelctl " + std::string(TANDREL_VERSION) + "\n");
        return 0;
    }
    const Command* command = findCommand(name);
    if (!command) {
        printError("tandrelctl: unknown command " + name + ".\n\n" + generalUsage());
        return 2;
    }
    try {
        Arguments parsed = parseArguments({arguments.begin() + 1, arguments.end()}, command->arguments);
        if (parsed.help) {
            print(commandUsage(*command));
            return 0;
        }
        return command->handler(parsed);
    } catch (const UsageError& usage) {
        printError("tandrelctl " + name + ": " + usage.problem + "\n\n" + commandUsage(*command));
        return 2;
    } catch (const std::exception& e) {
        printFailure(e.what());
        return 1;
    }
}

} // namespace tandrel::Ctl

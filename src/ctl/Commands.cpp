#include "ctl/Commands.h"

#include <atomic>
#include <exception>
#include <memory>
#include <optional>

#include "app/AppState.h"
#include "app/ThreadDispatcher.h"
#include "ctl/Output.h"
#include "model/AccountLabels.h"
#include "model/Claude.h"
#include "platform/Json.h"
#include "platform/Workspace.h"
#include "platform/linux/LinuxWorkspace.h"

namespace tandrel::Ctl {

namespace {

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
        state_ = AppState::make(dispatcher_);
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

    /// The listed profile, or the error "No profile called “SLUG”."
    std::optional<Profile> profile(const std::string& slug) {
        if (auto p = state_->profile(slug)) return p;
        printError("No profile called “" + slug + "”.\n");
        return std::nullopt;
    }

    /// Waits for the operation's background work and any start still being reported,
    /// then prints its notice or error; returns the exit status.
    int finish() {
        dispatcher_->run([this] { return dispatcher_->idle() && workspace_->pending() == 0; });
        if (notice_) print(*notice_ + "\n");
        if (error_) {
            printError(*error_ + "\n");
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
    if (args.has("json")) {
        Json::Value array = Json::Value::array();
        for (const auto& p : state.profiles())
            array.push_back(profileJSON(state, p));
        print(Json::format(array));
        return 0;
    }
    print(table(profileRows(state)));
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

int create(const Arguments& args) {
    const std::string colour = args.value("color").value_or("#2563EB");
    if (!isColour(colour)) throw UsageError{"the colour must be written #RRGGBB."};
    const std::optional<std::string> sessionsOf = args.value("sessions-of");
    const std::optional<std::string> items = args.value("items");
    SyncSelection selection;
    if (items)
        selection = selectionFrom(*items, sessionsOf);
    else if (sessionsOf)
        throw UsageError{"--sessions-of goes with --items."};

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
    session.state().create(trimmedName(args.positional[0]), colour, source, selection);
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
        printError("The main Claude install is never deleted.\n");
        return 1;
    }
    session.state().deleteProfile(*p, args.has("keep-data"));
    return session.finish();
}

int sync(const Arguments& args) {
    const std::optional<std::string> items = args.value("items");
    if (!items) throw UsageError{"--items is required."};
    SyncSelection selection = selectionFrom(*items, args.value("sessions-of"));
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
    print(args.has("json") ? Json::format(countsJSON(*p)) : countsText(*p));
    return 0;
}

int label(const Arguments& args) {
    AccountLabels::set(args.positional[1], args.positional[0]);
    return 0;
}

int openConfig(const Arguments& args) {
    Session session;
    auto p = session.profile(args.positional[0]);
    if (!p) return 1;
    session.state().openConfig(*p);
    print((p->dataURL / Claude::desktopConfig).string() + "\n");
    return session.finish();
}

} // namespace

const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {"list",
         "list [--json]",
         "List the profiles: the main install, Tandrel's profiles and taken-over copies.",
         {{"json"}, {}, 0},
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
    text += "Run \"tandrelctl COMMAND --help\" for one command.\n";
    return text;
}

std::string commandUsage(const Command& c) {
    std::string text =
        "usage: tandrelctl " + std::string(c.synopsis) + "\n\n" + std::string(c.description) + "\n";
    if (c.synopsis.find("LIST") != std::string_view::npos) text += "\n" + std::string(itemsNote);
    return text;
}

int run(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        printError(generalUsage());
        return 2;
    }
    const std::string& name = arguments[0];
    if (name == "--help" || name == "-h" || name == "help") {
        print(generalUsage());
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
        printError(std::string(e.what()) + "\n");
        return 1;
    }
}

} // namespace tandrel::Ctl

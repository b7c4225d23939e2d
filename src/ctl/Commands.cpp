#include "ctl/Commands.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "app/AppState.h"
#include "app/ThreadDispatcher.h"
#include "launcher/Launcher.h"
#include "model/AccountLabels.h"
#include "model/Claude.h"
#include "model/ProfileColor.h"
#include "platform/Json.h"
#include "platform/Text.h"
#include "platform/Workspace.h"
#include "platform/linux/LinuxWorkspace.h"
#include "sync/Sync.h"

namespace tandrel::Ctl {

namespace {

// Usage texts

struct CommandHelp {
    const char* name;
    const char* synopsis;
    const char* description;
};

const std::vector<CommandHelp>& commands() {
    static const std::vector<CommandHelp> list = {
        {"list", "list [--json]",
         "List the profiles: the main install, Tandrel's profiles and taken-over copies."},
        {"show", "show SLUG [--json]", "Show one profile."},
        {"create", "create NAME [--color HEX] [--from SLUG] [--items LIST] [--sessions-of UUID]",
         "Make a new profile with its own copy of Claude (colour #2563EB unless --color is given).\n"
         "With --items, copy those items into it from --from (the main install unless given)."},
        {"launch", "launch SLUG",
         "Start the profile's Claude, or bring it to the front when it runs. A copy built from an\n"
         "older Claude is rebuilt first, and one renamed or recoloured gets its new icon first."},
        {"stop", "stop SLUG", "Ask the profile's Claude to quit."},
        {"rename", "rename SLUG NAME", "Give a profile a new name."},
        {"recolor", "recolor SLUG HEX", "Give a profile a new colour, written #RRGGBB."},
        {"delete", "delete SLUG [--keep-data]",
         "Quit and delete a profile. With --keep-data only its copy of Claude goes; its data stays\n"
         "and the copy is rebuilt on its next launch."},
        {"sync", "sync FROM TO --items LIST [--sessions-of UUID]",
         "Copy items from profile FROM into profile TO. With codeSessions, --sessions-of limits the\n"
         "sessions copied to one account's."},
        {"counts", "counts SLUG [--json]",
         "Count the items a profile holds, and the accounts owning its Code sessions."},
        {"label", "label UUID TEXT", "Label an account; an empty TEXT removes the label."},
        {"open-config", "open-config SLUG",
         "Open the profile's MCP configuration file (claude_desktop_config.json), creating it when missing,\n"
         "and print its path."},
    };
    return list;
}

const char* itemsNote =
    "LIST is a comma-separated list of mcpServers, extensions, codeSessions, codeSettings, codeMemory,\n"
    "codeSkills, codeExtras, codePlugins, codeMCP, or all.\n";

std::string generalUsage() {
    std::string text = "usage: tandrelctl COMMAND [ARGUMENTS]\n\nCommands:\n";
    for (const auto& c : commands())
        text += "  tandrelctl " + std::string(c.synopsis) + "\n";
    text += "\n";
    text += itemsNote;
    text += "Run \"tandrelctl COMMAND --help\" for one command.\n";
    return text;
}

std::string commandUsage(const CommandHelp& c) {
    std::string text = "usage: tandrelctl " + std::string(c.synopsis) + "\n\n" + c.description + "\n";
    if (std::string_view(c.synopsis).find("LIST") != std::string_view::npos)
        text += "\n" + std::string(itemsNote);
    return text;
}

const CommandHelp* findCommand(std::string_view name) {
    for (const auto& c : commands())
        if (name == c.name) return &c;
    return nullptr;
}

/// Bad usage: the problem and the command's usage on standard error, status 2.
struct UsageError {
    std::string problem;
};

// Arguments

struct Parsed {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;
    std::set<std::string> flags;
    bool help = false;
};

/// Splits arguments into positionals, --flags and --options VALUE (or --option=VALUE).
/// "--" ends the options, so a name may begin with a dash.
Parsed parse(const std::vector<std::string>& arguments, const std::set<std::string>& flagNames,
             const std::set<std::string>& valueNames, std::size_t positionalCount) {
    Parsed parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-' ||
            (argument[1] != '-' && argument != "-h")) {
            parsed.positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            parsed.help = true;
            continue;
        }
        std::string name = argument.substr(2);
        std::optional<std::string> inlineValue;
        if (auto eq = name.find('='); eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        if (flagNames.count(name)) {
            if (inlineValue) throw UsageError{"--" + name + " takes no value."};
            parsed.flags.insert(name);
        } else if (valueNames.count(name)) {
            if (inlineValue) {
                parsed.values[name] = *inlineValue;
            } else {
                if (i + 1 >= arguments.size()) throw UsageError{"--" + name + " needs a value."};
                parsed.values[name] = arguments[++i];
            }
        } else {
            throw UsageError{"unknown option " + argument + "."};
        }
    }
    if (!parsed.help && parsed.positional.size() != positionalCount) {
        throw UsageError{parsed.positional.size() < positionalCount ? "missing arguments."
                                                                    : "too many arguments."};
    }
    return parsed;
}

SyncSelection selectionFrom(const std::string& list, const std::optional<std::string>& sessionsOf) {
    SyncSelection selection;
    std::stringstream stream(list);
    std::string piece;
    bool any = false;
    while (std::getline(stream, piece, ',')) {
        if (piece.empty()) continue;
        any = true;
        if (piece == "all") {
            selection.items.insert(SyncItems::allCases.begin(), SyncItems::allCases.end());
        } else if (auto item = syncItemFromRaw(piece)) {
            selection.items.insert(*item);
        } else {
            throw UsageError{"unknown item " + piece + "."};
        }
    }
    if (!any) throw UsageError{"--items needs at least one item."};
    selection.sessionAccount = sessionsOf;
    return selection;
}

// Output

Json::Value optionalJSON(const std::optional<std::string>& value) {
    return value ? Json::Value(*value) : Json::Value(nullptr);
}

Json::Value profileJSON(const AppState& state, const Profile& p) {
    Json::Value o = Json::Value::object();
    o["slug"] = p.slug;
    o["name"] = p.name;
    o["source"] = std::string(rawValue(p.source));
    o["bundle"] = p.bundleURL.string();
    o["data"] = p.dataURL.string();
    auto code = p.codeConfigURL();
    o["codeConfig"] = code ? Json::Value(code->string()) : Json::Value(nullptr);
    o["builtFromVersion"] = p.builtFromVersion;
    o["color"] = p.colorHex;
    o["iconKey"] = optionalJSON(p.iconKey);
    o["bundleId"] = Launcher::bundleID(p);
    Json::Value account = Json::Value::object();
    account["uuid"] = optionalJSON(p.account.uuid);
    account["email"] = optionalJSON(p.account.email);
    account["label"] = optionalJSON(p.account.label);
    o["account"] = account;
    o["running"] = state.isRunning(p);
    o["needsRebuild"] = state.needsRebuild(p);
    o["needsIconUpdate"] = state.needsIconUpdate(p);
    return o;
}

std::size_t width(std::string_view text) {
    return Text::graphemes(text).size();
}

/// Columns padded to their widest cell, two spaces apart; the last column is not padded.
std::string table(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (widths.size() <= i) widths.push_back(0);
            widths[i] = std::max(widths[i], width(row[i]));
        }
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) line += std::string(widths[i] - width(row[i]) + 2, ' ');
        }
        text += line + "\n";
    }
    return text;
}

std::string accountText(const Account& account) {
    if (!account.uuid) return "-";
    std::string text = account.email.value_or(*account.uuid);
    if (account.label) text += " (" + *account.label + ")";
    return text;
}

std::string notes(const AppState& state, const Profile& p) {
    std::vector<std::string> parts;
    if (state.needsRebuild(p))
        parts.push_back("rebuild on launch");
    else if (state.needsIconUpdate(p))
        parts.push_back("new icon on launch");
    std::string text;
    for (const auto& part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text.empty() ? "-" : text;
}

void print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void printError(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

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

int list(const Parsed& args) {
    Session session;
    AppState& state = session.state();
    if (args.flags.count("json")) {
        Json::Value array = Json::Value::array();
        for (const auto& p : state.profiles())
            array.push_back(profileJSON(state, p));
        print(Json::format(array));
        return 0;
    }
    std::vector<std::vector<std::string>> rows = {
        {"SLUG", "NAME", "SOURCE", "VERSION", "RUNNING", "ACCOUNT", "NOTES"}};
    for (const auto& p : state.profiles())
        rows.push_back({p.slug, p.name, std::string(rawValue(p.source)), p.builtFromVersion,
                        state.isRunning(p) ? "yes" : "no", accountText(p.account), notes(state, p)});
    print(table(rows));
    return 0;
}

int show(const Parsed& args) {
    Session session;
    auto p = session.profile(args.positional[0]);
    if (!p) return 1;
    AppState& state = session.state();
    if (args.flags.count("json")) {
        print(Json::format(profileJSON(state, *p)));
        return 0;
    }
    auto code = p->codeConfigURL();
    std::vector<std::vector<std::string>> rows = {
        {"Slug:", p->slug},
        {"Name:", p->name},
        {"Source:", std::string(rawValue(p->source))},
        {"Bundle:", p->bundleURL.string()},
        {"Bundle ID:", Launcher::bundleID(*p)},
        {"Data:", p->dataURL.string()},
        {"Code config:", code ? code->string() : "-"},
        {"Built from:", p->builtFromVersion},
        {"Colour:", p->colorHex},
        {"Icon key:", p->iconKey.value_or("-")},
        {"Account:", accountText(p->account)},
        {"Running:", state.isRunning(*p) ? "yes" : "no"},
        {"Needs rebuild:", state.needsRebuild(*p) ? "yes" : "no"},
        {"Needs icon update:", state.needsIconUpdate(*p) ? "yes" : "no"},
    };
    print(table(rows));
    return 0;
}

int create(const Parsed& args) {
    const std::string colour =
        args.values.count("color") ? args.values.at("color") : std::string(ProfileColor::defaultHex);
    if (!ProfileColor::isWellFormed(colour)) throw UsageError{"the colour must be written #RRGGBB."};
    std::optional<std::string> sessionsOf;
    if (args.values.count("sessions-of")) sessionsOf = args.values.at("sessions-of");
    SyncSelection selection;
    if (args.values.count("items"))
        selection = selectionFrom(args.values.at("items"), sessionsOf);
    else if (sessionsOf)
        throw UsageError{"--sessions-of goes with --items."};

    Session session;
    std::optional<Profile> source;
    if (args.values.count("from")) {
        source = session.profile(args.values.at("from"));
        if (!source) return 1;
    } else if (args.values.count("items")) {
        // Like the New Profile sheet, items come from the main install unless told otherwise.
        source = session.profile("default");
        if (!source) return 1;
    }
    session.state().create(Text::trimmedSpaces(args.positional[0]), colour, source, selection);
    return session.finish();
}

int launch(const Parsed& args) {
    Session session;
    auto p = session.profile(args.positional[0]);
    if (!p) return 1;
    session.state().launch(*p);
    return session.finish();
}

int stop(const Parsed& args) {
    Session session;
    auto p = session.profile(args.positional[0]);
    if (!p) return 1;
    session.state().stop(*p);
    return session.finish();
}

int rename(const Parsed& args) {
    Session session;
    auto p = session.profile(args.positional[0]);
    if (!p) return 1;
    session.state().update(*p, args.positional[1], std::nullopt);
    return session.finish();
}

int recolor(const Parsed& args) {
    if (!ProfileColor::isWellFormed(args.positional[1]))
        throw UsageError{"the colour must be written #RRGGBB."};
    Session session;
    auto p = session.profile(args.positional[0]);
    if (!p) return 1;
    session.state().update(*p, std::nullopt, args.positional[1]);
    return session.finish();
}

int remove(const Parsed& args) {
    Session session;
    auto p = session.profile(args.positional[0]);
    if (!p) return 1;
    if (p->source == ProfileSource::main) {
        printError("The main Claude install is never deleted.\n");
        return 1;
    }
    session.state().deleteProfile(*p, args.flags.count("keep-data") > 0);
    return session.finish();
}

int sync(const Parsed& args) {
    if (!args.values.count("items")) throw UsageError{"--items is required."};
    std::optional<std::string> sessionsOf;
    if (args.values.count("sessions-of")) sessionsOf = args.values.at("sessions-of");
    SyncSelection selection = selectionFrom(args.values.at("items"), sessionsOf);
    Session session;
    auto from = session.profile(args.positional[0]);
    if (!from) return 1;
    auto to = session.profile(args.positional[1]);
    if (!to) return 1;
    session.state().sync(*from, *to, selection);
    return session.finish();
}

int counts(const Parsed& args) {
    Session session;
    auto p = session.profile(args.positional[0]);
    if (!p) return 1;
    const auto accounts = Sync::sessionAccounts(*p);
    if (args.flags.count("json")) {
        Json::Value items = Json::Value::object();
        for (SyncItem item : SyncItems::allCases)
            items[std::string(rawValue(item))] = Sync::count(item, *p);
        Json::Value owners = Json::Value::array();
        for (const auto& a : accounts) {
            Json::Value o = Json::Value::object();
            o["uuid"] = a.uuid;
            o["count"] = a.count;
            o["name"] = a.name;
            owners.push_back(o);
        }
        Json::Value result = Json::Value::object();
        result["items"] = items;
        result["sessionAccounts"] = owners;
        print(Json::format(result));
        return 0;
    }
    std::vector<std::vector<std::string>> rows = {{"ITEM", "COUNT", "TITLE"}};
    for (SyncItem item : SyncItems::allCases)
        rows.push_back(
            {std::string(rawValue(item)), std::to_string(Sync::count(item, *p)), std::string(title(item))});
    std::string text = table(rows);
    if (!accounts.empty()) {
        std::vector<std::vector<std::string>> owners = {{"SESSION ACCOUNT", "SESSIONS", "NAME"}};
        for (const auto& a : accounts)
            owners.push_back({a.uuid, std::to_string(a.count), a.name});
        text += "\n" + table(owners);
    }
    print(text);
    return 0;
}

int label(const Parsed& args) {
    AccountLabels::set(args.positional[1], args.positional[0]);
    return 0;
}

int openConfig(const Parsed& args) {
    Session session;
    auto p = session.profile(args.positional[0]);
    if (!p) return 1;
    session.state().openConfig(*p);
    const int status = session.finish();
    if (status == 0) print((p->dataURL / Claude::desktopConfig).string() + "\n");
    return status;
}

struct Command {
    std::set<std::string> flags;
    std::set<std::string> values;
    std::size_t positional;
    int (*run)(const Parsed&);
};

const std::map<std::string, Command>& commandTable() {
    static const std::map<std::string, Command> commands = {
        {"list", {{"json"}, {}, 0, list}},
        {"show", {{"json"}, {}, 1, show}},
        {"create", {{}, {"color", "from", "items", "sessions-of"}, 1, create}},
        {"launch", {{}, {}, 1, launch}},
        {"stop", {{}, {}, 1, stop}},
        {"rename", {{}, {}, 2, rename}},
        {"recolor", {{}, {}, 2, recolor}},
        {"delete", {{"keep-data"}, {}, 1, remove}},
        {"sync", {{}, {"items", "sessions-of"}, 2, sync}},
        {"counts", {{"json"}, {}, 1, counts}},
        {"label", {{}, {}, 2, label}},
        {"open-config", {{}, {}, 1, openConfig}},
    };
    return commands;
}

} // namespace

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
    auto found = commandTable().find(name);
    const CommandHelp* help = findCommand(name);
    if (found == commandTable().end() || !help) {
        printError("tandrelctl: unknown command " + name + ".\n\n" + generalUsage());
        return 2;
    }
    try {
        const Command& command = found->second;
        Parsed parsed = parse({arguments.begin() + 1, arguments.end()}, command.flags, command.values,
                              command.positional);
        if (parsed.help) {
            print(commandUsage(*help));
            return 0;
        }
        return command.run(parsed);
    } catch (const UsageError& usage) {
        printError("tandrelctl " + name + ": " + usage.problem + "\n\n" + commandUsage(*help));
        return 2;
    } catch (const std::exception& e) {
        printError(std::string(e.what()) + "\n");
        return 1;
    }
}

} // namespace tandrel::Ctl

/*
 * Holds the command table and dispatches one command line to its handler. The table drives
 * everything else: the usage texts are built from its rows, the first argument is looked up in it,
 * and the row's accepted arguments tell parseArguments how to split the rest. The run function
 * then either prints help or calls the row's handler, and turns exceptions into a message and an
 * exit status.
 */
#include "ctl/Commands.h"

#include <exception>
#include <memory>
#include <utility>

#include "ctl/HealthCommands.h"
#include "ctl/Output.h"
#include "ctl/ProfileCommands.h"
#include "ctl/Session.h"
#include "ctl/SyncCommands.h"

namespace tandrel::Ctl {

// Each row gives the name, synopsis, description, accepted arguments and handler. The accepted
// arguments are flags, options with a value, required positionals and optional ones: {{"json"},
// {}, 0, 1} means --json, no valued options and zero or one positional. The synopsis is plain text
// that parsing never looks at, so a new option has to be added in both places. Row order is the
// order shown in the general usage.
const std::vector<Command>& commands() {
    // Built on the first call and kept until the program ends, so pointers to its rows stay valid.
    static const std::vector<Command> table = {
        {"list",
         "list [--json] [--sizes]",
         "List the profiles: the main install, Tandrel's profiles and taken-over copies.\n"
         "With --sizes, also the disk each takes (a size object in JSON).",
         {{"json", "sizes"}, {}, 0},
         Handlers::list},
        {"show", "show SLUG [--json]", "Show one profile.", {{"json"}, {}, 1}, Handlers::show},
        {"create",
         "create NAME [--color HEX] [--from SLUG] [--items LIST] [--sessions-of UUID]",
         "Make a new profile with its own copy of Claude (colour #2563EB unless --color is given).\n"
         "With --items, copy those items into it from --from (the main install unless given).",
         {{}, {"color", "from", "items", "sessions-of"}, 1},
         Handlers::create},
        {"launch",
         "launch SLUG",
         "Start the profile's Claude, or bring it to the front when it runs. A copy built from an\n"
         "older Claude is rebuilt first, and one renamed or recoloured gets its new icon first.",
         {{}, {}, 1},
         Handlers::launch},
        {"stop", "stop SLUG", "Ask the profile's Claude to quit.", {{}, {}, 1}, Handlers::stop},
        {"rename", "rename SLUG NAME", "Give a profile a new name.", {{}, {}, 2}, Handlers::rename},
        {"recolor",
         "recolor SLUG HEX",
         "Give a profile a new colour, written #RRGGBB.",
         {{}, {}, 2},
         Handlers::recolor},
        {"rebuild",
         "rebuild [SLUG] [--all]",
         "Build the profile's copy of Claude afresh from the installed Claude, as a launch after an update\n"
         "does; with --all instead of SLUG, every profile's copy that Tandrel made, one after another. A\n"
         "copy that is running is left alone: quit it first.",
         {{"all"}, {}, 0, 1},
         Handlers::rebuild},
        {"delete",
         "delete SLUG [--keep-data]",
         "Quit and delete a profile. With --keep-data only its copy of Claude goes; its data stays\n"
         "and the copy is rebuilt on its next launch.",
         {{"keep-data"}, {}, 1},
         Handlers::remove},
        {"sync",
         "sync FROM TO --items LIST [--sessions-of UUID]",
         "Copy items from profile FROM into profile TO. With codeSessions, --sessions-of limits the\n"
         "sessions copied to one account's.",
         {{}, {"items", "sessions-of"}, 2},
         Handlers::sync},
        {"counts",
         "counts SLUG [--json]",
         "Count the items a profile holds, and the accounts owning its Code sessions.",
         {{"json"}, {}, 1},
         Handlers::counts},
        {"label",
         "label UUID TEXT",
         "Label an account; an empty TEXT removes the label.",
         {{}, {}, 2},
         Handlers::label},
        {"open-config",
         "open-config SLUG",
         "Open the profile's MCP configuration file (claude_desktop_config.json), creating it when missing,\n"
         "and print its path.",
         {{}, {}, 1},
         Handlers::openConfig},
        {"export",
         "export SLUG [FILE]",
         "Write the profile to one file: its data folder and Claude Code folder (without the caches\n"
         "clean removes) and a manifest with every file's checksum. FILE is ~/Desktop/<name>.tandrel\n"
         "unless given (<name> 2.tandrel, ... when taken); an existing file is never replaced. Refused "
         "while\n"
         "its Claude runs. Ctrl-C removes the unfinished file.",
         {{}, {}, 1, 1},
         Handlers::exportProfile},
        {"import",
         "import FILE [--name NAME] [--color HEX]",
         "Make a new profile from a file export wrote, with its own copy of Claude. The whole file is\n"
         "checked against its manifest before anything becomes a profile; a slug in use gives the next\n"
         "free one. The name and colour are the file's unless given. A failure or Ctrl-C leaves nothing.",
         {{}, {"name", "color"}, 1},
         Handlers::importProfile},
        {"du",
         "du [SLUG] [--json]",
         "Show the disk each profile (or one) takes: its app copy, its data folder with the caches in it,\n"
         "and its Code-tab folder, counted as allocated blocks with hard-linked files once. Without SLUG,\n"
         "a row for the leftovers of cut-short work follows (those doctor reports and --fix removes).",
         {{"json"}, {}, 0, 1},
         Handlers::du},
        {"clean",
         "clean SLUG [--dry-run]",
         "Remove the profile's cache folders (Cache, Code Cache, GPUCache, DawnCache,\n"
         "Service Worker/CacheStorage) from its data folder, and say how much that freed. Refused while\n"
         "its Claude runs. With --dry-run, only say what would go.",
         {{"dry-run"}, {}, 1},
         Handlers::clean},
        {"doctor",
         "doctor [SLUG] [--json] [--fix]",
         "Check every profile (or one): its copy, signature, identity, version and icon, its data folder,\n"
         "folders or identifiers shared between profiles, leftover launchers, and what a cut-short\n"
         "creation or build left (half-built copies, folders without profile.conf, temporary folders a\n"
         "day old), with their size. One line per problem with what mends it; exit status 1 when\n"
         "something needs attention. With --fix, rebuild or refresh what can be mended safely (never the\n"
         "main install, never a copy outside its profile's folder) and remove those leftovers.",
         {{"json", "fix"}, {}, 0, 1},
         Handlers::doctor},
    };
    return table;
}

namespace {

// Written by hand, whereas selectionFrom resolves names through syncItemFromRaw, so a change to
// the item names has to be repeated here.
const char* itemsNote =
    "LIST is a comma-separated list of mcpServers, extensions, codeSessions, codeSettings, codeMemory,\n"
    "codeSkills, codeExtras, codePlugins, codeMCP, or all.\n";

// Matches the whole name exactly, with no abbreviations, and returns null for an unknown one. The
// pointer refers to the static table and must not be freed.
const Command* findCommand(std::string_view name) {
    for (const auto& c : commands())
        if (name == c.name) return &c;
    return nullptr;
}

} // namespace

std::string generalUsage() {
    std::string text = "usage: tandrelctl COMMAND [ARGUMENTS]\n\nCommands:\n";
    // Taking the synopses from the table means a new row shows up here by itself.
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
    // The capital word LIST in the synopsis is what brings in the note on items, as for create and
    // sync. The search is case-sensitive, so the list command does not get it; a new command
    // taking items needs that word in its synopsis.
    if (c.synopsis.find("LIST") != std::string_view::npos) text += "\n" + std::string(itemsNote);
    return text;
}

// Returns the exit status: 0 for help and version, 2 for bad usage, 1 for a failure reported by an
// exception, and otherwise whatever the handler returns.
int run(const std::vector<std::string>& arguments, std::shared_ptr<const IconRenderer> icons) {
    // Has to come before any handler runs, so that one that draws icons finds the renderer in
    // place.
    Session::drawIconsWith(std::move(icons));
    if (arguments.empty()) {
        printError(generalUsage());
        return 2;
    }
    const std::string& name = arguments[0];
    // These words are recognised only as the first argument. After a command name, --help reaches
    // parseArguments and asks for that command's own help.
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
    // The try block spans both parsing and the handler, so a UsageError thrown inside a handler,
    // for example by selectionFrom, is reported just like one from parsing.
    try {
        // The command's own name is dropped, so positional 0 is the first word after it. For
        // "rename work Office" the positionals are "work" and "Office", matching the two that the
        // row requires.
        Arguments parsed = parseArguments({arguments.begin() + 1, arguments.end()}, command->arguments);
        // Help has to be answered before the handler is called: with it set, the positionals were
        // not counted, and a handler could find fewer than its row promises.
        if (parsed.help) {
            print(commandUsage(*command));
            return 0;
        }
        return command->handler(parsed);
    } catch (const UsageError& usage) {
        // UsageError does not derive from std::exception, so it needs this catch of its own. For
        // "sync a b --items" the message is "--items needs a value." followed by the usage of
        // sync, with status 2.
        printError("tandrelctl " + name + ": " + usage.problem + "\n\n" + commandUsage(*command));
        return 2;
    } catch (const std::exception& e) {
        // Other standard exceptions mean that the command was understood but failed, so no usage
        // is shown and the status is 1.
        printFailure(e.what());
        return 1;
    }
}

} // namespace tandrel::Ctl

/*
 * Carries out the commands that list, create, change, move and delete profiles. Badly written
 * colours and argument combinations throw UsageError before a Session is opened, so they end the
 * command before any work is requested. Most handlers then work on one profile, which withProfile
 * finds by its slug and passes to a lambda together with the session. A change is requested on the
 * session's state and followed by finish, which supplies the exit status, so messages about a
 * completed change have to come after it. Labelling is the exception: it writes through
 * AccountLabels directly.
 */
#include "ctl/ProfileCommands.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/DiskUsage.h"
#include "app/ProfileArchive.h"
#include "ctl/Output.h"
#include "ctl/Session.h"
#include "model/AccountLabels.h"
#include "model/Claude.h"
#include "model/ProfileColor.h"
#include "model/ProfileLayout.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Text.h"

namespace tandrel::Ctl::Handlers {

namespace {

/// Throws the usage error of a colour not written #RRGGBB.
void checkColour(const std::string& colour) {
    if (!isColour(colour)) throw UsageError{"the colour must be written #RRGGBB."};
}

} // namespace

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
        // Row 0 is the heading, so profile 0 belongs to row 1 and profile i to row i + 1. This
        // relies on profileRows adding one row per profile in the same order.
        for (std::size_t i = 0; i < state.profiles().size(); ++i)
            rows[i + 1].push_back(DiskUsage::format(DiskUsage::measure(state.profiles()[i]).total()));
    }
    print(table(rows));
    return 0;
}

int show(const Arguments& args) {
    return withProfile(args.positional[0], [&](Session& session, const Profile& p) {
        AppState& state = session.state();
        print(args.has("json") ? Json::format(profileJSON(state, p)) : table(profileDetailRows(state, p)));
        return 0;
    });
}

int create(const Arguments& args) {
    const std::string colour = args.value("color").value_or(std::string(ProfileColor::defaultHex));
    // The default colour passes through the same check as a given one.
    checkColour(colour);
    const std::optional<std::string> sessionsOf = args.value("sessions-of");
    const std::optional<std::string> items = args.value("items");
    SyncSelection selection;
    // The owner of the sessions is part of the selection, so it has no meaning without a list of
    // items; given alone it is refused rather than silently ignored.
    if (items)
        selection = selectionFrom(*items, sessionsOf);
    else if (sessionsOf)
        throw UsageError{"--sessions-of goes with --items."};
    checkSessionsOf(selection);

    Session session;
    // Stays empty when neither --from nor --items is given. With --from alone there is a source
    // but the selection is left as constructed.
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
    return withProfile(args.positional[0], [](Session& session, const Profile& p) {
        session.state().launch(p);
        return session.finish();
    });
}

int stop(const Arguments& args) {
    return withProfile(args.positional[0], [](Session& session, const Profile& p) {
        session.state().stop(p);
        return session.finish();
    });
}

int rename(const Arguments& args) {
    return withProfile(args.positional[0], [&](Session& session, const Profile& p) {
        // As typed, as the window's Rename takes it.
        session.state().update(p, args.positional[1], std::nullopt);
        return session.finish();
    });
}

int recolor(const Arguments& args) {
    checkColour(args.positional[1]);
    return withProfile(args.positional[0], [&](Session& session, const Profile& p) {
        // The two optional arguments are the name and the colour; rename fills in the first and
        // passes nullopt for the second, and this does the reverse.
        session.state().update(p, std::nullopt, args.positional[1]);
        return session.finish();
    });
}

int rebuild(const Arguments& args) {
    const bool all = args.has("all");
    // True in both wrong cases: --all together with a slug (true == true), and neither of them
    // (false == false). Past this line exactly one was given, so positional[0] exists whenever
    // --all is absent.
    if (all == !args.positional.empty()) throw UsageError{"give either a profile's SLUG or --all."};
    if (!all) {
        return withProfile(args.positional[0], [](Session& session, const Profile& p) {
            session.state().rebuild(p);
            return session.finish();
        });
    }
    Session session;
    int status = 0;
    // Each from the list as it is after the last one's rebuild.
    std::vector<std::string> slugs;
    // Slugs are copied out first because a rebuild may change the state's list, which would make a
    // loop over it unsafe. The main install and imported profiles are left out, as only managed
    // ones qualify.
    for (const auto& p : session.state().profiles())
        if (p.source == ProfileSource::managed) slugs.push_back(p.slug);
    for (const auto& slug : slugs) {
        const std::optional<Profile> p = session.state().profile(slug);
        if (!p) continue; // deleted meanwhile
        // Asked right before each rebuild rather than when the slugs are gathered, so a profile
        // started in the meantime is still passed over. Passing one over leaves the status
        // unchanged.
        if (session.state().isRunning(*p)) {
            printError("Passed over " + p->name + ": it is running; quit it to rebuild its copy.\n");
            continue;
        }
        session.state().rebuild(*p);
        // Keeps the highest status: 0, 1 and 0 give 1. A failure doesn't end the loop, so the
        // remaining profiles still get their turn.
        status = std::max(status, session.finish(Session::Notices::toError));
    }
    return status;
}

int remove(const Arguments& args) {
    return withProfile(args.positional[0], [&](Session& session, const Profile& p) {
        if (p.source == ProfileSource::main) {
            printFailure("The main Claude install is never deleted.");
            return 1;
        }
        const bool keepData = args.has("keep-data");
        session.state().deleteProfile(p, keepData);
        // Has to come before the messages below, which state the removal as done; any other status
        // than 0 returns without them.
        const int status = session.finish();
        if (status != 0) return status;
        const std::filesystem::path folder = ProfileLayout::folder(p.slug);
        // Imported is tested before keepData, so an imported profile gets this message with or
        // without --keep-data. Only the managed cases differ by that option.
        if (p.source == ProfileSource::imported)
            print("Removed “" + ProfileLayout::conf(p.slug).string() + "”; the copy “" +
                  p.bundleURL.string() + "” and its data were left alone.\n");
        else if (keepData)
            print("Removed the copy “" + p.bundleURL.string() + "”; its data in “" + folder.string() +
                  "” stays, and the copy is rebuilt on its next launch.\n");
        else
            print("Removed “" + folder.string() +
                  "”: the copy of Claude, its data and its Claude Code folder.\n");
        return 0;
    });
}

int label(const Arguments& args) {
    const std::string& uuid = args.positional[0];
    const std::string& text = args.positional[1];
    // A label is only ever shown for an account a profile is signed in to; removing one
    // is always allowed, so a label left from an account that is gone can be cleared.
    if (!text.empty()) {
        Session session;
        // The uuid compared below is optional, and an empty optional never equals a string, so a
        // profile without an account can't match, not even an empty UUID argument.
        bool known = false;
        for (const auto& p : session.state().profiles())
            known = known || p.account.uuid == uuid;
        if (!known) {
            printFailure("No profile is signed in to the account “" + uuid + "”.");
            return 1;
        }
    }
    // Takes the text first and the uuid second, the reverse of the command line. Both are strings,
    // so swapping them would still compile.
    AccountLabels::set(text, uuid);
    return 0;
}

int exportProfile(const Arguments& args) {
    return withProfile(args.positional[0], [&](Session& session, const Profile& p) {
        std::filesystem::path file;
        if (args.positional.size() > 1) {
            // Made absolute against the directory the command was started in. A given path is
            // passed on as it is, without a search for a free name.
            file = std::filesystem::absolute(args.positional[1]);
        } else {
            const std::filesystem::path folder = ProfileArchive::defaultFolder();
            // Caught here so that a folder that can't be made is reported as this command's
            // failure, with status 1, before any export is requested.
            try {
                Files::createFolders(folder);
            } catch (const std::exception& e) {
                printFailure(e.what());
                return 1;
            }
            file = ProfileArchive::freeFile(folder, p.name);
        }
        session.state().exportProfile(p, file);
        return session.finish();
    });
}

int importProfile(const Arguments& args) {
    // Unlike in create, no default is filled in: a colour or name that was not given is passed on
    // as an empty optional.
    const std::optional<std::string> colour = args.value("color");
    if (colour) checkColour(*colour);
    std::optional<std::string> name = args.value("name");
    // Taken as the New Profile sheet takes a typed name.
    if (name) name = Text::trimmedSpaces(*name);
    Session session;
    session.state().importProfile(std::filesystem::absolute(args.positional[0]), name, colour);
    return session.finish();
}

int openConfig(const Arguments& args) {
    return withProfile(args.positional[0], [](Session& session, const Profile& p) {
        session.state().openConfig(p);
        const int status = session.finish();
        // Printed only after finish has returned 0, so a failed opening prints no path here.
        if (status == 0) print((p.dataURL / Claude::desktopConfig).string() + "\n");
        return status;
    });
}

} // namespace tandrel::Ctl::Handlers

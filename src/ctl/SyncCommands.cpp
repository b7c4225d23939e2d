/*
 * Checks the command's arguments, then looks up the profiles in a session and either has AppState
 * copy between them or prints what one of them holds.
 */
#include "ctl/SyncCommands.h"

#include <optional>
#include <string>

#include "app/AppState.h"
#include "ctl/Output.h"
#include "ctl/Session.h"
#include "platform/Json.h"

namespace tandrel::Ctl::Handlers {

int sync(const Arguments& args) {
    const std::optional<std::string> items = args.value("items");
    if (!items) throw UsageError{"--items is required."};
    SyncSelection selection = selectionFrom(*items, args.value("sessions-of"));
    checkSessionsOf(selection);
    if (args.positional[0] == args.positional[1]) throw UsageError{"FROM and TO are the same profile."};
    // Made after the argument checks, since its constructor already reads the profiles and
    // installs the workspace.
    Session session;
    auto from = session.profile(args.positional[0]);
    if (!from) return 1;
    auto to = session.profile(args.positional[1]);
    if (!to) return 1;
    session.state().sync(*from, *to, selection);
    // The copy's result arrives as AppState's notice or error, which finish waits for and turns
    // into status 0 or 1.
    return session.finish();
}

int counts(const Arguments& args) {
    return withProfile(args.positional[0], [&](Session& session, const Profile& p) {
        print(args.has("json") ? Json::format(countsJSON(session.state(), p))
                               : countsText(session.state(), p));
        return 0;
    });
}

} // namespace tandrel::Ctl::Handlers

/*
 * Measures the disk use of profiles, clears their caches and examines them for problems. Measuring
 * and examining take an optional slug that narrows the work to one profile, and a slug that is not
 * found ends them with status 1 before anything is measured or repaired. Changes are requested on
 * the session's state, and each request is followed by the session's finish, whose result becomes
 * the exit status or is merged into it. Reports are gathered in full first, then printed as text
 * or as a single JSON value.
 */
#include "ctl/HealthCommands.h"

#include <optional>
#include <utility>
#include <vector>

#include "app/AppState.h"
#include "app/DiskUsage.h"
#include "app/Doctor.h"
#include "app/Leftovers.h"
#include "ctl/Output.h"
#include "ctl/Session.h"
#include "platform/FileTree.h"
#include "platform/Json.h"

namespace tandrel::Ctl::Handlers {

namespace {

/// The listed profile named by the optional first positional, or every profile.
std::optional<std::vector<Profile>> chosen(Session& session, const Arguments& args) {
    // The result owns its list, so doctor can loop over it while repairs change the state's own
    // list.
    if (args.positional.empty()) return session.state().profiles();
    auto p = session.profile(args.positional[0]);
    // An empty optional means the slug was not found; a vector without profiles means only that
    // there are none.
    if (!p) return std::nullopt;
    return std::vector<Profile>{*p};
}

} // namespace

int du(const Arguments& args) {
    Session session;
    auto profiles = chosen(session, args);
    if (!profiles) return 1;
    std::vector<std::pair<Profile, DiskUsage::ProfileUsage>> usages;
    for (const auto& p : *profiles)
        usages.emplace_back(p, DiskUsage::measure(p));
    // The whole home's disk use includes what cut-short work left behind.
    const auto leftovers = args.positional.empty() ? Leftovers::find(Leftovers::Lock::notHeld)
                                                   : std::vector<Leftovers::Leftover>{};
    if (!args.has("json")) {
        print(table(usageRows(usages, leftovers)));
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
    if (!leftovers.empty()) array.push_back(leftoversJSON(leftovers));
    // With a slug the array holds exactly one object, since chosen gave one profile and leftovers
    // were not looked for, so array[0] exists. Without a slug the array is printed even when it is
    // empty.
    print(Json::format(args.positional.empty() ? array : array[0]));
    return 0;
}

int clean(const Arguments& args) {
    return withProfile(args.positional[0], [&](Session& session, const Profile& p) {
        if (args.has("dry-run")) {
            // Promises only what clean would do.
            if (auto refusal = session.state().cacheClearingRefusal(p)) {
                printFailure(*refusal);
                return 1;
            }
            if (auto note = DiskUsage::mainCachesNote(p)) print(*note + "\n");
            FileTree::Counter counter;
            std::uint64_t total = 0;
            for (const auto& cache : DiskUsage::existingCaches(p)) {
                const std::uint64_t bytes = counter.add(cache);
                total += bytes;
                print("Would remove \u201C" + cache.string() + "\u201D (" + DiskUsage::format(bytes) +
                      ").\n");
            }
            print("Would free " + DiskUsage::format(total) + " of caches from " + p.name + ".\n");
            return 0;
        }
        // Refused, as the window refuses, while that Claude runs.
        if (!session.state().cacheClearingRefusal(p))
            if (auto note = DiskUsage::mainCachesNote(p)) print(*note + "\n");
        // Requested even when the check above found a refusal; that check only holds back the
        // note. The exit status is whatever finish returns.
        session.state().clearCaches(p);
        return session.finish();
    });
}

int doctor(const Arguments& args) {
    Session session;
    auto profiles = chosen(session, args);
    if (!profiles) return 1;
    // Hands over the full profile list even when a slug narrows the examination, and reads it from
    // the state at each call, so the second examination does not work from an old list.
    auto examine = [&] {
        const auto& all = session.state().profiles();
        return args.positional.empty() ? Doctor::examine(all) : Doctor::examine(all, args.positional[0]);
    };
    auto findings = examine();
    int status = 0;
    if (args.has("fix")) {
        // One repair per profile that has something Tandrel may mend; the rest is reported.
        // With --json, standard output is the JSON alone: what each repair did goes to
        // standard error, with the progress.
        const auto notices = args.has("json") ? Session::Notices::toError : Session::Notices::toOutput;
        // The findings are not refreshed inside this loop: the first examination decides which
        // profiles get a repair.
        for (const auto& p : *profiles) {
            bool mendable = false;
            for (const auto& f : findings)
                if (f.slug == p.slug && f.remedy != Doctor::Remedy::none) mendable = true;
            if (!mendable) continue;
            session.state().repair(p);
            // OR-ing keeps an earlier failure: results of 0, 1 and 0 give 1, and the profiles
            // after the failed one still get their repair.
            status |= session.finish(notices);
        }
        // What a cut-short creation or build left that is no profile's goes in one operation.
        for (const auto& f : findings)
            if (f.slug.empty() && f.remedy == Doctor::Remedy::removeLeftover) {
                session.state().clearLeftovers();
                status |= session.finish(notices);
                break;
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
    // Findings that remain give 1 even if each repair succeeded. With none left, the merged status
    // of the repairs decides, so a failed repair still shows.
    return findings.empty() ? status : 1;
}

} // namespace tandrel::Ctl::Handlers

#pragma once
// One command's session: AppState on the command's thread with its background work on a
// worker, the platform's workspace installed for it, and the command's outcome printed
// as the window would show it (the busy text, then the notice or the error).

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/Profile.h"

namespace tandrel {
class AppState;
class IconRenderer;
class ThreadDispatcher;
} // namespace tandrel

namespace tandrel::Ctl {

class WatchedWorkspace;

class Session final {
  public:
    /// Copies made or refreshed by the sessions made after this get icons drawn by `icons`.
    static void drawIconsWith(std::shared_ptr<const IconRenderer> icons);

    /// Makes AppState, which reads the profiles, and installs the workspace; prints each
    /// busy text AppState shows, on standard error, as it shows it.
    Session();
    /// Lets AppState's queued work run out, then uninstalls the workspace.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    AppState& state() { return *state_; }

    /// The listed profile, or none after the failure "No profile called “SLUG”.", which
    /// suggests the slug of a profile named so or whose slug the text would give.
    std::optional<Profile> profile(const std::string& slug);

    /// Where finish prints a notice: standard output, or standard error beside the busy texts
    /// when standard output carries something else whole (JSON, say).
    enum class Notices { toOutput, toError };

    /// Waits for the operation's background work and any start still being reported,
    /// then prints its notice (where `notices` says) or error; returns the exit status
    /// (1 after an error). Clears both once printed, so one session may run several operations.
    int finish(Notices notices = Notices::toOutput);

  private:
    std::shared_ptr<ThreadDispatcher> dispatcher_;
    std::shared_ptr<WatchedWorkspace> workspace_;
    std::shared_ptr<AppState> state_;
    std::optional<std::string> error_, notice_;
};

/// Makes a session and runs `body` with it and the listed profile called `slug`, returning
/// what `body` returns; status 1 after Session::profile's failure when there is none.
int withProfile(const std::string& slug, const std::function<int(Session&, const Profile&)>& body);

} // namespace tandrel::Ctl

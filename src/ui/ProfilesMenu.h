#pragma once
// The profiles one click away: a menu that lists every profile with its colour, its name
// and whether it runs (a check mark); choosing one launches it or brings it to the front.
// "Open Tandrel" and, where the system adds none of its own, "Quit" follow. The Dock menu
// and the menu-bar icon's menu are each one of these, kept current as profiles start,
// stop, appear and go.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <QIcon>
#include <QMenu>

#include "model/Profile.h"

namespace tandrel {

class StateAdapter;

class ProfilesMenu final : public QMenu {
    Q_OBJECT
  public:
    struct Actions {
        /// Brings Tandrel's window to the front.
        std::function<void()> openWindow;
        /// Quits Tandrel; absent for no Quit entry (the Dock has its own).
        std::function<void()> quit;
    };

    ProfilesMenu(StateAdapter& adapter, Actions actions, QWidget* parent = nullptr);

    /// Lists the profiles again from AppState, unless what it shows is unchanged.
    void refresh();
    /// What choosing the profile `slug` does: launches it, or brings its running copy to
    /// the front. While an operation is under way, a copy that does not run is not started
    /// (it may need the profiles' lock): the window comes forward, showing that operation.
    void choose(const std::string& slug);

    /// A filled circle in the colour, for a menu entry.
    static QIcon swatchIcon(const std::string& colorHex);

  private:
    StateAdapter& adapter_;
    Actions actions_;
    std::vector<Profile> listed_;
    std::set<std::string> listedRunning_;
    bool filled_ = false;
};

} // namespace tandrel

#pragma once
// The questions the detail pane asks before it removes anything: deleting (or taking off
// the list) a profile, and clearing its caches. Each is window-modal, names the profile and
// what goes with the sizes measured so far, defaults to Cancel (also the Escape button) and
// deletes itself once answered.

#include <QMessageBox>

#include "app/AppState.h"
#include "model/Profile.h"

namespace tandrel {

/// "deleteConfirmation": Delete ("confirmDeleteButton"); for Tandrel's own profiles also
/// Delete app copy, keep login ("keepLoginButton"); Cancel ("cancelButton").
class DeleteConfirmation final : public QMessageBox {
    Q_OBJECT
  public:
    /// `health` is the profile's last measured health, or null before it was measured;
    /// `running` says that its copy runs, and is quit first.
    DeleteConfirmation(const Profile& profile, const AppState::Health* health, bool running, QWidget* parent);

  signals:
    /// Delete was chosen (keepLogin false) or Delete app copy, keep login (true).
    void deleteChosen(bool keepLogin);
};

/// "clearCachesConfirmation": Clear Caches ("confirmClearCachesButton"), Cancel ("cancelButton").
class ClearCachesConfirmation final : public QMessageBox {
    Q_OBJECT
  public:
    /// `health` is the profile's last measured health, or null before it was measured.
    ClearCachesConfirmation(const Profile& profile, const AppState::Health* health, QWidget* parent);

  signals:
    void clearChosen();
};

} // namespace tandrel

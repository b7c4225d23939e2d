#pragma once
// The right-hand pane for the selected profile. It stacks the header (icon, name, state,
// actions: ProfileHeader), the notices about an out-of-date or damaged copy, the account
// label, the information box (ProfileInfoBox), renaming and recolouring, and the removal
// box (RemovalBox), redraws them all from AppState, and asks the questions of
// ProfileConfirmations before deleting or clearing caches.

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>

#include "model/Profile.h"
#include "ui/SyncSheet.h"

class QGroupBox;
class QLineEdit;
class QVBoxLayout;
class QPushButton;

namespace tandrel {

class AppState;
class Notice;
class ProfileHeader;
class ProfileInfoBox;
class RemovalBox;
class StateAdapter;
class SwatchRow;

class ProfileDetail final : public QScrollArea {
    Q_OBJECT
  public:
    ProfileDetail(StateAdapter& adapter, Profile profile, QWidget* parent = nullptr);

    const Profile& profile() const noexcept { return profile_; }
    /// Takes the profile's current value and redraws everything from AppState.
    void setProfile(Profile profile);
    /// Redraws from the current profile and AppState.
    void refresh();

    /// The delete confirmation while it is shown.
    QMessageBox* deleteConfirmation() const { return confirmation_; }
    /// The Clear Caches confirmation while it is shown.
    QMessageBox* clearCachesConfirmation() const { return clearCachesConfirmation_; }
    /// The Sync sheet while it is shown.
    SyncSheet* syncSheet() const { return syncSheet_; }
    /// The save panel of Export… while it is shown.
    QFileDialog* exportPanel() const { return exportPanel_; }

    /// Launches the profile, or brings its running copy to the front (the default button).
    void launch();
    /// Asks whether to delete the profile, as its Delete button does.
    void showDeleteConfirmation();
    /// Opens the Sync sheet into this profile, as Sync from… does.
    void showSyncSheet();

  private:
    AppState& state() const;
    bool running() const;
    void buildNotices(QVBoxLayout* column);
    void buildAccountBox(QVBoxLayout* column);
    void buildCustomizeBox(QVBoxLayout* column);
    void refreshNotices();
    void updateEnabling();

    /// Return or Enter: renames in the name field, saves in the label field, presses a
    /// focused button or link, and elsewhere launches.
    void returnPressed();
    void saveLabel();
    void rename();
    void showClearCachesConfirmation();
    /// Asks where to write the profile's archive (a save panel), then exports it there.
    void showExportPanel();

    StateAdapter& adapter_;
    Profile profile_;

    ProfileHeader* header_ = nullptr;
    Notice* iconNotice_ = nullptr;
    Notice* updateNotice_ = nullptr;
    Notice* repairNotice_ = nullptr;
    QPushButton* repair_ = nullptr;
    QGroupBox* accountBox_ = nullptr;
    QLineEdit* accountLabel_ = nullptr;
    QPushButton* saveLabel_ = nullptr;
    ProfileInfoBox* infoBox_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QPushButton* rename_ = nullptr;
    SwatchRow* swatches_ = nullptr;
    RemovalBox* removalBox_ = nullptr;

    QPointer<QMessageBox> confirmation_;
    QPointer<QMessageBox> clearCachesConfirmation_;
    QPointer<QFileDialog> exportPanel_;
    QPointer<SyncSheet> syncSheet_;
};

} // namespace tandrel

#pragma once
// The right-hand pane for the selected profile: icon, name and state, the actions, the
// notices about an out-of-date copy, the account label, the facts about its files,
// renaming and recolouring, and removal.

#include <optional>
#include <string>
#include <vector>

#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>

#include "model/Profile.h"
#include "platform/FileStamp.h"
#include "ui/SyncSheet.h"

class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class QPushButton;

namespace tandrel {

class AppState;
class InfoValue;
class Notice;
class SignedInDot;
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

  private:
    AppState& state() const;
    bool running() const;
    void buildHeader(QVBoxLayout* column);
    void buildActions(QVBoxLayout* column);
    void buildNotices(QVBoxLayout* column);
    void buildAccountBox(QVBoxLayout* column);
    void buildInfoBox(QVBoxLayout* column);
    void buildCustomizeBox(QVBoxLayout* column);
    void buildRemovalBox(QVBoxLayout* column);
    void refreshIcon();
    void updateEnabling();

    void launch();
    void saveLabel();
    void rename();
    void showDeleteConfirmation();
    void showSyncSheet();

    // Disk use and health (ProfileDetailHealth.cpp).
    void buildRepairNotice(QVBoxLayout* column);
    void buildHealthRows(QGroupBox* infoBox, QVBoxLayout* box, QHBoxLayout* linkRow, InfoValue* sizeValue);
    void refreshHealth();
    void showClearCachesConfirmation();
    /// What each delete button removes and frees, for the confirmation.
    QString deleteDetails() const;

    StateAdapter& adapter_;
    Profile profile_;

    // What the shown icon was fetched from: it is fetched again when any of it changes.
    struct IconSource {
        std::optional<std::string> key;
        std::filesystem::path bundle;
        std::string builtFrom;
        std::optional<FileStamp> info;
        bool operator==(const IconSource&) const = default;
    };
    std::optional<IconSource> iconShown_;
    std::optional<bool> runningIconShown_;

    QLabel* icon_ = nullptr;
    QLabel* name_ = nullptr;
    QWidget* defaultTag_ = nullptr;
    SignedInDot* dot_ = nullptr;
    QLabel* signIn_ = nullptr;
    QLabel* runningIcon_ = nullptr;
    QLabel* runningText_ = nullptr;
    QPushButton* bringToFront_ = nullptr;
    QPushButton* quit_ = nullptr;
    QPushButton* launch_ = nullptr;
    QPushButton* mcpConfig_ = nullptr;
    QPushButton* syncFrom_ = nullptr;
    Notice* iconNotice_ = nullptr;
    Notice* updateNotice_ = nullptr;
    QGroupBox* accountBox_ = nullptr;
    QLineEdit* accountLabel_ = nullptr;
    QPushButton* saveLabel_ = nullptr;
    InfoValue* infoType_ = nullptr;
    InfoValue* infoBundleID_ = nullptr;
    InfoValue* infoApp_ = nullptr;
    InfoValue* infoData_ = nullptr;
    InfoValue* infoCode_ = nullptr;
    InfoValue* infoBuilt_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QPushButton* rename_ = nullptr;
    SwatchRow* swatches_ = nullptr;
    QGroupBox* removalBox_ = nullptr;
    QLabel* removalTitle_ = nullptr;
    QLabel* removalText_ = nullptr;
    QPushButton* remove_ = nullptr;

    InfoValue* infoSize_ = nullptr;
    QPushButton* clearCaches_ = nullptr;
    Notice* repairNotice_ = nullptr;
    QPushButton* repair_ = nullptr;

    QPointer<QMessageBox> confirmation_;
    QPointer<QMessageBox> clearCachesConfirmation_;
    QPointer<SyncSheet> syncSheet_;
};

} // namespace tandrel

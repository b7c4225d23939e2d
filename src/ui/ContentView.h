#pragma once
// The application's one window: the profile list on the left, the selected profile on the
// right, the Rescan button, the overlay while an operation runs and the two alerts.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

#include "model/Profile.h"
#include "ui/NewProfileSheet.h"
#include "ui/StateAdapter.h"

class QListWidget;
class QSplitter;
class QStackedWidget;
class QToolButton;

namespace tandrel {

class AppState;
class BusyOverlay;
class ProfileDetail;

class ContentView final : public QMainWindow {
    Q_OBJECT
  public:
    explicit ContentView(std::shared_ptr<AppState> state, QWidget* parent = nullptr);
    ~ContentView() override;

    StateAdapter& adapter() noexcept { return adapter_; }
    AppState& state() const noexcept { return adapter_.state(); }

    /// The detail pane, while a listed profile is selected.
    ProfileDetail* detail() const { return detail_; }
    /// The New Profile sheet while it is shown.
    NewProfileSheet* newProfileSheet() const { return newSheet_; }
    bool showNew() const { return newSheet_ != nullptr; }

    /// Redraws every part from AppState.
    void refresh();
    /// What happens when the application becomes the active one: rescan unless busy.
    void applicationBecameActive();
    /// Opens the New Profile sheet.
    void openNewProfileSheet();

  signals:
    /// The Settings… command (⌘,) was chosen.
    void settingsRequested();

  private:
    QWidget* buildSidebar();
    QWidget* buildEmptyDetail();
    void refreshList();
    void refreshDetail();
    void refreshAlerts();
    QMessageBox* makeAlert(AppState::Field field, const QString& title, const std::string& message);

    StateAdapter adapter_;
    QSplitter* split_ = nullptr;
    QListWidget* list_ = nullptr;
    QStackedWidget* detailColumn_ = nullptr;
    QWidget* emptyDetail_ = nullptr;
    ProfileDetail* detail_ = nullptr;
    BusyOverlay* overlay_ = nullptr;
    QAction* rescan_ = nullptr;
    QPointer<QMessageBox> errorAlert_;
    QPointer<QMessageBox> noticeAlert_;
    QPointer<NewProfileSheet> newSheet_;
    bool updatingList_ = false;

    // What the list shows, so the 2-second refresh leaves an unchanged list alone.
    std::vector<Profile> listedProfiles_;
    std::set<std::string> listedRunning_;
    std::optional<std::string> listedUpdating_;
};

} // namespace tandrel

#pragma once
// The application's one window: the profile list on the left, the selected profile on the
// right, the Rescan button, the overlay while an operation runs and the two alerts.

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

#include "model/Profile.h"
#include "ui/NewProfileSheet.h"
#include "ui/StateAdapter.h"

class QLabel;
class QListWidget;
class QSettings;
class QSplitter;
class QStackedWidget;
class QToolButton;

namespace tandrel {

class AppState;
class BusyOverlay;
class MenuBar;
class Notice;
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
    /// The menus, the Profile menu among them.
    MenuBar* menus() const { return menus_; }
    /// The New Profile sheet while it is shown.
    NewProfileSheet* newProfileSheet() const { return newSheet_; }
    bool showNew() const { return newSheet_ != nullptr; }

    /// Redraws every part from AppState.
    void refresh();
    /// What happens when the application becomes the active one: rescan unless busy.
    void applicationBecameActive();
    /// Opens the New Profile sheet.
    void openNewProfileSheet();
    /// Asks for a profile archive to import (an open panel), then opens the import sheet.
    void showImportPanel();
    /// The open panel of Import Profile… while it is shown.
    QFileDialog* importPanel() const { return importPanel_; }
    /// Opens the New Profile sheet for importing `file`, its name and colour filled in from
    /// the archive's manifest; an archive whose manifest can't be read is shown as the error.
    void openImportSheet(const std::filesystem::path& file);

    /// What a fresh window measures on a screen whose free area (below the Mac's menu bar)
    /// is `available`: room is left for the title bar, and never less than the minimum.
    static QSize defaultSize(const QSize& available);
    /// Takes back the size, the split and the selected profile saveWindowState kept, where
    /// there are any (the selection only while that profile is listed).
    void restoreWindowState(const QSettings& settings);
    void saveWindowState(QSettings& settings) const;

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
    MenuBar* menus_ = nullptr;
    Notice* claudeMissing_ = nullptr;
    QLabel* emptyListHint_ = nullptr;
    QAction* rescan_ = nullptr;
    QPointer<QMessageBox> errorAlert_;
    QPointer<QMessageBox> noticeAlert_;
    QPointer<NewProfileSheet> newSheet_;
    QPointer<QFileDialog> importPanel_;
    bool updatingList_ = false;

    // What the list shows, so the 2-second refresh leaves an unchanged list alone.
    std::vector<Profile> listedProfiles_;
    std::set<std::string> listedRunning_;
    std::optional<std::string> listedUpdating_;
};

} // namespace tandrel

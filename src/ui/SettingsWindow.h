#pragma once
// The small Settings window (⌘,): keeping the copies up to date in the background, and the
// icon in the menu bar. Each box writes its setting as soon as it is clicked.

#include <QDialog>

class QCheckBox;

namespace tandrel {

class AppSettings;

class SettingsWindow final : public QDialog {
    Q_OBJECT
  public:
    explicit SettingsWindow(AppSettings& settings, QWidget* parent = nullptr);

  private:
    /// Shows the settings' current values.
    void refresh();

    AppSettings& settings_;
    QCheckBox* keepCurrent_ = nullptr;
    QCheckBox* showInMenuBar_ = nullptr;
};

} // namespace tandrel

#pragma once
// The form that names a new profile, picks its colour and, optionally, what to bring over
// into it from an existing profile; or, for an import, names and colours the profile a
// profile archive becomes.

#include <filesystem>
#include <optional>
#include <string>

#include <QDialog>

#include "model/ProfileColor.h"

class QLineEdit;
class QPushButton;

namespace tandrel {

class StateAdapter;
class SwatchRow;
class SyncPicker;

class NewProfileSheet final : public QDialog {
    Q_OBJECT
  public:
    explicit NewProfileSheet(StateAdapter& adapter, QWidget* parent = nullptr);
    /// The sheet for importing the archive `file`, its name and colour filled in from the
    /// archive's manifest; nothing is brought over from another profile.
    NewProfileSheet(StateAdapter& adapter, std::filesystem::path file, const std::string& name,
                    const std::string& colorHex, QWidget* parent = nullptr);

    const std::string& color() const noexcept { return color_; }
    SyncPicker* picker() const noexcept { return picker_; }

  private:
    void create();
    void build();
    void updateEnabling();
    void chooseColor(const std::string& hex);

    StateAdapter& adapter_;
    std::string color_ = std::string(ProfileColor::defaultHex);
    QLineEdit* name_ = nullptr;
    SwatchRow* swatches_ = nullptr;
    SyncPicker* picker_ = nullptr;
    QPushButton* create_ = nullptr;
    /// The archive an import makes the profile from.
    std::optional<std::filesystem::path> importFile_;
};

} // namespace tandrel

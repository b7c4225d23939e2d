#pragma once
// The sheet that copies chosen items from another profile into a managed one.

#include <QDialog>

#include "model/Profile.h"

class QLabel;
class QPushButton;

namespace tandrel {

class StateAdapter;
class SyncPicker;

class SyncSheet final : public QDialog {
    Q_OBJECT
  public:
    SyncSheet(StateAdapter& adapter, Profile target, QWidget* parent = nullptr);

    SyncPicker* picker() const noexcept { return picker_; }

  private:
    void copy();
    void updateEnabling();

    StateAdapter& adapter_;
    Profile target_;
    SyncPicker* picker_ = nullptr;
    QPushButton* copy_ = nullptr;
};

} // namespace tandrel

#pragma once
// The detail pane's last box: deleting one of Tandrel's profiles, or taking an imported one
// off the list. The main install has none.

#include <QGroupBox>

#include "model/Profile.h"

class QLabel;
class QPushButton;

namespace tandrel {

class RemovalBox final : public QGroupBox {
    Q_OBJECT
  public:
    explicit RemovalBox(QWidget* parent = nullptr);

    /// Words the box for the profile: Delete for Tandrel's own, Remove for an imported one;
    /// hides it for the main install.
    void setProfile(const Profile& profile);

  signals:
    /// Delete or Remove was clicked; the confirmation is the pane's.
    void removeRequested();

  private:
    QLabel* title_ = nullptr;
    QLabel* text_ = nullptr;
    QPushButton* remove_ = nullptr;
};

} // namespace tandrel

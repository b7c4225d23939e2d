#pragma once
// The detail pane's information box: the profile's type, bundle identifier, app copy, data
// folder, Code-tab folder, the version it was built from and the disk it takes, with the
// links Clear Caches… and Show Data in Finder.

#include <string>

#include <QGroupBox>

#include "app/AppState.h"
#include "model/Profile.h"

class QPushButton;

namespace tandrel {

class InfoValue;

class ProfileInfoBox final : public QGroupBox {
    Q_OBJECT
  public:
    explicit ProfileInfoBox(QWidget* parent = nullptr);

    /// Shows the profile's facts; `bundleID` is the identifier its copy goes by.
    void setProfile(const Profile& profile, const std::string& bundleID);
    /// Shows the disk the profile takes as `health` measured it, "Calculating…" while it has
    /// not been measured (null). Clear Caches… is offered only while the profile does not run
    /// and has caches as far as measured; its tooltip says why not.
    void setHealth(const Profile& profile, const AppState::Health* health, bool running);

  signals:
    void clearCachesRequested();
    void showDataRequested();

  private:
    InfoValue* type_ = nullptr;
    InfoValue* bundleID_ = nullptr;
    InfoValue* app_ = nullptr;
    InfoValue* data_ = nullptr;
    InfoValue* code_ = nullptr;
    InfoValue* built_ = nullptr;
    InfoValue* size_ = nullptr;
    QPushButton* clearCaches_ = nullptr;
    QPushButton* showData_ = nullptr;
};

} // namespace tandrel

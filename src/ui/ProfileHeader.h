#pragma once
// The top of the detail pane: the profile's icon, its name, the Default tag of the main
// install, whether and as whom it is signed in, whether it runs, and its actions (Bring to
// Front and Quit while it runs, Launch while it does not, MCP Config, Sync from…).

#include <filesystem>
#include <optional>
#include <string>

#include <QWidget>

#include "model/Profile.h"
#include "platform/FileStamp.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tandrel {

class SignedInDot;

class ProfileHeader final : public QWidget {
    Q_OBJECT
  public:
    explicit ProfileHeader(QWidget* parent = nullptr);

    /// Shows the profile as it is now. The icon is read again from the copy only when its
    /// key, its bundle, the version it was built from or its Info.plist changed since the
    /// last call; Sync from… shows only for Tandrel's own profiles.
    void setProfile(const Profile& profile, bool running);

  signals:
    /// Launch or Bring to Front was clicked.
    void launchRequested();
    void quitRequested();
    void mcpConfigRequested();
    void syncFromRequested();

  private:
    void buildTitle(QVBoxLayout* column);
    void buildActions(QVBoxLayout* column);
    void refreshIcon(const Profile& profile);
    void refreshRunning(bool running);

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
    QPushButton* syncFrom_ = nullptr;
};

} // namespace tandrel

#pragma once
// The user's choices in the Settings window, kept with QSettings: whether Tandrel keeps the
// copies current in the background and whether it shows its icon in the menu bar. Both
// are on until the user turns them off.

#include <memory>

#include <QObject>

class QSettings;

namespace tandrel {

class AppSettings final : public QObject {
    Q_OBJECT
  public:
    /// The settings kept in `store`: the user's own (userStore()), or a file of a test's.
    explicit AppSettings(std::unique_ptr<QSettings> store, QObject* parent = nullptr);
    ~AppSettings() override;

    /// Tandrel's settings for this user (on a Mac, the com.tandrel.Tandrel domain).
    static std::unique_ptr<QSettings> userStore();

    bool keepCopiesCurrent() const;
    void setKeepCopiesCurrent(bool keep);
    bool showInMenuBar() const;
    void setShowInMenuBar(bool show);

  signals:
    /// A setting took a new value (and was written).
    void changed();

  private:
    bool value(const char* key) const;
    void setValue(const char* key, bool value);

    std::unique_ptr<QSettings> store_;
};

} // namespace tandrel

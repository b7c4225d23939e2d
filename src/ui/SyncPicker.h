#pragma once
// Choosing what to copy from one profile into another: the source profile, the kinds of
// items with how many the source holds, and whose Code-tab sessions to bring.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "model/Profile.h"
#include "platform/FileStamp.h"
#include "sync/SyncItem.h"

class QCheckBox;
class QComboBox;
class QLabel;

namespace tandrel {

class AppState;
class StateAdapter;

class SyncPicker final : public QWidget {
    Q_OBJECT
  public:
    /// `target` is the profile copied into; absent while it does not exist yet.
    SyncPicker(StateAdapter& adapter, std::optional<Profile> target, std::string source,
               QWidget* parent = nullptr);

    const std::string& source() const noexcept { return source_; }
    /// Chooses another source: loads its session accounts and clears every tick.
    void setSource(const std::string& slug);
    const SyncSelection& selection() const noexcept { return selection_; }
    const std::vector<SessionAccount>& accounts() const noexcept { return accounts_; }

    /// What the picker does when it appears: loads the source's session accounts and, when
    /// no session account is chosen yet, chooses the default one. Ticks stay.
    void appear();
    /// Redraws from AppState: the list of sources, the numbers and what is enabled.
    void refresh();

    /// The source profile, if `source` names one of the offered profiles.
    std::optional<Profile> from() const;
    /// The number shown beside an item.
    std::int64_t count(SyncItem item) const;

  signals:
    /// The ticks or the session account changed (also by a change of source).
    void selectionChanged();

  private:
    AppState& state() const;
    /// The source profile as AppState lists it (not the target), or null.
    const Profile* fromInState() const;
    std::optional<std::string> defaultAccount() const;
    void loadAccounts();
    void toggle(SyncItem item, bool on);
    QWidget* group(const QString& title, const SyncItem* items, std::size_t count);

    StateAdapter& adapter_;
    std::optional<Profile> target_;
    std::string source_;
    SyncSelection selection_;
    std::vector<SessionAccount> accounts_;

    QComboBox* sourcePicker_ = nullptr;
    std::map<SyncItem, QCheckBox*> toggles_;
    std::map<SyncItem, QLabel*> counts_;
    QWidget* sessionsOfRow_ = nullptr;
    QComboBox* sessionsOf_ = nullptr;
    QWidget* warning_ = nullptr;
    QLabel* warningText_ = nullptr;
    QLabel* explanation_ = nullptr;
    bool refreshing_ = false;

    // Each item's count with the files and folders it was read from and their stamps.
    struct Counted {
        std::vector<std::filesystem::path> inputs;
        std::vector<std::optional<FileStamp>> stamps;
        std::int64_t value = 0;
    };
    mutable std::map<SyncItem, Counted> counted_;
};

} // namespace tandrel

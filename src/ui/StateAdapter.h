#pragma once
// Turns AppState's change notifications into one Qt signal per turn of the event loop, so
// views repaint after the handler that caused the change has returned (a view may then
// replace the very widget whose click started it).

#include <memory>

#include <QObject>

#include "app/AppState.h"

namespace tandrel {

class StateAdapter final : public QObject {
    Q_OBJECT
  public:
    /// One bit per AppState::Field.
    using Fields = unsigned;
    static constexpr Fields bit(AppState::Field field) { return 1u << static_cast<unsigned>(field); }
    static constexpr Fields allFields = 0xFF;

    explicit StateAdapter(std::shared_ptr<AppState> state, QObject* parent = nullptr);
    ~StateAdapter() override;

    AppState& state() const noexcept { return *state_; }
    const std::shared_ptr<AppState>& sharedState() const noexcept { return state_; }

  signals:
    /// The fields assigned since the last emission (each assignment counts, changed or not).
    void changed(tandrel::StateAdapter::Fields fields);

  private:
    void flush();

    std::shared_ptr<AppState> state_;
    int token_ = 0;
    Fields pending_ = 0;
};

} // namespace tandrel

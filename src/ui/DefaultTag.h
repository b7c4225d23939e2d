#pragma once
// The "Default" badge beside the main install's name.

#include <QLabel>

namespace tandrel {

class DefaultTag final : public QLabel {
    Q_OBJECT
  public:
    explicit DefaultTag(QWidget* parent = nullptr);
};

} // namespace tandrel

#pragma once
// A clickable colour circle, ringed when it is the chosen colour.

#include <string>

#include <QAbstractButton>

namespace tandrel {

class Swatch final : public QAbstractButton {
    Q_OBJECT
  public:
    Swatch(std::string colorHex, int diameter, QWidget* parent = nullptr);

    const std::string& colorHex() const noexcept { return colorHex_; }
    bool ringed() const noexcept { return ringed_; }
    void setRinged(bool ringed);

    QSize sizeHint() const override { return {diameter_, diameter_}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string colorHex_;
    int diameter_;
    bool ringed_ = false;
};

} // namespace tandrel

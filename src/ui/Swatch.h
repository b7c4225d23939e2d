#pragma once
// A clickable colour circle, ringed when it is the chosen colour. It takes no focus of its
// own: its row (SwatchRow) is the one focus stop and draws the focus ring on it.

#include <string>

#include <QAbstractButton>

namespace tandrel {

class Swatch final : public QAbstractButton {
    Q_OBJECT
  public:
    /// Room around the circle for the focus ring, in points on each side.
    static constexpr int focusMargin = 3;

    Swatch(std::string colorHex, int diameter, QWidget* parent = nullptr);

    const std::string& colorHex() const noexcept { return colorHex_; }
    bool ringed() const noexcept { return ringed_; }
    void setRinged(bool ringed);
    bool focusShown() const noexcept { return focusShown_; }
    void setFocusShown(bool shown);

    QSize sizeHint() const override { return {diameter_ + 2 * focusMargin, diameter_ + 2 * focusMargin}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string colorHex_;
    int diameter_;
    bool ringed_ = false;
    bool focusShown_ = false;
};

} // namespace tandrel

#pragma once
// The row of preset colours: one focus stop for the keyboard, with a focus ring on the
// current swatch; the arrow keys move it, Space (or a click) chooses.

#include <string>
#include <vector>

#include <QWidget>

namespace tandrel {

class Swatch;

class SwatchRow final : public QWidget {
    Q_OBJECT
  public:
    /// One swatch `diameter` points across per preset colour, in order.
    explicit SwatchRow(int diameter, QWidget* parent = nullptr);

    const std::vector<Swatch*>& swatches() const noexcept { return swatches_; }
    /// Rings the swatch whose colour equals `hex` exactly, and no other.
    void setChosen(const std::string& hex);
    /// The swatch the arrow keys are on.
    int current() const noexcept { return current_; }

  signals:
    /// A swatch was clicked or chosen with Space (also when it is already the ringed one).
    void chosen(const QString& hex);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void setCurrent(int index);
    void showFocus();

    std::vector<Swatch*> swatches_;
    int current_ = 0;
};

} // namespace tandrel

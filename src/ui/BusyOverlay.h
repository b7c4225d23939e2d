#pragma once
// Covers the window while an operation runs: a dimmed layer that swallows the pointer and a
// panel with a spinner, the progress text and how long it takes.

#include <optional>
#include <string>

#include <QWidget>

class QLabel;

namespace tandrel {

class BusyOverlay final : public QWidget {
    Q_OBJECT
  public:
    explicit BusyOverlay(QWidget* parent);

    /// Shows the overlay with `text`, or hides it when absent.
    void setBusy(const std::optional<std::string>& text);
    /// The whole text while shown (drawn cut at the end when it does not fit the window).
    QString text() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    /// Cuts the text to the width the window leaves the panel.
    void fitText();

    QLabel* text_;
    QString full_;
};

} // namespace tandrel

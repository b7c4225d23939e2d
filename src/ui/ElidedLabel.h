#pragma once
// A one-line label that never asks for more room than it gets: when narrower than its
// text it draws the text cut at the end with "…". text() stays the whole text and is the
// tooltip while cut.

#include <QLabel>

namespace tandrel {

class ElidedLabel final : public QLabel {
    Q_OBJECT
  public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    /// The text as drawn at the current width.
    QString shownText() const;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

} // namespace tandrel

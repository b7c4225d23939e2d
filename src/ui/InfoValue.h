#pragma once
// A value in the detail pane's information box: selectable, shown on at most two lines and
// shortened in the middle when longer.

#include <QLabel>

namespace tandrel {

class InfoValue final : public QLabel {
    Q_OBJECT
  public:
    explicit InfoValue(QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const noexcept { return full_; }
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void relayout();
    QString full_;
};

} // namespace tandrel

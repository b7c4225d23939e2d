#pragma once
// A tinted, rounded notice with a symbol and a wrapping text, as the detail pane shows
// about an out-of-date copy.

#include <string_view>

#include <QFrame>

class QLabel;
class QPushButton;

namespace tandrel {

class Notice final : public QFrame {
    Q_OBJECT
  public:
    /// The text label is named `objectName` followed by "Text".
    Notice(const QString& objectName, std::string_view symbol, const QColor& tint, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    /// Adds a button at the notice's trailing edge.
    QPushButton* addButton(const QString& text, const QString& objectName);

  private:
    QLabel* text_ = nullptr;
};

} // namespace tandrel

#pragma once
// An 8-point circle telling whether a profile is signed in: filled green when it is,
// a grey ring when it is not.

#include <QWidget>

namespace tandrel {

class SignedInDot final : public QWidget {
    Q_OBJECT
  public:
    explicit SignedInDot(bool signedIn, QWidget* parent = nullptr);

    bool signedIn() const noexcept { return signedIn_; }
    void setSignedIn(bool signedIn);

    QSize sizeHint() const override { return {8, 8}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool signedIn_;
};

} // namespace tandrel

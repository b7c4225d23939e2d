#pragma once
// One profile in the sidebar: its letter badge, name, account line (or, while its copy is
// being brought up to date, a status line in its place), running mark and signed-in dot.

#include <QString>
#include <QWidget>

#include "model/Profile.h"

namespace tandrel {

/// A circle in the profile's colour with the first character of its name, in white.
class LetterBadge final : public QWidget {
    Q_OBJECT
  public:
    LetterBadge(const QString& letter, const QColor& color, int diameter, QWidget* parent = nullptr);
    const QString& letter() const noexcept { return letter_; }
    const QColor& color() const noexcept { return color_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString letter_;
    QColor color_;
};

class ProfileRow final : public QWidget {
    Q_OBJECT
  public:
    /// A non-empty `status` shows instead of the account line.
    ProfileRow(const Profile& profile, bool running, const QString& status = {}, QWidget* parent = nullptr);

    const Profile& profile() const noexcept { return profile_; }
    bool running() const noexcept { return running_; }

    /// The e-mail, else the label, else "Signed in, email unknown", else "Not signed in".
    static QString accountLine(const Account& account);
    /// The first character of the name, upper-cased; empty for an empty name.
    static QString initial(const std::string& name);

  private:
    Profile profile_;
    bool running_;
};

} // namespace tandrel

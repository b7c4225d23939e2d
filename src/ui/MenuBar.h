#pragma once
// The window's menus: the platform's standard ones (the application menu, File without a
// command for a second window, Edit, View, Window, Help) and the Profile menu, whose items
// act on the selected profile and are enabled only where they apply. Qt moves the items
// with an application role (About, Settings, Quit) into the Mac's application menu, and
// Ctrl in a shortcut is ⌘ there.

#include <QObject>
#include <QPointer>

class QAction;
class QLineEdit;
class QMenu;
class QMenuBar;
class QMessageBox;

namespace tandrel {

class ContentView;

class MenuBar final : public QObject {
    Q_OBJECT
  public:
    /// Fills the window's menu bar.
    explicit MenuBar(ContentView& window);

    /// Enables the Profile menu's items for the selection and names Launch after its state.
    void refresh();

    QMenu* fileMenu() const noexcept { return file_; }
    QMenu* profileMenu() const noexcept { return profile_; }
    /// The About box while it is shown.
    QMessageBox* aboutBox() const { return about_; }

    /// The one line About says of what Tandrel does.
    static QString summary();

  private:
    void buildApplicationItems(QMenu* file, QMenu* help);
    void buildEdit(QMenuBar* bar);
    void buildView(QMenuBar* bar);
    void buildWindow(QMenuBar* bar);
    void buildProfile(QMenuBar* bar);
    void showAbout();
    void openHelp();
    /// The text field the Edit menu acts on: the focused one, if any.
    static QLineEdit* focusedField();
    void refreshEdit();

    ContentView& window_;
    QMenu* file_ = nullptr;
    QMenu* profile_ = nullptr;
    QPointer<QMessageBox> about_;

    QAction* newProfile_ = nullptr;
    QAction* importProfile_ = nullptr;
    QAction* launch_ = nullptr;
    QAction* quitProfile_ = nullptr;
    QAction* sync_ = nullptr;
    QAction* showData_ = nullptr;
    QAction* openConfig_ = nullptr;
    QAction* delete_ = nullptr;
    QAction* rescan_ = nullptr;

    QAction* undo_ = nullptr;
    QAction* redo_ = nullptr;
    QAction* cut_ = nullptr;
    QAction* copy_ = nullptr;
    QAction* paste_ = nullptr;
    QAction* deleteText_ = nullptr;
    QAction* selectAll_ = nullptr;
    QPointer<QLineEdit> watchedField_;

    QAction* fullScreen_ = nullptr;
};

} // namespace tandrel

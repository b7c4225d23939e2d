/*
 * Builds the window's menus once, then keeps the items' texts and enabled states current. The
 * Profile items are set by refresh() from AppState and the window's detail pane, while the Edit
 * items follow the focused text field through refreshEdit(). Commands look up the pane or the
 * field when they are triggered and pass the work on to the pane, the window or AppState. The
 * constructor must build every menu before it calls refresh(), which uses the actions without
 * testing them.
 */
#include "ui/MenuBar.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

#include "app/AppState.h"
#include "ui/ContentView.h"
#include "ui/ProfileDetail.h"
#include "ui/QtString.h"

namespace tandrel {

namespace {

// An item named "Quit Profile" or "Open MCP Config" must stay where it is put: without a
// role of its own, Qt on the Mac would move it into the application menu by its text.
QAction* item(QMenu* menu, const QString& text, const char* objectName, const QList<QKeySequence>& keys = {},
              QAction::MenuRole role = QAction::NoRole) {
    // The menu owns the action, so the pointers kept in the fields are valid as long as their menu
    // lives.
    QAction* action = menu->addAction(text);
    action->setObjectName(QString::fromLatin1(objectName));
    action->setMenuRole(role);
    action->setShortcuts(keys);
    return action;
}

// The platform's keys for a standard command.
QList<QKeySequence> standard(QKeySequence::StandardKey key) {
    // A platform may bind several keys to one command or none; with an empty list the item simply
    // has no shortcut.
    return QKeySequence::keyBindings(key);
}

// Where Tandrel Help finds the README: in the Mac application's resources, else in the
// source tree the program was built from.
QString helpFile() {
    // Relative to the executable and not to the working directory, which depends on how the
    // program was started.
    const QString bundled =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../Resources/README.md"));
    // cleanPath() folds the "..": Contents/MacOS/../Resources/README.md becomes
    // Contents/Resources/README.md, which also reads better in a message.
    if (QFileInfo::exists(bundled)) return QDir::cleanPath(bundled);
    // Returned without a look at the disk; openHelp() tests that the file exists.
    return QStringLiteral(TANDREL_README);
}

} // namespace

// The window is the parent and deletes this object, so window_ needs no check for null.
MenuBar::MenuBar(ContentView& window) : QObject(&window), window_(window) {
    setObjectName(QStringLiteral("menus"));
    QMenuBar* bar = window.menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));

    // File has no command for a second window: there is one window. Import Profile… goes
    // first here, above Close Window.
    file_ = bar->addMenu(QStringLiteral("&File"));
    file_->setObjectName(QStringLiteral("fileMenu"));
    importProfile_ = item(file_, QStringLiteral("Import Profile…"), "importProfileAction");
    connect(importProfile_, &QAction::triggered, &window_, &ContentView::showImportPanel);
    file_->addSeparator();
    connect(item(file_, QStringLiteral("Close Window"), "closeWindowAction", standard(QKeySequence::Close)),
            &QAction::triggered, &window, &QWidget::close);

    // The order of these calls is the order of the menus in the bar, between File above and Help
    // below.
    buildEdit(bar);
    buildView(bar);
    buildProfile(bar);
    buildWindow(bar);
    auto* help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    connect(item(help, QStringLiteral("Tandrel Help"), "helpAction", standard(QKeySequence::HelpContents)),
            &QAction::triggered, this, &MenuBar::openHelp);
    // Comes after both menus have their own items, because it appends to the end of each.
    buildApplicationItems(file_, help);
    refresh();
}

void MenuBar::buildApplicationItems(QMenu* file, QMenu* help) {
    // The Mac shows these three in the application menu, whatever menu holds them here;
    // elsewhere About ends Help, and Settings… and Quit end File.
    help->addSeparator();
    connect(item(help, QStringLiteral("About Tandrel"), "aboutAction", {}, QAction::AboutRole),
            &QAction::triggered, this, &MenuBar::showAbout);
    file->addSeparator();
    // Passes the click on as the window's own signal; opening the settings is up to whoever is
    // connected to it.
    connect(item(file, QStringLiteral("Settings…"), "settingsAction",
                 {QKeySequence(Qt::CTRL | Qt::Key_Comma)}, QAction::PreferencesRole),
            &QAction::triggered, &window_, &ContentView::settingsRequested);
    connect(item(file, QStringLiteral("Quit Tandrel"), "quitAction", standard(QKeySequence::Quit),
                 QAction::QuitRole),
            &QAction::triggered, qApp, &QCoreApplication::quit);
}

void MenuBar::buildEdit(QMenuBar* bar) {
    // The standard editing commands, for the focused text field.
    auto* edit = bar->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("editMenu"));
    undo_ = item(edit, QStringLiteral("Undo"), "undoAction", standard(QKeySequence::Undo));
    redo_ = item(edit, QStringLiteral("Redo"), "redoAction", standard(QKeySequence::Redo));
    edit->addSeparator();
    cut_ = item(edit, QStringLiteral("Cut"), "cutAction", standard(QKeySequence::Cut));
    copy_ = item(edit, QStringLiteral("Copy"), "copyAction", standard(QKeySequence::Copy));
    paste_ = item(edit, QStringLiteral("Paste"), "pasteAction", standard(QKeySequence::Paste));
    // No key: Delete on the profile list asks to delete the profile.
    deleteText_ = item(edit, QStringLiteral("Delete"), "deleteTextAction");
    selectAll_ =
        item(edit, QStringLiteral("Select All"), "selectAllAction", standard(QKeySequence::SelectAll));
    using Command = void (*)(QLineEdit&);
    // None of these lambdas captures anything, so each converts to a plain function pointer and
    // one handler below can serve all the commands.
    const std::pair<QAction*, Command> commands[] = {
        {undo_, [](QLineEdit& f) { f.undo(); }},
        {redo_, [](QLineEdit& f) { f.redo(); }},
        {cut_, [](QLineEdit& f) { f.cut(); }},
        {copy_, [](QLineEdit& f) { f.copy(); }},
        {paste_, [](QLineEdit& f) { f.paste(); }},
        {deleteText_, [](QLineEdit& f) { f.del(); }},
        {selectAll_, [](QLineEdit& f) { f.selectAll(); }},
    };
    // The handler keeps its own copy of the function pointer, since the table is a local that is
    // gone when buildEdit() returns.
    for (const auto& [action, command] : commands)
        connect(action, &QAction::triggered, this, [this, run = command] {
            if (QLineEdit* field = focusedField()) run(*field);
            // The command may have changed the selection or what can be undone, so the items are
            // set again at once.
            refreshEdit();
        });
    connect(qApp, &QApplication::focusChanged, this, &MenuBar::refreshEdit);
    // Catches what the watched signals do not report, such as a field that has become read-only
    // since the last update.
    connect(edit, &QMenu::aboutToShow, this, &MenuBar::refreshEdit);
    refreshEdit();
}

void MenuBar::buildView(QMenuBar* bar) {
    auto* view = bar->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("viewMenu"));
    fullScreen_ = item(view, QStringLiteral("Enter Full Screen"), "fullScreenAction",
                       standard(QKeySequence::FullScreen));
    // The exclusive or flips the full-screen bit alone and keeps the others: a maximized window
    // goes from maximized to maximized plus full screen, and the next click brings it back to
    // maximized.
    connect(fullScreen_, &QAction::triggered, this,
            [this] { window_.setWindowState(window_.windowState() ^ Qt::WindowFullScreen); });
    // The title is chosen just before the menu opens, because the window can enter or leave full
    // screen by other means than this item.
    connect(view, &QMenu::aboutToShow, this, [this] {
        fullScreen_->setText(window_.isFullScreen() ? QStringLiteral("Exit Full Screen")
                                                    : QStringLiteral("Enter Full Screen"));
    });
}

void MenuBar::buildWindow(QMenuBar* bar) {
    auto* menu = bar->addMenu(QStringLiteral("&Window"));
    menu->setObjectName(QStringLiteral("windowMenu"));
    connect(item(menu, QStringLiteral("Minimize"), "minimizeAction", {QKeySequence(Qt::CTRL | Qt::Key_M)}),
            &QAction::triggered, &window_, &QWidget::showMinimized);
    // Flips only the maximized bit, so a second Zoom restores the window.
    connect(item(menu, QStringLiteral("Zoom"), "zoomAction"), &QAction::triggered, this,
            [this] { window_.setWindowState(window_.windowState() ^ Qt::WindowMaximized); });
}

void MenuBar::buildProfile(QMenuBar* bar) {
    // Each item does what the pane's own control for the selected profile does.
    profile_ = bar->addMenu(QStringLiteral("&Profile"));
    profile_->setObjectName(QStringLiteral("profileMenu"));
    newProfile_ =
        item(profile_, QStringLiteral("New Profile…"), "newProfileAction", standard(QKeySequence::New));
    connect(newProfile_, &QAction::triggered, &window_, &ContentView::openNewProfileSheet);
    profile_->addSeparator();
    launch_ = item(profile_, QStringLiteral("Launch"), "launchAction");
    // The pane is looked up at each trigger and not captured, because it exists only while a
    // listed profile is selected. Without one the command does nothing; the same holds for the
    // other handlers here that use detail().
    connect(launch_, &QAction::triggered, this, [this] {
        if (ProfileDetail* detail = window_.detail()) detail->launch();
    });
    quitProfile_ = item(profile_, QStringLiteral("Quit Profile"), "quitProfileAction");
    connect(quitProfile_, &QAction::triggered, this, [this] {
        if (ProfileDetail* detail = window_.detail()) window_.state().stop(detail->profile());
    });
    profile_->addSeparator();
    sync_ = item(profile_, QStringLiteral("Sync…"), "syncAction");
    connect(sync_, &QAction::triggered, this, [this] {
        if (ProfileDetail* detail = window_.detail()) detail->showSyncSheet();
    });
    showData_ = item(profile_, QStringLiteral("Show Data in Finder"), "showDataAction");
    connect(showData_, &QAction::triggered, this, [this] {
        if (ProfileDetail* detail = window_.detail()) window_.state().revealData(detail->profile());
    });
    openConfig_ = item(profile_, QStringLiteral("Open MCP Config"), "openConfigAction");
    connect(openConfig_, &QAction::triggered, this, [this] {
        if (ProfileDetail* detail = window_.detail()) window_.state().openConfig(detail->profile());
    });
    profile_->addSeparator();
    // On a Mac keyboard the key marked delete reports Backspace, so this is ⌘ with that key.
    delete_ = item(profile_, QStringLiteral("Delete…"), "deleteAction",
                   {QKeySequence(Qt::CTRL | Qt::Key_Backspace)});
    // Goes through the pane's confirmation and does not call AppState itself, so the shortcut
    // cannot skip the question.
    connect(delete_, &QAction::triggered, this, [this] {
        if (ProfileDetail* detail = window_.detail()) detail->showDeleteConfirmation();
    });
    profile_->addSeparator();
    rescan_ =
        item(profile_, QStringLiteral("Rescan"), "rescanMenuAction", {QKeySequence(Qt::CTRL | Qt::Key_R)});
    // Needs no selected profile, unlike the commands above.
    connect(rescan_, &QAction::triggered, this, [this] { window_.state().rescan(); });
}

// Sets every Profile item, and Import Profile… in File, from the present state. Nothing in this
// class calls it after construction, so whoever changes the selection, the running state or busy()
// must call it for the menus to follow.
void MenuBar::refresh() {
    AppState& state = window_.state();
    // While an operation runs nothing else starts: the overlay covers the controls too.
    const bool idle = !state.busy();
    const ProfileDetail* detail = window_.detail();
    // Points into the pane's own profile, so it is good for this call only and must not be stored.
    const Profile* selected = detail ? &detail->profile() : nullptr;
    // True only with a selected profile, which is why Quit Profile below needs no test of its own
    // for the selection.
    const bool running = selected && state.isRunning(*selected);
    newProfile_->setEnabled(idle);
    importProfile_->setEnabled(idle);
    // Launch stays enabled for a running profile and only changes its name. For example, with the
    // main install selected, stopped and idle, Launch, Show Data and Open MCP Config are enabled,
    // while Quit Profile, Sync… and Delete… are not.
    launch_->setText(running ? QStringLiteral("Bring to Front") : QStringLiteral("Launch"));
    launch_->setEnabled(idle && selected);
    quitProfile_->setEnabled(idle && running);
    // Narrower than the test for Delete…: the profile must be managed, not merely something other
    // than the main install.
    sync_->setEnabled(idle && selected && selected->source == ProfileSource::managed);
    showData_->setEnabled(idle && selected);
    openConfig_->setEnabled(idle && selected);
    // The main install is Claude itself: it has no Delete.
    delete_->setEnabled(idle && selected && selected->source != ProfileSource::main);
    rescan_->setEnabled(idle);
}

QLineEdit* MenuBar::focusedField() {
    // Gives null both when nothing has the focus and when the focused widget is not a QLineEdit;
    // the Edit items are then all disabled.
    return qobject_cast<QLineEdit*>(QApplication::focusWidget());
}

void MenuBar::refreshEdit() {
    QLineEdit* field = focusedField();
    // Signals are connected only when the field changes. This method runs on every edit and
    // selection change, so connecting each time would pile up duplicate connections.
    if (field != watchedField_) {
        // Drops every connection from the old field to this object. If that field has been
        // destroyed, the QPointer is null and its connections went with it.
        if (watchedField_) disconnect(watchedField_, nullptr, this, nullptr);
        watchedField_ = field;
        if (field) {
            connect(field, &QLineEdit::textChanged, this, &MenuBar::refreshEdit);
            connect(field, &QLineEdit::selectionChanged, this, &MenuBar::refreshEdit);
        }
    }
    // Both flags are false without a field, so the tests below never reach through a null pointer.
    // In a read-only field with selected text only Copy and Select All are enabled.
    const bool editable = field && !field->isReadOnly();
    const bool selection = field && field->hasSelectedText();
    undo_->setEnabled(editable && field->isUndoAvailable());
    redo_->setEnabled(editable && field->isRedoAvailable());
    cut_->setEnabled(editable && selection);
    copy_->setEnabled(selection);
    // Depends on the field alone; the clipboard's content is not looked at.
    paste_->setEnabled(editable);
    deleteText_->setEnabled(editable && selection);
    selectAll_->setEnabled(field && !field->text().isEmpty());
}

QString MenuBar::summary() {
    return QStringLiteral("Keeps several copies of Claude side by side, each with its own login, "
                          "MCP servers and Code tab.");
}

void MenuBar::showAbout() {
    // At most one box at a time: about_ is a QPointer and turns null once the closed box is
    // deleted, after which the command works again.
    if (about_) return;
    auto* box = new QMessageBox(&window_);
    box->setObjectName(QStringLiteral("aboutBox"));
    box->setWindowTitle(QStringLiteral("About Tandrel"));
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Tandrel ") + QStringLiteral(TANDREL_VERSION));
    box->setInformativeText(summary());
    if (!qApp->windowIcon().isNull()) box->setIconPixmap(qApp->windowIcon().pixmap(64, 64));
    box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    // open() returns at once, so the box has to outlive this method; it deletes itself when it is
    // closed.
    connect(box, &QMessageBox::finished, box, &QObject::deleteLater);
    about_ = box;
    box->open();
}

void MenuBar::openHelp() {
    const QString file = helpFile();
    // Covers both places helpFile() may name; when the file is absent the message goes to AppState
    // and nothing is opened.
    if (!QFileInfo::exists(file)) {
        window_.state().setError("Tandrel\u2019s help, its README, is not at \u201C" + file.toStdString() +
                                 "\u201D. Reinstall Tandrel to bring it back.");
        return;
    }
    window_.state().openFile(file.toStdString());
}

} // namespace tandrel

#include "ui/ContentView.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

#include "app/AppState.h"
#include "ui/BusyOverlay.h"
#include "ui/NewProfileSheet.h"
#include "ui/ProfileDetail.h"
#include "ui/ProfileRow.h"
#include "ui/Style.h"
#include "ui/Symbols.h"

namespace tandrel {

namespace {

// A native alert's text column, in points: a sentence takes one or two lines, not four.
constexpr int alertTextWidth = 300;

// Lines break between words only: a path such as /Applications stays in one piece (a word
// joiner after each slash that a word follows).
QString alertText(const std::string& message) {
    const QString text = QString::fromStdString(message);
    QString result;
    result.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        result += text[i];
        if (text[i] == u'/' && i + 1 < text.size() && !text[i + 1].isSpace()) result += QChar(0x2060);
    }
    return result;
}

// The profile list lays its rows out again at every change of width: a list view keeps
// the widths of its first layout otherwise, so narrowing the sidebar pushed the rows'
// trailing marks out of view and widening it did not bring them back. Delete, and
// Backspace with or without ⌘ as in the Finder, ask to delete the selected row.
class ProfileList final : public QListWidget {
  public:
    using QListWidget::QListWidget;
    std::function<void()> deleteRequested;

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QListWidget::resizeEvent(event);
        if (event->size().width() != event->oldSize().width()) doItemsLayout();
    }
    void keyPressEvent(QKeyEvent* event) override {
        const bool plain = (event->modifiers() & ~(Qt::KeypadModifier | Qt::ControlModifier)) == 0;
        if (plain && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) &&
            deleteRequested) {
            deleteRequested();
            event->accept();
            return;
        }
        QListWidget::keyPressEvent(event);
    }
};

void setAlertText(QMessageBox* box, const std::string& message) {
    box->setInformativeText(alertText(message));
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setMinimumWidth(alertTextWidth);
}

} // namespace

ContentView::ContentView(std::shared_ptr<AppState> state, QWidget* parent)
    : QMainWindow(parent), adapter_(std::move(state)) {
    setObjectName(QStringLiteral("contentView"));
    setMinimumSize(820, 640);
    setUnifiedTitleAndToolBarOnMac(true);

    // The Settings window and a way to quit: there is one main window.
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    // On a Mac, in the application menu.
    QAction* settings = file->addAction(QStringLiteral("Settings\u2026"));
    settings->setObjectName(QStringLiteral("settingsAction"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->setMenuRole(QAction::PreferencesRole);
    connect(settings, &QAction::triggered, this, &ContentView::settingsRequested);
    QAction* quit = file->addAction(QStringLiteral("Quit"), qApp, &QCoreApplication::quit);
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);

    auto* toolbar = addToolBar(QStringLiteral("Toolbar"));
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar->toggleViewAction()->setVisible(false);
    auto* spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    QAction* rescan = toolbar->addAction(Symbols::icon("arrow.clockwise"), QStringLiteral("Rescan"));
    rescan->setObjectName(QStringLiteral("rescanAction"));
    rescan->setToolTip(QStringLiteral("Look for Claude installs and signed-in accounts again"));
    if (auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(rescan)))
        button->setObjectName(QStringLiteral("rescanButton"));
    connect(rescan, &QAction::triggered, this, [this] { this->state().rescan(); });
    rescan_ = rescan;

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("central"));
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    split_ = new QSplitter(Qt::Horizontal, central);
    split_->setObjectName(QStringLiteral("splitView"));
    split_->setChildrenCollapsible(false);
    split_->addWidget(buildSidebar());
    detailColumn_ = new QStackedWidget(split_);
    detailColumn_->setObjectName(QStringLiteral("detailColumn"));
    emptyDetail_ = buildEmptyDetail();
    detailColumn_->addWidget(emptyDetail_);
    split_->addWidget(detailColumn_);
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    split_->setSizes({240, 580});
    layout->addWidget(split_);
    overlay_ = new BusyOverlay(central);
    setCentralWidget(central);

    connect(&adapter_, &StateAdapter::changed, this, [this] { refresh(); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState appState) {
        if (appState == Qt::ApplicationActive) applicationBecameActive();
    });

    resize(1040, 760);
    refresh();
}

ContentView::~ContentView() {
    // The views (sheets included) go while the adapter they hold on to still exists.
    const auto children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* widget : children)
        delete widget;
}

QWidget* ContentView::buildSidebar() {
    auto* sidebar = new QWidget(this);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setMinimumWidth(220);
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = Style::label(QStringLiteral("Profiles"), Style::Text::caption, true, sidebar);
    QFont bold = header->font();
    bold.setWeight(QFont::DemiBold);
    header->setFont(bold);
    header->setObjectName(QStringLiteral("profilesHeader"));
    header->setContentsMargins(12, 10, 12, 4);
    column->addWidget(header);

    auto* profileList = new ProfileList(sidebar);
    list_ = profileList;
    list_->setObjectName(QStringLiteral("profileList"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setSpacing(1);
    // A light selection keeps the secondary texts of a selected row readable.
    list_->setStyleSheet(
        QStringLiteral("QListWidget::item { border-radius: 6px; margin: 0px 6px; }"
                       "QListWidget::item:selected { background-color: rgba(0, 122, 255, 46); }"
                       "QListWidget::item:hover:!selected { background-color: rgba(128, 128, 128, 26); }"));
    column->addWidget(list_, 1);
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        if (updatingList_) return;
        auto selected = list_->selectedItems();
        if (selected.isEmpty()) return;
        state().setSelection(selected.front()->data(Qt::UserRole).toString().toStdString());
    });
    // A double-click on a row launches it, as the Finder opens what is double-clicked; Delete
    // (or ⌘⌫, Backspace) on the list asks to delete the selected profile.
    connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        if (detail_ && item->data(Qt::UserRole).toString().toStdString() == detail_->profile().slug)
            detail_->launch();
    });
    profileList->deleteRequested = [this] {
        // The main install is Claude itself: it has no Delete.
        if (detail_ && !state().busy() && detail_->profile().source != ProfileSource::main)
            detail_->showDeleteConfirmation();
    };

    auto* bottom = new QVBoxLayout;
    bottom->setContentsMargins(12, 12, 12, 12);
    bottom->setSpacing(10);
    auto* add = new QPushButton(Symbols::icon("plus"), QStringLiteral("New Profile"), sidebar);
    add->setObjectName(QStringLiteral("newProfileButton"));
    add->setFlat(true);
    add->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 4px 2px; }"));
    add->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(add, &QPushButton::clicked, this, &ContentView::openNewProfileSheet);
    bottom->addWidget(add);
    column->addLayout(bottom);
    return sidebar;
}

QWidget* ContentView::buildEmptyDetail() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("noSelection"));
    auto* outer = new QVBoxLayout(page);
    outer->addStretch(1);
    auto* column = new QVBoxLayout;
    column->setSpacing(12);
    auto* symbol = new QLabel(page);
    symbol->setPixmap(Symbols::pixmap("person.2.crop.square.stack", 44, Style::secondaryText(page),
                                      page->devicePixelRatioF()));
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* text = Style::label(QStringLiteral("No profile selected"), Style::Text::title3, false, page);
    text->setObjectName(QStringLiteral("noSelectionText"));
    column->addWidget(text, 0, Qt::AlignHCenter);
    auto* add = new QPushButton(QStringLiteral("New Profile"), page);
    add->setObjectName(QStringLiteral("emptyNewProfileButton"));
    connect(add, &QPushButton::clicked, this, &ContentView::openNewProfileSheet);
    column->addWidget(add, 0, Qt::AlignHCenter);
    outer->addLayout(column);
    outer->addStretch(1);
    return page;
}

void ContentView::refresh() {
    refreshList();
    refreshDetail();
    overlay_->setBusy(state().busy());
    // Besides the overlay swallowing the pointer, nothing underneath takes keys or looks
    // usable while busy, the toolbar's Rescan included.
    split_->setEnabled(!state().busy());
    rescan_->setEnabled(!state().busy());
    refreshAlerts();
}

void ContentView::refreshList() {
    updatingList_ = true;
    const auto& profiles = state().profiles();
    const auto& running = state().running();
    const auto& updating = state().updating();
    if (profiles != listedProfiles_ || running != listedRunning_ || updating != listedUpdating_ ||
        list_->count() != static_cast<int>(profiles.size())) {
        list_->clear();
        for (const Profile& profile : profiles) {
            auto* item = new QListWidgetItem(list_);
            item->setData(Qt::UserRole, QString::fromStdString(profile.slug));
            QString status;
            if (updating == profile.slug)
                status = QStringLiteral("Updating for Claude ") +
                         QString::fromStdString(state().sourceVersion()) + QStringLiteral("\u2026");
            auto* row = new ProfileRow(profile, running.count(profile.slug) > 0, status);
            row->setContentsMargins(8, 0, 8, 0);
            // No width of its own: each row takes the list's width and cuts its texts.
            item->setSizeHint(QSize(0, row->sizeHint().height() + 4));
            list_->setItemWidget(item, row);
        }
        listedProfiles_ = profiles;
        listedRunning_ = running;
        listedUpdating_ = updating;
        list_->doItemsLayout();
    }
    // The list shows as selected the row whose slug is the selection, or none.
    const auto& selection = state().selection();
    QListWidgetItem* selected = nullptr;
    for (int i = 0; selection && i < list_->count(); ++i)
        if (list_->item(i)->data(Qt::UserRole).toString().toStdString() == *selection)
            selected = list_->item(i);
    if (selected) {
        list_->setCurrentItem(selected);
    } else {
        list_->clearSelection();
        list_->setCurrentItem(nullptr);
    }
    updatingList_ = false;
}

void ContentView::refreshDetail() {
    std::optional<Profile> chosen;
    if (const auto& selection = state().selection()) {
        for (const Profile& profile : state().profiles()) {
            if (profile.slug == *selection) {
                chosen = profile;
                break;
            }
        }
    }
    if (chosen && detail_ && detail_->profile().slug == chosen->slug) {
        detail_->setProfile(*chosen); // same profile: keeps what the user typed
        return;
    }
    if (detail_) {
        // Another slug gets a fresh pane. The old one may be in the middle of handling a
        // click, so it goes once control returns to the event loop.
        detailColumn_->removeWidget(detail_);
        detail_->setObjectName(QString());
        detail_->hide();
        detail_->deleteLater();
        detail_ = nullptr;
    }
    if (chosen) {
        detail_ = new ProfileDetail(adapter_, *chosen, detailColumn_);
        detailColumn_->addWidget(detail_);
        detailColumn_->setCurrentWidget(detail_);
    } else {
        detailColumn_->setCurrentWidget(emptyDetail_);
    }
}

QMessageBox* ContentView::makeAlert(AppState::Field field, const QString& title, const std::string& message) {
    auto* box = new QMessageBox(this);
    box->setObjectName(field == AppState::Field::error ? QStringLiteral("errorAlert")
                                                       : QStringLiteral("noticeAlert"));
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(field == AppState::Field::error ? QMessageBox::Warning : QMessageBox::Information);
    box->setWindowTitle(title);
    box->setText(title);
    box->setTextFormat(Qt::PlainText);
    setAlertText(box, message);
    auto* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    ok->setObjectName(QStringLiteral("okButton"));
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    // However the alert is dismissed, it clears its own field and nothing else.
    connect(box, &QMessageBox::finished, this, [this, field] {
        if (field == AppState::Field::error)
            state().setError(std::nullopt);
        else
            state().setNotice(std::nullopt);
    });
    connect(box, &QMessageBox::finished, box, &QObject::deleteLater);
    box->open();
    return box;
}

void ContentView::refreshAlerts() {
    // An alert whose field was cleared elsewhere goes away without clearing anything.
    auto retire = [this](QPointer<QMessageBox>& alert) {
        if (!alert) return;
        QMessageBox* box = alert;
        alert = nullptr;
        QObject::disconnect(box, nullptr, this, nullptr);
        box->setObjectName(QString());
        box->hide();
        box->deleteLater();
    };
    auto show = [](QPointer<QMessageBox>& alert, const std::string& message) {
        setAlertText(alert, message);
    };
    const auto& error = state().error();
    const auto& notice = state().notice();
    if (errorAlert_ && !errorAlert_->isVisible()) errorAlert_ = nullptr; // dismissed, clearing on its way
    if (noticeAlert_ && !noticeAlert_->isVisible()) noticeAlert_ = nullptr;
    if (!error) retire(errorAlert_);
    if (!notice) retire(noticeAlert_);
    // One alert at a time; the other waits for it to be dismissed.
    if (error && errorAlert_) show(errorAlert_, *error);
    if (notice && noticeAlert_) show(noticeAlert_, *notice);
    if (errorAlert_ || noticeAlert_) return;
    if (error)
        errorAlert_ = makeAlert(AppState::Field::error, QStringLiteral("Something went wrong"), *error);
    else if (notice)
        noticeAlert_ = makeAlert(AppState::Field::notice, QStringLiteral("Done"), *notice);
}

void ContentView::applicationBecameActive() {
    if (!state().busy()) state().reload();
}

void ContentView::openNewProfileSheet() {
    if (newSheet_) return;
    auto* sheet = new NewProfileSheet(adapter_, this);
    connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
    newSheet_ = sheet;
    sheet->open();
}

} // namespace tandrel

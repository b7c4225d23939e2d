#include "ui/ProfileDetail.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/AppState.h"
#include "platform/FileStamp.h"
#include "platform/InfoPlist.h"
#include "ui/BundleIcon.h"
#include "ui/Colors.h"
#include "ui/DefaultTag.h"
#include "ui/InfoValue.h"
#include "ui/Notice.h"
#include "ui/SignedInDot.h"
#include "ui/StateAdapter.h"
#include "ui/Style.h"
#include "ui/SwatchRow.h"
#include "ui/Symbols.h"
#include "ui/SyncSheet.h"

namespace tandrel {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}
QString qs(const std::filesystem::path& p) {
    return QString::fromStdString(p.string());
}

constexpr int boxWidth = 520;

} // namespace

ProfileDetail::ProfileDetail(StateAdapter& adapter, Profile profile, QWidget* parent)
    : QScrollArea(parent), adapter_(adapter), profile_(std::move(profile)) {
    setObjectName(QStringLiteral("profileDetail"));
    setProperty("slug", qs(profile_.slug));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("detailContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(36, 36, 36, 36);
    column->setSpacing(24);

    icon_ = new QLabel(content);
    icon_->setObjectName(QStringLiteral("profileIcon"));
    icon_->setFixedSize(96, 96);
    column->addWidget(icon_, 0, Qt::AlignHCenter);

    buildHeader(column);
    buildActions(column);
    buildNotices(column);
    buildAccountBox(column);
    buildInfoBox(column);
    buildCustomizeBox(column);
    buildRemovalBox(column);
    column->addStretch(1);
    setWidget(content);

    // The fields are loaded once, when the pane appears, and never reloaded behind the
    // user's typing.
    nameField_->setText(qs(profile_.name));
    accountLabel_->setText(qs(profile_.account.label.value_or("")));

    // Return presses the pane's default button: Launch, or Bring to Front while running.
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { launch(); });
    }

    state().checkHealth(profile_);
    refresh();
}

AppState& ProfileDetail::state() const {
    return adapter_.state();
}
bool ProfileDetail::running() const {
    return state().isRunning(profile_);
}

void ProfileDetail::buildHeader(QVBoxLayout* column) {
    QWidget* parent = column->parentWidget();
    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    name_ = Style::label(QString(), Style::Text::largeTitle, false, parent);
    QFont bold = name_->font();
    bold.setBold(true);
    name_->setFont(bold);
    name_->setObjectName(QStringLiteral("detailName"));
    name_->setTextFormat(Qt::PlainText);
    name_->setAlignment(Qt::AlignHCenter);
    name_->setWordWrap(true);
    header->addWidget(name_);

    defaultTag_ = new DefaultTag(parent);
    defaultTag_->setToolTip(
        QStringLiteral("Opens when you open Claude from the Dock, Spotlight or /Applications"));
    header->addWidget(defaultTag_, 0, Qt::AlignHCenter);

    QHBoxLayout* signInRow = nullptr;
    QWidget* signIn = Style::row(parent, signInRow, 6);
    dot_ = new SignedInDot(false, signIn);
    signInRow->addWidget(dot_, 0, Qt::AlignVCenter);
    signIn_ = Style::label(QString(), Style::Text::body, true, signIn);
    signIn_->setObjectName(QStringLiteral("signInText"));
    signIn_->setTextFormat(Qt::PlainText);
    signInRow->addWidget(signIn_);
    header->addWidget(signIn, 0, Qt::AlignHCenter);

    QHBoxLayout* runningRow = nullptr;
    QWidget* runningLine = Style::row(parent, runningRow, 4);
    runningIcon_ = new QLabel(runningLine);
    runningIcon_->setObjectName(QStringLiteral("runningIcon"));
    runningRow->addWidget(runningIcon_);
    runningText_ = Style::label(QString(), Style::Text::callout, true, runningLine);
    runningText_->setObjectName(QStringLiteral("runningText"));
    runningRow->addWidget(runningText_);
    header->addWidget(runningLine, 0, Qt::AlignHCenter);
    column->addLayout(header);
}

void ProfileDetail::buildActions(QVBoxLayout* column) {
    QWidget* parent = column->parentWidget();
    QHBoxLayout* row = nullptr;
    QWidget* actions = Style::row(parent, row, 12);
    actions->setObjectName(QStringLiteral("actions"));
    auto button = [&](const QString& text, const char* objectName, std::string_view symbol) {
        auto* b = new QPushButton(text, actions);
        b->setObjectName(QString::fromLatin1(objectName));
        if (!symbol.empty()) b->setIcon(Symbols::icon(symbol));
        b->setMinimumHeight(30); // the large control size
        b->setAutoDefault(false);
        row->addWidget(b);
        return b;
    };
    bringToFront_ = button(QStringLiteral("Bring to Front"), "bringToFrontButton", {});
    bringToFront_->setDefault(true);
    quit_ = button(QStringLiteral("Quit"), "quitButton", {});
    Style::makeDestructive(quit_);
    launch_ = button(QStringLiteral("Launch"), "launchButton", "play.fill");
    launch_->setMinimumWidth(90);
    launch_->setDefault(true);
    mcpConfig_ = button(QStringLiteral("MCP Config"), "mcpConfigButton", "puzzlepiece.extension");
    syncFrom_ = button(QStringLiteral("Sync from…"), "syncFromButton", "arrow.triangle.merge");
    syncFrom_->setToolTip(
        QStringLiteral("Copy MCP servers, extensions, skills or plugins in from another profile"));

    connect(bringToFront_, &QPushButton::clicked, this, [this] { state().launch(profile_); });
    connect(launch_, &QPushButton::clicked, this, [this] { state().launch(profile_); });
    connect(quit_, &QPushButton::clicked, this, [this] { state().stop(profile_); });
    connect(mcpConfig_, &QPushButton::clicked, this, [this] { state().openConfig(profile_); });
    connect(syncFrom_, &QPushButton::clicked, this, &ProfileDetail::showSyncSheet);
    column->addWidget(actions, 0, Qt::AlignHCenter);
}

void ProfileDetail::buildNotices(QVBoxLayout* column) {
    QWidget* parent = column->parentWidget();
    iconNotice_ =
        new Notice(QStringLiteral("iconNotice"), "paintpalette", QColor(0x00, 0x7A, 0xFF, 26), parent);
    updateNotice_ = new Notice(QStringLiteral("updateNotice"), "arrow.triangle.2.circlepath",
                               QColor(0xFF, 0x95, 0x00, 31), parent);
    iconNotice_->setMaximumWidth(boxWidth);
    updateNotice_->setMaximumWidth(boxWidth);
    column->addWidget(iconNotice_);
    column->addWidget(updateNotice_);
    buildRepairNotice(column);
}

void ProfileDetail::buildAccountBox(QVBoxLayout* column) {
    QWidget* parent = column->parentWidget();
    accountBox_ = new QGroupBox(QStringLiteral("Account"), parent);
    accountBox_->setObjectName(QStringLiteral("accountBox"));
    accountBox_->setMaximumWidth(boxWidth);
    auto* box = new QVBoxLayout(accountBox_);
    box->setContentsMargins(6 + 6, 6 + 4, 6 + 6, 6 + 6);
    box->setSpacing(8);
    auto* row = new QHBoxLayout;
    accountLabel_ = new QLineEdit(accountBox_);
    accountLabel_->setObjectName(QStringLiteral("accountLabelField"));
    accountLabel_->setPlaceholderText(QStringLiteral("Email or label for this account"));
    row->addWidget(accountLabel_, 1);
    saveLabel_ = new QPushButton(QStringLiteral("Save"), accountBox_);
    saveLabel_->setObjectName(QStringLiteral("saveLabelButton"));
    saveLabel_->setAutoDefault(false);
    row->addWidget(saveLabel_);
    box->addLayout(row);
    auto* hint = Style::label(
        QStringLiteral(
            "Claude didn't store this account's email on disk. Add it here to tell profiles apart."),
        Style::Text::caption, true, accountBox_);
    hint->setWordWrap(true);
    box->addWidget(hint);
    connect(accountLabel_, &QLineEdit::textChanged, this, &ProfileDetail::updateEnabling);
    connect(saveLabel_, &QPushButton::clicked, this, &ProfileDetail::saveLabel);
    column->addWidget(accountBox_);
}

void ProfileDetail::buildInfoBox(QVBoxLayout* column) {
    QWidget* parent = column->parentWidget();
    auto* infoBox = new QGroupBox(parent);
    infoBox->setObjectName(QStringLiteral("infoBox"));
    infoBox->setMaximumWidth(boxWidth);
    auto* box = new QVBoxLayout(infoBox);
    box->setContentsMargins(6 + 6, 6 + 6, 6 + 6, 6 + 6);
    box->setSpacing(10);
    const QFont callout = Style::font(Style::Text::callout, parent);
    auto info = [&](const QString& label, const char* objectName) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* name = new QLabel(label, infoBox);
        name->setFont(callout);
        Style::setTextColor(name, Style::secondaryText(parent));
        name->setFixedWidth(90);
        row->addWidget(name, 0, Qt::AlignTop);
        auto* value = new InfoValue(infoBox);
        value->setFont(callout);
        value->setObjectName(QString::fromLatin1(objectName));
        row->addWidget(value, 1, Qt::AlignTop);
        box->addLayout(row);
        return value;
    };
    infoType_ = info(QStringLiteral("Type"), "infoType");
    infoBundleID_ = info(QStringLiteral("Bundle ID"), "infoBundleID");
    infoApp_ = info(QStringLiteral("App"), "infoApp");
    infoData_ = info(QStringLiteral("Data"), "infoData");
    infoCode_ = info(QStringLiteral("Code tab"), "infoCodeTab");
    infoBuilt_ = info(QStringLiteral("Built from"), "infoBuiltFrom");
    InfoValue* size = info(QStringLiteral("Size"), "infoSize");

    auto* linkRow = new QHBoxLayout;
    linkRow->addStretch(1);
    auto* show = new QPushButton(QStringLiteral("Show Data in Finder"), infoBox);
    show->setObjectName(QStringLiteral("showDataButton"));
    show->setFlat(true);
    show->setAutoDefault(false);
    Style::makeLink(show);
    linkRow->addWidget(show);
    buildHealthRows(infoBox, box, linkRow, size);
    box->addLayout(linkRow);
    connect(show, &QPushButton::clicked, this, [this] { state().revealData(profile_); });
    column->addWidget(infoBox);
}

void ProfileDetail::buildCustomizeBox(QVBoxLayout* column) {
    QWidget* parent = column->parentWidget();
    auto* customize = new QGroupBox(QStringLiteral("Customize"), parent);
    customize->setObjectName(QStringLiteral("customizeBox"));
    customize->setMaximumWidth(boxWidth);
    auto* box = new QVBoxLayout(customize);
    box->setContentsMargins(6 + 6, 6 + 4, 6 + 6, 6 + 6);
    box->setSpacing(12);
    auto* row = new QHBoxLayout;
    nameField_ = new QLineEdit(customize);
    nameField_->setObjectName(QStringLiteral("nameField"));
    nameField_->setPlaceholderText(QStringLiteral("Name"));
    row->addWidget(nameField_, 1);
    rename_ = new QPushButton(QStringLiteral("Rename"), customize);
    rename_->setObjectName(QStringLiteral("renameButton"));
    rename_->setAutoDefault(false);
    row->addWidget(rename_);
    box->addLayout(row);
    swatches_ = new SwatchRow(22, customize);
    connect(swatches_, &SwatchRow::chosen, this,
            [this](const QString& hex) { state().update(profile_, std::nullopt, hex.toStdString()); });
    box->addWidget(swatches_);
    connect(nameField_, &QLineEdit::textChanged, this, &ProfileDetail::updateEnabling);
    connect(rename_, &QPushButton::clicked, this, &ProfileDetail::rename);
    column->addWidget(customize);
}

void ProfileDetail::buildRemovalBox(QVBoxLayout* column) {
    QWidget* parent = column->parentWidget();
    removalBox_ = new QGroupBox(parent);
    removalBox_->setObjectName(QStringLiteral("removalBox"));
    removalBox_->setMaximumWidth(boxWidth);
    auto* row = new QHBoxLayout(removalBox_);
    row->setContentsMargins(6 + 6, 6 + 6, 6 + 6, 6 + 6);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    removalTitle_ = new QLabel(removalBox_);
    removalTitle_->setObjectName(QStringLiteral("removalTitle"));
    QFont bold = removalTitle_->font();
    bold.setBold(true);
    removalTitle_->setFont(bold);
    texts->addWidget(removalTitle_);
    removalText_ = Style::label(QString(), Style::Text::caption, true, removalBox_);
    removalText_->setObjectName(QStringLiteral("removalText"));
    removalText_->setWordWrap(true);
    texts->addWidget(removalText_);
    row->addLayout(texts, 1);
    remove_ = new QPushButton(removalBox_);
    remove_->setObjectName(QStringLiteral("removeButton"));
    remove_->setAutoDefault(false);
    Style::makeDestructive(remove_);
    row->addWidget(remove_, 0, Qt::AlignVCenter);
    connect(remove_, &QPushButton::clicked, this, &ProfileDetail::showDeleteConfirmation);
    column->addWidget(removalBox_);
}

void ProfileDetail::setProfile(Profile profile) {
    // Measured again only when the profile changed: the pane is given its profile anew on
    // every change of the state, the running set's every two seconds included.
    const bool changed = !(profile == profile_);
    profile_ = std::move(profile);
    if (changed) state().checkHealth(profile_);
    refresh();
}

void ProfileDetail::refreshIcon() {
    // The picture is fetched anew when the icon key changes and when the copy itself was
    // rebuilt (a new Info.plist on disk, or a new version it was built from).
    IconSource source{profile_.iconKey, profile_.bundleURL, profile_.builtFromVersion,
                      FileStamp::of(InfoPlist::file(profile_.bundleURL))};
    if (iconShown_ && *iconShown_ == source) return;
    const qreal ratio = devicePixelRatioF();
    QImage image = BundleIcon::load(profile_.bundleURL, qRound(96 * ratio));
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(ratio);
    icon_->setPixmap(pixmap);
    iconShown_ = std::move(source);
}

void ProfileDetail::refresh() {
    const Profile& p = profile_;
    const bool isRunning = running();
    const bool isMain = p.source == ProfileSource::main;
    const bool isManaged = p.source == ProfileSource::managed;

    refreshIcon();

    // Header
    name_->setText(qs(p.name));
    defaultTag_->setVisible(isMain);
    dot_->setSignedIn(p.account.signedIn());
    if (p.account.email)
        signIn_->setText(QStringLiteral("Signed in as ") + qs(*p.account.email));
    else if (p.account.label)
        signIn_->setText(QStringLiteral("Signed in as ") + qs(*p.account.label));
    else if (!p.account.uuid)
        signIn_->setText(QStringLiteral("Not signed in yet"));
    else
        signIn_->setText(QStringLiteral("Signed in"));
    runningText_->setText(isRunning ? QStringLiteral("Running") : QStringLiteral("Not running"));
    if (runningIconShown_ != isRunning) {
        const int iconPoints = QFontMetrics(runningText_->font()).ascent();
        runningIcon_->setPixmap(Symbols::pixmap(isRunning ? "play.fill" : "stop.fill", iconPoints,
                                                Style::secondaryText(this), devicePixelRatioF()));
        runningIconShown_ = isRunning;
    }

    // Actions
    bringToFront_->setVisible(isRunning);
    quit_->setVisible(isRunning);
    launch_->setVisible(!isRunning);
    syncFrom_->setVisible(isManaged);

    // Notices: at most one; the update notice wins.
    const bool rebuild = state().needsRebuild(p);
    const bool iconUpdate = isRunning && state().needsIconUpdate(p) && !rebuild;
    iconNotice_->setText(
        QStringLiteral("The new name and color show on the icon after you quit and launch ") + qs(p.name) +
        QStringLiteral(" again."));
    iconNotice_->setVisible(iconUpdate);
    if (rebuild)
        updateNotice_->setText(QStringLiteral("Claude updated to ") + qs(state().sourceVersion()) +
                               QStringLiteral(". This profile rebuilds itself on the next launch."));
    updateNotice_->setVisible(rebuild);

    // Account box
    accountBox_->setVisible(p.account.uuid.has_value() && !p.account.email.has_value());

    // Information
    infoType_->setFullText(isMain      ? QStringLiteral("Normal Claude app")
                           : isManaged ? QStringLiteral("Profile")
                                       : QStringLiteral("Imported from another tool"));
    infoBundleID_->setFullText(qs(state().bundleID(p)));
    infoApp_->setFullText(qs(p.bundleURL));
    infoData_->setFullText(qs(p.dataURL));
    auto code = p.codeConfigURL();
    infoCode_->setFullText(code ? qs(*code) : QStringLiteral("Managed by the other tool"));
    infoBuilt_->setFullText(qs(p.builtFromVersion));

    // Customize
    swatches_->setChosen(p.colorHex);

    // Removal
    removalBox_->setVisible(!isMain);
    refreshHealth();
    if (isManaged) {
        removalTitle_->setText(QStringLiteral("Delete profile"));
        removalText_->setText(
            QStringLiteral("Removes the app copy, the login and the MCP config for this profile."));
        remove_->setText(QStringLiteral("Delete"));
    } else {
        removalTitle_->setText(QStringLiteral("Remove from list"));
        removalText_->setText(
            QStringLiteral("Only removes it from this app. Files from the other tool are left alone."));
        remove_->setText(QStringLiteral("Remove"));
    }

    updateEnabling();
}

void ProfileDetail::updateEnabling() {
    const QString currentLabel = qs(profile_.account.label.value_or(""));
    saveLabel_->setEnabled(accountLabel_->text() != currentLabel);
    const QString typed = nameField_->text();
    rename_->setEnabled(AppState::isNewName(profile_, typed.toStdString()));
}

void ProfileDetail::launch() {
    // The shortcut stands for the default button, which the busy overlay keeps out of reach.
    if (state().busy() || !isEnabled()) return;
    // Launching a running copy brings it to the front: both default buttons call this.
    state().launch(profile_);
}

void ProfileDetail::saveLabel() {
    state().setAccountLabel(profile_, Style::trimmedSpaces(accountLabel_->text()).toStdString());
}

void ProfileDetail::rename() {
    state().update(profile_, nameField_->text().toStdString(), std::nullopt);
}

void ProfileDetail::showDeleteConfirmation() {
    if (confirmation_) return;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("deleteConfirmation"));
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    const QString title = QStringLiteral("Delete ") + qs(profile_.name) + QStringLiteral("?");
    box->setWindowTitle(title);
    box->setText(title);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(deleteDetails());
    auto* del = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    del->setObjectName(QStringLiteral("confirmDeleteButton"));
    Style::makeDestructive(del);
    QPushButton* keep = nullptr;
    if (profile_.source == ProfileSource::managed) {
        keep = box->addButton(QStringLiteral("Delete app copy, keep login"), QMessageBox::ActionRole);
        keep->setObjectName(QStringLiteral("keepLoginButton"));
    }
    auto* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::buttonClicked, this, [this, del, keep](QAbstractButton* clicked) {
        // The pane's profile at the moment of the choice.
        if (clicked == del)
            state().deleteProfile(profile_, false);
        else if (keep && clicked == keep)
            state().deleteProfile(profile_, true);
    });
    connect(box, &QMessageBox::finished, box, &QObject::deleteLater);
    confirmation_ = box;
    box->open();
}

void ProfileDetail::showSyncSheet() {
    if (syncSheet_) return;
    auto* sheet = new SyncSheet(adapter_, profile_, window());
    connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
    syncSheet_ = sheet;
    sheet->open();
}

} // namespace tandrel

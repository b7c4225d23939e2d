/*
 * Builds all widgets once, in the constructor, and afterwards only rewrites their contents.
 * setProfile is the entry point: it sets the texts and visibility itself and leaves the two
 * pictures to refreshIcon and refreshRunning. Those two remember what they last drew in iconShown_
 * and runningIconShown_, so a repeated call with unchanged input draws no picture again. Until the
 * first setProfile the labels are empty and both the running and the stopped set of buttons are
 * unhidden. Clicks change nothing here; they leave as signals for the owner to act on.
 */
#include "ui/ProfileHeader.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/InfoPlist.h"
#include "ui/BundleIcon.h"
#include "ui/DefaultTag.h"
#include "ui/QtString.h"
#include "ui/SignedInDot.h"
#include "ui/Style.h"
#include "ui/Symbols.h"

namespace tandrel {

ProfileHeader::ProfileHeader(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("profileHeader"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    icon_ = new QLabel(this);
    icon_->setObjectName(QStringLiteral("profileIcon"));
    icon_->setFixedSize(96, 96);
    column->addWidget(icon_, 0, Qt::AlignHCenter);

    // Both append to the column, so the order of these calls is the order from top to bottom.
    buildTitle(column);
    buildActions(column);
}

void ProfileHeader::buildTitle(QVBoxLayout* column) {
    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    name_ = Style::label(QString(), Style::Text::largeTitle, false, this);
    QFont bold = name_->font();
    bold.setBold(true);
    name_->setFont(bold);
    name_->setObjectName(QStringLiteral("detailName"));
    // The name is free text: with QLabel's automatic format, one that looks like HTML would be
    // rendered as markup.
    name_->setTextFormat(Qt::PlainText);
    name_->setAlignment(Qt::AlignHCenter);
    name_->setWordWrap(true);
    header->addWidget(name_);

    defaultTag_ = new DefaultTag(this);
    defaultTag_->setToolTip(
        QStringLiteral("Opens when you open Claude from the Dock, Spotlight or /Applications"));
    header->addWidget(defaultTag_, 0, Qt::AlignHCenter);

    // Style::row hands back the row's widget and sets the layout pointer passed to it, so the
    // pointer is null only until that call.
    QHBoxLayout* signInRow = nullptr;
    QWidget* signIn = Style::row(this, signInRow, 6);
    dot_ = new SignedInDot(false, signIn);
    signInRow->addWidget(dot_, 0, Qt::AlignVCenter);
    signIn_ = Style::label(QString(), Style::Text::body, true, signIn);
    signIn_->setObjectName(QStringLiteral("signInText"));
    signIn_->setTextFormat(Qt::PlainText);
    signInRow->addWidget(signIn_);
    header->addWidget(signIn, 0, Qt::AlignHCenter);

    QHBoxLayout* runningRow = nullptr;
    QWidget* runningLine = Style::row(this, runningRow, 4);
    // Stays without a picture until refreshRunning draws one for the first time.
    runningIcon_ = new QLabel(runningLine);
    runningIcon_->setObjectName(QStringLiteral("runningIcon"));
    runningRow->addWidget(runningIcon_);
    runningText_ = Style::label(QString(), Style::Text::callout, true, runningLine);
    runningText_->setObjectName(QStringLiteral("runningText"));
    runningRow->addWidget(runningText_);
    header->addWidget(runningLine, 0, Qt::AlignHCenter);
    column->addLayout(header);
}

void ProfileHeader::buildActions(QVBoxLayout* column) {
    QHBoxLayout* row = nullptr;
    QWidget* actions = Style::row(this, row, 12);
    actions->setObjectName(QStringLiteral("actions"));
    // Each call appends its button to the row, so the order of the calls below is the order on
    // screen. An empty symbol gives a button without an icon.
    auto button = [&](const QString& text, const char* objectName, std::string_view symbol) {
        auto* b = new QPushButton(text, actions);
        b->setObjectName(QString::fromLatin1(objectName));
        if (!symbol.empty()) b->setIcon(Symbols::icon(symbol));
        b->setMinimumHeight(30); // the large control size
        // In a dialog a push button is auto-default from the start and would take over the Return
        // key on gaining focus; that role is kept for the buttons made default below.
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
    // Two buttons are marked default, yet refreshRunning shows just one of them at a time. Keep
    // their visibility exclusive if either is changed.
    launch_->setDefault(true);
    // A default button is drawn alike with and without the focus: ring it.
    Style::ringFocus(bringToFront_);
    Style::ringFocus(launch_);
    // Kept in a local only, as its text and visibility do not depend on the profile; the actions
    // widget owns it.
    QPushButton* mcpConfig = button(QStringLiteral("MCP Config"), "mcpConfigButton", "puzzlepiece.extension");
    syncFrom_ = button(QStringLiteral("Sync from…"), "syncFromButton", "arrow.triangle.merge");
    syncFrom_->setToolTip(
        QStringLiteral("Copy MCP servers, extensions, skills or plugins in from another profile"));

    // Launch and Bring to Front emit the same signal, so the receiver must tell from the running
    // state which of the two is meant.
    connect(bringToFront_, &QPushButton::clicked, this, &ProfileHeader::launchRequested);
    connect(launch_, &QPushButton::clicked, this, &ProfileHeader::launchRequested);
    connect(quit_, &QPushButton::clicked, this, &ProfileHeader::quitRequested);
    connect(mcpConfig, &QPushButton::clicked, this, &ProfileHeader::mcpConfigRequested);
    connect(syncFrom_, &QPushButton::clicked, this, &ProfileHeader::syncFromRequested);
    column->addWidget(actions, 0, Qt::AlignHCenter);
}

void ProfileHeader::setProfile(const Profile& p, bool running) {
    refreshIcon(p);
    name_->setText(qs(p.name));
    defaultTag_->setVisible(p.source == ProfileSource::main);
    dot_->setSignedIn(p.account.signedIn());
    // The first fact present wins: email, then label, then the bare uuid. An account with only a
    // uuid reads "Signed in", and one with none of the three reads "Not signed in yet".
    if (p.account.email)
        signIn_->setText(QStringLiteral("Signed in as ") + qs(*p.account.email));
    else if (p.account.label)
        signIn_->setText(QStringLiteral("Signed in as ") + qs(*p.account.label));
    else if (!p.account.uuid)
        signIn_->setText(QStringLiteral("Not signed in yet"));
    else
        signIn_->setText(QStringLiteral("Signed in"));
    refreshRunning(running);
    syncFrom_->setVisible(p.source == ProfileSource::managed);
}

void ProfileHeader::refreshIcon(const Profile& p) {
    // The picture is fetched anew when the icon key changes and when the copy itself was
    // rebuilt (a new Info.plist on disk, or a new version it was built from).
    IconSource source{p.iconKey, p.bundleURL, p.builtFromVersion,
                      FileStamp::of(InfoPlist::file(p.bundleURL))};
    if (iconShown_ && *iconShown_ == source) return;
    const qreal ratio = devicePixelRatioF();
    // The image is asked for in device pixels, then marked with the ratio so that it still covers
    // 96 points: at ratio 2 it is loaded at 192 pixels, at 1.5 at 144.
    QImage image = BundleIcon::load(p.bundleURL, qRound(96 * ratio));
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(ratio);
    icon_->setPixmap(pixmap);
    // Moved from only here, after the comparison above; the next call compares against this
    // record.
    iconShown_ = std::move(source);
}

void ProfileHeader::refreshRunning(bool running) {
    runningText_->setText(running ? QStringLiteral("Running") : QStringLiteral("Not running"));
    if (runningIconShown_ != running) {
        // The symbol is sized by the ascent of the text beside it, so it follows the callout font
        // instead of a fixed size. An empty runningIconShown_ differs from both true and false,
        // which is why the first call gets here whatever the state.
        const int iconPoints = QFontMetrics(runningText_->font()).ascent();
        runningIcon_->setPixmap(Symbols::pixmap(running ? "play.fill" : "stop.fill", iconPoints,
                                                Style::secondaryText(this), devicePixelRatioF()));
        runningIconShown_ = running;
    }
    bringToFront_->setVisible(running);
    quit_->setVisible(running);
    launch_->setVisible(!running);
}

} // namespace tandrel

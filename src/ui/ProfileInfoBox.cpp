/*
 * Lays out a column of labelled facts with a line of link buttons below, then fills it through two
 * independent calls. setProfile writes what the profile itself tells, and setHealth writes the
 * size and decides whether caches can be cleared, so a measurement can arrive later without
 * touching the rest. No value is written by both: on a switch to another profile both must be
 * called, or the size and the Clear Caches link still speak of the earlier one. Clicks leave as
 * signals.
 */
#include "ui/ProfileInfoBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/DiskUsage.h"
#include "platform/Files.h"
#include "ui/InfoValue.h"
#include "ui/QtString.h"
#include "ui/Style.h"

namespace tandrel {

ProfileInfoBox::ProfileInfoBox(QWidget* parent) : QGroupBox(parent) {
    setObjectName(QStringLiteral("infoBox"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(6 + 6, 6 + 6, 6 + 6, 6 + 6);
    box->setSpacing(10);
    const QFont callout = Style::font(Style::Text::callout, parent);
    // Makes one row, appends it to the box and returns the value widget for a member to keep; the
    // order of the calls is the order of the rows.
    auto info = [&](const QString& label, const char* objectName) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* name = new QLabel(label, this);
        name->setFont(callout);
        Style::setTextColor(name, Style::secondaryText(parent));
        // Every row is a layout of its own, so this shared width is what lines the values up in a
        // column.
        name->setFixedWidth(90);
        row->addWidget(name, 0, Qt::AlignTop);
        auto* value = new InfoValue(this);
        value->setFont(callout);
        value->setObjectName(QString::fromLatin1(objectName));
        row->addWidget(value, 1, Qt::AlignTop);
        box->addLayout(row);
        return value;
    };
    type_ = info(QStringLiteral("Type"), "infoType");
    bundleID_ = info(QStringLiteral("Bundle ID"), "infoBundleID");
    app_ = info(QStringLiteral("App"), "infoApp");
    data_ = info(QStringLiteral("Data"), "infoData");
    code_ = info(QStringLiteral("Code tab"), "infoCodeTab");
    built_ = info(QStringLiteral("Built from"), "infoBuiltFrom");
    size_ = info(QStringLiteral("Size"), "infoSize");

    // Unlike the helper above, this one leaves placing the button to the caller, which puts a
    // stretch between the two links to push them to opposite edges.
    auto link = [&](const QString& text, const char* objectName) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QString::fromLatin1(objectName));
        button->setFlat(true);
        button->setAutoDefault(false);
        Style::makeLink(button);
        return button;
    };
    auto* linkRow = new QHBoxLayout;
    clearCaches_ = link(QStringLiteral("Clear Caches…"), "clearCachesButton");
    linkRow->addWidget(clearCaches_);
    linkRow->addStretch(1);
    showData_ = link(QStringLiteral("Show Data in Finder"), "showDataButton");
    linkRow->addWidget(showData_);
    box->addLayout(linkRow);
    connect(clearCaches_, &QPushButton::clicked, this, &ProfileInfoBox::clearCachesRequested);
    connect(showData_, &QPushButton::clicked, this, &ProfileInfoBox::showDataRequested);
}

void ProfileInfoBox::setProfile(const Profile& p, const std::string& bundleID) {
    type_->setFullText(p.source == ProfileSource::main      ? QStringLiteral("Normal Claude app")
                       : p.source == ProfileSource::managed ? QStringLiteral("Profile")
                                                            : QStringLiteral("Imported from another tool"));
    bundleID_->setFullText(qs(bundleID));
    app_->setFullText(qs(p.bundleURL));
    data_->setFullText(qs(p.dataURL));
    // Empty when the profile has no Code folder to name, which the row then says in words.
    auto code = p.codeConfigURL();
    code_->setFullText(code ? qs(*code) : QStringLiteral("Managed by the other tool"));
    built_->setFullText(qs(p.builtFromVersion));
    // Nothing to show before Claude has made the folder.
    const bool dataExists = Files::exists(p.dataURL);
    // The folder is looked up only during this call: one created later enables the link at the
    // next setProfile.
    showData_->setEnabled(dataExists);
    showData_->setToolTip(dataExists ? QString()
                                     : QStringLiteral("The data folder \u201C") + qs(p.dataURL) +
                                           QStringLiteral("\u201D does not exist yet."));
}

void ProfileInfoBox::setHealth(const Profile& p, const AppState::Health* health, bool running) {
    size_->setFullText(health ? qs(DiskUsage::describe(health->usage, p)) : QStringLiteral("Calculating…"));
    // False as well while health is null: an unmeasured profile that does not run can have its
    // caches cleared, since nothing yet says there are none. With caches at 0 the link is off.
    const bool nothingToClear = health && health->usage.caches == 0;
    clearCaches_->setEnabled(!running && !nothingToClear);
    // Running is tested first, so a running profile without caches is told to quit rather than
    // that there is nothing to clear.
    clearCaches_->setToolTip(
        running          ? QStringLiteral("Quit ") + qs(p.name) + QStringLiteral(" to clear its caches.")
        : nothingToClear ? qs(p.name) + QStringLiteral(" has no caches to clear.")
                         : QStringLiteral("Remove the caches Claude fills again as it needs them"));
}

} // namespace tandrel

// The detail pane's disk use and health: the Size row, Clear Caches…, the repair notice
// and the sizes the delete confirmation names.

#include <QGroupBox>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppState.h"
#include "app/DiskUsage.h"
#include "app/Doctor.h"
#include "ui/InfoValue.h"
#include "ui/Notice.h"
#include "ui/ProfileDetail.h"
#include "ui/StateAdapter.h"
#include "ui/Style.h"

namespace tandrel {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

QString sizeText(std::uint64_t bytes) {
    return qs(DiskUsage::format(bytes));
}

} // namespace

// Sets repairNotice_ and repair_, which refreshHealth uses without a null check, so this has to
// run before it. The notice gets no text here; refreshHealth fills it and decides whether it
// shows.
void ProfileDetail::buildRepairNotice(QVBoxLayout* column) {
    QWidget* parent = column->parentWidget();
    repairNotice_ = new Notice(QStringLiteral("repairNotice"), "exclamationmark.triangle",
                               QColor(0xFF, 0x95, 0x00, 31), parent);
    repairNotice_->setMaximumWidth(520);
    repair_ = repairNotice_->addButton(QStringLiteral("Repair"), QStringLiteral("repairButton"));
    // Reads profile_ at the click, so the repair gets the pane's current profile.
    connect(repair_, &QPushButton::clicked, this, [this] { state().repair(profile_); });
    column->addWidget(repairNotice_);
}

// Adds the health parts to an information box that the caller lays out. The size value is made by
// the caller and only remembered here, for refreshHealth to fill; the unnamed layout is not used.
void ProfileDetail::buildHealthRows(QGroupBox* infoBox, QVBoxLayout*, QHBoxLayout* linkRow,
                                    InfoValue* sizeValue) {
    infoSize_ = sizeValue;
    clearCaches_ = new QPushButton(QStringLiteral("Clear Caches…"), infoBox);
    clearCaches_->setObjectName(QStringLiteral("clearCachesButton"));
    clearCaches_->setFlat(true);
    clearCaches_->setAutoDefault(false);
    Style::makeLink(clearCaches_);
    // Index 0 puts the button ahead of whatever links the row already holds.
    linkRow->insertWidget(0, clearCaches_);
    connect(clearCaches_, &QPushButton::clicked, this, &ProfileDetail::showClearCachesConfirmation);
}

// Draws the size, the Clear Caches button and the repair notice from one lookup by slug. A profile
// not yet measured has no entry: the size then reads as being calculated, and with no findings the
// repair notice is hidden.
void ProfileDetail::refreshHealth() {
    const auto& all = state().health();
    const auto found = all.find(profile_.slug);
    const AppState::Health* health = found == all.end() ? nullptr : &found->second;

    infoSize_->setFullText(health ? qs(DiskUsage::describe(health->usage, profile_))
                                  : QStringLiteral("Calculating…"));

    const bool isRunning = running();
    // Caches are not cleared under a running copy; the tooltip gives the reason while the button
    // is disabled.
    clearCaches_->setEnabled(!isRunning);
    clearCaches_->setToolTip(
        isRunning ? QStringLiteral("Quit ") + qs(profile_.name) + QStringLiteral(" to clear its caches.")
                  : QStringLiteral("Remove the caches Claude fills again as it needs them"));

    // The version and icon findings have notices of their own.
    QStringList lines;
    // Becomes true with the first shown finding that has a remedy and stays so. Findings skipped
    // by showsAsRepairNotice don't count, so one of those can't bring up the button by itself.
    bool mendable = false;
    if (health)
        for (const auto& finding : health->findings) {
            if (!Doctor::showsAsRepairNotice(finding)) continue;
            lines << qs(finding.problem + " " + finding.fix);
            mendable = mendable || finding.remedy != Doctor::Remedy::none;
        }
    repairNotice_->setText(lines.join(QLatin1Char('\n')));
    repairNotice_->setVisible(!lines.isEmpty());
    // Findings on the main profile are told but not mended from here.
    repair_->setVisible(mendable && profile_.source != ProfileSource::main);
    repair_->setEnabled(!isRunning);
    repair_->setToolTip(isRunning
                            ? QStringLiteral("Quit ") + qs(profile_.name) + QStringLiteral(" to repair it.")
                            : QString());
}

// Picks one of three texts. The source is tested before the measurement because a profile that
// isn't managed keeps its files, so sizes would mean nothing there.
QString ProfileDetail::deleteDetails() const {
    const auto& all = state().health();
    const auto found = all.find(profile_.slug);
    if (profile_.source != ProfileSource::managed)
        return QStringLiteral("Remove takes it off the list; its app and data stay where they are.");
    if (found == all.end())
        return QStringLiteral("Delete removes the app copy, the data and the Code tab folder. "
                              "Delete app copy, keep login removes only the app copy.");
    // With 150 MB of app copy in a total of 400 MB, the text names 400 MB for Delete and 150 MB
    // for keeping the login.
    const auto& usage = found->second.usage;
    return QStringLiteral("Delete removes the app copy, the data and the Code tab folder, freeing ") +
           sizeText(usage.total()) +
           QStringLiteral(". Delete app copy, keep login removes only the app copy, freeing ") +
           sizeText(usage.app) + QStringLiteral(".");
}

void ProfileDetail::showClearCachesConfirmation() {
    // Still set while a box is open, so a second click doesn't stack another one on top.
    if (clearCachesConfirmation_) return;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("clearCachesConfirmation"));
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Question);
    const QString title = QStringLiteral("Clear the caches of ") + qs(profile_.name) + QStringLiteral("?");
    box->setWindowTitle(title);
    box->setText(title);
    box->setTextFormat(Qt::PlainText);
    const auto& all = state().health();
    const auto found = all.find(profile_.slug);
    QString what = QStringLiteral("Removes the cache folders in its data folder");
    // Without a measurement the size is left out and the sentence still reads whole.
    if (found != all.end()) what += QStringLiteral(", ") + sizeText(found->second.usage.caches);
    box->setInformativeText(what + QStringLiteral(". Claude fills them again as it needs them; the login, "
                                                  "settings and MCP config stay."));
    auto* clear = box->addButton(QStringLiteral("Clear Caches"), QMessageBox::AcceptRole);
    clear->setObjectName(QStringLiteral("confirmClearCachesButton"));
    auto* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Return and Escape both land on Cancel, so clearing takes a deliberate choice.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // Cancel also arrives here and is told apart by its pointer. profile_ is read when the answer
    // comes, not when the box opens.
    connect(box, &QMessageBox::buttonClicked, this, [this, clear](QAbstractButton* clicked) {
        if (clicked == clear) state().clearCaches(profile_);
    });
    // Deleting the box is also what resets clearCachesConfirmation_, a QPointer, and so allows the
    // next question.
    connect(box, &QMessageBox::finished, box, &QObject::deleteLater);
    clearCachesConfirmation_ = box;
    box->open();
}

} // namespace tandrel

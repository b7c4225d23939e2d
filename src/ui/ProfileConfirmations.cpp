/*
 * Words the two questions and reports the answer by signal; the removing itself is left to whoever
 * connects to deleteChosen or clearChosen. Each constructor fills the box through setUp, adds its
 * own buttons, connects buttonClicked and ends with addCancel, which also arranges the deletion.
 * The wording is fixed at construction from the values passed in, so a measurement that arrives
 * later doesn't change an open box.
 */
#include "ui/ProfileConfirmations.h"

#include <QPushButton>

#include "app/DiskUsage.h"
#include "ui/QtString.h"
#include "ui/Style.h"

namespace tandrel {

namespace {

QString sizeText(std::uint64_t bytes) {
    return qs(DiskUsage::format(bytes));
}

/// What both questions share: named, window-modal, the title as the text, `details` below.
void setUp(QMessageBox* box, const char* objectName, QMessageBox::Icon icon, const QString& title,
           const QString& details) {
    box->setObjectName(QString::fromLatin1(objectName));
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(icon);
    box->setWindowTitle(title);
    // The question is repeated as the text because macOS doesn't show a message box's window
    // title.
    box->setText(title);
    // Keeps a profile name with angle brackets in it from being read as markup in the question.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(details);
}

/// Adds Cancel, the default and Escape button, and has the box delete itself once answered.
void addCancel(QMessageBox* box) {
    auto* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // finished comes for every answer, Escape included. deleteLater waits for the event loop, so
    // handlers of the same click can still use the box and its buttons.
    QObject::connect(box, &QMessageBox::finished, box, &QObject::deleteLater);
}

/// A button's name as the explanations quote it.
QString quoted(const QString& button) {
    return QStringLiteral("\u201C") + button + QStringLiteral("\u201D");
}

/// What each delete button removes and frees, after whether the copy is quit first.
QString deleteDetails(const Profile& profile, const AppState::Health* health, bool running) {
    QString text;
    if (running) text = qs(profile.name) + QStringLiteral(" is running; it will be quit first. ");
    const QString del = quoted(QStringLiteral("Delete"));
    // For the other sources nothing on disk is said to go, so no sizes are needed and this returns
    // before health is looked at. The sentence about quitting still leads the text.
    if (profile.source != ProfileSource::managed)
        return text + del + QStringLiteral(" takes it off the list; its app and data stay where they are.");
    const QString keep = quoted(QStringLiteral("Delete app copy, keep login"));
    if (!health)
        return text + del + QStringLiteral(" removes the app copy, the data and the Code tab folder. ") +
               keep + QStringLiteral(" removes only the app copy, which the next launch builds again.");
    // With an app copy of 200 MB in a total of 500 MB, Delete is said to free 500 MB and the
    // keep-login button 200 MB.
    const auto& usage = health->usage;
    return text + del + QStringLiteral(" removes the app copy, the data and the Code tab folder, freeing ") +
           sizeText(usage.total()) + QStringLiteral(". ") + keep +
           QStringLiteral(" removes only the app copy, freeing ") + sizeText(usage.app) +
           QStringLiteral("; the next launch builds it again.");
}

} // namespace

DeleteConfirmation::DeleteConfirmation(const Profile& profile, const AppState::Health* health, bool running,
                                       QWidget* parent)
    : QMessageBox(parent) {
    setUp(this, "deleteConfirmation", QMessageBox::Warning,
          QStringLiteral("Delete ") + qs(profile.name) + QStringLiteral("?"),
          deleteDetails(profile, health, running));
    auto* del = addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    del->setObjectName(QStringLiteral("confirmDeleteButton"));
    Style::makeDestructive(del);
    QPushButton* keep = nullptr;
    if (profile.source == ProfileSource::managed) {
        keep = addButton(QStringLiteral("Delete app copy, keep login"), QMessageBox::ActionRole);
        keep->setObjectName(QStringLiteral("keepLoginButton"));
    }
    // buttonClicked comes for Cancel too; it matches neither pointer, so nothing is emitted. keep
    // stays null for a profile that isn't managed.
    connect(this, &QMessageBox::buttonClicked, this, [this, del, keep](QAbstractButton* clicked) {
        if (clicked == del)
            emit deleteChosen(false);
        else if (keep && clicked == keep)
            emit deleteChosen(true);
    });
    addCancel(this);
}

ClearCachesConfirmation::ClearCachesConfirmation(const Profile& profile, const AppState::Health* health,
                                                 QWidget* parent)
    : QMessageBox(parent) {
    QString what = QStringLiteral("Removes the cache folders in its data folder");
    // Before the first measurement the sentence goes without a size.
    if (health) what += QStringLiteral(", ") + sizeText(health->usage.caches);
    setUp(this, "clearCachesConfirmation", QMessageBox::Question,
          QStringLiteral("Clear the caches of ") + qs(profile.name) + QStringLiteral("?"),
          what + QStringLiteral(". Claude fills them again as it needs them; the login, "
                                "settings and MCP config stay."));
    auto* clear = addButton(QStringLiteral("Clear Caches"), QMessageBox::AcceptRole);
    clear->setObjectName(QStringLiteral("confirmClearCachesButton"));
    connect(this, &QMessageBox::buttonClicked, this, [this, clear](QAbstractButton* clicked) {
        if (clicked == clear) emit clearChosen();
    });
    addCancel(this);
}

} // namespace tandrel

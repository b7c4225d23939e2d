/*
 * Binds two check boxes to an AppSettings object in both directions. Toggling a box calls the
 * matching setter, and the settings' changed signal runs refresh, which copies both values back
 * into the boxes. The window keeps only a reference, so the settings object has to outlive it.
 */
#include "ui/SettingsWindow.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/AppSettings.h"
#include "ui/Style.h"

namespace tandrel {

namespace {

/// A check box with a line of explanation below it, indented to its text.
QCheckBox* addSetting(QVBoxLayout* column, const QString& title, const QString& explanation,
                      const QString& objectName) {
    // The column must already be installed on a widget, because that widget becomes the parent of
    // the box and its caption.
    QWidget* parent = column->parentWidget();
    auto* box = new QCheckBox(title, parent);
    box->setObjectName(objectName);
    column->addWidget(box);
    auto* caption = Style::label(explanation, Style::Text::caption, true, parent);
    caption->setWordWrap(true);
    caption->setContentsMargins(22, 0, 0, 0);
    column->addWidget(caption);
    return box;
}

} // namespace

SettingsWindow::SettingsWindow(AppSettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings) {
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(QStringLiteral("Settings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(6);
    keepCurrent_ = addSetting(
        column, QStringLiteral("Keep copies up to date"),
        QStringLiteral("When Claude updates, Tandrel rebuilds each profile\u2019s copy in the background "
                       "while it isn\u2019t running, so the next launch starts at once."),
        QStringLiteral("keepCopiesCurrentBox"));
    column->addSpacing(10);
    showInMenuBar_ =
        addSetting(column, QStringLiteral("Show in menu bar"),
                   QStringLiteral("An icon in the menu bar lists your profiles, one click from launching."),
                   QStringLiteral("showInMenuBarBox"));
    // Takes up spare height below the settings, so they stay together at the top.
    column->addStretch(1);
    setFixedWidth(420);

    // The boxes are filled before the connections exist, so loading the stored values does not
    // call the setters.
    refresh();
    connect(keepCurrent_, &QCheckBox::toggled, this, [this](bool on) { settings_.setKeepCopiesCurrent(on); });
    connect(showInMenuBar_, &QCheckBox::toggled, this, [this](bool on) { settings_.setShowInMenuBar(on); });
    connect(&settings_, &AppSettings::changed, this, &SettingsWindow::refresh);
}

void SettingsWindow::refresh() {
    // setChecked emits toggled only when the state differs, so a box that already matches calls no
    // setter; this keeps a click from circling between setter and refresh.
    keepCurrent_->setChecked(settings_.keepCopiesCurrent());
    showInMenuBar_->setChecked(settings_.showInMenuBar());
}

} // namespace tandrel

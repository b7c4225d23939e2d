/*
 * Runs one sheet for two tasks, creating a profile or importing one from an archive; whether
 * importFile_ is set decides which. Both constructors go through build(), which makes the widgets,
 * connects them and sets their first state. While the sheet is open, the name decides whether the
 * button is enabled and the swatches set color_. create() then hands the name, the colour and
 * either the archive or the picker's choice to AppState and closes the sheet.
 */
#include "ui/NewProfileSheet.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppState.h"
#include "model/Paths.h"
#include "ui/Colors.h"
#include "ui/Notice.h"
#include "ui/StateAdapter.h"
#include "ui/Style.h"
#include "ui/SwatchRow.h"
#include "ui/SyncPicker.h"

namespace tandrel {

NewProfileSheet::NewProfileSheet(StateAdapter& adapter, QWidget* parent)
    : QDialog(parent), adapter_(adapter) {
    build();
}

NewProfileSheet::NewProfileSheet(StateAdapter& adapter, std::filesystem::path file, const std::string& name,
                                 const std::string& colorHex, QWidget* parent)
    : QDialog(parent), adapter_(adapter), importFile_(std::move(file)) {
    // Must come before build(), which ends by marking color_ in the swatch row. A malformed colour
    // is ignored and color_ keeps its initial value.
    if (ProfileColor::isWellFormed(colorHex)) color_ = colorHex;
    build();
    // Must come after build(), which creates the field and connects textChanged; setting a name
    // here therefore also updates the button.
    name_->setText(QString::fromStdString(name));
}

void NewProfileSheet::build() {
    const bool importing = importFile_.has_value();
    const QString heading = importing ? QStringLiteral("Import Profile") : QStringLiteral("New Profile");
    setObjectName(QStringLiteral("newProfileSheet"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(heading);

    // The sheet keeps its width whatever the names in the picker: everything sits in a
    // column of that width.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSizeConstraint(QLayout::SetMinAndMaxSize);
    auto* body = new QWidget(this);
    // With margins of 24 on both sides, 460 - 48 = 412 is left for the contents, and longer texts
    // wrap within that.
    body->setFixedWidth(460);
    outer->addWidget(body);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto* title = Style::label(heading, Style::Text::title2, false, body);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setObjectName(QStringLiteral("sheetTitle"));
    column->addWidget(title);

    name_ = new QLineEdit(body);
    name_->setObjectName(QStringLiteral("nameField"));
    name_->setPlaceholderText(QStringLiteral("Name, for example Scott or Client X"));
    column->addWidget(name_);

    swatches_ = new SwatchRow(24, body);
    connect(swatches_, &SwatchRow::chosen, this,
            [this](const QString& hex) { chooseColor(hex.toStdString()); });
    column->addWidget(swatches_);

    auto* box = new QGroupBox(body);
    box->setObjectName(QStringLiteral("pickerBox"));
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(4 + 6, 4 + 6, 4 + 6, 4 + 6);
    boxColumn->setSpacing(10);
    auto* intro = Style::label(
        QStringLiteral("The profile starts empty, with its own login, MCP servers, extensions "
                       "and Code tab. Tick anything to bring over now. You can also sync later."),
        Style::Text::caption, true, box);
    intro->setWordWrap(true);
    boxColumn->addWidget(intro);
    // Made for an import too, though its box is then hidden, because the connection and appear()
    // further down use picker_ without a test.
    picker_ = new SyncPicker(adapter_, std::nullopt, "default", box);
    boxColumn->addWidget(picker_);
    column->addWidget(box);
    if (importing) {
        // Everything it holds comes from the archive.
        box->hide();
        auto* from = Style::label(QStringLiteral("Its data and Code tab come from \u201C") +
                                      QString::fromStdString(importFile_->filename().string()) +
                                      QStringLiteral("\u201D, checked whole before anything is written."),
                                  Style::Text::caption, true, body);
        from->setObjectName(QStringLiteral("importSource"));
        from->setWordWrap(true);
        // Takes the place of the hidden box, so the line stands where the picker would be.
        column->insertWidget(column->indexOf(box), from);
    }
    // Without Claude there is nothing to copy it from: the sheet says so where the
    // choice of what to bring over would be.
    if (const auto missing = adapter_.state().claudeMissing()) {
        auto* notice = new Notice(QStringLiteral("claudeMissingNotice"), "exclamationmark.triangle",
                                  QColor(0xFF, 0x95, 0x00, 31), body);
        notice->setText(QString::fromStdString(*missing));
        column->addWidget(notice);
        // Hiding is enough: the picker stays alive, and create() can still read its source and
        // selection.
        box->hide();
    }

    column->addWidget(
        Style::label(QStringLiteral("Each profile is a separate copy of Claude (about 500 MB)."),
                     Style::Text::caption, true, body));

    // The platform's button box puts the buttons in its own order.
    auto* buttons = new QDialogButtonBox(body);
    auto* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setText(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Buttons in a dialog are auto-default, so Return would press Cancel while it has the focus.
    // Turned off, Return goes to the default button.
    cancel->setAutoDefault(false);
    create_ =
        buttons->addButton(importing ? QStringLiteral("Import Profile") : QStringLiteral("Create Profile"),
                           QDialogButtonBox::AcceptRole);
    create_->setObjectName(QStringLiteral("createButton"));
    create_->setDefault(true);
    column->addWidget(buttons);

    connect(name_, &QLineEdit::textChanged, this, &NewProfileSheet::updateEnabling);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(create_, &QPushButton::clicked, this, &NewProfileSheet::create);
    connect(&adapter_, &StateAdapter::changed, picker_, &SyncPicker::refresh);

    // Shows the starting colour as chosen; until a swatch is clicked it is the one create() passes
    // on.
    chooseColor(color_);
    picker_->appear();
    updateEnabling();
}

void NewProfileSheet::chooseColor(const std::string& hex) {
    // build() passes color_ itself, so this may assign the string to itself, which std::string
    // allows.
    color_ = hex;
    swatches_->setChosen(color_);
}

void NewProfileSheet::updateEnabling() {
    // Tests the slug and not the text, so a name of which slugify() leaves nothing cannot be
    // submitted even though the field is not empty.
    create_->setEnabled(!Paths::slugify(name_->text().toStdString()).empty());
}

void NewProfileSheet::create() {
    if (!create_->isEnabled()) return; // Return on a disabled default button
    const std::string name = Style::trimmedSpaces(name_->text()).toStdString();
    // The picker plays no part in an import: only the archive, the name and the colour are passed
    // on.
    if (importFile_) {
        adapter_.state().importProfile(*importFile_, name, color_);
        accept();
        return;
    }
    // Holds a copy, so the profile passed on does not depend on an element of the list. If no slug
    // matches the picker's source it stays empty, and create() is called all the same.
    std::optional<Profile> source;
    for (const Profile& profile : adapter_.state().profiles()) {
        if (profile.slug == picker_->source()) {
            source = profile;
            break;
        }
    }
    adapter_.state().create(name, color_, source, picker_->selection());
    // The sheet closes whatever becomes of the request, since no result is read here.
    accept();
}

} // namespace tandrel

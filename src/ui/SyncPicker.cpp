/*
 * Builds the controls for choosing a source profile, the items to copy and the account whose
 * sessions come along, and keeps them in step with the application state. User input goes through
 * toggle(), setSource() or the account pop-up's handler, which change selection_ or source_, then
 * call refresh() and emit selectionChanged. refresh() rewrites the controls from those fields with
 * refreshing_ set, so that its own changes are not taken for the user's. The constructor leaves
 * the pop-ups unfilled; appear() loads the accounts, picks a default and draws.
 */
#include "ui/SyncPicker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

#include "app/AppState.h"
#include "platform/FileStamp.h"
#include "sync/Sync.h"
#include "ui/QtString.h"
#include "ui/StateAdapter.h"
#include "ui/Style.h"
#include "ui/Symbols.h"

namespace tandrel {

namespace {

// How much of a long profile or account name the pop-ups and sentences show, in points:
// the sheets keep their width whatever the names.
constexpr int nameWidth = 240;

// An item's toggle: when its column is too narrow for the title (the sheets keep their
// width), the title is cut at the end, whole in the tooltip, instead of being clipped.
class ItemToggle final : public QCheckBox {
  public:
    using QCheckBox::QCheckBox;

    // Gives back only the width the title can lose: with a title 100 wide and the sample 40, the
    // hint shrinks by 60. A title already shorter than the sample keeps its full hint.
    QSize minimumSizeHint() const override {
        QSize size = QCheckBox::minimumSizeHint();
        const int textWidth = fontMetrics().horizontalAdvance(text());
        const int shortest = fontMetrics().horizontalAdvance(QStringLiteral("MCP s…"));
        size.setWidth(size.width() - qMax(0, textWidth - shortest));
        return size;
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        // Only the style option gets the shortened text; text() stays whole, so each repaint and
        // the tooltip start from the full title.
        option.text = fontMetrics().elidedText(text(), Qt::ElideRight, textRoom(option));
        painter.drawControl(QStyle::CE_CheckBox, option);
    }

    void resizeEvent(QResizeEvent* event) override {
        QCheckBox::resizeEvent(event);
        QStyleOptionButton option;
        initStyleOption(&option);
        setToolTip(fontMetrics().horizontalAdvance(text()) > textRoom(option) ? text() : QString());
    }

  private:
    int textRoom(const QStyleOptionButton& option) const {
        return style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this).width();
    }
};

struct Entry {
    QString text; // the whole text, shown cut to nameWidth with the whole as its tooltip
    QVariant data;
};
using Entries = std::vector<Entry>;

// Refills a pop-up only when its entries differ, so a refresh does not close it under the
// user's pointer.
void setEntries(QComboBox* combo, const Entries& entries, int current) {
    // Compares the whole text kept in the tooltip role, since two long names can be cut to the
    // same visible text. The size is checked first, which keeps entries[i] in range.
    bool same = combo->count() == static_cast<int>(entries.size());
    for (int i = 0; same && i < combo->count(); ++i)
        same = combo->itemData(i, Qt::ToolTipRole).toString() == entries[i].text &&
               combo->itemData(i) == entries[i].data;
    if (!same) {
        combo->clear();
        for (const auto& [text, data] : entries) {
            combo->addItem(Style::elided(text, combo->font(), nameWidth), data);
            combo->setItemData(combo->count() - 1, text, Qt::ToolTipRole);
        }
    }
    // Done even when the entries are unchanged, as the choice may have moved; -1 shows none
    // chosen. This and the refill can emit currentIndexChanged, so refresh() holds refreshing_
    // during the call.
    combo->setCurrentIndex(current);
}

} // namespace

SyncPicker::SyncPicker(StateAdapter& adapter, std::optional<Profile> target, std::string source,
                       QWidget* parent)
    : QWidget(parent), adapter_(adapter), target_(std::move(target)), source_(std::move(source)) {
    setObjectName(QStringLiteral("syncPicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* sourceRow = new QHBoxLayout;
    sourceRow->setSpacing(8);
    auto* sourceLabel = new QLabel(QStringLiteral("Bring over from"), this);
    sourceRow->addWidget(sourceLabel);
    sourcePicker_ = new QComboBox(this);
    sourcePicker_->setObjectName(QStringLiteral("sourcePicker"));
    sourcePicker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    sourcePicker_->setMinimumWidth(160);
    sourceLabel->setBuddy(sourcePicker_);
    sourceRow->addWidget(sourcePicker_);
    sourceRow->addStretch(1);
    column->addLayout(sourceRow);

    // Two columns of equal width, so the numbers beside the items ("none", "12") can change
    // with the source without moving the second column.
    auto* groups = new QHBoxLayout;
    groups->setSpacing(24);
    groups->addWidget(
        group(QStringLiteral("Chat and Cowork"), SyncItems::desktop.data(), SyncItems::desktop.size()), 1,
        Qt::AlignTop);
    groups->addWidget(group(QStringLiteral("Code tab"), SyncItems::code.data(), SyncItems::code.size()), 1,
                      Qt::AlignTop);
    column->addLayout(groups);

    sessionsOfRow_ = new QWidget(this);
    auto* sessionsRow = new QHBoxLayout(sessionsOfRow_);
    sessionsRow->setContentsMargins(0, 0, 0, 0);
    sessionsRow->setSpacing(8);
    auto* sessionsLabel = new QLabel(QStringLiteral("Sessions of"), sessionsOfRow_);
    sessionsRow->addWidget(sessionsLabel);
    sessionsOf_ = new QComboBox(sessionsOfRow_);
    sessionsOf_->setObjectName(QStringLiteral("sessionsOfPicker"));
    sessionsOf_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    sessionsLabel->setBuddy(sessionsOf_);
    sessionsRow->addWidget(sessionsOf_);
    sessionsRow->addStretch(1);
    column->addWidget(sessionsOfRow_);

    warning_ = new QWidget(this);
    warning_->setObjectName(QStringLiteral("sessionsWarning"));
    auto* warningRow = new QHBoxLayout(warning_);
    warningRow->setContentsMargins(0, 0, 0, 0);
    warningRow->setSpacing(6);
    const QFont caption = Style::font(Style::Text::caption, this);
    auto* warningIcon = new QLabel(warning_);
    warningIcon->setPixmap(Symbols::pixmap("exclamationmark.triangle", QFontMetrics(caption).height(),
                                           Style::systemOrange(), devicePixelRatioF()));
    warningRow->addWidget(warningIcon, 0, Qt::AlignTop);
    warningText_ = new QLabel(warning_);
    warningText_->setObjectName(QStringLiteral("sessionsWarningText"));
    warningText_->setFont(caption);
    warningText_->setWordWrap(true);
    // Profile names go into this label, and plain text shows any markup characters in them
    // literally.
    warningText_->setTextFormat(Qt::PlainText);
    Style::setTextColor(warningText_, Style::systemOrange());
    warningRow->addWidget(warningText_, 1);
    column->addWidget(warning_);

    explanation_ = Style::label(QString(), Style::Text::caption, true, this);
    explanation_->setObjectName(QStringLiteral("sessionsExplanation"));
    explanation_->setWordWrap(true);
    explanation_->setTextFormat(Qt::PlainText);
    column->addWidget(explanation_);

    connect(sourcePicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The index is -1 when the pop-up is cleared or has no choice, which is not a source to
        // switch to.
        if (refreshing_ || index < 0) return;
        setSource(sourcePicker_->itemData(index).toString().toStdString());
    });
    connect(sessionsOf_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (refreshing_ || index < 0) return;
        // The entry for every account carries a null QVariant, which becomes an absent
        // sessionAccount; the others carry the account's uuid.
        QVariant data = sessionsOf_->itemData(index);
        selection_.sessionAccount =
            data.isNull() ? std::nullopt : std::optional<std::string>(data.toString().toStdString());
        refresh();
        emit selectionChanged();
    });
}

// Builds one column and registers each item's toggle and number label. refresh() walks toggles_
// and uses the label in counts_ without a null check, so both maps must hold the same items.
QWidget* SyncPicker::group(const QString& heading, const SyncItem* items, std::size_t count) {
    auto* box = new QWidget(this);
    // Its width comes from the row of columns, never from the numbers it shows.
    box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto* headingLabel = Style::label(heading, Style::Text::caption, true, box);
    QFont semibold = headingLabel->font();
    semibold.setWeight(QFont::DemiBold);
    headingLabel->setFont(semibold);
    column->addWidget(headingLabel);
    const QFont callout = Style::font(Style::Text::callout, this);
    for (std::size_t i = 0; i < count; ++i) {
        const SyncItem item = items[i];
        const QString raw = qs(rawValue(item));
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        auto* checkBox = new ItemToggle(qs(title(item)), box);
        checkBox->setObjectName(QStringLiteral("toggle_") + raw);
        checkBox->setFont(callout);
        row->addWidget(checkBox);
        auto* number = new QLabel(box);
        number->setObjectName(QStringLiteral("count_") + raw);
        number->setFont(callout);
        Style::setTextColor(number, Style::secondaryText(this));
        row->addWidget(number);
        row->addStretch(1);
        column->addLayout(row);
        toggles_[item] = checkBox;
        counts_[item] = number;
        connect(checkBox, &QCheckBox::toggled, this, [this, item](bool on) {
            // refresh() also sets the tick; without this test, redrawing would count as a choice
            // by the user.
            if (!refreshing_) toggle(item, on);
        });
    }
    return box;
}

AppState& SyncPicker::state() const {
    return adapter_.state();
}

// Points into the state's own list, so callers use it at once and don't keep it; from() copies the
// profile for use beyond that. A source equal to the target is treated as not found.
const Profile* SyncPicker::fromInState() const {
    for (const Profile& profile : state().profiles())
        if (profile.slug == source_ && (!target_ || profile.slug != target_->slug)) return &profile;
    return nullptr;
}

std::optional<Profile> SyncPicker::from() const {
    if (const Profile* profile = fromInState()) return *profile;
    return std::nullopt;
}

// Prefers the account the target is signed in to, if the source has sessions of it; otherwise
// takes the first in the list. With u2 and u3 loaded, a target on u3 gets u3 and a target on u9
// gets u2. Absent when no accounts are loaded.
std::optional<std::string> SyncPicker::defaultAccount() const {
    if (target_ && target_->account.uuid)
        for (const auto& account : accounts_)
            if (account.uuid == *target_->account.uuid) return account.uuid;
    if (!accounts_.empty()) return accounts_.front().uuid;
    return std::nullopt;
}

std::int64_t SyncPicker::count(SyncItem item) const {
    const Profile* source = fromInState();
    if (!source) return 0;
    if (item == SyncItem::codeSessions) {
        // With u2 owning 4 sessions and u3 owning 3, choosing u3 gives 3 and an absent choice
        // gives 7.
        std::int64_t sum = 0;
        for (const auto& account : accounts_)
            if (!selection_.sessionAccount || account.uuid == *selection_.sessionAccount)
                sum += account.count;
        return sum;
    }
    // Counted afresh only when a file or folder the count reads has changed on disk.
    auto inputs = Sync::countInputs(item, *source);
    // Stamps are taken before counting: a file that changes in between is kept with its earlier
    // stamp, so the next call can see the difference and count again.
    auto stamps = FileStamp::of(inputs);
    // The cache is keyed by item alone, holding one count each; comparing the paths too keeps a
    // count read from one source's files from being shown for another's.
    auto found = counted_.find(item);
    if (found != counted_.end() && found->second.inputs == inputs && found->second.stamps == stamps)
        return found->second.value;
    const std::int64_t value = Sync::count(item, *source);
    counted_[item] = Counted{std::move(inputs), std::move(stamps), value};
    return value;
}

// Called only by appear() and setSource(), so refresh() works with the accounts read then. An
// unlisted source leaves the list empty.
void SyncPicker::loadAccounts() {
    auto source = from();
    accounts_ = source ? state().sessionAccounts(*source) : std::vector<SessionAccount>{};
}

void SyncPicker::appear() {
    // Loading comes first because defaultAccount() picks from accounts_.
    loadAccounts();
    if (!selection_.sessionAccount) selection_.sessionAccount = defaultAccount();
    refresh();
    emit selectionChanged();
}

void SyncPicker::setSource(const std::string& slug) {
    // Choosing the same source again must not clear the ticks.
    if (slug == source_) return;
    source_ = slug;
    loadAccounts();
    // A new source starts with nothing ticked.
    selection_ = SyncSelection{{}, defaultAccount()};
    refresh();
    emit selectionChanged();
}

void SyncPicker::toggle(SyncItem item, bool on) {
    if (on)
        selection_.items.insert(item);
    else
        selection_.items.erase(item);
    // Redrawn as well as stored, because the tick on the sessions item decides whether the account
    // row, explanation and warning show.
    refresh();
    emit selectionChanged();
}

void SyncPicker::refresh() {
    // Setting an index or a tick emits the same signals as a click. The flag makes the handlers
    // ignore them until the end, so no path may return before it is cleared.
    refreshing_ = true;
    const Profile* source = fromInState();

    // The source pop-up: one entry per offered profile; none chosen when `source` is not one.
    Entries sourceEntries;
    int chosen = -1;
    for (const Profile& profile : state().profiles()) {
        if (target_ && profile.slug == target_->slug) continue;
        // The size before the entry is added is its index: with profiles a, b and c, target b and
        // source c, c becomes entry 1.
        if (profile.slug == source_) chosen = static_cast<int>(sourceEntries.size());
        sourceEntries.push_back(
            Entry{QString::fromStdString(profile.name), QString::fromStdString(profile.slug)});
    }
    setEntries(sourcePicker_, sourceEntries, chosen);

    const bool codeSource = source && source->codeConfigURL().has_value();
    for (auto& [item, toggle] : toggles_) {
        const std::int64_t n = count(item);
        counts_[item]->setText(n <= 0 ? QStringLiteral("none") : QString::number(n));
        // Sessions depend on whether accounts exist, not on the number, so a chosen account with a
        // count of zero doesn't lock the toggle.
        bool disabled = item == SyncItem::codeSessions ? accounts_.empty() : n <= 0;
        if (isCode(item) && !codeSource) disabled = true;
        toggle->setEnabled(!disabled);
        toggle->setChecked(selection_.items.count(item) > 0);
    }

    const bool sessionRows = selection_.items.count(SyncItem::codeSessions) > 0 && !accounts_.empty();
    sessionsOfRow_->setVisible(sessionRows);
    explanation_->setVisible(sessionRows);
    Entries accountEntries;
    int account = -1;
    for (const auto& entry : accounts_) {
        if (selection_.sessionAccount == entry.uuid) account = static_cast<int>(accountEntries.size());
        accountEntries.push_back(
            Entry{QString::fromStdString(entry.name) + QStringLiteral(": ") + QString::number(entry.count),
                  QString::fromStdString(entry.uuid)});
    }
    if (accounts_.size() >= 2) {
        // The entry about to be added is the one for every account, so its index is the current
        // size: 2 with two accounts.
        if (!selection_.sessionAccount) account = static_cast<int>(accountEntries.size());
        accountEntries.push_back(Entry{QStringLiteral("Every account"), QVariant()});
    }
    setEntries(sessionsOf_, accountEntries, account);

    // An absent choice, meaning every account, also differs from the target's account and warns.
    // Without a target or a known account there is nothing to compare.
    const bool warn =
        sessionRows && target_ && target_->account.uuid && selection_.sessionAccount != target_->account.uuid;
    warning_->setVisible(warn);
    const QFont caption = explanation_->font();
    auto name = [&caption](const std::string& text) {
        return Style::elided(QString::fromStdString(text), caption, nameWidth);
    };
    if (target_)
        warningText_->setText(
            name(target_->name) +
            QStringLiteral(" is signed in to a different account, so it won't show these sessions."));
    const QString targetName = target_ ? name(target_->name) : QStringLiteral("the new profile");
    const QString sourceName = source ? name(source->name) : QStringLiteral("the source");
    explanation_->setText(QStringLiteral("Sessions show up once that account is signed in to ") + targetName +
                          QStringLiteral(". They're copied, so they stay in ") + sourceName +
                          QStringLiteral(" too."));
    refreshing_ = false;
}

} // namespace tandrel

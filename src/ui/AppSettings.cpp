/*
 * Keeps two on/off choices in a QSettings store that the object owns. The public getters and
 * setters pass their key to value() and setValue(), so the default and the change check live in
 * one place.
 */
#include "ui/AppSettings.h"

#include <QSettings>

namespace tandrel {

namespace {

constexpr const char* keepCopiesCurrentKey = "keepCopiesCurrent";
constexpr const char* showInMenuBarKey = "showInMenuBar";

} // namespace

AppSettings::AppSettings(std::unique_ptr<QSettings> store, QObject* parent)
    : QObject(parent), store_(std::move(store)) {}

AppSettings::~AppSettings() = default;

std::unique_ptr<QSettings> AppSettings::userStore() {
    // On a Mac, organisation "Tandrel" and application "Tandrel" make the domain
    // com.tandrel.Tandrel, where Tandrel's other preferences live.
    return std::make_unique<QSettings>(QStringLiteral("Tandrel"), QStringLiteral("Tandrel"));
}

// A key that was never written reads as true, which is what turns both settings on at first.
bool AppSettings::value(const char* key) const {
    return store_->value(QLatin1String(key), true).toBool();
}

// Setting true on an absent key writes nothing and emits nothing. Otherwise sync() runs before
// changed(), so listeners are called after the write.
void AppSettings::setValue(const char* key, bool value) {
    if (this->value(key) == value) return;
    store_->setValue(QLatin1String(key), value);
    store_->sync();
    emit changed();
}

bool AppSettings::keepCopiesCurrent() const {
    return value(keepCopiesCurrentKey);
}
void AppSettings::setKeepCopiesCurrent(bool keep) {
    setValue(keepCopiesCurrentKey, keep);
}
bool AppSettings::showInMenuBar() const {
    return value(showInMenuBarKey);
}
void AppSettings::setShowInMenuBar(bool show) {
    setValue(showInMenuBarKey, show);
}

} // namespace tandrel

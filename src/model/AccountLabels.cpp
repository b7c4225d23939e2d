/*
 * Looks up and edits one dictionary in the user defaults. A change reads the whole dictionary,
 * alters a single entry and writes the whole back.
 */
#include "model/AccountLabels.h"

#include "platform/Defaults.h"

namespace tandrel::AccountLabels {

std::optional<std::string> get(std::string_view uuid) {
    auto labels = Defaults::stringDictionary(key);
    if (!labels) return std::nullopt;
    auto it = labels->find(std::string(uuid));
    if (it == labels->end()) return std::nullopt;
    return it->second;
}

void set(std::string_view label, std::string_view uuid) {
    // A missing or unusable value starts as an empty map, so the write below then stores this
    // entry alone.
    auto labels = Defaults::stringDictionary(key).value_or(std::map<std::string, std::string>{});
    if (label.empty())
        labels.erase(std::string(uuid));
    else
        labels.insert_or_assign(std::string(uuid), std::string(label));
    Plist::Dictionary dictionary;
    for (auto& [k, v] : labels)
        dictionary.emplace(k, Plist::Value(v));
    Defaults::set(key, Plist::Value(std::move(dictionary)));
}

} // namespace tandrel::AccountLabels

#pragma once
// The application's user defaults, one domain shared by Tandrel and tandrelctl.
// On the Mac they go through CFPreferences (cfprefsd keeps and caches the domain, so its
// file is never read or written here); a home folder other than the account's own (a
// test's, a simulated Mac's) keeps a domain of its own, in its Library/Preferences.
// On Linux they are a property-list dictionary kept in ~/Library/Preferences/<identifier>.plist,
// read on every get and written atomically on every set. A missing, unreadable or
// non-dictionary file reads as empty; the first set after that keeps the file aside under a
// free backup name ("<file>.bak", ".bak.1", ...) before it writes a new one, so values it
// could not read are never written over.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Plist.h"

namespace tandrel::Defaults {

/// The application's identifier, which names the defaults domain and its file.
inline constexpr std::string_view appIdentifier = "com.tandrel.Tandrel";

/// Where the defaults of the home folder in use are kept.
std::filesystem::path file();

/// The value under `key`, whatever its type.
std::optional<Plist::Value> value(std::string_view key);
/// The string under `key`; absent when missing or of another type.
std::optional<std::string> string(std::string_view key);
/// The dictionary under `key` when every value in it is a string; absent otherwise.
std::optional<std::map<std::string, std::string>> stringDictionary(std::string_view key);

/// Stores `value` under `key`. Failures to write are ignored, as the platform's store does;
/// a file that cannot be kept aside (on Linux) is left as it was.
void set(std::string_view key, const Plist::Value& value);
void remove(std::string_view key);

} // namespace tandrel::Defaults

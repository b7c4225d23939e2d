#pragma once
// Which Claude account a profile's data folder is signed in to, read from Claude
// Desktop's config.json and its LevelDB local storage. Never fails: absent when unknown.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel::AccountDetector {

/// lastKnownAccountUuid of <data>/config.json.
std::optional<std::string> accountUUID(const std::filesystem::path& dataURL);

/// The lower-cased e-mail address of `uuid`, as found in <data>/Local Storage/leveldb.
std::optional<std::string> email(const std::filesystem::path& dataURL, std::string_view uuid);

} // namespace tandrel::AccountDetector

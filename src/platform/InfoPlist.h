#pragma once
// A bundle's Info.plist: where it lies, the keys Tandrel reads and writes, and the one
// reader of the strings it holds. Reading never fails: a missing or broken file, or a key
// that is missing or not a string, reads as absent.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel::InfoPlist {

inline constexpr std::string_view identifierKey = "CFBundleIdentifier";
inline constexpr std::string_view versionKey = "CFBundleShortVersionString";
inline constexpr std::string_view displayNameKey = "CFBundleDisplayName";
inline constexpr std::string_view executableKey = "CFBundleExecutable";
inline constexpr std::string_view iconFileKey = "CFBundleIconFile";
inline constexpr std::string_view iconNameKey = "CFBundleIconName";

/// `bundle`/Contents/Info.plist.
std::filesystem::path file(const std::filesystem::path& bundle);

/// The strings of one Info.plist that Tandrel uses.
struct Info {
    std::optional<std::string> identifier;
    std::optional<std::string> version;
    std::optional<std::string> displayName;
    std::optional<std::string> executable;
    std::optional<std::string> iconFile;
    bool operator==(const Info&) const = default;
};

/// Reads `bundle`'s Info.plist (XML or binary) once; every field is absent when the file
/// cannot be read, is not a property list or its top level is not a dictionary.
Info read(const std::filesystem::path& bundle);

} // namespace tandrel::InfoPlist

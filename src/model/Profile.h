#pragma once
// One installation of Claude Desktop that Tandrel knows about, and the account its
// copy is signed in to. Plain values: the list is rebuilt from disk on every reload.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel {

enum class ProfileSource { main, managed, imported };

/// "main", "managed" or "imported".
std::string_view rawValue(ProfileSource source);
/// Exactly one of the three raw values (case-sensitive), else absent.
std::optional<ProfileSource> profileSourceFromRaw(std::string_view raw);

struct Account {
    std::optional<std::string> uuid;
    std::optional<std::string> email;
    std::optional<std::string> label;

    /// A profile is signed in exactly when its account has a uuid.
    bool signedIn() const noexcept { return uuid.has_value(); }
    bool operator==(const Account&) const = default;
};

struct Profile {
    std::string slug;
    std::string name;
    ProfileSource source = ProfileSource::managed;
    std::filesystem::path bundleURL;
    std::filesystem::path dataURL;
    std::string builtFromVersion;
    std::string colorHex;
    Account account;
    std::optional<std::string> iconKey;

    /// The identity used by views, selections and lookups.
    const std::string& id() const noexcept { return slug; }

    /// Claude Code's configuration folder: ~/.claude for the main install,
    /// ~/.tandrel/<slug>/claude for a managed profile, absent for an imported one.
    std::optional<std::filesystem::path> codeConfigURL() const;
    /// Claude Code's state file: ~/.claude.json for the main install,
    /// ~/.tandrel/<slug>/claude/.claude.json for a managed profile, absent otherwise.
    std::optional<std::filesystem::path> codeStateURL() const;

    bool operator==(const Profile&) const = default;
};

/// name + "|" + colour upper-cased: the key an icon was drawn for (Work|#2563EB).
std::string iconKeyFor(std::string_view name, std::string_view colorHex);

namespace detail {
// Feeds values into one running hash, in order.
struct HashFeed {
    std::size_t seed = 0xcbf29ce484222325ull;
    void add(std::string_view s) noexcept;
    void add(std::size_t v) noexcept;
    void add(const std::optional<std::string>& s) noexcept;
};
} // namespace detail

} // namespace tandrel

template <> struct std::hash<tandrel::Account> {
    std::size_t operator()(const tandrel::Account& a) const noexcept;
};
template <> struct std::hash<tandrel::Profile> {
    std::size_t operator()(const tandrel::Profile& p) const noexcept;
};

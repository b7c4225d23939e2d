/*
 * Gives profile sources their stored texts, finds a profile's Claude Code files by its source, and
 * hashes accounts and profiles. Both hashes pass their fields in a fixed order through one
 * HashFeed, whose running seed is the result, so changing the order changes the hash.
 */
#include "model/Profile.h"

#include "model/ProfileLayout.h"
#include "platform/EnumTable.h"
#include "platform/Text.h"

namespace tandrel {

namespace {

// Read in both directions, by rawValue and profileSourceFromRaw. ProfileConf writes the managed
// text into SOURCE, so changing it would stop existing files from matching.
constexpr auto sources = enumTable<RawRow<ProfileSource>>({
    {ProfileSource::main, "main"},
    {ProfileSource::managed, "managed"},
    {ProfileSource::imported, "imported"},
});

} // namespace

std::string_view rawValue(ProfileSource source) {
    return sources.raw(source);
}

std::optional<ProfileSource> profileSourceFromRaw(std::string_view raw) {
    return sources.parse(raw);
}

std::optional<std::filesystem::path> Profile::codeConfigURL() const {
    switch (source) {
    case ProfileSource::main:
        return ProfileLayout::mainCodeConfig();
    case ProfileSource::managed:
        return ProfileLayout::codeConfig(slug);
    case ProfileSource::imported:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> Profile::codeStateURL() const {
    switch (source) {
    case ProfileSource::main:
        return ProfileLayout::mainCodeState();
    case ProfileSource::managed:
        return ProfileLayout::codeState(slug);
    case ProfileSource::imported:
        return std::nullopt;
    }
    return std::nullopt;
}

// Upper-casing the colour makes "#2563eb" and "#2563EB" give the same key; the name keeps its
// case.
std::string iconKeyFor(std::string_view name, std::string_view colorHex) {
    return std::string(name) + "|" + Text::uppercased(colorHex);
}

namespace detail {

void HashFeed::add(std::string_view s) noexcept {
    // FNV-1a over the bytes, then the length, so "ab"+"c" and "a"+"bc" differ.
    for (unsigned char c : s) {
        seed ^= c;
        seed *= 0x100000001b3ull;
    }
    add(s.size());
}

void HashFeed::add(std::size_t v) noexcept {
    // Feeds the eight bytes of the number, lowest first.
    for (int i = 0; i < 8; ++i) {
        seed ^= (v >> (i * 8)) & 0xff;
        seed *= 0x100000001b3ull;
    }
}

void HashFeed::add(const std::optional<std::string>& s) noexcept {
    // The flag goes in first, so an absent text (0) differs from an empty one (1, then length 0).
    add(std::size_t{s ? 1u : 0u});
    if (s) add(std::string_view(*s));
}

} // namespace detail
} // namespace tandrel

std::size_t std::hash<tandrel::Account>::operator()(const tandrel::Account& a) const noexcept {
    tandrel::detail::HashFeed feed;
    feed.add(a.uuid);
    feed.add(a.email);
    feed.add(a.label);
    return feed.seed;
}

std::size_t std::hash<tandrel::Profile>::operator()(const tandrel::Profile& p) const noexcept {
    tandrel::detail::HashFeed feed;
    // The explicit string_view picks the overload: a plain std::string converts equally well to
    // string_view and to optional<string>, and the call would be ambiguous.
    feed.add(std::string_view(p.slug));
    feed.add(std::string_view(p.name));
    feed.add(tandrel::rawValue(p.source));
    feed.add(std::string_view(p.bundleURL.native()));
    feed.add(std::string_view(p.dataURL.native()));
    feed.add(std::string_view(p.builtFromVersion));
    feed.add(std::string_view(p.colorHex));
    feed.add(p.account.uuid);
    feed.add(p.account.email);
    feed.add(p.account.label);
    feed.add(p.iconKey);
    return feed.seed;
}

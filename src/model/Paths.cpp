/*
 * Works out where things lie on disk, and turns a display name into a slug and a slug into a
 * bundle identifier. The folders are put together afresh on each call from what System reports, so
 * no state is kept here. slugify makes the slug; slugWithOwnIdentifier then numbers it if needed,
 * testing each candidate with copyBundleID and sameBundleID against the identifiers already taken.
 */
#include "model/Paths.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "model/Claude.h"
#include "model/ProfileLayout.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/InfoPlist.h"
#include "platform/System.h"
#include "platform/Text.h"

namespace tandrel::Paths {

fs::path sourceApp() {
    return System::applications() / Claude::appName;
}
fs::path home() {
    return System::home();
}
fs::path root() {
    return home() / ".tandrel";
}
fs::path writeBase(const fs::path& path) {
    const fs::path profiles = root();
    // Standardized first, so that ~/.tandrel/../x does not count as lying in ~/.tandrel.
    const fs::path standardized = Files::standardized(path);
    // Compares whole path components: ~/.tandrel/work and ~/.tandrel itself give ~/.tandrel, while
    // ~/.tandrel2 gives the home folder.
    auto [end, at] =
        std::mismatch(profiles.begin(), profiles.end(), standardized.begin(), standardized.end());
    return end == profiles.end() ? profiles : home();
}
fs::path mainData() {
    return ProfileLayout::userDataBelow(home());
}
fs::path launchers() {
    return home() / "Applications";
}
fs::path caches() {
    return home() / "Library" / "Caches" / std::string(Defaults::appIdentifier);
}

std::string sourceVersion() {
    return InfoPlist::read(sourceApp()).version.value_or("unknown");
}

std::optional<std::string> readBundleID(const fs::path& bundle) {
    return InfoPlist::read(bundle).identifier;
}

namespace {

bool isIdentifierCharacter(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

} // namespace

std::string copyBundleID(std::string_view slug) {
    const std::string prefix(Claude::copyIdentifierPrefix);
    // A plain slug is kept byte for byte, case and repeated dashes included. A single byte outside
    // the set, as in é, sends the whole slug through the ASCII form and the hash.
    if (std::all_of(slug.begin(), slug.end(), isIdentifierCharacter)) return prefix + std::string(slug);
    std::string ascii;
    for (char c : Text::asciiForm(slug)) {
        if (!isIdentifierCharacter(c)) c = '-';
        // Skips a dash at the start or after another dash, so the prefix's own dash is not
        // doubled.
        if (c == '-' && (ascii.empty() || ascii.back() == '-')) continue;
        ascii += c;
    }
    while (!ascii.empty() && ascii.back() == '-')
        ascii.pop_back();
    if (ascii.empty()) ascii = "profile";
    std::uint32_t hash = 0x811c9dc5u; // FNV-1a over the slug's own bytes
    for (unsigned char c : slug) {
        hash ^= c;
        hash *= 0x01000193u;
    }
    // Eight digits and the closing NUL; %08x keeps leading zeros, so the suffix has a fixed width.
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(hash));
    return prefix + ascii + "-" + digits;
}

bool sameBundleID(std::string_view a, std::string_view b) {
    // The length check comes first because this form of std::equal reads as many characters of b
    // as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

std::string slugWithOwnIdentifier(std::string_view slug, const std::vector<std::string>& taken) {
    auto free = [&](const std::string& candidate) {
        const std::string id = copyBundleID(candidate);
        return std::none_of(taken.begin(), taken.end(),
                            [&](const std::string& t) { return sameBundleID(t, id); });
    };
    // With the identifiers of "work" and "work-2" taken, "work" becomes "work-3".
    std::string candidate(slug);
    // Each taken identifier rules out one candidate at most, so this ends.
    for (std::size_t n = 2; !free(candidate); ++n)
        candidate = std::string(slug) + "-" + std::to_string(n);
    return candidate;
}

std::string slugify(std::string_view name) {
    std::vector<std::string> characters;
    for (auto& character : Text::graphemes(Text::lowercased(name))) {
        if (Text::isLetterOrNumber(character))
            characters.push_back(std::move(character));
        else if (characters.empty() || characters.back() != "-")
            characters.emplace_back("-"); // a run of dashes becomes one
    }
    auto trim = [](std::vector<std::string>& chars) {
        while (!chars.empty() && chars.back() == "-")
            chars.pop_back();
        std::size_t start = 0;
        while (start < chars.size() && chars[start] == "-")
            ++start;
        chars.erase(chars.begin(), chars.begin() + static_cast<std::ptrdiff_t>(start));
    };
    trim(characters);
    // Counts graphemes, not bytes, so the cut never splits an accented letter. It can leave a dash
    // at the end, hence the second trim: 29 letters, a dash and more text end as the 29 letters.
    if (characters.size() > 30) {
        characters.resize(30);
        trim(characters);
    }
    std::string slug;
    for (const auto& c : characters)
        slug += c;
    return slug;
}

} // namespace tandrel::Paths

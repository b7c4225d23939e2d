#include "discovery/CodeLogins.h"

#include <filesystem>
#include <vector>

#include "model/Paths.h"
#include "model/ProfileLayout.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Text.h"

namespace tandrel::CodeLogins {

namespace {

namespace fs = std::filesystem;

// The login recorded in one .claude.json, if it belongs to `uuid` and names an address.
std::optional<std::string> loginEmail(const fs::path& file, std::string_view uuid) {
    auto json = Json::readFile(file);
    if (!json || !json->is_object()) return std::nullopt;
    auto account = json->find("oauthAccount");
    if (account == json->end() || !account->is_object()) return std::nullopt;
    auto id = account->find("accountUuid");
    if (id == account->end() || !id->is_string() || id->get_ref<const std::string&>() != uuid)
        return std::nullopt;
    auto address = account->find("emailAddress");
    if (address == account->end() || !address->is_string()) return std::nullopt;
    const auto& text = address->get_ref<const std::string&>();
    if (text.empty()) return std::nullopt;
    return Text::lowercased(text);
}

} // namespace

std::optional<std::string> email(std::string_view uuid) {
    // The main install's login first, then each profile's in listing order.
    std::vector<fs::path> candidates{ProfileLayout::mainCodeState()};
    if (auto entries = Files::list(Paths::root())) {
        for (const auto& entry : *entries)
            candidates.push_back(ProfileLayout::codeStateIn(ProfileLayout::codeConfigIn(entry.path)));
    }
    for (const auto& file : candidates) {
        if (auto found = loginEmail(file, uuid)) return found;
    }
    return std::nullopt;
}

} // namespace tandrel::CodeLogins

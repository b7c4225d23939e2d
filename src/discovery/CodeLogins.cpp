#include "discovery/CodeLogins.h"

#include <set>
#include <vector>

#include "model/Paths.h"
#include "model/ProfileLayout.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/ReadLimits.h"
#include "platform/Text.h"

namespace tandrel::CodeLogins {

namespace {

namespace fs = std::filesystem;

// The main install's login first, then each profile's in listing order.
std::vector<fs::path> candidates() {
    std::vector<fs::path> files{ProfileLayout::mainCodeState()};
    if (auto entries = Files::list(Paths::root())) {
        for (const auto& entry : *entries)
            files.push_back(ProfileLayout::codeStateIn(ProfileLayout::codeConfigIn(entry.path)));
    }
    return files;
}

// The login one .claude.json records, if it has an account uuid and a non-empty address.
std::optional<detail::Login> readLogin(const fs::path& file) {
    auto json = Json::readFile(file, ReadLimits::codeState);
    if (!json || !json->is_object()) return std::nullopt;
    auto account = json->find("oauthAccount");
    if (account == json->end() || !account->is_object()) return std::nullopt;
    auto id = account->find("accountUuid");
    if (id == account->end() || !id->is_string()) return std::nullopt;
    auto address = account->find("emailAddress");
    if (address == account->end() || !address->is_string()) return std::nullopt;
    const auto& text = address->get_ref<const std::string&>();
    if (text.empty()) return std::nullopt;
    return detail::Login{id->get<std::string>(), Text::lowercased(text)};
}

} // namespace

std::optional<std::string> email(std::string_view uuid) {
    return Cache().email(uuid);
}

std::optional<std::string> Cache::email(std::string_view uuid) {
    const auto files = candidates();
    std::lock_guard guard(lock_);
    // Files no longer among the candidates are forgotten, so what is kept never
    // outgrows the folders under ~/.tandrel.
    const std::set<fs::path> listed(files.begin(), files.end());
    std::erase_if(files_, [&](const auto& entry) { return !listed.contains(entry.first); });
    for (const auto& file : files) {
        const auto stamp = FileStamp::of(file);
        if (!stamp) {
            // Missing, or cannot be looked at: no login to read.
            files_.erase(file);
            continue;
        }
        auto known = files_.find(file);
        if (known == files_.end() || known->second.first != *stamp) {
            ++reads_;
            known = files_.insert_or_assign(file, std::pair(*stamp, readLogin(file))).first;
        }
        const auto& login = known->second.second;
        if (login && login->uuid == uuid) return login->email;
    }
    return std::nullopt;
}

std::size_t Cache::reads() const {
    std::lock_guard guard(lock_);
    return reads_;
}

} // namespace tandrel::CodeLogins

// Naming the accounts that own Code-tab sessions. Kept apart from the counts: the label
// lookups read other programs' stores, which the picker's counts must not wait for.

#include <algorithm>

#include "discovery/AccountCache.h"
#include "model/AccountLabels.h"
#include "platform/Text.h"
#include "sync/Sync.h"
#include "sync/SyncPrivate.h"

namespace tandrel::Sync {

namespace {

// Counts graphemes and not bytes, so the cut never splits a multi-byte character; a shorter text
// comes back whole.
std::string firstCharacters(std::string_view text, std::size_t n) {
    std::string result;
    auto characters = Text::graphemes(text);
    for (std::size_t i = 0; i < characters.size() && i < n; ++i)
        result += characters[i];
    return result;
}

} // namespace

// The cache lives for this one call, so nothing it read is reused by the next.
std::vector<SessionAccount> sessionAccounts(const Profile& profile) {
    AccountCache fresh;
    return sessionAccounts(profile, fresh);
}

std::vector<SessionAccount> sessionAccounts(const Profile& profile, AccountCache& accounts) {
    struct Named {
        SessionAccount account;
        bool signedIn;
    };
    auto counts = sessionCounts(profile);
    std::vector<std::string> uuids;
    uuids.reserve(counts.size());
    for (const auto& [uuid, n] : counts)
        uuids.push_back(uuid);
    // One pass over the local storage answers every account.
    auto emails = accounts.storage.emails(profile.dataURL, uuids);
    std::vector<Named> list;
    // `uuids` was filled in the order of `counts`, so emails[i] belongs to counts[i]; neither may
    // be reordered before this loop.
    for (std::size_t i = 0; i < counts.size(); ++i) {
        auto& [uuid, n] = counts[i];
        const bool signedIn = profile.account.uuid && *profile.account.uuid == uuid;
        std::optional<std::string> label = std::move(emails[i]);
        // Each further source is asked only while no label is found. With none at all, an account
        // that is not signed in is named by its uuid's first eight characters, such as "Account
        // 1234abcd".
        if (!label) label = accounts.codeLogins.email(uuid);
        if (!label) label = AccountLabels::get(uuid);
        std::string name;
        if (label)
            name = *label + (signedIn ? " (signed in now)" : "");
        else if (signedIn)
            name = "Signed-in account (signed in now)";
        else
            name = "Account " + firstCharacters(uuid, 8);
        // The uuid is moved out only here, after the lookups and the fallback name have used it.
        list.push_back({SessionAccount{std::move(uuid), n, std::move(name)}, signedIn});
    }
    // Counts of 3, 9 and a signed-in 1 come out as 1, 9, 3. The stable sort leaves ties in the
    // order of sessionCounts.
    std::stable_sort(list.begin(), list.end(), [](const Named& a, const Named& b) {
        if (a.signedIn != b.signedIn) return a.signedIn;
        return a.account.count > b.account.count;
    });
    std::vector<SessionAccount> result;
    result.reserve(list.size());
    for (auto& entry : list)
        result.push_back(std::move(entry.account));
    return result;
}

} // namespace tandrel::Sync

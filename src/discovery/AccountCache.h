#pragma once
// What account detection has read, kept so that unchanged files are not read again: the
// Desktop app's config.json and local storage by data folder and account, and Claude
// Code's login files. One is owned by the application state and handed to every scan and
// account listing; a scan or listing without one reads everything afresh.

#include <optional>

#include "discovery/AccountDetector.h"
#include "discovery/CodeLogins.h"

namespace tandrel {

struct AccountCache {
    AccountDetector::Cache storage;
    CodeLogins::Cache codeLogins;
    /// What AccountCacheFile held when this cache last read or wrote it: what it knows is
    /// written again only when that differs.
    std::optional<AccountDetector::Cache::Known> filed;
};

} // namespace tandrel

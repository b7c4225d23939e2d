#pragma once
// What account detection has read, kept so that unchanged files are not read again: the
// Desktop app's config.json and local storage by data folder and account, and Claude
// Code's login files. One is owned by the application state and handed to every scan and
// account listing; a scan or listing without one reads everything afresh.

#include <cstddef>

#include "discovery/AccountDetector.h"
#include "discovery/CodeLogins.h"

namespace tandrel {

struct AccountCache {
    AccountDetector::Cache storage;
    CodeLogins::Cache codeLogins;
    /// The storage's reads (storage and config files) when it was last loaded from or saved
    /// to AccountCacheFile: nothing new to save while they stay the same.
    std::size_t savedReads = 0;
};

} // namespace tandrel

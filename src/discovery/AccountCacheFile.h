#pragma once
// What account detection found, kept on disk between processes: each storage file's and
// config.json's answers with the file's stamp, in one small file among Tandrel's caches.
// A new process takes them in before its first scan and then reads only the files that
// changed since; an answer is used only while its file still has the stamp it came with.
// The file is only a cache: one that is missing, unreadable, too large, cut short or of
// another version is passed over, and failing to write it changes nothing else.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "discovery/AccountCache.h"

namespace tandrel::AccountCacheFile {

/// Paths::caches() / "accounts.json".
std::filesystem::path file();

/// The version written; a file of any other is passed over.
inline constexpr int version = 1;

/// The file's text for `known`, its entries in the order of their paths, so that the same
/// knowledge always gives the same text. Entries whose paths are not UTF-8 are left out.
std::string encode(const AccountDetector::Cache::Known& known);
/// What a file's text holds; absent unless it is JSON of this version whose every entry
/// has the shape encode writes.
std::optional<AccountDetector::Cache::Known> decode(std::string_view text);

/// Takes into `cache` what file() holds for the files whose stamp is still the one kept
/// (read up to ReadLimits::ownCache). Never fails.
void load(AccountCache& cache);
/// Writes what `cache` knows to file() atomically, unless the file already says just that.
/// Never fails: a file that cannot be written stays as it was.
void save(AccountCache& cache);

} // namespace tandrel::AccountCacheFile

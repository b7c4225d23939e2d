#pragma once
// The e-mail of an account as Claude Code's state files record its login.

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/FileStamp.h"

namespace tandrel::CodeLogins {

namespace detail {

/// The signed-in account one .claude.json records: its uuid and its address, lower-cased.
struct Login {
    std::string uuid, email;
};

} // namespace detail

/// The address of the first login for `uuid`: ~/.claude.json, then each
/// ~/.tandrel/<entry>/claude/.claude.json in listing order. Every file read afresh.
std::optional<std::string> email(std::string_view uuid);

/// The same answer, with the login each file holds kept with the file's stamp: a file is
/// parsed again only when its stamp changes, however many profiles and scans ask. Safe to
/// share between threads.
class Cache final {
  public:
    std::optional<std::string> email(std::string_view uuid);

    /// How many login files this cache has read and parsed.
    std::size_t reads() const;

  private:
    mutable std::mutex lock_;
    // Each file's login (absent when it records none), as it was at the stamp kept.
    std::map<std::filesystem::path, std::pair<FileStamp, std::optional<detail::Login>>> files_;
    std::size_t reads_ = 0;
};

} // namespace tandrel::CodeLogins

#pragma once
// What the Desktop app's local storage holds for a signed-in account, as the account tests
// write it into storage files, and the file dates that decide which file is read first.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace tandrel::test {

/// The account object local storage keeps, naming `id` and `email`.
inline std::string accountObject(std::string_view id, std::string_view email) {
    return "{\"account\":{\"account_uuid\":\"" + std::string(id) + "\",\"email_address\":\"" +
           std::string(email) + "\",\"full_name\":\"A B\"}}";
}

/// Dates `file` `secondsAgo` seconds back: storage files are searched newest first.
inline void setAge(const std::filesystem::path& file, int secondsAgo) {
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() -
                                               std::chrono::seconds(secondsAgo));
}

} // namespace tandrel::test

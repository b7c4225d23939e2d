#pragma once
// The e-mail of an account as Claude Code's state files record its login.

#include <optional>
#include <string>
#include <string_view>

namespace tandrel::CodeLogins {

std::optional<std::string> email(std::string_view uuid);

} // namespace tandrel::CodeLogins

#pragma once
// The current date as files and logs of ours write it.

#include <string>

namespace tandrel::Dates {

/// Current time as an ISO 8601 internet date-time in UTC with a Z suffix (2025-01-31T09:15:00Z).
std::string iso8601Now();

} // namespace tandrel::Dates

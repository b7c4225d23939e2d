#include "platform/Dates.h"

#include <ctime>

namespace tandrel::Dates {

std::string iso8601Now() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace tandrel::Dates

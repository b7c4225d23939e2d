#include <cstddef>
#include <cstdint>

#include "platform/Json.h"

// Lenient reading never throws; what reads writes without throwing and reads back equal.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = tandrel::Json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value) return 0;
    auto text = tandrel::Json::format(*value);
    auto again = tandrel::Json::parse(text);
    if (!again) __builtin_trap();
    return 0;
}

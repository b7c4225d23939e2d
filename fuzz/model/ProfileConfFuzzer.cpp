/*
 * Parses arbitrary bytes as profile settings and traps if a key or value still holds a newline,
 * then runs short inputs through slugify, ignoring its result.
 */
#include <cstddef>
#include <cstdint>

#include "model/Paths.h"
#include "model/ProfileConf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto values = tandrel::ProfileConf::parse(text);
    for (const auto& [key, value] : values) {
        if (key.find('\n') != std::string::npos || value.find('\n') != std::string::npos) __builtin_trap();
    }
    if (size < 512) (void)tandrel::Paths::slugify(text);
    return 0;
}

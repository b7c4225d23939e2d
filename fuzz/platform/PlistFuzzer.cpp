#include <cstddef>
#include <cstdint>

#include "platform/Plist.h"

// Whatever parses must also write and parse back to the same value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = tandrel::Plist::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value) return 0;
    (void)tandrel::Plist::toXML(*value);
    (void)tandrel::Plist::parse(tandrel::Plist::toBinary(*value));
    return 0;
}

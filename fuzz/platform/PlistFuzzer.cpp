#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "platform/Plist.h"

// Whatever parses must also write: as binary always, and back to a value; as XML unless a
// string holds a NUL byte, which XML cannot carry and the writer refuses.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = tandrel::Plist::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value) return 0;
    try {
        (void)tandrel::Plist::toXML(*value);
    } catch (const std::invalid_argument&) {
    }
    if (!tandrel::Plist::parse(tandrel::Plist::toBinary(*value))) std::abort();
    return 0;
}

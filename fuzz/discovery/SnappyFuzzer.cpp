// LevelDB::snappy on any input: never faults, and agrees byte for byte with a plain
// byte-at-a-time decoder.

#include <cstdlib>
#include <string_view>

#include "Reference.h"
#include "discovery/LevelDB.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto ours = tandrel::LevelDB::snappy(input);
    auto expected = tandrel::reference::snappy(input);
    if (ours.has_value() != expected.has_value()) std::abort();
    if (ours && tandrel::LevelDB::view(*ours) != *expected) std::abort();
    return 0;
}

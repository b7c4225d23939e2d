// LevelDB::tableContents on any input: never faults, and agrees with a plain reader.

#include <cstdlib>
#include <string_view>

#include "Reference.h"
#include "discovery/LevelDB.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto ours = tandrel::LevelDB::tableContents(input);
    if (tandrel::LevelDB::view(ours) != tandrel::reference::tableContents(input)) std::abort();
    return 0;
}

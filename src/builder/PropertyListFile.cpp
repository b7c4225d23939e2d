/*
 * Reads a size-limited file and parses it as a property list, turning a parse without a result
 * into a FileError that names the path, so callers never receive an empty value.
 */
#include "builder/PropertyListFile.h"

#include <string>

#include "platform/Files.h"
#include "platform/ReadLimits.h"

namespace tandrel::PropertyListFile {

Plist::Value read(const std::filesystem::path& path) {
    const std::string bytes = Files::readOrThrow(path, ReadLimits::propertyList);
    auto value = Plist::parse(bytes);
    if (!value) {
        auto code = std::make_error_code(std::errc::illegal_byte_sequence);
        throw FileError(
            "Couldn\u2019t read \u201C" + path.string() + "\u201D: it isn\u2019t a property list.", code);
    }
    return *value;
}

} // namespace tandrel::PropertyListFile

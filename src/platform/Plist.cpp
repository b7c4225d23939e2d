/*
 * Routes property lists to the binary or XML codec, by the leading bytes when parsing and by the
 * requested format when writing.
 */
#include "platform/Plist.h"

#include "platform/Files.h"
#include "platform/PlistBinary.h"
#include "platform/PlistXML.h"
#include "platform/ReadLimits.h"

namespace tandrel::Plist {

const Value* Value::find(std::string_view key) const {
    const auto* dict = dictionary();
    if (!dict) return nullptr;
    auto it = dict->find(std::string(key));
    // Points into this value's own dictionary, so it is good only while that entry lives.
    return it == dict->end() ? nullptr : &it->second;
}

std::optional<std::string> Value::stringFor(std::string_view key) const {
    const Value* v = find(key);
    if (!v || !v->string()) return std::nullopt;
    return *v->string();
}

std::optional<Value> parse(std::string_view bytes) {
    // substr clamps to the length, so input under six bytes goes to the XML reader.
    if (bytes.substr(0, 6) == "bplist") return Binary::read(bytes);
    return XML::read(bytes);
}

std::optional<Value> readFile(const std::filesystem::path& path) {
    auto bytes = Files::read(path, ReadLimits::propertyList);
    if (!bytes) return std::nullopt;
    return parse(*bytes);
}

std::string toXML(const Value& value) {
    return XML::write(value);
}

std::string toBinary(const Value& value) {
    return Binary::write(value);
}

void writeFile(const std::filesystem::path& path, const Value& value, Format format) {
    // The bytes are complete before writeAtomically starts, so a throw from toXML leaves the file
    // untouched.
    Files::writeAtomically(path, format == Format::xml ? toXML(value) : toBinary(value));
}

} // namespace tandrel::Plist

/*
 * Reads and writes profile.conf, a text of KEY=value lines. Reading goes from the file's text
 * through parse to a map of values, and record then sorts these into named fields, with unknown
 * keys kept in others; writing goes back the same way through values and write. Code that changes
 * an existing file should start from readRecordToRewrite, which throws where read would return
 * nothing, so that unreadable content is not overwritten by an almost empty record.
 */
#include "model/ProfileConf.h"

#include <array>
#include <string_view>

#include "model/Profile.h"
#include "platform/Dates.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace tandrel::ProfileConf {

namespace {

struct Key {
    std::string_view text;
    std::optional<std::string> Record::*field;
};
// The known keys; `write` puts the first seven first, in this order, and the rest after.
constexpr std::array<Key, 8> keys = {{{"NAME", &Record::name},
                                      {"VERSION", &Record::version},
                                      {"CREATED", &Record::created},
                                      {"COLOR", &Record::color},
                                      {"SOURCE", &Record::source},
                                      {"BUNDLE", &Record::bundle},
                                      {"DATA", &Record::data},
                                      {"ICON", &Record::icon}}};
// ICON, the eighth key, lies beyond this count: it is a known field, but is written among the
// remaining keys. A key inserted into the first seven rows must raise the count.
constexpr std::size_t fixedCount = 7;

bool isFixed(std::string_view key) {
    for (std::size_t i = 0; i < fixedCount; ++i)
        if (keys[i].text == key) return true;
    return false;
}

} // namespace

Record managedRecord(const std::string& name, const std::string& colorHex, const std::string& version) {
    // BUNDLE and DATA stay absent, so no lines are written for them. The icon key is built from
    // the same name and colour as the record.
    Record result;
    result.name = name;
    result.version = version;
    result.color = colorHex;
    result.source = std::string(rawValue(ProfileSource::managed));
    result.icon = iconKeyFor(name, colorHex);
    result.created = Dates::iso8601Now();
    return result;
}

Record record(Values entries) {
    Record result;
    for (const auto& key : keys) {
        auto it = entries.find(std::string(key.text));
        if (it == entries.end()) continue;
        result.*key.field = std::move(it->second);
        // Taken out of the map once moved, so that what remains is exactly the unknown keys.
        entries.erase(it);
    }
    result.others = std::move(entries);
    return result;
}

Values values(const Record& record) {
    // Starts from the unknown keys, so they survive a read and a rewrite. A named field that is
    // set replaces an entry of the same key in others.
    Values result = record.others;
    for (const auto& key : keys)
        if (const auto& value = record.*key.field) result.insert_or_assign(std::string(key.text), *value);
    return result;
}

Record readRecord(const std::filesystem::path& file) {
    return record(read(file));
}

Record readRecordToRewrite(const std::filesystem::path& file) {
    // A missing file has nothing to lose, so it gives an empty record instead of an error.
    if (!Files::exists(file)) return {};
    // Asks for one byte more than the limit, so that a file over it can be told from one that just
    // fits.
    auto text = Files::read(file, maxBytes + 1);
    std::string problem;
    if (!text)
        problem = "it can\u2019t be read";
    else if (text->size() > maxBytes)
        problem = "it is larger than a profile.conf can be";
    else if (!Text::isValidUTF8(*text))
        problem = "it is not valid UTF-8 text";
    if (!problem.empty())
        throw FileError("Couldn\u2019t change \u201C" + file.string() + "\u201D: " + problem +
                            ", and writing it again would lose what it holds.",
                        std::make_error_code(std::errc::illegal_byte_sequence));
    return record(parse(*text));
}

void writeRecord(const Record& record, const std::filesystem::path& file) {
    write(values(record), file);
}

Values read(const std::filesystem::path& file) {
    auto text = Files::read(file, maxBytes + 1);
    if (!text || !Text::isValidUTF8(*text)) return {};
    return parse(*text);
}

Values parse(std::string_view text) {
    Values values;
    std::string_view rest(text);
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // Splits at the first "=" only: "NAME=a=b" gives the key NAME and the value "a=b". Nothing
        // is trimmed, and when a key is repeated the last line wins.
        auto equals = line.find('=');
        if (line.empty() || equals == std::string_view::npos) continue;
        values.insert_or_assign(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));
    }
    return values;
}

bool isStorableValue(std::string_view value) noexcept {
    // The length is given because the text holds a NUL, which would otherwise end it after two
    // characters.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool isStorableKey(std::string_view key) noexcept {
    // parse would split such a key in the wrong place: "A=B" with the value "c" would come back as
    // "A" with "B=c".
    return isStorableValue(key) && key.find('=') == std::string_view::npos;
}

void write(const Values& values, const std::filesystem::path& file) {
    // Checks each entry before touching the disk, so a refused value leaves the existing file as
    // it was. A line break in a value would otherwise read back as a further line, possibly
    // another key.
    for (const auto& [key, value] : values) {
        std::string problem;
        if (!isStorableKey(key))
            problem = "a key holds a line break, NUL or \u201C=\u201D.";
        else if (!Text::isValidUTF8(key))
            problem = "a key is not valid UTF-8 text.";
        else if (!isStorableValue(value))
            problem = "the value of " + key + " holds a line break or NUL.";
        else if (!Text::isValidUTF8(value))
            problem = "the value of " + key + " is not valid UTF-8 text.";
        if (!problem.empty())
            throw FileError("Couldn\u2019t save \u201C" + file.string() + "\u201D: " + problem,
                            std::make_error_code(std::errc::invalid_argument));
    }
    std::string text;
    for (std::size_t i = 0; i < fixedCount; ++i) {
        auto it = values.find(std::string(keys[i].text));
        if (it != values.end()) text += it->first + "=" + it->second + "\n";
    }
    for (const auto& [key, value] : values)
        if (!isFixed(key)) text += key + "=" + value + "\n";
    // With no values, a single line break is written; parse skips it and gives an empty map again.
    if (text.empty()) text += '\n';
    Files::createFolders(file.parent_path());
    Files::writeAtomically(file, text);
}

} // namespace tandrel::ProfileConf

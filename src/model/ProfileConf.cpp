#include "model/ProfileConf.h"

#include <array>
#include <string_view>

#include "platform/Files.h"
#include "platform/Text.h"

namespace tandrel::ProfileConf {

namespace {
constexpr std::array<std::string_view, 7> fixedOrder = {"NAME",   "VERSION", "CREATED", "COLOR",
                                                        "SOURCE", "BUNDLE",  "DATA"};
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
        auto equals = line.find('=');
        if (line.empty() || equals == std::string_view::npos) continue;
        values.insert_or_assign(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));
    }
    return values;
}

bool isStorableValue(std::string_view value) noexcept {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool isStorableKey(std::string_view key) noexcept {
    return isStorableValue(key) && key.find('=') == std::string_view::npos;
}

void write(const Values& values, const std::filesystem::path& file) {
    for (const auto& [key, value] : values) {
        std::string problem;
        if (!isStorableKey(key))
            problem = "a key holds a line break, NUL or \u201C=\u201D.";
        else if (!isStorableValue(value))
            problem = "the value of " + key + " holds a line break or NUL.";
        if (!problem.empty())
            throw FileError("Couldn\u2019t save \u201C" + file.string() + "\u201D: " + problem,
                            std::make_error_code(std::errc::invalid_argument));
    }
    std::string text;
    for (auto key : fixedOrder) {
        auto it = values.find(std::string(key));
        if (it != values.end()) text += it->first + "=" + it->second + "\n";
    }
    for (const auto& [key, value] : values) {
        bool fixed = false;
        for (auto k : fixedOrder)
            fixed = fixed || key == k;
        if (!fixed) text += key + "=" + value + "\n";
    }
    if (text.empty()) text += '\n';
    Files::createFolders(file.parent_path());
    Files::writeAtomically(file, text);
}

} // namespace tandrel::ProfileConf

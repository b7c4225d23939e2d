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
    auto text = Files::read(file);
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

void write(const Values& values, const std::filesystem::path& file) {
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

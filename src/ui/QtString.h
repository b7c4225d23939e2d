#pragma once
// The core's text is UTF-8 in std::string and its paths std::filesystem::path; the views
// convert both to QString here.

#include <filesystem>
#include <string>
#include <string_view>

#include <QString>

namespace tandrel {

inline QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline QString qs(const std::string& text) {
    return qs(std::string_view(text));
}
inline QString qs(const std::filesystem::path& path) {
    return qs(path.string());
}

} // namespace tandrel

#include "sync/JsonFiles.h"

#include <string>

#include "model/Paths.h"
#include "platform/Files.h"
#include "sync/CopyTree.h"

namespace tandrel::Sync {

namespace {

// A path as text, without a trailing "/" (the root stays "/").
std::string plain(const fs::path& path) {
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

void replaceAll(std::string& text, const std::string& what, const std::string& with) {
    if (text.find(what) == std::string::npos) return;
    std::string result;
    result.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(what, from)) != std::string::npos; from = at + what.size()) {
        result.append(text, from, at - from);
        result += with;
    }
    result.append(text, from);
    text = std::move(result);
}

struct Rewriter {
    std::vector<std::string> prefixes;
    std::string target;
    std::string targetSlash;

    void fix(Json::Value& value) const {
        if (value.is_string()) {
            auto& s = value.get_ref<std::string&>();
            for (const auto& prefix : prefixes) {
                if (s == prefix) s = target;
                replaceAll(s, prefix + "/", targetSlash);
            }
        } else if (value.is_object()) {
            for (auto& [key, member] : value.items()) fix(member);
        } else if (value.is_array()) {
            for (auto& element : value) fix(element);
        }
    }
};

} // namespace

fs::path code(const Profile& profile, std::string_view relative) {
    auto folder = profile.codeConfigURL();
    return (folder ? *folder : fs::path("/nonexistent")) / relative;
}

std::vector<fs::path> children(const fs::path& dir) {
    std::vector<fs::path> result;
    auto entries = Files::list(dir);
    if (!entries) return result;
    result.reserve(entries->size());
    for (auto& entry : *entries) {
        if (entry.path.filename().string().starts_with('.')) continue;
        result.push_back(std::move(entry.path));
    }
    return result;
}

Json::Value readObject(const fs::path& file) { return Json::readObject(file); }

void write(const Json::Value& object, const fs::path& file) {
    Files::createFolders(file.parent_path());
    Json::writeFile(file, object);
}

void replace(const fs::path& source, const fs::path& target) {
    if (!Files::exists(source)) return;
    Files::createFolders(target.parent_path());
    if (Files::exists(target)) Files::removeOrThrow(target);
    copyTree(source, target);
}

void mergeChildren(const fs::path& source, const fs::path& target) {
    for (const auto& entry : children(source)) replace(entry, target / entry.filename());
}

void mergeKey(std::string_view key, const fs::path& source, const fs::path& target) {
    Json::Value targetMap = readObject(target);
    const std::string name(key);
    Json::Value entries = Json::Value::object();
    if (auto it = targetMap.find(name); it != targetMap.end() && it->is_object()) entries = std::move(*it);
    Json::Value sourceMap = readObject(source);
    if (auto it = sourceMap.find(name); it != sourceMap.end() && it->is_object())
        for (auto& [entry, value] : it->items()) entries[entry] = std::move(value);
    targetMap[name] = std::move(entries);
    write(targetMap, target);
}

Json::Value rewrite(const Json::Value& value, const fs::path& from, const fs::path& to) {
    Rewriter rewriter;
    const std::string source = plain(from);
    rewriter.prefixes.push_back(source);
    const std::string home = plain(Paths::home()) + "/";
    if (source.starts_with(home)) {
        const std::string rel = source.substr(home.size());
        rewriter.prefixes.push_back("~/" + rel);
        rewriter.prefixes.push_back("$HOME/" + rel);
    }
    rewriter.target = plain(to);
    rewriter.targetSlash = rewriter.target + "/";
    Json::Value result = value;
    rewriter.fix(result);
    return result;
}

} // namespace tandrel::Sync

#include "app/ProfileFolder.h"

#include <algorithm>

#include "model/ProfileLayout.h"
#include "platform/Files.h"

namespace tandrel::ProfileFolder {

namespace fs = std::filesystem;

Snapshot Snapshot::of(const fs::path& folder) {
    Snapshot snapshot;
    snapshot.existed = Files::exists(folder);
    if (auto list = Files::list(folder))
        for (const auto& entry : *list)
            snapshot.entries.push_back(entry.path.filename());
    return snapshot;
}

void Snapshot::removeAddedTo(const fs::path& folder) const {
    if (!existed) {
        Files::remove(folder);
        return;
    }
    auto list = Files::list(folder);
    if (!list) return;
    for (const auto& entry : *list)
        if (std::find(entries.begin(), entries.end(), entry.path.filename()) == entries.end())
            Files::remove(entry.path);
}

bool listedOnDisk(const std::string& slug) {
    return Files::exists(ProfileLayout::conf(slug));
}

void remove(const std::string& slug, const fs::path& bundle) {
    const fs::path folder = ProfileLayout::folder(slug);
    Files::checkRemovable(folder);
    const fs::path conf = ProfileLayout::conf(slug);
    std::vector<fs::path> order = {ProfileLayout::data(slug), ProfileLayout::codeConfig(slug)};
    if (auto entries = Files::list(folder))
        for (const auto& entry : *entries)
            if (entry.path != conf && entry.path != bundle &&
                std::find(order.begin(), order.end(), entry.path) == order.end())
                order.push_back(entry.path);
    if (!bundle.empty()) order.push_back(bundle);
    order.push_back(conf);
    order.push_back(folder);
    for (const auto& path : order)
        Files::removeOrThrow(path);
}

} // namespace tandrel::ProfileFolder

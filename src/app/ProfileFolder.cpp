#include "app/ProfileFolder.h"

#include <algorithm>

#include "model/Paths.h"
#include "model/ProfileLayout.h"
#include "platform/FileTree.h"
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

namespace {

std::vector<fs::path> namesIn(const FileTree::Root& root) {
    std::vector<fs::path> names;
    if (auto list = Files::list(root.path()))
        for (const auto& entry : *list)
            names.push_back(entry.path.filename());
    return names;
}

} // namespace

bool listedOnDisk(const std::string& slug) {
    return Files::exists(ProfileLayout::conf(slug));
}

bool partlyDeleted(const std::string& slug) {
    return Files::exists(ProfileLayout::deletionMark(slug));
}

void removeCopy(const std::string& slug, const fs::path& bundle) {
    const fs::path folder = ProfileLayout::folder(slug);
    auto root = FileTree::Root::openIfPresent(folder, Paths::writeBase(folder));
    if (!root) return;
    const fs::path copy = Files::standardized(bundle).lexically_relative(folder);
    root->checkRemovable(copy);
    root->remove(copy);
}

void remove(const std::string& slug, const fs::path& bundle) {
    const fs::path folder = ProfileLayout::folder(slug);
    // Held open once: every removal below is made from this handle, never through a link
    // or into another volume, whatever changes on the way.
    auto root = FileTree::Root::openIfPresent(folder, Paths::writeBase(folder));
    if (!root) return;
    // What would stop the removal half-way (a locked file, a volume mounted inside, a
    // folder that can't be changed) is found before anything goes.
    root->checkRemovable("");
    auto relative = [&](const fs::path& path) {
        return Files::standardized(path).lexically_relative(folder);
    };
    const fs::path conf = relative(ProfileLayout::conf(slug));
    const fs::path mark = relative(ProfileLayout::deletionMark(slug));
    const fs::path copy = bundle.empty() ? fs::path() : relative(bundle);
    std::vector<fs::path> order = {relative(ProfileLayout::data(slug)),
                                   relative(ProfileLayout::codeConfig(slug))};
    for (const auto& name : namesIn(*root))
        if (name != conf && name != mark && name != copy &&
            std::find(order.begin(), order.end(), name) == order.end())
            order.push_back(name);
    if (!copy.empty()) order.push_back(copy);
    order.push_back(conf);
    // Marked first, so that a removal that still fails part-way leaves a profile that says
    // so and that doctor --fix finishes.
    root->write(mark, "", Files::Flush::no);
    for (const auto& path : order)
        root->remove(path);
    root->remove("");
}

} // namespace tandrel::ProfileFolder

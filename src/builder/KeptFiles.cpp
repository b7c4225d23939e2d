/*
 * Holds the earlier contents and mode of a set of files in memory and, unless the changes are
 * committed, writes them back on destruction. An item without bytes marks a path where lstat found
 * nothing, so undoing it means removing whatever has appeared there.
 */
#include "builder/KeptFiles.h"

#include <sys/stat.h>

#include "platform/Files.h"

namespace tandrel {

KeptFiles::KeptFiles(const std::vector<std::filesystem::path>& files) {
    for (const auto& path : files) {
        Item item{path, std::nullopt, 0644};
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            // Only plain files are kept; anything else is not what a copy's change touches.
            auto bytes = S_ISREG(st.st_mode) ? Files::read(path, maxBytes) : std::nullopt;
            if (!bytes) {
                auto code = std::make_error_code(std::errc::io_error);
                // Throwing from the constructor means the destructor never runs, so nothing is
                // restored.
                throw FileError(Files::describe("keep a copy of", path, code), code);
            }
            item.bytes = std::move(bytes);
            item.mode = st.st_mode & 07777;
        }
        items_.push_back(std::move(item));
    }
}

KeptFiles::~KeptFiles() {
    if (!committed_) restore();
}

bool KeptFiles::restore() noexcept {
    bool whole = true;
    for (const auto& item : items_) {
        try {
            if (!item.bytes) {
                if (Files::exists(item.path) && !Files::remove(item.path)) whole = false;
                continue;
            }
            Files::writeAtomically(item.path, *item.bytes);
            if (::chmod(item.path.c_str(), item.mode) != 0) whole = false;
        } catch (...) {
            whole = false;
        }
    }
    // Set even when some item failed, so the destructor does not run a second restore.
    committed_ = true;
    return whole;
}

} // namespace tandrel

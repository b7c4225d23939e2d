#pragma once
// The previous contents of the few files an operation on a copy is about to change, put
// back when it fails part-way, so a failed refresh leaves the copy signed as it was.

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tandrel {

class KeptFiles final {
  public:
    /// The largest file kept; the files of a copy that change are far smaller.
    static constexpr std::uintmax_t maxBytes = 256u << 20;

    /// Reads each of `files` that exists; one that does not is noted, and removed again
    /// when restoring. Throws FileError when an existing file cannot be read (or is a
    /// folder, a link or larger than maxBytes), before anything has changed.
    explicit KeptFiles(const std::vector<std::filesystem::path>& files);
    /// Restores unless committed. Never throws.
    ~KeptFiles();
    KeptFiles(const KeptFiles&) = delete;
    KeptFiles& operator=(const KeptFiles&) = delete;

    /// The changes are whole: nothing is put back.
    void commit() noexcept { committed_ = true; }
    /// Puts every file back as it was (contents and mode, each written atomically).
    /// Returns false when one could not be restored. Never throws.
    bool restore() noexcept;

  private:
    struct Item {
        std::filesystem::path path;
        std::optional<std::string> bytes; // absent: did not exist
        mode_t mode = 0644;
    };
    std::vector<Item> items_;
    bool committed_ = false;
};

} // namespace tandrel

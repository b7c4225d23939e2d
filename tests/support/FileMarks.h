#pragma once
// What some tests need of the file system beyond plain files, on each system: the immutable
// mark that even root obeys, and a folder mounted a second time elsewhere.

#include <filesystem>

namespace tandrel::test {

/// Sets or clears the immutable mark (chattr +i on Linux, chflags uchg on the Mac). False
/// where the file system cannot.
bool setImmutable(const std::filesystem::path& path, bool on);

/// Marks a file or folder immutable while alive, so that even root can neither change nor
/// remove it (nor, for a folder, add or remove its entries).
class Immutable final {
  public:
    explicit Immutable(std::filesystem::path path) : path_(std::move(path)) {
        ok_ = setImmutable(path_, true);
    }
    ~Immutable() {
        if (ok_) setImmutable(path_, false);
    }
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;
    bool ok() const { return ok_; }

  private:
    std::filesystem::path path_;
    bool ok_ = false;
};

/// Mounts the folder `from` a second time at the folder `at` (a bind mount; Linux, as
/// root). False where that cannot be done, on the Mac always.
bool bindMount(const std::filesystem::path& from, const std::filesystem::path& at);

/// Undoes bindMount, even while something below `at` is in use.
void unmount(const std::filesystem::path& at);

/// A bind mount for the length of a scope; `made` says whether there is one.
struct ScopedMount {
    std::filesystem::path at;
    bool made = false;
    ScopedMount(const std::filesystem::path& from, std::filesystem::path to) : at(std::move(to)) {
        made = bindMount(from, at);
    }
    ~ScopedMount() {
        if (made) unmount(at);
    }
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;
};

} // namespace tandrel::test

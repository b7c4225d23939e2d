#pragma once
// One writing operation at a time per home, across processes: every operation that
// changes profiles (in the window and in tandrelctl alike) holds this lock from its
// start to its end, also across a hop to a background thread. Commands that only read
// never take it.
//
// The lock is an advisory flock(2) on the file ".lock" in the profiles' folder
// (~/.tandrel/.lock), made when missing and never removed: removing it while someone
// waits on it would let two holders in at once. The lock belongs to the open file, so
// it also excludes a second holder inside the same process, and it is released when its
// holder is destroyed or the process ends, however it ends.
//
// Usage:
//     HomeLock lock = HomeLock::acquire(Paths::root());   // throws HomeLockBusy
//     ... write ...
//     // released when `lock` goes (move it into a background job to keep holding it)

#include <chrono>
#include <filesystem>
#include <stdexcept>

namespace tandrel {

/// Another process (or holder) kept the lock past the wait. what() is the sentence for the user.
class HomeLockBusy : public std::runtime_error {
  public:
    HomeLockBusy();
};

class HomeLock final {
  public:
    /// The file that carries the lock inside the profiles' folder.
    static constexpr const char* fileName = ".lock";
    /// How long a second operation waits before it gives up.
    static constexpr std::chrono::milliseconds defaultWait{2000};
    /// "Another Tandrel operation is running on this profile folder."
    static const char* busySentence() noexcept;

    /// Takes the lock of `folder` (~/.tandrel), creating the folder and its lock file when
    /// missing, waiting up to `wait` for another holder to let go. Throws HomeLockBusy when
    /// it does not, FileError when the lock file cannot be made or opened, and
    /// Interruption::Interrupted when an interruption is requested while waiting.
    static HomeLock acquire(const std::filesystem::path& folder,
                            std::chrono::milliseconds wait = defaultWait);

    /// Whether some holder, in this process or another, has the lock of `folder` now. Looks
    /// without waiting and makes nothing: false when the folder or its lock file is missing.
    static bool isHeld(const std::filesystem::path& folder);

    HomeLock(HomeLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    HomeLock& operator=(HomeLock&& other) noexcept;
    HomeLock(const HomeLock&) = delete;
    HomeLock& operator=(const HomeLock&) = delete;
    /// Releases the lock.
    ~HomeLock();

  private:
    explicit HomeLock(int fd) noexcept : fd_(fd) {}
    int fd_ = -1;
};

} // namespace tandrel

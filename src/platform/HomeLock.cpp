#include "platform/HomeLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include "platform/Files.h"
#include "platform/Interruption.h"

namespace tandrel {

namespace {

std::error_code lastError() {
    return std::error_code(errno, std::generic_category());
}

} // namespace

HomeLockBusy::HomeLockBusy() : std::runtime_error(HomeLock::busySentence()) {}

const char* HomeLock::busySentence() noexcept {
    return "Another Tandrel operation is running on this profile folder.";
}

HomeLock HomeLock::acquire(const std::filesystem::path& folder, std::chrono::milliseconds wait) {
    Files::createFolders(folder);
    const std::filesystem::path file = folder / fileName;
    // O_NOFOLLOW: a link planted in place of the lock file is not followed anywhere.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        auto code = lastError();
        throw FileError(Files::describe("open the lock file", file, code), code);
    }
    HomeLock lock(fd);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return lock;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            auto code = lastError();
            throw FileError(Files::describe("lock", file, code), code);
        }
        Interruption::check();
        if (std::chrono::steady_clock::now() >= deadline) throw HomeLockBusy();
        // flock has no timed wait; the wait is short and this runs once per operation.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool HomeLock::isHeld(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / fileName;
    // O_NONBLOCK: a FIFO planted in place of the lock file does not hold up the look.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    // A shared lock is refused only while someone holds the exclusive one; ours goes with
    // the descriptor at once.
    int result;
    do
        result = ::flock(fd, LOCK_SH | LOCK_NB);
    while (result != 0 && errno == EINTR);
    const bool held = result != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

HomeLock& HomeLock::operator=(HomeLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

HomeLock::~HomeLock() {
    // Closing the last descriptor of the open file releases the lock.
    if (fd_ >= 0) ::close(fd_);
}

} // namespace tandrel

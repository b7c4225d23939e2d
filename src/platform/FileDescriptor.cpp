#include "platform/FileDescriptor.h"

#include <unistd.h>

namespace tandrel {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

int FileDescriptor::release() noexcept {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

int FileDescriptor::close() noexcept {
    if (fd_ < 0) return 0;
    // Linux and the Mac both release the descriptor even when close reports EINTR, so it
    // is never retried.
    return ::close(release());
}

} // namespace tandrel

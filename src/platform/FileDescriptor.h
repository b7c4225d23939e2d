#pragma once
// Owning an open file descriptor: the one RAII type for them.

namespace tandrel {

/// An open file descriptor, closed when its owner goes. Move-only.
class FileDescriptor final {
  public:
    FileDescriptor() noexcept = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    /// Gives up ownership without closing.
    int release() noexcept;
    /// Closes now; returns close()'s result (0, or -1 with errno set), 0 when not open.
    /// Writers check it: a failed close can be the first report of a failed write.
    int close() noexcept;

  private:
    int fd_ = -1;
};

} // namespace tandrel

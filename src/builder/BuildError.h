#pragma once
// The one error type of copy building and icon drawing; what() is the user's sentence.

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace tandrel {

class BuildError : public std::runtime_error {
  public:
    enum class Kind { command, claudeMissing, lowDisk };

    /// "{tool} failed ({status}): {message}"
    static BuildError command(std::string tool, std::int32_t status, std::string message);
    /// A tool ended by a signal: "{tool} was stopped by signal {n} ({name})."; the status is
    /// the signal's number, the message empty.
    static BuildError stopped(std::string tool, int signal);
    /// A tool that ran past its limit and was stopped: "{tool} didn’t finish within {limit}
    /// and was stopped."; the status is -1.
    static BuildError timedOut(std::string tool, std::chrono::milliseconds limit);
    static BuildError claudeMissing();
    static BuildError lowDisk();

    /// The same failure told with `description` instead: kind, tool, status and message stay.
    BuildError describedAs(std::string description) const;

    Kind kind() const noexcept { return kind_; }
    const std::string& tool() const noexcept { return tool_; }
    std::int32_t status() const noexcept { return status_; }
    const std::string& message() const noexcept { return message_; }

  private:
    BuildError(Kind kind, std::string description, std::string tool, std::int32_t status,
               std::string message);
    Kind kind_;
    std::string tool_;
    std::int32_t status_ = 0;
    std::string message_;
};

/// A tool that could not be started; what() is the platform's sentence.
class LaunchError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

} // namespace tandrel

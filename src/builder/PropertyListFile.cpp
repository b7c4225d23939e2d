#include "builder/PropertyListFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/Files.h"

namespace tandrel::PropertyListFile {

Plist::Value read(const std::filesystem::path& path) {
    auto bytes = Files::read(path);
    if (!bytes) {
        // Files::read gives no reason; ask the system once more for the one to report.
        std::error_code code = std::make_error_code(std::errc::io_error);
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            code = std::error_code(errno, std::generic_category());
        else
            ::close(fd);
        if (Files::isDirectory(path)) code = std::make_error_code(std::errc::is_a_directory);
        throw FileError(Files::describe("read", path, code), code);
    }
    auto value = Plist::parse(*bytes);
    if (!value) {
        auto code = std::make_error_code(std::errc::illegal_byte_sequence);
        throw FileError(
            "Couldn\u2019t read \u201C" + path.string() + "\u201D: it isn\u2019t a property list.", code);
    }
    return *value;
}

} // namespace tandrel::PropertyListFile

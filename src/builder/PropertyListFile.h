#pragma once
// Reading a bundle's Info.plist where a failure must be reported, not defaulted.

#include <filesystem>

#include "platform/Plist.h"

namespace tandrel::PropertyListFile {

/// Reads and parses a property list (XML or binary). Throws FileError with a readable
/// sentence when it cannot be read, holds `ReadLimits::propertyList` bytes or more, or is
/// not a property list.
Plist::Value read(const std::filesystem::path& path);

} // namespace tandrel::PropertyListFile

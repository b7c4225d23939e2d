#pragma once
// The icon the workspace shows for an application bundle: the .icns its Info.plist names
// (CFBundleIconFile in Contents/Resources), else a generic icon for the path.

#include <filesystem>

#include <QImage>

namespace tandrel::BundleIcon {

/// The bundle's icon as a square image of `pixels` x `pixels`. Never fails.
QImage load(const std::filesystem::path& bundle, int pixels);

} // namespace tandrel::BundleIcon

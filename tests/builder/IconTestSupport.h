#pragma once
// Helpers for tests of drawn icons: a Qt GUI application and the images of an icon file.

#include <QImage>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tandrel::test {

namespace fs = std::filesystem;

/// Creates the process's QGuiApplication (offscreen) the first time.
void ensureGuiApplication();

/// The images of an icon file by type code, in file order.
std::vector<std::pair<std::string, QImage>> icnsImages(const fs::path& file);
/// The image of one type code; a null image when absent.
QImage icnsImage(const fs::path& file, const std::string& type);

} // namespace tandrel::test

#include "IconTestSupport.h"

#include <QGuiApplication>

#include <cstdlib>

#include "Icns.h"
#include "TestEnvironment.h"

// Fontconfig keeps a cache for the life of the process that leak checkers report when
// Qt first lays out text; it is not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace tandrel::test {

void ensureGuiApplication() {
    if (QGuiApplication::instance()) return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "tandrel-tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* application = new QGuiApplication(argc, argv);
    (void)application;
}

std::vector<std::pair<std::string, QImage>> icnsImages(const fs::path& file) {
    std::vector<std::pair<std::string, QImage>> images;
    auto entries = macsim::readIcns(readFile(file));
    if (!entries) return images;
    for (const auto& entry : *entries) {
        QImage image;
        image.loadFromData(reinterpret_cast<const uchar*>(entry.data.data()), int(entry.data.size()), "PNG");
        images.emplace_back(entry.type, image.convertToFormat(QImage::Format_ARGB32));
    }
    return images;
}

QImage icnsImage(const fs::path& file, const std::string& type) {
    for (auto& [t, image] : icnsImages(file))
        if (t == type) return image;
    return {};
}

} // namespace tandrel::test

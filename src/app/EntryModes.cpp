#include "app/EntryModes.h"

#include <QGuiApplication>
#include <QtGlobal>

#include <cstring>
#include <exception>
#include <unistd.h>

#include "builder/ProfileIcon.h"
#include "platform/Plist.h"

namespace tandrel {

namespace {

namespace fs = std::filesystem;

void dropQtMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

/// Runs `mode` inside a display-less Qt GUI application; exceptions pass through.
template <typename Mode> void withOffscreenGui(int argc, char** argv, Mode mode) {
    // The icon modes speak only through their exit status and the one error line.
    qInstallMessageHandler(dropQtMessages);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QGuiApplication application(qtArgc, qtArgv);
    (void)argc;
    mode();
}

void writeError(const std::string& description) {
    std::string line = description + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

} // namespace

std::optional<int> runCommandLineMode(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--apply-icon") == 0) {
        const fs::path bundle = fs::absolute(argv[2]);
        const std::string name = argv[3], color = argv[4];
        try {
            withOffscreenGui(argc, argv, [&] { ProfileIcon::apply(bundle, name, color); });
            return 0;
        } catch (const std::exception& error) {
            writeError(error.what());
            return 1;
        }
    }
    if (argc == 3 && std::strcmp(argv[1], "--app-icon") == 0) {
        const fs::path file = fs::absolute(argv[2]);
        try {
            withOffscreenGui(argc, argv, [&] { ProfileIcon::appIcon(file); });
            return 0;
        } catch (const std::exception&) {
            return 1;
        }
    }
    return std::nullopt;
}

std::string displayNameForExecutable(const fs::path& executable) {
    // X.app/Contents/MacOS/<executable>
    const fs::path contents = executable.parent_path().parent_path();
    if (executable.parent_path().filename() == "MacOS" && contents.filename() == "Contents") {
        if (auto info = Plist::readFile(contents / "Info.plist"))
            if (auto name = info->stringFor("CFBundleDisplayName")) return *name;
    }
    return "Tandrel";
}

const std::string& appName() {
    static const std::string name = [] {
        std::error_code ec;
        fs::path self = fs::read_symlink("/proc/self/exe", ec);
        return ec ? std::string("Tandrel") : displayNameForExecutable(self);
    }();
    return name;
}

} // namespace tandrel

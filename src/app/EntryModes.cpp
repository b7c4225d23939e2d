/*
 * Runs the icon-drawing command-line modes and works out the name the app goes by.
 * runCommandLineMode picks a mode by its option and the number of arguments, draws inside a
 * short-lived offscreen Qt application and returns the exit status, 0 or 1; an empty result means
 * that no mode matched. It must be called while no other Qt application object exists, since Qt
 * allows one at a time. The name comes separately, from the bundle around the running executable.
 */
#include "app/EntryModes.h"

#include <QGuiApplication>
#include <QtGlobal>

#include <cstdint>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <unistd.h>

#include "builder/IconDrawingMode.h"
#include "builder/ProfileIcon.h"
#include "builder/qt/QtIconRenderer.h"
#include "platform/Files.h"
#include "platform/InfoPlist.h"
#include "platform/Native.h"

namespace tandrel {

namespace {

namespace fs = std::filesystem;

void dropQtMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

/// Runs `mode` inside a display-less Qt GUI application; exceptions pass through.
template <typename Mode> void withOffscreenGui(int argc, char** argv, Mode mode) {
    // The icon modes speak only through their exit status and the one error line.
    qInstallMessageHandler(dropQtMessages);
    // Must be set before the application object is made, because Qt chooses its platform plugin
    // while constructing it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt keeps references to these for as long as the application lives, so they are declared
    // before it and outlive it. Only the program's name is handed over, which keeps Qt from
    // reading the mode's own arguments.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QGuiApplication application(qtArgc, qtArgv);
    (void)argc;
    mode();
}

void writeError(const std::string& description) {
    // The line end is joined on first so that a single write carries the whole line. Its result is
    // dropped, as there is nowhere left to report a failure.
    std::string line = description + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

/// The path made absolute against the working folder; throws FileError when that folder
/// is gone (a relative path then means nothing).
fs::path absolutePath(const char* argument) {
    std::error_code ec;
    // An absolute argument does not depend on the working folder. Whether the file exists is not
    // checked here.
    fs::path path = fs::absolute(argument, ec);
    if (ec)
        throw FileError("Couldn\u2019t find \u201C" + std::string(argument) +
                            "\u201D: the working folder it is relative to no longer exists.",
                        ec);
    return path;
}

} // namespace

std::optional<int> runCommandLineMode(int argc, char** argv) {
    // The count includes the program's name and is tested before argv[1] is read. A known option
    // with the wrong number of arguments matches nothing and gives the empty result, not an error.
    if (argc == 5 && std::strcmp(argv[1], "--apply-icon") == 0) {
        const std::string name = argv[3], color = argv[4];
        try {
            const fs::path bundle = absolutePath(argv[2]);
            withOffscreenGui(argc, argv, [&] { ProfileIcon::apply(QtIconRenderer(), bundle, name, color); });
            return 0;
        } catch (const std::exception& error) {
            writeError(error.what());
            return 1;
        }
    }
    // Four arguments draw the app's own artwork; the three further ones describe a badge and
    // select the badged drawing instead.
    if ((argc == 4 || argc == 7) && argv[1] == IconDrawingMode::option) {
        try {
            const fs::path folder = absolutePath(argv[2]);
            const auto sides = IconDrawingMode::sides(argv[3]);
            if (!sides)
                throw std::invalid_argument("The sides must be whole numbers from 1 to 4096, as in 16,32.");
            std::optional<IconRenderer::Badge> badge;
            if (argc == 7) {
                // The same cap as the builder's for Claude's icon file.
                badge =
                    IconRenderer::Badge{Files::readOrThrow(absolutePath(argv[4]), std::uintmax_t{64} << 20),
                                        argv[5], ProfileIcon::color(argv[6])};
            }
            withOffscreenGui(argc, argv, [&] {
                const QtIconRenderer renderer;
                const auto images = badge ? renderer.badged(*badge, *sides) : renderer.appArtwork(*sides);
                // Files are named by position, not by size: for sides 16,32 the names come from
                // indexes 0 and 1. If a write fails, the images already written stay and the
                // status is 1.
                for (std::size_t i = 0; i < images.size(); ++i)
                    Files::writeAtomically(folder / IconDrawingMode::imageName(i), images[i],
                                           Files::Flush::no);
            });
            return 0;
        } catch (const std::exception& error) {
            writeError(error.what());
            return 1;
        }
    }
    if (argc == 3 && std::strcmp(argv[1], "--app-icon") == 0) {
        try {
            const fs::path file = absolutePath(argv[2]);
            withOffscreenGui(argc, argv, [&] { ProfileIcon::appIcon(QtIconRenderer(), file); });
            return 0;
        } catch (const std::exception&) {
            // Unlike the two modes above, this one reports a failure through its status alone.
            return 1;
        }
    }
    return std::nullopt;
}

std::string displayNameForExecutable(const fs::path& executable) {
    // X.app/Contents/MacOS/<executable>
    const fs::path contents = executable.parent_path().parent_path();
    // For Foo.app/Contents/MacOS/foo, two steps up give Contents and one more gives Foo.app, whose
    // Info.plist is read. An executable outside such a layout, or a bundle without a display name,
    // gets the fixed name below.
    if (executable.parent_path().filename() == "MacOS" && contents.filename() == "Contents") {
        if (auto name = InfoPlist::read(contents.parent_path()).displayName) return *name;
    }
    return "Tandrel";
}

const std::string& appName() {
    // Worked out on the first call and kept, so the reference stays valid, and a later change to
    // the bundle's name does not show until the next start.
    static const std::string name = [] {
        auto self = Native::executablePath();
        return self ? displayNameForExecutable(*self) : std::string("Tandrel");
    }();
    return name;
}

} // namespace tandrel

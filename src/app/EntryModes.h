#pragma once
// The Tandrel executable's start: the icon modes that draw and exit, decided before
// any window exists, and the application's display name.

#include <filesystem>
#include <optional>
#include <string>

namespace tandrel {

/// Runs "--apply-icon BUNDLE NAME COLOR", "--app-icon PATH" or the drawing mode of
/// IconDrawingMode.h when the arguments are exactly one of those (argument 0 being the
/// program) and gives the exit status;
/// absent for any other command line, which starts the windowed application.
/// The modes draw on Qt's offscreen platform, so they work without a display.
std::optional<int> runCommandLineMode(int argc, char** argv);

/// The application's display name: CFBundleDisplayName of the bundle the executable
/// lies in, else "Tandrel". Computed once.
const std::string& appName();

/// CFBundleDisplayName of the bundle holding `executable` (X.app/Contents/MacOS/...),
/// else "Tandrel".
std::string displayNameForExecutable(const std::filesystem::path& executable);

} // namespace tandrel

#pragma once
// Saves a picture of the window once it has settled, then quits: how ./run.sh shows the
// window where there is no display, and how the pictures in docs/ are made.

#include <optional>

#include <QImage>
#include <QString>

namespace tandrel {

class ContentView;

namespace Screenshot {

/// What to show besides the window.
enum class Sheet { none, newProfile, sync, busy, menu };

/// "none", "new" and "sync" name a sheet; "busy" launches the selected profile and shows
/// the window while that works (a copy that needs a rebuild); "menu" opens the Profile
/// menu; absent for any other name.
std::optional<Sheet> sheetNamed(const QString& name);

/// After `settleMs`, selects `profile` (a slug; empty keeps the selection; the Sync sheet
/// needs a managed profile and takes the first one when `profile` is not one), opens the
/// sheet (if any), draws the window with the sheet laid over it
/// as a sheet sits on the window, writes a PNG to `path`, prints the path on standard
/// output and quits the application (exit status 1 when the file cannot be written).
void schedule(ContentView& window, const QString& path, Sheet sheet, const QString& profile = {},
              int settleMs = 1500);

/// The window and its open dialogs drawn into one image.
QImage grab(ContentView& window);

} // namespace Screenshot
} // namespace tandrel

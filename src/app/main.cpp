// The Tandrel executable: an icon mode when the command line asks for one, else the
// windowed application.

#include <memory>

#include <QApplication>
#include <QTimer>

#include "app/AppState.h"
#include "app/EntryModes.h"
#include "ui/ContentView.h"
#include "ui/QtDispatcher.h"
#include "ui/Screenshot.h"

int main(int argc, char** argv) {
    // The icon modes come first: they draw and exit without any window or state.
    if (auto status = tandrel::runCommandLineMode(argc, argv)) return *status;

    QApplication application(argc, argv);
    const QString name = QString::fromStdString(tandrel::appName());
    QApplication::setApplicationName(name);
    QApplication::setApplicationDisplayName(name);

    auto dispatcher = std::make_shared<tandrel::QtDispatcher>();
    int status = 0;
    {
        // The one state of the process: it scans the disk and starts its refresh here.
        auto state = tandrel::AppState::make(dispatcher);
        tandrel::ContentView window(state);
        window.setWindowTitle(name);
        window.show();
        // Come to the front once the event loop turns.
        QTimer::singleShot(0, &window, [&window] {
            window.raise();
            window.activateWindow();
        });

        // TANDREL_SCREENSHOT=file.png draws the settled window into the file and quits;
        // TANDREL_SCREENSHOT_SHEET=new|sync shows that sheet in the picture (busy: the
        // window while the selected profile launches) and
        // TANDREL_SCREENSHOT_PROFILE=slug selects that profile first.
        const QString screenshot = qEnvironmentVariable("TANDREL_SCREENSHOT");
        if (!screenshot.isEmpty())
            tandrel::Screenshot::schedule(
                window, screenshot,
                tandrel::Screenshot::sheetNamed(qEnvironmentVariable("TANDREL_SCREENSHOT_SHEET")),
                qEnvironmentVariable("TANDREL_SCREENSHOT_PROFILE"));

        status = application.exec();
        // Work in flight (a copy being built) ends before its state goes away.
        dispatcher->waitForBackground();
    }
    return status;
}

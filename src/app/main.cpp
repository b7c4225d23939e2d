// The Tandrel executable: an icon mode when the command line asks for one, else the
// windowed application.

#include <csignal>
#include <memory>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include "app/AppState.h"
#include "app/EntryModes.h"
#include "builder/qt/QtIconRenderer.h"
#include "platform/Interruption.h"
#include "platform/Native.h"
#include "ui/AppShell.h"
#include "ui/ContentView.h"
#include "ui/QtDispatcher.h"
#include "ui/Screenshot.h"

namespace {

// SIGINT and SIGTERM quit the window the orderly way: the handler only writes the signal's
// number into a pipe, which the event loop reads.
int signalPipe[2] = {-1, -1};

void onQuitSignal(int signal) {
    const unsigned char number = static_cast<unsigned char>(signal);
    (void)!::write(signalPipe[1], &number, 1);
}

} // namespace

int main(int argc, char** argv) {
    // The icon modes come first: they draw and exit without any window or state.
    if (auto status = tandrel::runCommandLineMode(argc, argv)) return *status;

    // Any other command line starts the window with its arguments ignored: Qt sees only
    // the program's name, so an option it would act on (-platform, -style) cannot stop it.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication application(qtArgc, qtArgv);
    const QString name = QString::fromStdString(tandrel::appName());
    QApplication::setApplicationName(name);
    QApplication::setApplicationDisplayName(name);

    auto dispatcher = std::make_shared<tandrel::QtDispatcher>();
    int status = 0;
    {
        // The one state of the process: it scans the disk and starts its refresh here.
        auto state = tandrel::AppState::make(dispatcher, tandrel::AppState::CopyBuilder::drawingWith(
                                                             std::make_shared<tandrel::QtIconRenderer>()));
        tandrel::ContentView window(state);
        window.setWindowTitle(name);
        // The Settings window, the Dock menu and the menu-bar icon; the state keeps the
        // copies current as the settings say.
        tandrel::AppShell shell(window, tandrel::AppSettings::userStore());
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
                tandrel::Screenshot::sheetNamed(qEnvironmentVariable("TANDREL_SCREENSHOT_SHEET"))
                    .value_or(tandrel::Screenshot::Sheet::none),
                qEnvironmentVariable("TANDREL_SCREENSHOT_PROFILE"));

        int quitSignal = 0;
        std::unique_ptr<QSocketNotifier> signalNotifier;
        if (tandrel::Native::makePipe(signalPipe, true)) {
            signalNotifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
            QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, &application, [&quitSignal] {
                unsigned char number = 0;
                while (::read(signalPipe[0], &number, 1) == 1)
                    quitSignal = number;
                QApplication::quit();
            });
            struct sigaction action {};
            action.sa_handler = onQuitSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            ::sigaction(SIGINT, &action, nullptr);
            ::sigaction(SIGTERM, &action, nullptr);
        }

        status = application.exec();
        // Work in flight stops at its next step and undoes what it made (a copy being
        // built is removed) before its state goes away.
        if (state->busy()) tandrel::Interruption::request(quitSignal ? quitSignal : SIGTERM);
        // A copy being rebuilt in the background stops at its next step, as it was.
        state->setKeepCopiesCurrent(false);
        dispatcher->waitForBackground();
        if (quitSignal) status = 128 + quitSignal;
    }
    return status;
}

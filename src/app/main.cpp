// The Tandrel executable: an icon mode when the command line asks for one, else the
// windowed application.

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include "app/EntryModes.h"

int main(int argc, char** argv) {
    if (auto status = tandrel::runCommandLineMode(argc, argv)) return *status;

    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QString::fromStdString(tandrel::appName()));
    window.resize(900, 600);
    window.show();
    // Come to the front once the event loop turns.
    QTimer::singleShot(0, &window, [&window] {
        window.raise();
        window.activateWindow();
    });
    return application.exec();
}

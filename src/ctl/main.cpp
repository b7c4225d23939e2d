// tandrelctl: the command-line companion of Tandrel.

#include <QGuiApplication>
#include <QString>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "builder/qt/QtIconRenderer.h"
#include "ctl/Commands.h"
#include "platform/Interruption.h"

namespace {

QtMessageHandler qtDefaultHandler = nullptr;

// Standard error carries our progress and errors; Qt's note about a missing runtime
// folder, which nothing here uses, would only muddle it.
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QStringLiteral("QStandardPaths: "))) return;
    if (qtDefaultHandler) qtDefaultHandler(type, context, message);
}

} // namespace

int main(int argc, char** argv) {
    qtDefaultHandler = qInstallMessageHandler(quietHandler);
    // Building a copy draws its icon, which needs a Qt GUI application; there is never a
    // screen to draw on here, so the platform is forced to offscreen.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt takes options such as -platform out of the arguments it is given; ours must
    // reach the commands untouched, so Qt sees only the program's name.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QGuiApplication application(qtArgc, qtArgv);

    // Ctrl-C or SIGTERM lets the operation in progress finish its step and undo what it
    // made; a second one ends the program at once.
    tandrel::Interruption::installSignalHandlers();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    int status = tandrel::Ctl::run(arguments, std::make_shared<tandrel::QtIconRenderer>());
    if (const int signal = tandrel::Interruption::requested()) status = 128 + signal;
    return status;
}

// tandrelctl: the command-line companion of Tandrel. It links no Qt: the commands that
// draw an icon have the Tandrel program beside it draw it (ProgramIconRenderer).

#include <memory>
#include <string>
#include <vector>

#include "ctl/Commands.h"
#include "ctl/ProgramIconRenderer.h"
#include "platform/Interruption.h"

int main(int argc, char** argv) {
    // Ctrl-C or SIGTERM lets the operation in progress finish its step and undo what it
    // made; a second one ends the program at once.
    tandrel::Interruption::installSignalHandlers();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    int status = tandrel::Ctl::run(arguments, std::make_shared<tandrel::Ctl::ProgramIconRenderer>(
                                                  tandrel::Ctl::ProgramIconRenderer::besideThisProgram()));
    if (const int signal = tandrel::Interruption::requested()) status = 128 + signal;
    return status;
}

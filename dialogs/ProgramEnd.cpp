#include "ProgramEnd.h"

#include "UserInterface.h"

#include <QCoreApplication>
#include <QThread>

namespace horavist {

namespace {
bool ending = false;
} // namespace

void endProgramFromHandler()
{
    if (QThread::currentThread()->loopLevel() == 0)
        throw ProgramEnded{};
    endProgramInEventLoop();
}

void endProgramInEventLoop()
{
    ending = true;
    // Every event loop of the thread returns, and none starts again.
    QCoreApplication::exit(0);
}

void continueProgramEnd()
{
    if (ending)
        throw ProgramEnded{};
}

bool programEnding()
{
    return ending;
}

} // namespace horavist

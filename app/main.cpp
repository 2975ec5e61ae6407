// The recorder's program entry: brings the runtime up, runs until SIGINT or
// SIGTERM, and shuts down with every thread joined.
#include <signal.h>

#include <cstdio>

#include "platform/Folders.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXException.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTask.h"

int main()
{
    // Block the quit signals in every thread; the main thread takes them
    // with sigwait.
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    sigaddset(&quitSignals, SIGINT);
    sigaddset(&quitSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &quitSignals, nullptr);

    platform::MakeFolders(platform::UnitRoot());
    RTXDebug::Init();
    RTXSemaphore::Init();
    RTXEvent::Init();
    RTXTask::Init();
    RTXException::Init();
    RTXDebug::Printf("MORVA runtime up (unit home %s)\n", platform::UnitRoot().c_str());

    int sig = 0;
    sigwait(&quitSignals, &sig);
    RTXDebug::Printf("Quit requested (signal %d)\n", sig);

    RTXTask::StopAll(0);
    RTXException::Quit();
    RTXTask::Quit();
    RTXEvent::Quit();
    RTXSemaphore::Quit();
    RTXDebug::Printf("MORVA shut down\n");
    RTXDebug::Quit();
    return 0;
}

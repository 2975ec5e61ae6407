#include "shell/QuitSignals.h"

#include <pthread.h>

#include <atomic>
#include <thread>

#include "shell/MorvaApp.h"

sigset_t BlockQuitSignals()
{
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    sigaddset(&quitSignals, SIGINT);
    sigaddset(&quitSignals, SIGTERM);
    sigaddset(&quitSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &quitSignals, nullptr);
    return quitSignals;
}

void RunUntilQuit(MorvaApp *app, const sigset_t &quitSignals)
{
    std::atomic<bool> done{false};
    std::thread signals([&] {
        for (;;) {
            int sig = 0;
            if (sigwait(&quitSignals, &sig) != 0 || done)
                return;
            app->PostMessage(MorvaApp::kQuitRequested);
        }
    });
    app->Run();
    // The signal thread is woken by one of its own signals and sees `done`.
    done = true;
    pthread_kill(signals.native_handle(), SIGTERM);
    signals.join();
}

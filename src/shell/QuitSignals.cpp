#include "shell/QuitSignals.h"

#include <pthread.h>

#include <atomic>
#include <thread>

#include "platform/view/Window.h"
#include "shell/MorvaApp.h"
#include "shell/ScreenFile.h"

sigset_t BlockQuitSignals()
{
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    sigaddset(&quitSignals, SIGINT);
    sigaddset(&quitSignals, SIGTERM);
    sigaddset(&quitSignals, SIGHUP);
    sigaddset(&quitSignals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &quitSignals, nullptr);
    return quitSignals;
}

void RunUntilQuit(MorvaApp *app, const sigset_t &quitSignals)
{
    std::atomic<bool> done{false};
    // A window's close takes the same path as a quit signal.
    platform::view::Window::SetQuitHook([app] { app->PostMessage(MorvaApp::kQuitRequested); });
    std::thread signals([&] {
        for (;;) {
            int sig = 0;
            if (sigwait(&quitSignals, &sig) != 0 || done)
                return;
            if (sig == SIGUSR1)
                MORVA_WriteScreenFile();
            else
                app->PostMessage(MorvaApp::kQuitRequested);
        }
    });
    app->Run();
    platform::view::Window::SetQuitHook(nullptr);
    // The signal thread is woken by one of its own signals and sees `done`.
    done = true;
    pthread_kill(signals.native_handle(), SIGTERM);
    signals.join();
}

// The recorder's program entry: settings reconciled, then the application's
// message loop, which brings the system up and runs until a quit request.
// SIGINT and SIGTERM become a quit request, so the shut-down is the same
// ordered one as from the user interface.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "platform/Folders.h"
#include "shell/MorvaApp.h"
#include "shell/StartupSettings.h"

int main()
{
    // Block the quit signals in every thread made from here on; one thread
    // takes them with sigwait and posts a quit request to the application.
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    sigaddset(&quitSignals, SIGINT);
    sigaddset(&quitSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &quitSignals, nullptr);

    // The unit's home and its archive partition, where the debug logs go.
    platform::MakeFolders(platform::UnitRoot());
    platform::MakeFolders(platform::FolderPath(platform::Folder::Archive));

    auto *app = new MorvaApp;
    MORVA_ReconcileSettings(kSettingsFileName);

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

    done = true;
    pthread_kill(signals.native_handle(), SIGTERM);
    signals.join();
    delete app;
    return 0;
}

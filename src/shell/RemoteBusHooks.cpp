/*
 * Hands the remote bus and the display set captureless functions that reach the program's objects.
 * Each looks its object up when called, so they can be installed before the controller, dialog
 * manager or screen exists; a missing object makes the call do nothing or give 0.
 */
#include "shell/RemoteBusHooks.h"

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "panel/MorvaEvent.h"
#include "remote/Display.h"
#include "remote/rembus/RemoteBusPeers.h"

void MORVA_InstallRemoteBusPeers()
{
    RemoteBusPeers peers;
    peers.queueEvent = [](const MorvaEvent &event, int limit) -> int {
        // The global is read once, so the null test and the calls below use the same pointer;
        // without a manager the result is 0 and ResetIdle does not run.
        DialogManager *manager = theDialogManager;
        if (!manager)
            return 0;
        if (Controller *controller = theController)
            controller->ResetIdle();
        return manager->QueueEvent(event, limit);
    };
    peers.pressButton = [](int key) {
        if (Grafix *grafix = theGrafix)
            grafix->PressButton(key);
    };
    peers.initFilters = [] {
        if (DialogManager *manager = theDialogManager)
            manager->RequestInitFilters();
    };
    peers.customKeymap = []() -> int {
        Controller *controller = theController;
        return controller && controller->Prefs() ? controller->Prefs()->CustomKeymap() : 0;
    };
    peers.touchscreenLockMode = []() -> int {
        Controller *controller = theController;
        return controller && controller->Prefs() ? controller->Prefs()->TouchscreenLockMode() : 0;
    };
    rembus::InstallPeers(peers);
    Display::Tracks49_96Source([]() -> int {
        Controller *controller = theController;
        return controller ? controller->Tracks49_96Flag() : 0;
    });
}

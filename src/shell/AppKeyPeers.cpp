#include "shell/AppKeyPeers.h"

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "grafix/Grafix.h"
#include "panel/MorvaEvent.h"
#include "remote/link/RovazUriz.h"
#include "remote/rembus/RemoteBus.h"
#include "shell/KeyboardEmulation.h"

namespace {

// A linked master soloing another unit sends the keys to it; otherwise
// every key goes to the dialog manager. Record safe and the transport
// state are the controller's.
class AppKeyPeers : public KeyEmulationPeers {
public:
    bool RecSafeFlag() override { return theController && theController->RecSafeFlag(); }
    int TransportState() override { return theController ? int(theController->State()) : 0; }
    bool RemoteConnected() override { return REMBUS_remoteConnected != 0; }
    bool IsSlave() override { return theRovazUriz && theRovazUriz->IsSlave(); }
    bool IsMaster() override { return theRovazUriz && theRovazUriz->IsMaster(); }
    bool IsUnsoloed() override { return theRovazUriz && theRovazUriz->IsUnsoloed(); }
    void SendButton(uint32_t type, uint32_t key) override
    {
        if (RovazUriz *link = theRovazUriz)
            link->SendButton((unsigned char)type, (unsigned short)key);
    }
    bool DialogManagerExists() override { return theDialogManager != nullptr; }
    void QueueEvent(uint32_t type, uint32_t key) override
    {
        // A key press or release postpones the automatic save.
        if (Controller *controller = theController)
            controller->ResetIdle();
        if (DialogManager *manager = theDialogManager)
            manager->QueueEvent(MorvaEvent(type, key, 0, 0, nullptr), 0);
    }
    // The key's twin on the main screen flashes.
    void PressButton(uint32_t key) override
    {
        if (Grafix *grafix = theGrafix)
            grafix->PressButton(int(key));
    }
};

}  // namespace

void MORVA_InstallKeyEmulationPeers()
{
    static AppKeyPeers *peers = new AppKeyPeers;  // lives as long as the program
    M_SetKeyEmulationPeers(peers);
}

#include "shell/AppKeyPeers.h"

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "panel/MorvaEvent.h"
#include "remote/rembus/RemoteBus.h"
#include "shell/KeyboardEmulation.h"

namespace {

// The link's roles are not kept by its task yet: until they are, the
// recorder answers as an unlinked unit, so every key goes to the dialog
// manager; record safe and the transport state are the controller's.
class AppKeyPeers : public KeyEmulationPeers {
public:
    bool RecSafeFlag() override { return theController && theController->RecSafeFlag(); }
    int TransportState() override { return theController ? int(theController->State()) : 0; }
    bool RemoteConnected() override { return REMBUS_remoteConnected != 0; }
    bool IsSlave() override { return false; }
    bool IsMaster() override { return false; }
    bool IsUnsoloed() override { return false; }
    void SendButton(uint32_t, uint32_t) override {}
    bool DialogManagerExists() override { return theDialogManager != nullptr; }
    void QueueEvent(uint32_t type, uint32_t key) override
    {
        // A key press or release postpones the automatic save.
        if (Controller *controller = theController)
            controller->ResetIdle();
        if (DialogManager *manager = theDialogManager)
            manager->QueueEvent(MorvaEvent(type, key, 0, 0, nullptr), 0);
    }
    // The main screen lights keys once it is built.
    void PressButton(uint32_t) override {}
};

}  // namespace

void MORVA_InstallKeyEmulationPeers()
{
    static AppKeyPeers *peers = new AppKeyPeers;  // lives as long as the program
    M_SetKeyEmulationPeers(peers);
}

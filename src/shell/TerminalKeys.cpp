#include "shell/TerminalKeys.h"

#include <unistd.h>

#include <memory>

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "panel/MorvaEvent.h"
#include "platform/RawKeys.h"
#include "platform/TerminalKeyboard.h"
#include "rtx/RTXDebug.h"
#include "shell/KeyboardEmulation.h"

namespace {

platform::TerminalKeyboard *gKeyboard = nullptr;

// One message of the keyboard's stream, on the reader thread: the filter
// first (it may hand back a key it held), then the emulation.
void RawKey(uint32_t what, int raw)
{
    KeyMessage message{what, raw};
    std::unique_ptr<KeyMessage> handBack;
    int held = 0;
    const bool drop = M_TranslateKeyboardKey(&message, &handBack, &held);
    if (handBack)
        M_EmulateQuelKey(handBack.get());
    if (!drop && what != platform::kPulseMessage)
        M_EmulateQuelKey(&message);
}

// The panel keys the keyboard has no key for go straight to the dialog
// manager, as a panel's keys do.
void PanelKey(uint32_t type, unsigned key)
{
    if (Controller *controller = theController)
        controller->ResetIdle();
    if (DialogManager *manager = theDialogManager)
        manager->QueueEvent(MorvaEvent(type, key, 0, 0), 0);
}

}  // namespace

void MORVA_StartTerminalKeys()
{
    if (gKeyboard)
        return;
    auto *keyboard = new platform::TerminalKeyboard;
    if (!keyboard->Start(STDIN_FILENO, {RawKey, PanelKey})) {
        delete keyboard;
        RTXDebug::Printf("Keyboard: standard input is not a terminal of this job; no keyboard\n");
        return;
    }
    gKeyboard = keyboard;
    RTXDebug::Printf("%s", platform::TerminalKeyHelp());
}

void MORVA_StopTerminalKeys()
{
    delete gKeyboard;  // stops the reader and restores the terminal
    gKeyboard = nullptr;
}

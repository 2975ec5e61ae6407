#include "shell/TerminalKeys.h"

#include <unistd.h>

#include <memory>

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "grafix/WaveFormCache.h"
#include "grafix/WaveFormDump.h"
#include "model/SampleNumber.h"
#include "panel/MorvaEvent.h"
#include "platform/RawKeys.h"
#include "platform/TerminalKeyboard.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "shell/KeyboardEmulation.h"
#include "shell/ScreenFile.h"
#include "views/SMetersView.h"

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

const char *LocateName(platform::TerminalLocate which)
{
    switch (which) {
    case platform::TerminalLocate::RecordIn: return "take (record-in point)";
    case platform::TerminalLocate::Previous: return "previous locate point";
    case platform::TerminalLocate::Next: return "next locate point";
    case platform::TerminalLocate::Zero: return "zero";
    case platform::TerminalLocate::None: break;
    }
    return "nothing";
}

// Where a locate key goes: the record-in mark (set at each record start),
// the user locate point before or after the position, or the song's time
// zero (positions carry the engine's bias).
SampleNumber LocateTarget(Controller *controller, platform::TerminalLocate which)
{
    SampleNumber target = SampleNumber::Invalid();
    // A missing point leaves the target invalid, which the caller reports.
    switch (which) {
    case platform::TerminalLocate::RecordIn: target = controller->MarkRecIn(); break;
    case platform::TerminalLocate::Previous: (void)controller->NextLocPoint(&target, 0, 1); break;
    case platform::TerminalLocate::Next: (void)controller->NextLocPoint(&target, 1, 1); break;
    case platform::TerminalLocate::Zero: target = SampleNumber(0).Bias(); break;
    case platform::TerminalLocate::None: break;
    }
    return target;
}

// The panel's locate keys: the controller locates there without playing.
void LocateKey(platform::TerminalLocate which)
{
    Controller *controller = theController;
    if (!controller)
        return;
    controller->ResetIdle();
    SampleNumber target = LocateTarget(controller, which);
    if (target.IsInvalid()) {
        RTXDebug::Printf("Keyboard: no %s to locate to\n", LocateName(which));
        return;
    }
    RTXDebug::Printf("Keyboard: locate to %s at %09llx\n", LocateName(which), (unsigned long long)target.Sample());
    PrintError(controller->GotoSample(&target, 0), "Keyboard: locate");
}

// The terminal's own commands: the overview levels and the meter bridge's
// go to the log, the composed screen to screen.png.
void CommandKey(platform::TerminalCommand which)
{
    if (which == platform::TerminalCommand::LevelDump) {
        DumpWaveLevels(waveFormCache);
        views::SMetersView::DumpLevels();
    } else if (which == platform::TerminalCommand::ScreenShot)
        MORVA_WriteScreenFile();
}

}  // namespace

void MORVA_StartTerminalKeys()
{
    if (gKeyboard)
        return;
    auto *keyboard = new platform::TerminalKeyboard;
    if (!keyboard->Start(STDIN_FILENO, {RawKey, PanelKey, LocateKey, CommandKey})) {
        delete keyboard;
        RTXDebug::Notice("Keyboard: standard input is not a terminal of this job; no keyboard\n");
        return;
    }
    gKeyboard = keyboard;
    RTXDebug::Notice("%s", platform::TerminalKeyHelp());
}

void MORVA_StopTerminalKeys()
{
    delete gKeyboard;  // stops the reader and restores the terminal
    gKeyboard = nullptr;
}

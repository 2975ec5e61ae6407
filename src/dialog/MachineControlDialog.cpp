/*
 * Switches 9-pin or MMC machine control on or off and keeps the choice in the unit's preferences.
 * FormatString works out the proposal from the live switches and the stored type; Accept reads the
 * same two fields and opens the matching confirmation, so the prompt has to be built before it is
 * answered. The confirmation applies the switch through virtual hooks, reads the live state back
 * and stores that. The type page writes only the preferred type.
 */
#include "dialog/MachineControlDialog.h"

#include <cstdio>

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "model/Prefs.h"
#include "panel/BlinkOpBlock.h"
#include "remote/midi/MIDIReceiver.h"
#include "remote/sony/SonyTransceiver.h"
#include "rtx/RTXDebug.h"
#include "sync/Synchronize.h"

namespace {

::Prefs *UnitPrefs()
{
    Controller *c = theController;
    return c ? c->Prefs() : nullptr;
}

void MarkPrefsChanged()
{
    if (Controller *c = theController)
        (void)c->DirtyState(4);
}

// A protocol whose transceiver or receiver object does not exist counts as off.
bool NinePinOn() { return theSonyTransceiver && theSonyTransceiver->IsEnabled(); }
bool MMCOn() { return theMIDIReceiver && theMIDIReceiver->MMCEnabled(); }

}  // namespace

MachineControlDialog::MachineControlDialog(int level) : SelectionDialog(level, 0, 0) {}

const char *MachineControlDialog::FormatString()
{
    const ::Prefs *prefs = UnitPrefs();
    enableFlag = 1;
    // Any stored type other than 1, or no preferences, means 9-pin. With both protocols on, the
    // prompt is "DISABLE 9-PIN?"; with only MMC on it is "DISABLE MMC?" whatever type is stored.
    type = prefs && prefs->MachineCtrlType() == 1 ? 1 : 0;
    // An active protocol is offered for switching off first, 9-pin before MMC.
    if (NinePinOn()) {
        enableFlag = 0;
        type = 0;
    } else if (MMCOn()) {
        enableFlag = 0;
        type = 1;
    }
    std::snprintf(formatted, sizeof formatted, "%sABLE %s?\n    &NO    &YES", enableFlag ? "EN" : "DIS",
                  type == 1 ? "MMC" : "9-PIN");
    return formatted;
}

int MachineControlDialog::Accept()
{
    if (Choice() != 1)
        return Dialog::Accept();
    if (!theSynchronizer || !theSynchronizer->CanChase()) {
        RTXDebug::Printf("CAN'T ENABLE MACHINE CONTROL: No sync processor installed\n");
        return Message("SYNC PROCESSOR", "NOT INSTALLED", 1);
    }
    if (DialogManager *manager = theDialogManager) {
        if (type == 1)
            manager->PushDialog(new MIDIControlDialog(enableFlag, Level() + 1));
        else
            manager->PushDialog(new NinePinControlDialog(enableFlag, Level() + 1));
    }
    return Continue();
}

MachineControlTypeDialog::MachineControlTypeDialog(int level) : SelectionDialog(level, 0, 0) {}

const char *MachineControlTypeDialog::FormatString() { return "MACH CTRL TYPE:\n  &9-PIN   &MMC"; }

// Choice 0 is 9-PIN and 1 is MMC, the same numbers Accept writes to the preference.
int MachineControlTypeDialog::InitialValue()
{
    const ::Prefs *prefs = UnitPrefs();
    return prefs && prefs->MachineCtrlType() == 1 ? 1 : 0;
}

int MachineControlTypeDialog::Accept()
{
    if (::Prefs *prefs = UnitPrefs())
        prefs->MachineCtrlType(Choice() == 1 ? 1 : 0);
    MarkPrefsChanged();
    return Dialog::Accept();
}

// `requested` is reduced to 0 or 1 because Initialize compares it with the live state as an int.
MachineControlMessageDialog::MachineControlMessageDialog(const char *line0, int requested, int level)
    : MessageTimeoutDialog(line0, "MODE ENABLED", level, kTicks), requested(requested ? 1 : 0)
{}

// The switch takes effect here, before the confirmation shows; leaving the
// page early changes nothing more.
void MachineControlMessageDialog::Initialize()
{
    {
        // Done here and not in the constructor, where the pure virtual hooks cannot reach the
        // derived class yet.
        BlinkOpBlock block(this, "  CONFIGURING   ");
        if (int(Enabled()) == requested)
            RTXDebug::Printf("MACH CTRL: Hmmm...%s is already %sabled\n", Protocol(), requested ? "en" : "dis");
        Enable(requested);
        // The state read back is stored, not the one asked for: a request of 1 with no transceiver
        // leaves Enabled false, so 0 is stored and the page says "MODE DISABLED".
        StorePreference(Enabled() ? 1 : 0);
        MarkPrefsChanged();
    }
    if (!Enabled())
        Line1("MODE DISABLED");
    MessageTimeoutDialog::Initialize();
}

NinePinControlDialog::NinePinControlDialog(int requested, int level)
    : MachineControlMessageDialog("9-PIN CONTROL", requested, level)
{}

bool NinePinControlDialog::Enabled() const { return NinePinOn(); }

void NinePinControlDialog::Enable(int on) const
{
    if (theSonyTransceiver)
        theSonyTransceiver->Enable(on != 0);
}

void NinePinControlDialog::StorePreference(int on) const
{
    if (::Prefs *prefs = UnitPrefs())
        prefs->SonyEnableFlag(on);
}

MIDIControlDialog::MIDIControlDialog(int requested, int level)
    : MachineControlMessageDialog("MMC CONTROL", requested, level)
{}

bool MIDIControlDialog::Enabled() const { return MMCOn(); }

void MIDIControlDialog::Enable(int on) const
{
    if (theMIDIReceiver)
        theMIDIReceiver->EnableMMC(on);
}

void MIDIControlDialog::StorePreference(int on) const
{
    if (::Prefs *prefs = UnitPrefs())
        prefs->MMCEnableFlag(on);
}

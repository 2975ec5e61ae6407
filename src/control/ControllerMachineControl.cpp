/*
 * Passes machine-control requests to whichever controller exists at that moment. Each method
 * copies the global pointer into a local once, so that the null test and the call use the same
 * pointer. Without a controller, commands return kNoController, while queries fall back to a plain
 * value or an invalid position. Where a BlinkOpBlock is used, it opens after the early returns, so
 * a refused request does not blink.
 */
#include "control/ControllerMachineControl.h"

#include "control/Controller.h"
#include "engine/AsyncClipArray.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "panel/BlinkOpBlock.h"
#include "panel/MorvaEvent.h"
#include "panel/UserInterface.h"
#include "rtx/ErrorCodes.h"

namespace {
// Unit start-up and shut-down leave no controller for a moment.
constexpr int kNoController = err::CantExecuteCommand;
}  // namespace

int ControllerMachineControl::MidiID()
{
    Controller *c = theController;
    return c && c->Prefs() ? c->Prefs()->MidiID() : 127;
}

int ControllerMachineControl::LocateAssign(int index)
{
    Controller *c = theController;
    return c && c->Prefs() ? c->Prefs()->MMCLocateAssign(index) : -1;
}

void ControllerMachineControl::VariSpeedOff()
{
    Controller *c = theController;
    // Vari-speed that is already off returns here, without a blink or a call to the controller.
    if (!c || !c->Song() || !c->Song()->VariSpeedFlag())
        return;
    BlinkOpBlock block;
    (void)c->VariSpeedFlag(0);
}

int ControllerMachineControl::MultiTrackArm(LogicalChannelMask mask)
{
    Controller *c = theController;
    if (!c)
        return kNoController;
    BlinkOpBlock block;
    return c->MultiTrackArm(&mask, 48);
}

int ControllerMachineControl::MultiTrackMonitor(LogicalChannelMask mask)
{
    Controller *c = theController;
    if (!c)
        return kNoController;
    BlinkOpBlock block;
    return c->MultiTrackMonitor(&mask, 48);
}

SampleNumber ControllerMachineControl::MarkRef()
{
    Controller *c = theController;
    return c ? c->MarkRef() : SampleNumber::Invalid();
}

void ControllerMachineControl::MarkRef(SampleNumber position)
{
    if (Controller *c = theController)
        c->MarkRef(position);
}

SampleNumber ControllerMachineControl::CurSample()
{
    Controller *c = theController;
    return c ? c->CurSample() : SampleNumber::Invalid();
}

int ControllerMachineControl::NextLocPoint(SampleNumber *position, int forward)
{
    Controller *c = theController;
    // The position is written on this path too, so a caller that ignores the result reads an
    // invalid position, not an old one.
    if (!c) {
        *position = SampleNumber::Invalid();
        return kNoController;
    }
    BlinkOpBlock block;
    return c->NextLocPoint(position, forward, 1);
}

unsigned long ControllerMachineControl::SampleRate()
{
    Controller *c = theController;
    return c ? c->SampleRate() : 48000;
}

int ControllerMachineControl::QueueKey(unsigned type, unsigned key)
{
    UserInterface *ui = theUserInterface;
    // Keys go to the user interface, not the controller, so here kNoController means that no user
    // interface exists.
    return ui ? ui->QueueEvent(MorvaEvent(type, key, 0, 0), 0) : kNoController;
}

int ControllerMachineControl::StartAsynchronousClip(const ClipSlots &slots)
{
    Controller *c = theController;
    if (!c)
        return kNoController;
    AsyncClipArray clips;
    // Every slot is copied by index, so slots needs at least AsyncClipArray::kSlots entries.
    for (int i = 0; i < AsyncClipArray::kSlots; ++i) {
        clips.Track(i, slots[size_t(i)].track);
        clips.Clip(i, slots[size_t(i)].clip);
    }
    BlinkOpBlock block;
    return c->StartAsynchronousClip(&clips);
}

int ControllerMachineControl::StopAsynchronousClip(LogicalChannelMask tracks)
{
    Controller *c = theController;
    if (!c)
        return kNoController;
    // Arming and monitoring hand on the logical mask, but stopping takes a physical one, so the
    // tracks are converted first.
    PhysicalChannelMask physical = c->Logical2PhysicalMask(tracks);
    BlinkOpBlock block;
    return c->StopAsynchronousClip(&physical);
}

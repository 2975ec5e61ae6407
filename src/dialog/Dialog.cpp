#include "dialog/Dialog.h"

#include <cstdio>

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/MessageDialog.h"
#include "dialog/PanelKey.h"
#include "dialog/SMPTETransportDialog.h"
#include "engine/RI8.h"
#include "model/NPEData.h"
#include "model/Prefs.h"
#include "model/System.h"
#include "panel/BlinkOpBlock.h"
#include "panel/LongOpBlock.h"
#include "panel/MorvaEvent.h"
#include "platform/Status.h"
#include "remote/Display.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXDriver.h"
#include "settings/MorvaGlobals.h"
#include "settings/Options.h"

using namespace panelkey;

namespace {

// "At once" for the controller's play and record: the card counter value
// with all 32 bits set (the counter is 32 bits wide, so -1 of a 64-bit
// word would read as a far-off start).
constexpr unsigned long kAtOnce = 0xFFFFFFFFul;

// A foot switch's key is posted from the dialog task to its own queue: a
// key source's limit (0) would wait on a full queue for ever, as only this
// task empties it. The queue's size as the limit drops the key instead.
constexpr int kFootSwitchLimit = int(DialogManager::kQueueSize);

bool Held(unsigned key) { return theDialogManager && theDialogManager->IsButtonPressed(key); }
bool Held(unsigned key, unsigned frontPanelKey) { return Held(key) || Held(frontPanelKey); }
bool Repeating() { return theDialogManager && theDialogManager->RepeatFlag(); }
bool Chasing() { return theController && theController->SlaveChaseFlag(); }
LCD *TheLcd() { return theDisplay ? theDisplay->Lcd() : nullptr; }
int RecordMode() { return theController && theController->Prefs() ? theController->Prefs()->RecordMode() : 0; }

}  // namespace

Dialog::Dialog(int level, unsigned cancelKey, unsigned cancelKey2)
    : level(level), cancelKey(cancelKey), cancelKey2(cancelKey2)
{}

Dialog::~Dialog() = default;

const char *Dialog::Selection() { return nullptr; }
void Dialog::Initialize() { SaveContext(); }
void Dialog::Finish() {}
int Dialog::Wheel(int, unsigned) { return 0; }
void Dialog::Pulse() {}
int Dialog::Strip(unsigned, unsigned) { return 0; }
int Dialog::Accept() { return Complete(); }
int Dialog::Cancel() { return Complete(); }
void Dialog::ShowCursor() {}
int Dialog::IsJogWheelActive() const { return 0; }
int Dialog::IsOrphanFile(DirEntry *) const { return 0; }

void Dialog::Refresh()
{
    if (theController)
        theController->UpdateMask(mask);
}

int Dialog::Previous()
{
    Finish();
    return 1;
}

int Dialog::Complete()
{
    Finish();
    return level + 1;
}

void Dialog::SaveContext()
{
    previous = theDialogManager ? theDialogManager->PrevDialog() : nullptr;
    if (theController) {
        savedMask = theController->UpdateMask();
        savedEditFlag = theController->EditFlag();
    }
    unsigned long blockMask = 0;
    if (LongOpBlock::CurrentOldMask(&blockMask))
        savedMask = blockMask;
    mask = savedMask;
}

void Dialog::RestoreContext()
{
    if (!theController)
        return;
    theController->UpdateMask(savedMask);
    if (theController->EditFlag() != savedEditFlag)
        // The flag is put back as it was; a refusal leaves the controller's own, which it shows.
        (void)theController->SetEditFlag(savedEditFlag);
}

void Dialog::UpdateMask(unsigned long bits)
{
    if (!theController)
        return;
    theController->UpdateMask(bits);
    mask = theController->UpdateMask();
}

void Dialog::UpdateMask(unsigned long bits, int on)
{
    if (!theController)
        return;
    theController->UpdateMask(bits, on);
    mask = theController->UpdateMask();
}

void Dialog::CursorOn()
{
    if (LCD *lcd = TheLcd())
        lcd->CursorFlag(1, 1);
}

void Dialog::CursorOff()
{
    if (LCD *lcd = TheLcd())
        lcd->CursorFlag(0, 0);
}

int Dialog::CursorFlag() const
{
    LCD *lcd = TheLcd();
    return lcd ? lcd->CursorFlag() : 0;
}

void Dialog::SetCursor(int column, int row)
{
    LCD *lcd = TheLcd();
    if (!lcd)
        return;
    const int on = lcd->CursorFlag();
    const bool moved = column != lcd->CursorX() || row != lcd->CursorY();
    if (on)
        lcd->CursorFlag(0, 0);
    lcd->CursorX(column);
    lcd->CursorY(row);
    if (on)
        lcd->CursorFlag(1, moved ? 1 : 0);
}

int Dialog::Message(const char *line0, const char *line1, int closeChain) const
{
    RTXDebug::Printf("LCD message: %s / %s\n", line0 ? line0 : "", line1 ? line1 : "PRESS ANY BUTTON");
    if (theDialogManager)
        theDialogManager->PushDialog(
            new MessageDialog(line0, line1 ? line1 : "PRESS ANY BUTTON", closeChain ? level + 1 : 0));
    return 0;
}

int Dialog::RAMCheck(int status, const char *what, int closeChain) const
{
    if (status != err::NoMemory)
        return 0;
    char line1[TwoLineText::kLineSize];
    if (what)
        std::snprintf(line1, sizeof line1, "CAN'T %-10.10s", what);
    Message("NO FREE RAM", what ? line1 : nullptr, closeChain);
    return 1;
}

namespace {

struct DriveStatusText {
    long status;
    const char *text;
};

// The drive's device codes and their log lines; any other code is logged
// as a number.
const DriveStatusText kDriveStatusTexts[] = {
    {B_DEV_NO_MEDIA, "Multi drive is busy with NO_MEDIA status"},
    {B_DEV_NOT_READY, "Multi drive is loading"},
    {B_DEV_MEDIA_CHANGED, "Multi drive is busy with MEDIA_CHANGED status"},
    {B_DEV_DOOR_OPEN, "Multi drive is busy with DOOR_OPEN status"},
};

}  // namespace

void Dialog::ShowDVDStatus()
{
    const long status = DVD_status;
    for (const DriveStatusText &row : kDriveStatusTexts)
        if (row.status == status) {
            RTXDebug::Printf("%s\n", row.text);
            return;
        }
    RTXDebug::Printf("Multi drive is busy with status %lx\n", (unsigned long)status);
}

int Dialog::ButtonPress(unsigned key)
{
    if (key != kRecord)
        playCountdown = 0;
    if (key != kPlay)
        rewindCountdown = 0;
    if ((cancelKey != 0 && key == cancelKey) || (cancelKey2 != 0 && key == cancelKey2))
        return Cancel();
    if (key == kMenuPrev && previous)
        return Previous();
    if (key >= kFoot1 && key <= kFoot3)
        return FootSwitchPress(int(key - kFoot1));
    return TransportKey(key);
}

int Dialog::ButtonRelease(unsigned key)
{
    if (key >= kFoot1 && key <= kFoot3)
        return FootSwitchRelease(int(key - kFoot1));
    return 0;
}

int Dialog::TransportKey(unsigned key)
{
    Controller *c = theController;
    if (!c)
        return 0;
    switch (key) {
    case kPlay: PlayKey(); break;
    case kRevPlay:
        if (!Chasing()) {
            BlinkOpBlock blink(this);
            // A key has no caller to report to: what the command did shows on the lights and the display.
            (void)c->Play(0, kAtOnce);
        }
        break;
    case kRecord: RecordKey(); break;
    case kStop: {
        BlinkOpBlock blink(this);
        // A key has no caller to report to: what the command did shows on the lights and the display.
        (void)c->Stop(Held(kShift) ? 1 : 0);
        break;
    }
    case kRewind: RewindKey(); break;
    case kFastFwd:
        if (!Chasing() && !Repeating()) {
            BlinkOpBlock blink(this);
            // A key has no caller to report to: what the command did shows on the lights and the display.
            (void)c->FastForward();
        }
        break;
    case kCycle: CycleKey(); break;
    default: break;
    }
    return 0;
}

void Dialog::PlayKey()
{
    if (RecordMode() == 0 && Held(kRecord, kRecordFP)) {
        RecordStart();
        return;
    }
    if (Held(kRewind, kRewindFP)) {
        BlinkOpBlock blink(this);
        if (!Chasing())
            // A key has no caller to report to: what the command did shows on the lights and the display.
            (void)theController->Play(0, kAtOnce);
        rewindCountdown = 0;
        return;
    }
    playCountdown = MORVA_playTicks;
}

void Dialog::RecordKey()
{
    if (Held(kCancel)) {
        if (theController->State() == Controller::Recording) {
            BlinkOpBlock blink(this);
            theController->AbortRecordFlag(1);
            // A key has no caller to report to: what the command did shows on the lights and the display.
            (void)theController->Play(1, kAtOnce);
        }
        return;
    }
    if (Held(kRewind, kRewindFP))
        return;
    if (RecordMode() == 1 || Held(kPlay, kPlayFP)) {
        RecordStart();
        playCountdown = 0;
    }
}

void Dialog::RewindKey()
{
    if (Held(kRecord, kRecordFP))
        return;
    if (Held(kPlay, kPlayFP)) {
        BlinkOpBlock blink(this);
        if (!Chasing())
            // A key has no caller to report to: what the command did shows on the lights and the display.
            (void)theController->Play(0, kAtOnce);
        rewindCountdown = 0;
        return;
    }
    rewindCountdown = MORVA_playTicks;
}

void Dialog::CycleKey()
{
    Controller *c = theController;
    if (c->CycleFlag()) {
        BlinkOpBlock blink(this);
        // A key has no caller to report to: what the command did shows on the lights and the display.
        (void)c->Stop(0);
        return;
    }
    const long long fade = PlayFadeSamples();
    SampleNumber in = c->MarkIn();
    SampleNumber out = c->MarkOut();
    if (SMPTETransportDialog::IsValidEdit(in.Sample(), out.Sample(), fade, 2, 0) && !Chasing()) {
        BlinkOpBlock blink(this);
        // A key has no caller to report to: what the command did shows on the lights and the display.
        (void)c->Cycle(&in, &out);
    }
}

long long Dialog::PlayFadeSamples()
{
    const Controller *c = theController;
    if (!c || !c->System() || !c->System()->NPE())
        return 0;
    return (long long)c->System()->NPE()->PlayXfadeTime() * (long long)c->SampleRate() / 1000;
}

void Dialog::RecordStart()
{
    Controller *c = theController;
    if (theRI8 && theRI8->LeastRecSeconds(c->ArmMask()) == 0) {
        Message("NO DISK SPACE", "CAN'T RECORD", 0);
        return;
    }
    if (RTXMemory::AvailableMemory() / 1024 < uint64_t(MORVA_lowMemLimit < 0 ? 0 : int(MORVA_lowMemLimit))) {
        Message("OUT OF MEMORY", "CAN'T RECORD", 0);
        return;
    }
    BlinkOpBlock blink(this);
    // A key has no caller to report to: what the command did shows on the lights and the display.
    (void)c->Record(kAtOnce);
}

int Dialog::FootSwitchPress(int n)
{
    Controller *c = theController;
    const int assign = c && c->Prefs() ? c->Prefs()->FootSwitchAssign(n) : 0;
    if (assign > 0) {
        if (theDialogManager)
            theDialogManager->QueueEvent(MorvaEvent(1, unsigned(assign), 0, 0), kFootSwitchLimit);
        return 0;
    }
    if (assign < -3 || assign == 0)
        return 0;
    BlinkOpBlock blink(this);
    if (assign == -1)
        // A key has no caller to report to: what the command did shows on the lights and the display.
        (void)c->FootTogglePunch();
    else if (assign == -2)
        // A key has no caller to report to: what the command did shows on the lights and the display.
        (void)c->FootLastLoc();
    else
        // A key has no caller to report to: what the command did shows on the lights and the display.
        (void)c->FootTogglePlay();
    return 0;
}

int Dialog::FootSwitchRelease(int n)
{
    Controller *c = theController;
    const int assign = c && c->Prefs() ? c->Prefs()->FootSwitchAssign(n) : 0;
    if (assign > 0 && theDialogManager)
        theDialogManager->QueueEvent(MorvaEvent(2, unsigned(assign), 0, 0), kFootSwitchLimit);
    return 0;
}

int Dialog::Tick()
{
    if (playCountdown > 1) {
        --playCountdown;
    } else if (playCountdown == 1) {
        Controller *c = theController;
        if (c && !(Chasing() && c->State() != Controller::Recording)) {
            BlinkOpBlock blink(this);
            // A key has no caller to report to: what the command did shows on the lights and the display.
            (void)c->Play(1, kAtOnce);
        }
        playCountdown = 0;
    }
    if (rewindCountdown > 1) {
        --rewindCountdown;
    } else if (rewindCountdown == 1) {
        if (theController && !Chasing() && !Repeating()) {
            BlinkOpBlock blink(this);
            // A key has no caller to report to: what the command did shows on the lights and the display.
            (void)theController->Rewind();
        }
        rewindCountdown = 0;
    }
    return 0;
}

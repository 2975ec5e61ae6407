#include "menu/MainDialog.h"

#include <algorithm>

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/PanelKey.h"
#include "grafix/Grafix.h"
#include "menu/MenuDialog.h"
#include "menu/MenuTree.h"
#include "menu/RootKeys.h"
#include "panel/BlinkOpBlock.h"
#include "remote/link/RovazUriz.h"
#include "settings/Options.h"

using namespace panelkey;

namespace {

bool Held(unsigned key) { return theDialogManager && theDialogManager->IsButtonPressed(key); }
bool Shifted() { return theDialogManager && theDialogManager->IsShifted(); }

bool IsTransportKey(unsigned key)
{
    return (key >= kPlay && key <= kFastFwdFP) || (key >= kFoot1 && key <= kFoot3) || key == kCycle;
}

}  // namespace

MenuList *ioMenu = nullptr;
const char *DIALOG_TCPServerName = "TCP SERVER";
int CDplayingFlag = 0;
int CDplayerPendingPlay = 0;
int CDplayerPendingStop = 0;

namespace {

bool IsSecondFunctionKey(unsigned key) { return key >= kAutoPunch && key <= kUndo; }

}  // namespace

MainDialog::MainDialog(int level) : Dialog(level, 0, 0) { InitMenu(); }

MainDialog::~MainDialog()
{
    if (tree && ioMenu == tree->IoMenu())
        ioMenu = nullptr;
}

Dialog *MainDialog::Make() { return new MainDialog(0); }

int MainDialog::ButtonRelease(unsigned key)
{
    if (Controller *c = theController)
        c->ResetIdle();
    if (key >= kTrack1 && key <= kTrack48) {
        TrackRelease(key);
        return Continue();
    }
    switch (key) {
    case kMenuEscFP: MenuRelease(); return Continue();
    case kLeft:
    case kRight:
    case rootkey::kDiskSpace:
        if (Controller *c = theController)
            c->DisplayTimeRemaining(0);
        return Continue();
    case rootkey::kO: return Continue();
    default: return Dialog::ButtonRelease(key);
    }
}

// The track of a release is the track of its press: the same shift, link
// and 49-96 page rules.
void MainDialog::TrackRelease(unsigned key)
{
    Controller *c = theController;
    if (!c)
        return;
    int track = int(key) - 1;
    if (Shifted() && c->RovazUrizFlag() && MORVA_veroZadirFlag == 0)
        track += 24;
    if (c->Tracks49_96Flag())
        track += 48;
    if (c->ZoomTrackSoloFlag())
        // A key has no caller to report to: what the command did shows on the lights and the display.
        (void)c->SetZoomTrackSolo(track, 0);
    else if (c->TrackSoloFlag())
        // A key has no caller to report to: what the command did shows on the lights and the display.
        (void)c->SetTrackSolo(track, 0);
}

void MainDialog::MenuRelease()
{
    if (menuPending == 1)
        OpenMainMenu();
    menuPending = 0;
}

void MainDialog::OpenMainMenu()
{
    if (mainMenu && theDialogManager)
        theDialogManager->PushDialog(new MenuDialog(mainMenu, 1, 0, 0));
}

int MainDialog::Tick()
{
    ArrowStep();
    MarkStep();
    int result = 0;
    if (Alarms(&result))
        return result;
    return Dialog::Tick();
}

unsigned MainDialog::PendingTicks()
{
    const int ticks = MORVA_playTicks;
    return unsigned(std::clamp(ticks, 1, int(kPendingCount)));
}

void MainDialog::Push(Dialog *dialog)
{
    if (theDialogManager)
        theDialogManager->PushDialog(dialog);
    else
        delete dialog;
}

void MainDialog::Refresh()
{
    Dialog::Refresh();
    Grafix::OutToMainDialog();
}

int MainDialog::ButtonPress(unsigned key)
{
    Controller *c = theController;
    if (!c)
        return 0;
    if (RecordSafeGuard(key))
        return 0;
    c->ResetIdle();
    // The solo mode of "TRACK SOLO": the soloed unit of a link in solo
    // mode solos as if the mode were off.
    int localSolo = MORVA_veroZadirFlag;
    if (c->RovazUrizFlag() && theRovazUriz && theRovazUriz->IsSoloed())
        localSolo = 0;
    ClearPending(key);
    if (key >= kTrack1 && key <= kTrack48) {
        TrackKey(key);
        return 0;
    }
    if (IsTransportKey(key))
        return Dialog::ButtonPress(FoldFrontPanel(key));
    if (key == 0 || key > kFind)
        return 0;
    if (!DirectKey(key, localSolo))
        (void)OpenKey(key);
    return 0;
}

// SHUTTLE and JOG: the key of the wheel's present mode stops, the other
// enters its mode.
void MainDialog::WheelModeKey(unsigned key)
{
    Controller *c = theController;
    BlinkOpBlock blink(this);
    const bool inMode = key == kShuttle ? c->ShuttleFlag() : c->JogFlag();
    // A key has no caller to report to: what the command did shows on the lights and the display.
    (void)(inMode ? c->Stop(0) : c->Scrub(key == kShuttle ? 0 : 1));
}

// In shuttle mode the wheel's steps set the shuttle speed; in jog mode the
// controller's jog servo reads the wheel itself.
int MainDialog::Wheel(int movement, unsigned counter)
{
    Controller *c = theController;
    if (c && c->ShuttleFlag())
        // A wheel step has no caller to report to: the speed shows on the lights and the display.
        (void)c->Shuttle(movement, counter);
    return 0;
}

int MainDialog::IsJogWheelActive() const { return 1; }

bool MainDialog::RecordSafeGuard(unsigned key)
{
    Controller *c = theController;
    if (!c->RecSafeFlag() || c->State() != Controller::Recording)
        return false;
    switch (key) {
    // A key has no caller to report to: what the command did shows on the lights and the display.
    case kSafe: (void)c->RecSafeFlag(0); break;
    case kPlay:
    case kPlayFP:
        // A key has no caller to report to: what the command did shows on the lights and the display.
        (void)c->RecSafeFlag(0);
        PlayCountdown(MORVA_playTicks);
        break;
    case kStop:
    case kStopFP: {
        // A key has no caller to report to: what the command did shows on the lights and the display.
        (void)c->RecSafeFlag(0);
        BlinkOpBlock blink(this);
        // A key has no caller to report to: what the command did shows on the lights and the display.
        (void)c->Stop(0);
        break;
    }
    default: break;
    }
    return true;
}

// A pending delayed play survives only a RECORD press, a pending delayed
// rewind only a PLAY press.
void MainDialog::ClearPending(unsigned key)
{
    if (IsSecondFunctionKey(key))
        menuPending = 0;
    if (key != kRecord && key != kRecordFP)
        PlayCountdown(0);
    if (key != kPlay && key != kPlayFP)
        RewindCountdown(0);
    if (key != kLeft && key != kRight)
        arrowPending = 0;
    if (key != rootkey::kMarkIn && key != rootkey::kMarkOut)
        markPending = 0;
}

void MainDialog::TrackKey(unsigned key)
{
    Controller *c = theController;
    int track = int(key) - 1;
    if (Shifted() && c->RovazUrizFlag() && MORVA_veroZadirFlag == 0)
        track += 24;
    if (c->IsCompactGroupingOnAndAllowed() && MORVA_veroZadirFlag)
        c->Tracks49_96Light(0);
    else if (c->Tracks49_96Flag())
        track += 48;
    if (c->ZoomTrackSoloFlag())
        // A key has no caller to report to: what the command did shows on the lights and the display.
        (void)c->SetZoomTrackSolo(track, 1);
    else if (c->TrackSoloFlag())
        // A key has no caller to report to: what the command did shows on the lights and the display.
        (void)c->SetTrackSolo(track, 1);
    else if (Held(kShift) && MORVA_veroZadirFlag)
        // A key has no caller to report to: what the command did shows on the lights and the display.
        (void)c->TrackInput(track);
    else
        // A key has no caller to report to: what the command did shows on the lights and the display.
        (void)c->TrackArm(track);
}

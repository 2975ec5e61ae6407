/*
 * Reverses the clipboard on a page's first tick, or plays it in a listen mode that lasts as long
 * as its page. Both pages reach the clipboard through the controller's system and refuse to start
 * without one. The reverse page goes from Tick to Accept, which waits for the controller and then
 * closes or shows a message. The listen page keeps a `listening` flag that Finish and the
 * destructor both test, so the switch-off is sent once, whichever of them comes first.
 */
#include "dialog/ClipboardDialogs.h"

#include "control/Controller.h"
#include "dialog/EditChainDialogs.h"
#include "dialog/PanelKey.h"
#include "engine/RI8.h"
#include "model/Clipboard.h"
#include "model/Song.h"
#include "model/System.h"
#include "panel/BlinkOpBlock.h"
#include "rtx/RTXDebug.h"

namespace {

constexpr unsigned kPasteKey = 80;
constexpr unsigned kListenKey = 95;

const Clipboard *TheClip()
{
    const ::System *system = theController ? theController->System() : nullptr;
    return system ? system->Clip() : nullptr;
}

// A missing controller, system or clipboard counts as empty, so code past this test may use
// TheClip() without a null check of its own.
bool ClipEmpty()
{
    const Clipboard *clip = TheClip();
    return !clip || (long long)clip->Length() == 0;
}

}  // namespace

// ---- ReverseClipboardDialog ---------------------------------------------------------

ReverseClipboardDialog::ReverseClipboardDialog(int level) : TwoLineDialog(level, 0, 0) {}

void ReverseClipboardDialog::Initialize()
{
    TwoLineDialog::Initialize();
    CursorOff();
    if (ClipEmpty())
        Message("NOTHING TO RVRS", nullptr, 1);
    else if (editchain::LowMemory())
        Message("OUT OF MEMORY", "CAN'T DO REVERSE", 1);
}

int ReverseClipboardDialog::Tick()
{
    if (started)
        return Continue();
    // Set ahead of Accept, so the flag already holds if the page ticks again before Accept
    // returns.
    started = 1;
    return Accept();
}

int ReverseClipboardDialog::Accept()
{
    Controller *c = theController;
    err::Code status = err::NoError;
    if (c) {
        // The clipboard alone is reversed: the shared edit record is not
        // written back first.
        BlinkOpBlock block(this);
        status = c->NPEReverse(&block);
    }
    if (status == err::NoError)
        return Complete();
    RTXDebug::Printf("Reverse failed: %d\n", int(status));
    return Message("NO DISK SPACE", "CAN'T REVERSE", 1);
}

// ---- ListenDialog ---------------------------------------------------------------------

ListenDialog::ListenDialog(int level) : TwoLineDialog(level, kPasteKey, kListenKey) {}

ListenDialog::~ListenDialog()
{
    if (listening) {
        RTXDebug::Printf("Listen page closed from below: listen off\n");
        ListenOff();
    }
}

int ListenDialog::Where(SampleNumber position, SampleNumber start, SampleNumber length)
{
    const long long at = position, from = start, end = from + (long long)length;
    // The end is tested first, so with length 0 a position at the start gives -2, not -1. With
    // start 1000 and length 500, position 1500 gives -2, 1000 gives -1 and 1200 gives 0.
    if (at >= end)
        return -2;
    if (at <= from)
        return -1;
    return 0;
}

void ListenDialog::Initialize()
{
    TwoLineDialog::Initialize();
    Controller *c = theController;
    const Clipboard *clip = TheClip();
    const ::Song *song = c ? c->Song() : nullptr;
    if (ClipEmpty() || !song) {
        Message("NOTHING IN CLIP", nullptr, 1);
        return;
    }
    if (clip->SourceAudioFormat() != song->AudioFormat()) {
        Message("WRONG BIT RES", "LISTEN CANCELLED", 1);
        return;
    }
    // From here on Finish or the destructor will send Listen(0); the refusals above return with
    // the flag still 0 and send nothing.
    listening = 1;
    CursorOff();
    BlinkOpBlock block(this);
    if (RI8 *engine = theRI8)
        engine->GetClipBoardWaveData();
    (void)c->Listen(1);  // it answers err::NoError; a transport failure is logged where it happens
}

int ListenDialog::Tick()
{
    // The base runs the delayed play and rewind of the transport keys.
    if (int pops = TwoLineDialog::Tick())
        return pops;
    Controller *c = theController;
    const Clipboard *clip = TheClip();
    const ::Song *song = c ? c->Song() : nullptr;
    if (!clip || !song)
        return Continue();
    const SampleNumber position = c->CurSample();
    const int code = Where(position, song->StartTime(), clip->Length());
    c->ShowSMPTE(position);
    c->ShowDisplay(code, 0, "", "CLP");
    // Both conditions are needed: a transport stopped inside the clip keeps the page open for
    // another play, and so does one still rolling past the end.
    if (c->State() == Controller::Stopped && code == -2)
        return Complete();
    return Continue();
}

int ListenDialog::ButtonPress(unsigned key)
{
    if (key == panelkey::kStop || key == panelkey::kStopFP)
        return Cancel();
    return TwoLineDialog::ButtonPress(key);
}

void ListenDialog::Finish()
{
    if (listening) {
        BlinkOpBlock block(this);
        ListenOff();
    }
    TwoLineDialog::Finish();
}

void ListenDialog::ListenOff()
{
    listening = 0;
    if (Controller *c = theController)
        (void)c->Listen(0);  // it answers err::NoError
}

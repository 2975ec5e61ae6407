#include "dialog/ModifyEditDialogs.h"

#include "audio/Audio.h"
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/EditChainDialogs.h"
#include "dialog/EditRecord.h"
#include "dialog/Field.h"
#include "dialog/GainChainDialogs.h"
#include "dialog/LoopChainDialogs.h"
#include "dialog/MessageDialog.h"
#include "dialog/MoveChainDialogs.h"
#include "dialog/NumericField.h"
#include "dialog/PasteChainDialogs.h"
#include "dialog/PitchChainDialogs.h"
#include "dialog/SlideChainDialogs.h"
#include "grafix/Grafix.h"
#include "model/Clipboard.h"
#include "model/NPEData.h"
#include "model/Song.h"
#include "model/System.h"
#include "panel/BlinkOpBlock.h"
#include "panel/Buttons.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"

namespace {

// The undo levels' operation codes.
enum Operation : int {
    kNone = 0,
    kRecord = 1,
    kCut = 2,
    kCopy = 3,
    kPaste = 4,
    kMove = 5,
    kErase = 6,
    kLoop = 7,
    kSlide = 8,
    kReverse = 9,
    kImport = 10,
    kInsert = 11,
    kGain = 12,
    kPitch = 13,
};

constexpr int kTimeFieldId = 1;
constexpr int kPlayXfadeMs = 5;
constexpr int kMidXfade = 0;
// The out-of-range answer stays two seconds of the 20 Hz tick.
constexpr int kOutOfRangeTicks = 40;
constexpr int kTracksPerBank = 48;
constexpr unsigned kNoCancelKey = 0;  // the re-punch pages have no cancel key of their own

void ChangePoints()
{
    if (Grafix *g = theGrafix)
        g->ChangePoints();
}

NPEData *StandingNPE()
{
    Controller *c = theController;
    ::System *system = c ? c->System() : nullptr;
    return system ? system->NPE() : nullptr;
}

long SampleRate()
{
    Controller *c = theController;
    return c ? long(c->SampleRate()) : 48000;
}

// The REC IN and REC OUT marks on the punch points of the controller's
// current edit parameters, and the locate points redrawn.
void MarkPunchPoints()
{
    Controller *c = theController;
    const NPEData *npe = StandingNPE();
    if (!c || !npe)
        return;
    c->MarkRecIn(npe->ToStart());
    c->MarkRecOut(npe->ToEnd());
    ChangePoints();
}

// ---- what can be modified ------------------------------------------------------------

enum class Refusal { None, ZeroLevels, MultiplePunch, NoActiveEdit };

// A recording can be modified when its take can be laid again: a card that
// keeps one channel per track at 192 kHz, punch points saved with the
// level, and the take on the clipboard (one punch range on every track).
Refusal RecordRefusal(const NPEData *saved, const Clipboard *clip)
{
    Refusal refusal = Refusal::None;
    if (theAudio && theAudio->InterleaveFactor(192000) > 1) {
        RTXDebug::Printf("Can't modify record on non-PellucorPlus\n");
        refusal = Refusal::NoActiveEdit;
    }
    if (!saved || (long long)saved->ToEnd() == 0) {
        RTXDebug::Printf("Can't modify record done on pre-4.00 software\n");
        refusal = Refusal::NoActiveEdit;
    }
    if (!clip || (long long)clip->Length() == 0) {
        RTXDebug::Printf("Can't modify a non-linear record\n");
        refusal = Refusal::MultiplePunch;
    }
    return refusal;
}

Refusal Modifiable(::Song *song, ::System *system)
{
    if (!song || song->UndoDimension() == 0)
        return Refusal::ZeroLevels;
    const int level = song->UndoLevel();
    const int operation = song->UndoOperation(level);
    if (song->UndoFlag(level) || operation == kNone || operation == kReverse || operation == kImport)
        return Refusal::NoActiveEdit;
    if (operation == kRecord)
        return RecordRefusal(song->UndoNPE(level), system ? system->Clip() : nullptr);
    return Refusal::None;
}

Dialog *RefusalMessage(Refusal refusal, int level)
{
    switch (refusal) {
    case Refusal::ZeroLevels: return new MessageDialog("  CAN'T MODIFY  ", "ZERO UNDO LEVELS", level);
    case Refusal::MultiplePunch: return new MessageDialog("  CAN'T MODIFY  ", " MULTIPLE PUNCH ", level);
    case Refusal::NoActiveEdit:
    case Refusal::None: break;
    }
    return new MessageDialog("NO ACTIVE EDIT", "PRESS ANY BUTTON", level);
}

// The first page of the modify chain of `operation`, and where the
// transport goes for it (from the exchanged parameters `npe`).
struct FirstPage {
    Dialog *page;
    SampleNumber locate;
};

FirstPage ChainFirstPage(int operation, const NPEData &npe, int level)
{
    switch (operation) {
    case kRecord: MarkPunchPoints(); return {new RePunchXfadeDialog(level), npe.ToStart()};
    case kCut: return {new CutXfadeDialog(level), npe.FromStart()};
    case kCopy: return {new CopyXfadeDialog(level), npe.FromStart()};
    case kPaste: return {new PasteXfadeDialog(level), npe.ToStart()};
    case kMove: return {new MoveXfadeDialog(level), npe.FromStart()};
    case kErase: return {new EraseXfadeDialog(level), npe.FromStart()};
    case kLoop: return {new LoopXfadeDialog(level), npe.FromStart()};
    case kSlide: return {new SlideXfadeDialog(level), npe.FromStart()};
    case kInsert: return {new InsertXfadeDialog(level), npe.FromStart()};
    case kGain: return {new GainXfadeDialog(level), npe.FromStart()};
    case kPitch: return {new PitchXfadeDialog(level), npe.FromStart()};
    default: break;
    }
    return {nullptr, SampleNumber::Invalid()};
}

// The crossfade times a re-punch puts back when it is done.
struct XfadeTimes {
    int edit = 5, punch = 5, donePunch = 5;
};

void SendXfadeTimes(const XfadeTimes &t)
{
    if (Controller *c = theController)
        (void)c->XfadeTime(t.edit, kPlayXfadeMs, t.punch,
                           t.donePunch);  // the engine's failure is logged; it answers err::NoError
}

// The answer to a punch point outside the recorded range: the message for
// two seconds (the dialog loop runs meanwhile), then the transport at the
// range's limit and the page offering it.
int OutOfRange(SMPTETransportDialog *page, const char *line0, SampleNumber limit)
{
    PushModal(new MessageTimeoutDialog(line0, " ORIGINAL PUNCH", 0, kOutOfRangeTicks));
    Controller *c = theController;
    if (!c)
        return page->Continue();
    SampleNumber at = limit;
    (void)c->GotoSample(&at, 0);  // a refused locate leaves the transport where it was
    page->SetSMPTE(c->CurSample());
    return page->Continue();
}

// The stored point when defined, else the current position.
SampleNumber PointOrHere(SampleNumber stored)
{
    if (!stored.IsInvalid())
        return stored;
    Controller *c = theController;
    return c ? c->CurSample() : SampleNumber(SampleNumber::ZeroBias());
}

// A re-punch the engine refused has rolled back, leaving the recording
// undone: it is redone on its own tracks (a recording is redone only on
// the tracks of the edit mask), and the edit parameters go back to those
// from before the modify, the level keeping the recording's own.
void RestoreRecording(const NPEData &standing, LogicalChannelMask recorded)
{
    Controller *c = theController;
    if (!c)
        return;
    LogicalChannelMask mask = c->EditMask();
    (void)c->SetEditMask(&recorded, 0);  // stores the mask; it answers err::NoError
    const err::Code redone = c->RedoEdit();
    (void)c->SetEditMask(&mask, 0);
    if (redone != err::NoError) {
        RTXDebug::Printf("Modify: redo of the recording answered %d\n", int(redone));
        return;
    }
    // The redo exchanged the level's parameters with the re-punch's: one
    // more exchange gives the level the recording's again.
    (void)c->UndoNPE();  // exchanges two records; it answers err::NoError
    c->NPESetData(&standing);
    SendXfadeTimes({standing.EditXfadeTime(), standing.PunchXfadeTime(), standing.DonePunchXfadeTime()});
}

}  // namespace

// ---- the dispatcher ---------------------------------------------------------------------

Dialog *ModifyEditDialog::NewDialog(int level)
{
    Controller *c = theController;
    ::Song *song = c ? c->Song() : nullptr;
    ::System *system = c ? c->System() : nullptr;
    const Refusal refusal = Modifiable(song, system);
    if (refusal != Refusal::None)
        return RefusalMessage(refusal, level);
    if (editchain::LowMemory())
        return new MessageDialog("OUT OF MEMORY", "CAN'T DO MODIFY", level);
    (void)c->UndoNPE();  // exchanges two records; it answers err::NoError
    const NPEData *npe = StandingNPE();
    FirstPage first = ChainFirstPage(song->UndoOperation(song->UndoLevel()), *npe, level);
    if (!first.page)
        return RefusalMessage(Refusal::NoActiveEdit, level);
    SampleNumber at = first.locate;
    (void)c->GotoSample(&at, 0);  // a refused locate leaves the transport where it was
    return first.page;
}

// ---- the re-punch's crossfade -------------------------------------------------------

RePunchXfadeDialog::RePunchXfadeDialog(int level) : XfadeDialog("RECORD:    XFADE", level, kNoCancelKey, 1) {}

RePunchXfadeDialog::~RePunchXfadeDialog() { Edit_ModifyEnded(); }

void RePunchXfadeDialog::Initialize()
{
    XfadeDialog::Initialize();
    Edit_ModifyBegun();
}

void RePunchXfadeDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, Prompt()));
    AddField(new StaticField(0, 0, 1, "   xxxx mSec  "));
    AddField(TimeField(kTimeFieldId, 3, Edit_Edit->PunchXfadeTime()));
}

int RePunchXfadeDialog::Accept()
{
    const int v = int(TimeValue(kTimeFieldId));
    Edit_Edit->PunchXfadeTime(v);
    Edit_Edit->DonePunchXfadeTime(v);
    Edit_Edit->XfadeTime(v, SampleRate());
    editchain::Push(new RePunchFromStartDialog(Level() + 1));
    return Continue();
}

// ---- the punch-in -------------------------------------------------------------------

RePunchFromStartDialog::RePunchFromStartDialog(int level)
    : SMPTETransportDialog("RECORD:       IN", "REC", level, kNoCancelKey, 0, 1)
{}

int RePunchFromStartDialog::ButtonPress(unsigned key)
{
    if (Edit_ModifyCancel(key))
        return Cancel();
    return SMPTETransportDialog::ButtonPress(key);
}

SampleNumber RePunchFromStartDialog::InitialTime()
{
    const SampleNumber t = PointOrHere(Edit_Edit->ToStart());
    MarkPunchPoints();
    Controller *c = theController;
    if (c && (long long)c->CurSample() != (long long)t) {
        BlinkOpBlock block(this);
        SampleNumber at = t;
        (void)c->GotoSample(&at, 0);  // a refused locate leaves the transport where it was
    }
    return t;
}

int RePunchFromStartDialog::Accept()
{
    const SampleNumber in = GetSample();
    Edit_Edit->ToStart(in);
    if ((long long)in < (long long)Edit_Edit->FromStart())
        return OutOfRange(this, "IN POINT BEFORE", Edit_Edit->FromStart());
    if ((long long)in > (long long)Edit_Edit->FromEnd())
        return OutOfRange(this, "IN POINT BEYOND", Edit_Edit->FromEnd());
    editchain::Push(new RePunchFromEndDialog(Level() + 1));
    return Continue();
}

// ---- the punch-out and the re-punch ---------------------------------------------------

RePunchFromEndDialog::RePunchFromEndDialog(int level)
    : SMPTETransportDialog("RECORD:      OUT", "REC", level, kNoCancelKey, 0, 1)
{}

int RePunchFromEndDialog::ButtonPress(unsigned key)
{
    if (Edit_ModifyCancel(key))
        return Cancel();
    return SMPTETransportDialog::ButtonPress(key);
}

SampleNumber RePunchFromEndDialog::InitialTime()
{
    const SampleNumber t = PointOrHere(Edit_Edit->ToEnd());
    MarkPunchPoints();
    if (Controller *c = theController) {
        BlinkOpBlock block(this);
        SampleNumber at = t;
        (void)c->GotoSample(&at, 0);  // a refused locate leaves the transport where it was
    }
    return t;
}

int RePunchFromEndDialog::Accept()
{
    const SampleNumber out = GetSample();
    Edit_Edit->ToEnd(out);
    if (!IsValidEdit((long long)Edit_Edit->ToStart(), (long long)out, Edit_Edit->EditXfadeCount(), kMidXfade, 0))
        return Continue();
    if ((long long)out < (long long)Edit_Edit->FromStart())
        return OutOfRange(this, "OUT POINT BEFORE", Edit_Edit->FromStart());
    if ((long long)out > (long long)Edit_Edit->FromEnd())
        return OutOfRange(this, "OUT POINT BEYOND", Edit_Edit->FromEnd());

    Controller *c = theController;
    ::Song *song = c ? c->Song() : nullptr;
    if (!c || !song)
        return Complete();
    // Since the modify began the level holds the standing parameters.
    NPEData standing;
    if (const NPEData *saved = song->UndoNPE(song->UndoLevel()))
        standing = *saved;
    const XfadeTimes kept{standing.EditXfadeTime(), standing.PunchXfadeTime(), standing.DonePunchXfadeTime()};
    const LogicalChannelMask recorded = Edit_Edit->FromTracksLogical();
    err::Code result = err::NoError;
    {
        BlinkOpBlock block(this);
        Edit_SetData();  // undoes the recording, then the record is the controller's
        if (const NPEData *npe = StandingNPE())
            SendXfadeTimes({npe->EditXfadeTime(), npe->PunchXfadeTime(), npe->DonePunchXfadeTime()});
        result = c->NPERePunch(&block);
        if (NPEData *npe = StandingNPE()) {
            npe->EditXfadeTime(kept.edit);
            npe->PunchXfadeTime(kept.punch);
            npe->DonePunchXfadeTime(kept.donePunch);
        }
        SendXfadeTimes(kept);
        if (result != err::NoError)
            RestoreRecording(standing, recorded);
    }
    if (result != err::NoError) {
        RTXDebug::Printf("NPERePunch rc %d [%s]\n", int(result), ErrorText(int(result)));
        return Message("MODIFY FAILED", "PRESS ANY BUTTON", 1);
    }
    MarkPunchPoints();
    return Complete();
}

// ---- the re-punch's tracks ----------------------------------------------------------

RePunchToTracksDialog::RePunchToTracksDialog(int level)
    : TrackSelectDialog(0, Edit_Edit->FromTracksLogical(), 0, level, 0, 0)
{}

const char *RePunchToTracksDialog::FormatString() { return "RECORD:   TRACKS\n&SAME   &TRACK ARM"; }

void RePunchToTracksDialog::Initialize()
{
    Edit_GetData(1);
    xfadeType = 0;
    TrackSelectDialog::Initialize();
    const LogicalChannelMask source = Edit_Edit->FromTracksLogical();
    if (source != FirstChoice())
        ShowPicked(source);
    Edit_Edit->XfadeType(xfadeType);
    if (editchain::LowMemory())
        Message("OUT OF MEMORY", "CAN'T DO EDIT", 1);
}

int RePunchToTracksDialog::ButtonPress(unsigned key)
{
    if (Edit_ModifyCancel(key))
        return Cancel();
    if (!Buttons::IsTrack(key))
        return TrackSelectDialog::ButtonPress(key);
    Controller *c = theController;
    if (!c)
        return Continue();
    int track = int(key) - 1;
    if (c->Tracks49_96Flag())
        track += kTracksPerBank;
    if (inOnly && track >= c->NumLogicalTracks(0))
        return Continue();
    const LogicalChannelMask source = Edit_Edit->FromTracksLogical();
    if (track < kTracksPerBank && source.Track(track) && Choice() == 0)
        ShowPicked(source);
    (void)c->SetTrackEdit(track);  // toggles within the valid tracks; it answers err::NoError
    return Continue();
}

int RePunchToTracksDialog::Accept()
{
    Controller *c = theController;
    if (!c || c->EditMask().IsZero())
        return Continue();
    TrackSelectDialog::Accept();
    Edit_Edit->ToTracksLogical(c->EditMask());
    editchain::Push(new RePunchFromStartDialog(Level() + 1));
    return Continue();
}

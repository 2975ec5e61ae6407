/*
 * Carries out link commands by passing them to the program's global objects: the controller first
 * of all, and through it the song, preferences and system, plus the engine, audio, display,
 * archiver and dialog manager. Queries answer with a fixed fallback when their object is absent,
 * while commands sent through MORVA_LINK_SEND return the controller's code or a refusal. Settings
 * that a parameterless controller call depends on are stored before that call, and display
 * refreshes and dirty marks come after the change. The class keeps no data of its own, so what it
 * reports is whatever those objects hold at the moment of the call.
 */
#include "shell/ControllerLinkTarget.h"

#include <cstdlib>
#include <cstring>

#include "archiver/Archiver.h"
#include "audio/Audio.h"
#include "control/Controller.h"
#include "control/MountGate.h"
#include "dialog/DialogManager.h"
#include "engine/RI8.h"
#include "grafix/Grafix.h"
#include "model/NPEData.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Song.h"
#include "model/System.h"
#include "panel/BlinkOpBlock.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXDriver.h"
#include "rtx/RTXTime.h"

namespace {

// Shared refusal code. It also answers an edit number that Edit does not know and a mount turned
// away by the gate, so a caller cannot conclude from it alone that the controller is absent.
constexpr int kNoController = int(err::CommandRefused);
// The link task's own ID as the engine's trigger owner.
constexpr int kLinkTriggerOwner = RovazUriz::kTriggerOwner;

// These four helpers read the global pointer afresh on each call. Song, preferences and system are
// reached through the controller, so without a controller all four give null.
Controller *C() { return theController; }
::Song *S() { return theController ? theController->Song() : nullptr; }
::Prefs *P() { return theController ? theController->Prefs() : nullptr; }
::System *Sys() { return theController ? theController->System() : nullptr; }

}  // namespace

// Expands to several statements ending in a return, so it has to be the last thing in a function
// body and can stand there once. It declares a local named c, which the arguments must not clash
// with. The arguments are evaluated after the null check, so nothing in them runs without a
// controller.
#define MORVA_LINK_SEND(call)                                                                                          \
    Controller *c = C();                                                                                               \
    if (!c)                                                                                                            \
        return kNoController;                                                                                          \
    return int(c->call)

// Any archiver state other than 0 counts as busy; with no archiver the answer is false.
bool ControllerLinkTarget::ArchiverBusy() { return theArchiver && theArchiver->State() != 0; }
int ControllerLinkTarget::State() { return C() ? int(C()->State()) : 0; }
int ControllerLinkTarget::Direction() { return C() ? C()->Direction() : 1; }
// Without a controller the three positions come back as SampleNumber::Invalid() instead of sample
// 0, which could be mistaken for a real position.
SampleNumber ControllerLinkTarget::CurSample() { return C() ? C()->CurSample() : SampleNumber::Invalid(); }
SampleNumber ControllerLinkTarget::MarkIn() { return C() ? C()->MarkIn() : SampleNumber::Invalid(); }
SampleNumber ControllerLinkTarget::MarkOut() { return C() ? C()->MarkOut() : SampleNumber::Invalid(); }

LogicalChannelMask ControllerLinkTarget::ArmMask()
{
    // The controller keeps its arm mask by physical channel, so it is converted here before it
    // goes to the link, which asks for logical channels.
    return C() ? C()->Physical2LogicalMask(C()->ArmMask()) : LogicalChannelMask();
}

LogicalChannelMask ControllerLinkTarget::Physical2LogicalMask(PhysicalChannelMask mask)
{
    // With no controller to define the grouping, both mask words are copied bit for bit. That is a
    // one-to-one mapping, in line with the fallback of 1 in PhysicalTracksPerLogicalTrack.
    return C() ? C()->Physical2LogicalMask(mask) : LogicalChannelMask(mask.Mask(0), mask.Mask(1));
}

PhysicalChannelMask ControllerLinkTarget::InstalledStorageTracksMask()
{
    // Without an engine to ask, every track is reported as installed.
    return theRI8 ? theRI8->InstalledStorageTracksMask() : PhysicalChannelMask::AllTracks();
}

bool ControllerLinkTarget::AutoPunchFlag() { return P() && P()->AutoPunchFlag(); }
bool ControllerLinkTarget::BlinkRecordFlag() { return C() && C()->BlinkRecordFlag(); }
// The fallback of 24 matches the one in NumLogicalTracks, so the two agree when there is no
// controller.
int ControllerLinkTarget::NumViewableTracks() { return C() ? C()->NumViewableTracks() : 24; }
bool ControllerLinkTarget::RestoreSlaveArmMaskFlag() { return C() && C()->RestoreSlaveArmMaskFlag(); }

void ControllerLinkTarget::RestoreSlaveArmMaskFlag(bool on)
{
    if (C())
        C()->RestoreSlaveArmMaskFlag(on ? 1 : 0);
}

PhysicalChannelMask ControllerLinkTarget::ArmMaskCopy() { return C() ? C()->ArmMaskCopy() : PhysicalChannelMask(); }

void ControllerLinkTarget::ArmMaskCopy(PhysicalChannelMask mask)
{
    if (C())
        C()->ArmMaskCopy(mask);
}

// The controller task runs at one priority on this platform; the raise is
// only logged under the link's debug switch.
void ControllerLinkTarget::RaiseControllerPriority(bool) {}

// Also used by the methods below that change preferences, points, names or notes. The controller's
// result is dropped, so they cannot tell whether the mark was taken.
void ControllerLinkTarget::DirtyState(unsigned flags)
{
    if (C())
        (void)C()->DirtyState(flags);
}

void ControllerLinkTarget::LinkSwitch(int on)
{
    if (C())
        (void)C()->RovazUrizFlag(on, 0);
}

void ControllerLinkTarget::StartUpLinkMode(int mode)
{
    if (P())
        P()->StartUpLinkMode(mode);
    // The mark follows the store, so whoever acts on it finds the new mode already in the
    // preferences.
    DirtyState(Controller::kDirtyPrefs);
}

void ControllerLinkTarget::CancelMessages(bool on)
{
    if (theDialogManager)
        theDialogManager->CancelMessageDialogFlag(on ? 1 : 0);
}

// std::rand yields 0 to RAND_MAX, so the cast does not change the value, and the upper part of the
// unsigned range is not reached.
unsigned ControllerLinkTarget::Random() { return unsigned(std::rand()); }

int ControllerLinkTarget::NumLogicalTracks() { return C() ? C()->NumLogicalTracks(0) : 24; }
bool ControllerLinkTarget::RequestMoreTracks() { return C() && C()->RequestedTrackCount() != 0; }

LogicalChannelMask ControllerLinkTarget::RecordMask()
{
    // GetArmStatus fills both masks in one call; the armed one is needed just to make the call.
    // Without a controller, record stays as its default constructor left it.
    LogicalChannelMask armed, record;
    if (C())
        C()->GetArmStatus(&armed, &record);
    return record;
}

// Looks at the low 24 bits of the first mask word alone. A word of 0x00000004 gives true, while
// 0x01000000 gives false because its one set bit lies above the 24. ArmMask, by contrast, asks the
// controller and not the engine.
bool ControllerLinkTarget::EngineArmed() { return theRI8 && (theRI8->ArmMask().Mask(0) & 0xFFFFFF) != 0; }
bool ControllerLinkTarget::IsInstantRecordMode() { return C() && C()->IsInstantRecordMode(); }
bool ControllerLinkTarget::TrackSoloFlag() { return C() && C()->TrackSoloFlag(); }
bool ControllerLinkTarget::AutoMarkInOutFlag() { return P() && P()->AutoMarkInOutFlag(); }
int ControllerLinkTarget::ArmMode() { return P() ? int(P()->ArmMode()) : 0; }
int ControllerLinkTarget::PhysicalTracksPerLogicalTrack() { return C() ? C()->PhysicalTracksPerLogicalTrack(0) : 1; }

bool ControllerLinkTarget::EditAllTracks()
{
    if (!C())
        return false;
    // Both words must be equal, so one valid track missing from the edit mask makes the answer
    // false, and so does an extra bit outside the valid tracks.
    const LogicalChannelMask edit = C()->EditMask(), valid = C()->ValidTracks();
    return edit.Mask(0) == valid.Mask(0) && edit.Mask(1) == valid.Mask(1);
}

void ControllerLinkTarget::SlaveTrackName(int masterTrack, const std::string &name)
{
    // Passes the name to the song under the master's track number, then has the display redraw its
    // names. Unlike TrackName, it does not mark the project dirty.
    if (::Song *s = S())
        s->SlaveTrackName(masterTrack, name.c_str());
    if (theGrafix)
        theGrafix->ChangeNames();
}

// ---- transport ----------------------------------------------------------------------

int ControllerLinkTarget::StopAt(SampleNumber at) { MORVA_LINK_SEND(StopAt(&at)); }

void ControllerLinkTarget::AbortRecordFlag(int on)
{
    if (C())
        C()->AbortRecordFlag(on);
}

int ControllerLinkTarget::Play(int mode, unsigned long counter) { MORVA_LINK_SEND(Play(mode, counter)); }
int ControllerLinkTarget::Record(unsigned long counter) { MORVA_LINK_SEND(Record(counter)); }

void ControllerLinkTarget::Wind(int direction)
{
    if (!C())
        return;
    // The direction is set first so that it is already in place when the state changes to Winding.
    C()->Direction(direction);
    C()->State(Controller::Winding, 0);
}

void ControllerLinkTarget::CurSample(SampleNumber at)
{
    if (C())
        C()->CurSample(at);
}

// The controller takes positions by pointer. The address passed is that of this method's own
// parameter, which lives until the call returns, so the caller's value cannot be altered through
// it. StopAt, CueRI8, GotoSample and the mask senders work the same way.
int ControllerLinkTarget::PauseRI8(SampleNumber at, int pause) { MORVA_LINK_SEND(PauseRI8(&at, pause)); }
int ControllerLinkTarget::StartRI8(int mode, unsigned long counter) { MORVA_LINK_SEND(StartRI8(mode, counter)); }
int ControllerLinkTarget::CueRI8(SampleNumber at) { MORVA_LINK_SEND(CueRI8(&at)); }
int ControllerLinkTarget::GotoSample(SampleNumber at) { MORVA_LINK_SEND(GotoSample(&at, 0)); }
int ControllerLinkTarget::Scrub(int state) { MORVA_LINK_SEND(Scrub(state)); }

int ControllerLinkTarget::ShuttleToSeekSpeed(long speed, unsigned long counter)
{
    MORVA_LINK_SEND(ShuttleToSeekSpeed(speed, counter));
}

void ControllerLinkTarget::UpdateTransport()
{
    if (C())
        C()->UpdateTransport();
}

int ControllerLinkTarget::SyncJog(int mode, int value, unsigned long counter)
{
    MORVA_LINK_SEND(SyncJog(mode, value, counter));
}

int ControllerLinkTarget::AbortSyncJog() { MORVA_LINK_SEND(AbortSyncJog()); }

int ControllerLinkTarget::SlipDelta(int samples, int track, unsigned short *result)
{
    MORVA_LINK_SEND(SlipDelta(samples, track, result));
}

int ControllerLinkTarget::MoveAudio(SampleNumber offset) { MORVA_LINK_SEND(MoveAudio(&offset)); }
int ControllerLinkTarget::ShowPllLock(int on) { MORVA_LINK_SEND(ShowPllLock(on)); }
// A result of exactly 1 counts as a successful claim; other results, and a missing engine, give
// false.
bool ControllerLinkTarget::ClaimTrigger() { return theRI8 && theRI8->ClaimTrigger(kLinkTriggerOwner) == 1; }
int ControllerLinkTarget::AlignmentCheck() { MORVA_LINK_SEND(AlignmentCheck()); }

int ControllerLinkTarget::AlignmentData(SampleNumber at, unsigned long value)
{
    MORVA_LINK_SEND(AlignmentData(&at, value));
}

unsigned long ControllerLinkTarget::GoBoundary(unsigned long counter)
{
    // Without audio the counter is returned unchanged, so the caller goes on with the moment it
    // asked for. PauseBoundary does the same with its sample.
    return theAudio ? theAudio->GoBoundary(counter, 2) : counter;
}

SampleNumber ControllerLinkTarget::PauseBoundary(SampleNumber at)
{
    return theAudio ? theAudio->PauseBoundary(at) : at;
}

// ---- arming and masks ------------------------------------------------------------------

void ControllerLinkTarget::MarkIn(SampleNumber at)
{
    if (C())
        C()->MarkIn(at);
}

void ControllerLinkTarget::MarkOut(SampleNumber at)
{
    if (C())
        C()->MarkOut(at);
}

int ControllerLinkTarget::TrackArm(int track) { MORVA_LINK_SEND(TrackArm(track)); }

int ControllerLinkTarget::MultiTrackArm(LogicalChannelMask mask, int count)
{
    MORVA_LINK_SEND(MultiTrackArm(&mask, count));
}

int ControllerLinkTarget::SetEditMask(LogicalChannelMask mask) { MORVA_LINK_SEND(SetEditMask(&mask, 0)); }
int ControllerLinkTarget::SetSoloMask(PhysicalChannelMask mask, int value)
{
    MORVA_LINK_SEND(SetSoloMask(&mask, value));
}

int ControllerLinkTarget::SetZoomSoloMask(PhysicalChannelMask mask, int value)
{
    MORVA_LINK_SEND(SetZoomSoloMask(&mask, value));
}

int ControllerLinkTarget::MuteAudio(int mute) { MORVA_LINK_SEND(MuteAudio(mute, 0xFFFFFFFFul)); }

int ControllerLinkTarget::DigitalInTracks(int allTracks, LogicalChannelMask tracks)
{
    // SetDigitalIO takes no arguments, so the flag and the tracks are put into the song before it
    // is called. The song is reached through the controller, so if the controller is missing,
    // neither is changed and the refusal leaves no half-made setting.
    if (::Song *s = S()) {
        s->DigitalInAllTracksFlag(allTracks);
        s->DigitalInTracksPref(tracks);
    }
    MORVA_LINK_SEND(SetDigitalIO());
}

int ControllerLinkTarget::DigitalRouting(int enable)
{
    // DigitalAssign takes no arguments either, so the enable flag is set on the link object first.
    // That object does not depend on the controller: the flag changes even when the call then
    // returns kNoController.
    if (RovazUriz *link = theRovazUriz)
        link->DigitalEnableFlag(enable);
    MORVA_LINK_SEND(DigitalAssign());
}

void ControllerLinkTarget::SlaveTrackNameMode(bool on)
{
    if (C())
        C()->SlaveTrackNameMode(on);
}

void ControllerLinkTarget::SlaveTrackNameButtonLight(int track)
{
    if (C())
        C()->SlaveTrackNameButtonLight(track);
}

// Reports 0 with or without a controller, as ScreenSaverLock and ShowDebugStatus do, in contrast
// to the commands that go through the macro.
int ControllerLinkTarget::ResetPeaks()
{
    if (C())
        C()->ResetPeaks();
    return 0;
}

int ControllerLinkTarget::ScreenSaverLock(int lock)
{
    if (C())
        C()->ScreenSaverLock(lock);
    return 0;
}

// ---- edits and undo ----------------------------------------------------------------------

int ControllerLinkTarget::Edit(int op, const LinkEditRecord &r)
{
    Controller *c = C();
    ::System *system = Sys();
    // Both are checked before anything is written, so this refusal leaves the edit parameters as
    // they were.
    if (!c || !system)
        return kNoController;
    // The edit calls below receive just the blink block, so the range, tracks, crossfade and gain
    // are handed over through the system's NPEData. SetParameter writes to the same object: a
    // crossfade time set there by parameter 4 is replaced by the one in this record.
    NPEData *npe = system->NPE();
    npe->FromStart(r.fromStart);
    npe->FromEnd(r.fromEnd);
    npe->FromRef(r.fromRef);
    npe->ToStart(r.toStart);
    npe->ToTracks(r.toTracks);
    npe->FromTracks(r.fromTracks);
    npe->LoopCount(r.loopCount);
    npe->SlideTime(int(r.slideTime));
    npe->EditXfadeTime(r.xfadeTime);
    npe->EditXfadeCount(int(r.xfadeCount));
    npe->EditMode(r.editMode);
    npe->GainStart(int(r.gainStart));
    npe->GainEnd(int(r.gainEnd));
    // The point list is copied for a paste alone; other edits leave the points already in the
    // block untouched. The loop ends at kMaxPoints even if the record's count is higher.
    if (op == 4) {
        npe->PointCount(r.pointCount);
        for (int i = 0; i < r.pointCount && i < LinkEditRecord::kMaxPoints; ++i) {
            npe->PastePoint(i, r.points[i]);
            npe->PasteType(i, r.pointTypes[i]);
        }
    }
    // Lives until the function returns, so it covers the whole edit; the result is worked out
    // before it is destroyed.
    BlinkOpBlock blink(nullptr, "    WORKING     ");
    // The numbers are not continuous. Operation 10, for example, reaches the default and is
    // refused, but by then the parameters above have already been stored.
    switch (op) {
    case 2: return int(c->NPECut(&blink));
    case 3: return int(c->NPECopy(&blink));
    case 4: return int(c->NPEPaste(&blink));
    case 5: return int(c->NPEMove(&blink));
    case 6: return int(c->NPEErase(&blink));
    case 7: return int(c->NPELoop(&blink));
    case 8: return int(c->NPESlide(&blink));
    case 9: return int(c->NPEReverse(&blink));
    case 11: return int(c->NPEInsert(&blink));
    case 12: return int(c->NPEGainChange(&blink));
    case 136: return int(c->NPESlideStart(&blink));
    default: return kNoController;
    }
}

void ControllerLinkTarget::EditRecordOf(const NPEData *npe, LinkEditRecord *r)
{
    // With no source the record is left exactly as the caller passed it.
    if (!npe)
        return;
    // Runs opposite to Edit, from the parameter block back to a record. The track masks are not
    // written and keep the caller's values. Points are copied whatever the operation was, under
    // the same kMaxPoints limit.
    r->fromStart = npe->FromStart();
    r->fromEnd = npe->FromEnd();
    r->fromRef = npe->FromRef();
    r->toStart = npe->ToStart();
    r->loopCount = npe->LoopCount();
    r->slideTime = npe->SlideTime();
    r->xfadeTime = npe->EditXfadeTime();
    r->xfadeCount = npe->EditXfadeCount();
    r->editMode = npe->EditMode();
    r->gainStart = npe->GainStart();
    r->gainEnd = npe->GainEnd();
    r->pointCount = npe->PointCount();
    for (int i = 0; i < r->pointCount && i < LinkEditRecord::kMaxPoints; ++i) {
        r->points[i] = npe->PastePoint(i);
        r->pointTypes[i] = npe->PasteType(i);
    }
}

int ControllerLinkTarget::UndoDimension() { return S() ? S()->UndoDimension() : 0; }
int ControllerLinkTarget::UndoLevel() { return S() ? S()->UndoLevel() : 0; }
int ControllerLinkTarget::UndoOperation(int level) { return S() ? S()->UndoOperation(level) : 0; }
int ControllerLinkTarget::UndoEdit() { MORVA_LINK_SEND(UndoEdit()); }
int ControllerLinkTarget::RedoEdit() { MORVA_LINK_SEND(RedoEdit()); }
int ControllerLinkTarget::ResetUndo(int value) { MORVA_LINK_SEND(ResetUndo(value)); }

// ---- settings ------------------------------------------------------------------------------

unsigned long ControllerLinkTarget::SampleRate() { return S() ? (unsigned long)S()->SampleRate() : 48000; }
bool ControllerLinkTarget::HasAudio() { return S() && S()->HasAudio(); }

unsigned long ControllerLinkTarget::InterleaveFactor(unsigned long rate)
{
    // A factor of 1 is the neutral answer when there is no audio object to ask.
    return theAudio ? theAudio->InterleaveFactor(rate) : 1;
}

int ControllerLinkTarget::SetSampleRate(unsigned long rate) { MORVA_LINK_SEND(SampleRate(long(rate), 0)); }
int ControllerLinkTarget::AudioFormat() { return S() ? S()->AudioFormat() : 0; }
int ControllerLinkTarget::SetAudioFormat(int format) { MORVA_LINK_SEND(AudioFormat(format)); }

int ControllerLinkTarget::MarkPoint(SampleNumber at, int id, int type, const std::string &name, int multi)
{
    Controller *c = C();
    if (!c)
        return kNoController;
    // The value of multi is tested before id, so multi 1 with id -1 goes to MarkMultiIn and not to
    // MarkIn. With any other multi, the ids -1, -2 and -3 stand for the in, out and reference
    // marks. Type and name matter just in the last branch, for an ordinary point.
    if (multi == 1)
        c->MarkMultiIn(at, id);
    else if (multi == 2)
        c->MarkMultiOut(at, id);
    else if (id == -1)
        c->MarkIn(at);
    else if (id == -2)
        c->MarkOut(at);
    else if (id == -3)
        c->MarkRef(at);
    else
        c->MarkPoint(at, id, type, name.c_str());
    // Comes after the branches so that the display redraws with the new mark in place, whichever
    // kind it was.
    if (theGrafix)
        theGrafix->ChangePoints();
    return 0;
}

int ControllerLinkTarget::ReloadUndo(int levels)
{
    Controller *c = C();
    if (!c)
        return kNoController;
    // The result is held back while the song takes the new number of levels and the display is
    // refreshed. Both happen whatever the controller returned, and the sender still gets its code.
    const int result = int(c->ReloadUndo(levels));
    if (::Song *s = S())
        s->UndoDimension(levels);
    if (theGrafix)
        theGrafix->ChangeStatus();
    return result;
}

uint64_t ControllerLinkTarget::InstalledMemory() { return RTXMemory::InstalledMemory(); }

int ControllerLinkTarget::ScreenView(int which, int argument)
{
    Grafix *g = theGrafix;
    if (!g)
        return 0;
    // Selectors not listed, such as 2 to 5, do nothing and still return 0, the same answer as when
    // there is no display.
    switch (which) {
    case 0: g->HorzZoom(argument); break;
    case 1: g->DebugFlag(argument); break;
    case 6: g->VertZoom(argument, 0); break;
    case 7: g->VertScroll(argument); break;
    case 8: g->VertZoomSolo(argument); break;
    default: break;
    }
    return 0;
}

void ControllerLinkTarget::FirstTrack(int first, int viewable)
{
    if (theGrafix)
        theGrafix->SetFirstTrack(first, viewable);
}

int ControllerLinkTarget::SetParameter(int parameter, unsigned long value, int extra)
{
    Controller *c = C();
    ::Prefs *p = P();
    ::Song *s = S();
    ::System *system = Sys();
    // All four objects are required whichever parameter was sent, so the cases below can use them
    // without checks of their own. A parameter that needs the preferences alone is therefore
    // refused too when the song is missing.
    if (!c || !p || !s || !system)
        return kNoController;
    // Most cases work on this int. Those that take a sample position read the original value
    // instead, because narrowing could cut off its upper bits.
    const int v = int(value);
    NPEData *npe = system->NPE();
    // The controller takes the four crossfade times together. Each case stores its one new time
    // first, and this then reads all four back: parameter 5 with value 30 sets the play time to 30
    // and sends it along with the unchanged edit, punch and done-punch times.
    auto xfades = [&] {
        return int(
            c->XfadeTime(npe->EditXfadeTime(), npe->PlayXfadeTime(), npe->PunchXfadeTime(), npe->DonePunchXfadeTime()));
    };
    // Cases that return a controller call pass on its code. Those that just store a value return
    // 0, so for them 0 means stored and not checked.
    switch (parameter) {
    case 1: return int(c->VariSpeedFlag(v));
    case 2: return int(c->VariSpeedFactor(v));
    case 3: return int(c->SmpteRate(v));
    case 4: npe->EditXfadeTime(v); return xfades();
    case 5: npe->PlayXfadeTime(v); return xfades();
    case 6: npe->PunchXfadeTime(v); return xfades();
    case 7: npe->DonePunchXfadeTime(v); return xfades();
    // The request is logged and answered with 0, so the sender sees success although no setting
    // changes.
    case 8: RTXDebug::Printf("MLNK: Long crossfades cannot be forced on this unit (%d)\n", v); return 0;
    case 9: s->PreRoll(v); return 0;
    case 10: s->PostRoll(v); return 0;
    case 11: return int(c->PreRollFlag(v));
    case 12: return int(c->AutoInputFlag(v));
    case 13: c->AutoPlayFlag(v); return 0;
    case 14: c->AutoPunchFlag(v); return 0;
    case 15: c->CycleFlag(v, nullptr); return 0;
    case 16: return int(c->RecSafeFlag(v));
    case 17: return int(c->RecClear());
    case 18: return int(c->TrackSolo(v, extra));
    case 19: return int(c->ZoomTrackSolo(v, extra));
    case 20: return int(c->GotoProject(v, nullptr));
    case 21: {
        SampleNumber at{int64_t(value)};
        return int(c->StartTime(&at));
    }
    case 23: return int(c->Listen(v));
    case 24: s->DisplayMode(v); return int(c->SetPrefs());
    case 25: c->SyncDisplay(v); return 0;
    case 26: {
        SampleNumber at{int64_t(value)};
        return int(c->SyncOffset(&at, extra));
    }
    case 27:
        // Three numbers share one value: bits 0 to 15, 16 to 23 and 24 to 31. For 0x040404B0 the
        // low half is 0x04B0, or 1200 beats in ten minutes (120 a minute), followed by 4 beats to
        // the bar and 4 to the whole note. The 0xFF mask also removes sign bits that the shift may
        // bring in when v is negative.
        s->BeatsPerTenMinutes(v & 0xFFFF);
        s->BeatsPerBar((v >> 16) & 0xFF);
        s->BeatsPerWholeNote((v >> 24) & 0xFF);
        (void)c->SetPrefs();
        // Has to follow the three setters, since the counters depend on the tempo and bar values;
        // the display's scale is refreshed last.
        c->RecalcCounters();
        if (theGrafix)
            theGrafix->ChangeScale();
        return 0;
    case 30: return int(c->SetEditFlag(v));
    case 31: p->DigitalFormat(v); return 0;
    case 32: p->SlideUnits(v); return 0;
    case 33: p->RecordMode(v); return 0;
    case 34: p->ArmMode(v); return 0;
    case 35: p->SoloMode(v); return 0;
    case 36: p->SnapMode(v); return 0;
    case 37: p->PeakHoldTime(v); return 0;
    case 38: p->ClipHoldTime(v); return 0;
    case 39: p->WindRate(v); return 0;
    case 40: p->SaveStateDelay(v); return 0;
    case 41: p->DefaultField(v); return 0;
    case 42: p->ShowSubframes(v); return 0;
    case 43: p->DiskLowMinutes(v); return 0;
    case 44: p->BackupMode(v); return 0;
    case 45:
        // The default is held in two places, the preferences and a static of Song, and both are
        // set here so that they agree.
        p->DefaultSampleRate(v);
        ::Song::DefaultSampleRate(v);
        return 0;
    case 46: p->ScreenSaverDelay(v); return 0;
    case 47: p->AdatRouting(v); return 0;
    case 51: p->DefaultWaveNoiseFloor(v & 0xFFFF); return 0;
    case 53: npe->XfadeType(v); return 0;
    // Two 16-bit factors travel in one value, low half first: 0x00020001 becomes SetSDQFactor(1,
    // 2).
    case 54: return int(c->SetSDQFactor(v & 0xFFFF, (v >> 16) & 0xFFFF));
    // An unknown number is logged and answered with 42, and nothing has been changed by then.
    default: RTXDebug::Printf("MLNK: Unknown parameter %d\n", parameter); return 42;
    }
}

int ControllerLinkTarget::SetCurrentTime(tm *t) { return RTXTime::SetCurrentTime(t); }

// ---- state, disks and projects ----------------------------------------------------------------

int ControllerLinkTarget::SaveState() { MORVA_LINK_SEND(SaveState(0)); }

int ControllerLinkTarget::ClearLocates()
{
    if (::Song *s = S())
        s->RemoveAllPoints();
    DirtyState(Controller::kDirtyProject);
    if (theGrafix)
        theGrafix->ChangePoints();
    return 0;
}

int ControllerLinkTarget::Mount()
{
    Controller *c = C();
    if (!c)
        return kNoController;
    // The master's mount runs here whole, with no question in it: a quit
    // meanwhile waits for it, and one before it refuses it.
    MountGate::Step step(MountGate::Unit());
    // The step is a local of the function, so it stays held through the conversion, the project
    // load and the first save, up to whichever return is taken.
    if (!step.Open()) {
        RTXDebug::Printf("Link: the unit quits; the mount is refused\n");
        return kNoController;
    }
    // Each stage runs if the one before it returned 0; the first other code ends the mount and
    // goes back to the master.
    int result = int(c->Mount());
    if (result != 0)
        return result;
    {
        // The inner braces end this block before the one for loading is created, so the two do not
        // overlap.
        BlinkOpBlock convert(nullptr, " CONVERTING SYS ");
        // If both low bits are set, the mask is reduced to 1, which also drops any higher bits: 3
        // and 7 both become 1, while 2 is left alone.
        if ((c->ConvertMask() & 0x03) == 0x03)
            c->ConvertMask(1);
        result = int(c->ConvertAll(&convert));
    }
    if (result != 0)
        return result;
    BlinkOpBlock load(nullptr, "");
    // Project 1 is loaded when there are no preferences to name the current one.
    result = int(c->GotoProject(P() ? P()->CurProject() : 1, nullptr));
    ::System *system = Sys();
    // A disk on which no project is defined gets its first one saved at once. The dirty mark is
    // set before SaveState, so the project counts as changed when the save runs, and the save's
    // result becomes the result of the mount.
    if (result == 0 && system && system->Projects() && system->Projects()->DefinedProjects() == 0) {
        RTXDebug::Printf("Create the first project on this disk\n");
        DirtyState(Controller::kDirtyProject);
        result = int(c->SaveState(0));
    }
    return result;
}

int ControllerLinkTarget::Shutdown(int portable, int eject)
{
    // Must be created ahead of the macro, which ends in a return; it then lasts for the whole
    // shutdown call.
    BlinkOpBlock blink(nullptr, "");
    MORVA_LINK_SEND(Shutdown(&blink, portable, eject, 1));
}

int ControllerLinkTarget::ShowDebugStatus()
{
    if (C())
        C()->ShowDebugStatus();
    return 0;
}

int ControllerLinkTarget::SynkenBlinken(unsigned long value) { MORVA_LINK_SEND(SynkenBlinken(value)); }
int ControllerLinkTarget::Nothing() { MORVA_LINK_SEND(Nothing()); }
int ControllerLinkTarget::ProjectSlots() { return ProjectArray::kEntries; }

bool ControllerLinkTarget::ProjectDefined(int project)
{
    ::System *system = Sys();
    // Each step is checked in turn, so a missing system, project list or entry reads as not
    // defined.
    const Project *entry = system && system->Projects() ? system->Projects()->GetProject(project) : nullptr;
    return entry && entry->IsDefined();
}

int ControllerLinkTarget::NextFreeProject(int project)
{
    ::System *system = Sys();
    // Without a project list the number passed in comes straight back, so the result alone does
    // not prove that the slot is free.
    return system && system->Projects() ? system->Projects()->NextFreeProject(project) : project;
}

int ControllerLinkTarget::NameProject(int project, const std::string &name)
{
    Controller *c = C();
    if (!c)
        return kNoController;
    const int result = int(c->NameProject(project, name.c_str(), nullptr, nullptr));
    // The display and the dirty mark follow a successful rename alone; a refused one leaves both
    // untouched.
    if (result == 0) {
        if (theGrafix)
            theGrafix->ChangeStatus();
        DirtyState(Controller::kDirtyProject);
    }
    return result;
}

int ControllerLinkTarget::CopyProject(int from, int to, bool copyAudio)
{
    MORVA_LINK_SEND(CopyProject(from, to, copyAudio));
}
int ControllerLinkTarget::DeleteProject(int project) { MORVA_LINK_SEND(DeleteProject(project, 1)); }
int ControllerLinkTarget::SwapProjects(int a, int b) { MORVA_LINK_SEND(SwapProjects(a, b)); }

int ControllerLinkTarget::TrackName(int track, const std::string &name)
{
    // Returns 0 even when there is no song to take the name. The display is refreshed and the
    // project marked dirty in either case.
    if (::Song *s = S())
        s->TrackName(track, name.c_str());
    if (theGrafix)
        theGrafix->ChangeNames();
    DirtyState(Controller::kDirtyProject);
    return 0;
}

std::string ControllerLinkTarget::TrackName(int track)
{
    const ::Song *s = S();
    const char *name = s ? s->TrackName(track) : nullptr;
    // A missing song or a null name becomes an empty string, because building a std::string from
    // null is not allowed. The text is copied, so the caller does not depend on the song's own
    // buffer.
    return name ? name : "";
}

int ControllerLinkTarget::TrackNotes(int track, const std::string &text)
{
    if (::Song *s = S())
        s->TrackNotes(track, text.c_str());
    DirtyState(Controller::kDirtyProject);
    return 0;
}

// ---- flattening ---------------------------------------------------------------------------------

bool ControllerLinkTarget::CanFlattenProject(int project, int fillFront, int fillGaps, std::string *reason)
{
    Controller *c = C();
    if (!c)
        return false;
    // The two fill options are stored in the controller before the check and stay set after it.
    // FlattenProjectFiles stores its own again, so a run does not rely on the options of an
    // earlier check.
    c->FlattenFillFront(fillFront);
    c->FlattenFillGaps(fillGaps);
    // Zeroed so that both are valid empty strings if the controller writes nothing into them.
    char line1[64] = {}, line2[64] = {};
    const int ok = c->CanFlattenProject(project, line1, line2, nullptr);
    // The two lines are joined with a space. On success, or without a controller, the caller's
    // string is not touched, so it should be read after a refusal alone and may still be empty
    // then.
    if (!ok && reason)
        *reason = std::string(line1) + " " + line2;
    return ok != 0;
}

int ControllerLinkTarget::FlattenFilesRequiredSpace(int project)
{
    long long bytes = 0;
    MORVA_LINK_SEND(FlattenFilesRequiredSpace(project, &bytes));
}

int ControllerLinkTarget::FlattenProjectFiles(int project, int fillFront, int fillGaps, int mode)
{
    Controller *c = C();
    if (!c)
        return kNoController;
    c->FlattenFillFront(fillFront);
    c->FlattenFillGaps(fillGaps);
    // Created after the options are stored and kept until the controller's result is ready, so it
    // spans the whole run.
    BlinkOpBlock blink(nullptr, " PRE-PROCESSING ");
    return int(c->FlattenProjectFiles(project, &blink, mode));
}

#undef MORVA_LINK_SEND

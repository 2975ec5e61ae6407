// Controller: the mark points (mark-in and mark-out, the reference mark,
// record-in and record-out, the multi mark pairs), the next and previous
// locate point, pre-roll, post-roll and snapping, and the controller's side
// of the sync-mark trigger.
//
// The setters run on the controller task. A mark goes to the linked units
// before the song changes; the song change itself runs inside a
// RovazUrizBlock so that nothing it sets off is broadcast again. The getters
// and the three Apply queries run on any thread and only read.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "audio/Audio.h"
#include "control/Controller.h"
#include "engine/RI8.h"
#include "grafix/Grafix.h"
#include "model/LocatePoint.h"
#include "model/Prefs.h"
#include "model/SampleCounter.h"
#include "model/Song.h"
#include "remote/Display.h"
#include "remote/LED.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"

namespace {

// Link parameter that carries a locate or mark point.
constexpr int kPointParameter = 22;
// Link parameters of the pre-roll, the post-roll and the pre-roll switch.
constexpr int kPreRollParameter = 9, kPostRollParameter = 10, kPreRollSwitchParameter = 11;
// Key lights.
constexpr unsigned kPreRollLight = 85, kMarkSyncLight = 88;

// Without an audio object the position comes back unchanged, so marks can still be set.
SampleNumber EditBoundary(SampleNumber p, int mode) { return theAudio ? theAudio->EditBoundary(p, mode) : p; }

SampleNumber CueBoundary(SampleNumber p, int kind) { return theAudio ? theAudio->CueBoundary(p, kind) : p; }

// A mark may be set on this unit's own: not a link slave, or the soloed one.
bool MayMarkLocally() { return !theRovazUriz || !theRovazUriz->IsSlave() || theRovazUriz->IsSoloed(); }

}  // namespace

// ---- getters --------------------------------------------------------------

SampleNumber Controller::MarkPoint(int id) const
{
    // Only type 0 is looked up. The multi mark pairs are stored with types -1 and -2 and are not
    // found here.
    LocatePoint *p = song ? song->Point(id, 0) : nullptr;
    return p ? p->SongOffset() : SampleNumber::Invalid();
}

// ---- setters --------------------------------------------------------------

void Controller::MarkStatusChanged(bool inOutChanged)
{
    // The marks are read back from the song, so call this after the change, not before it.
    if (theGrafix)
        theGrafix->UpdateMarkStatus(MarkIn(), MarkOut(), MarkRef(), MarkRecIn(), MarkRecOut(), inOutChanged);
}

// Id and type together identify a point: an existing one is moved, otherwise a new one is added. A
// null name keeps the name of an existing point, while an empty string overwrites it. The song is
// not tested here, so callers must have done so.
void Controller::PlaceMark(SampleNumber position, int id, int type, const char *name)
{
    RovazUrizBlock block;
    if (LocatePoint *point = song->Point(id, type)) {
        point->SongOffset(position);
        if (name)
            point->Name(name);
        // Moving a point can break the order by position, which DoNextLocPoint relies on when it
        // walks the points by index.
        song->SortPoints();
        return;
    }
    auto *point = new LocatePoint(position, id, name ? name : "", type);
    if (!song->AddPoint(point)) {
        // The list is full: the song keeps what it has.
        RTXDebug::Printf("Controller: no room for locate point %d type %d\n", id, type);
        // The song takes the point over only when AddPoint succeeds; after a refusal it still
        // belongs to this method.
        delete point;
    }
}

// An invalid position removes the mark, and that removal is not sent over the link from here. A
// valid one is adjusted, sent or parked, placed, and then checked against its partner before the
// display is updated.
void Controller::SetSingleMark(SampleNumber position, int id, MarkLink link)
{
    if (!song)
        return;
    bool inOut = id == kMarkIn || id == kMarkOut;
    if (position.IsInvalid()) {
        song->RemovePoint(id, 0);
        MarkStatusChanged(inOut);
        return;
    }
    // Adjusted before the link is served, so the linked units receive the same position that the
    // song stores.
    position = EditBoundary(position, 0);
    if (theRovazUriz && link != MarkLink::NotSent) {
        if (link == MarkLink::Parkable && theRovazUriz->AutoMarkInOutBlockFlag()) {
            // A transport operation runs: it sends the point at its end.
            theRovazUriz->AutoMarkInOutPendingFlag(1);
            theRovazUriz->AutoMarkInOutSampleCount(position);
            theRovazUriz->AutoMarkInOutLocatePointID(id);
            theRovazUriz->AutoMarkInOutLocatePointType(0);
            if (MORVA_superDebugFlag)
                RTXDebug::Printf(id == kMarkIn ? "Controller::MarkIn(): MARK_IN pending on slave\n"
                                               : "Controller::MarkOut(): MARK_OUT pending on slave\n");
        } else {
            // The cast through long extends the sign, so a negative id survives: -1 becomes all
            // one bits and reads as -1 again when cast back.
            theRovazUriz->SetParameterSampleNumber(kPointParameter, position, (unsigned long)(long)id, 0, nullptr);
        }
    }
    PlaceMark(position, id, 0, nullptr);
    // In and out stay in order: the other point of the pair goes.
    if (id == kMarkIn) {
        // Equal positions count as out of order: a mark-in set at 5000 removes a mark-out at 5000
        // or earlier, but keeps one at 5001.
        SampleNumber out = MarkOut();
        if (!out.IsInvalid() && position.Sample() >= out.Sample())
            song->RemovePoint(kMarkOut, 0);
    } else if (id == kMarkOut) {
        SampleNumber in = MarkIn();
        if (!in.IsInvalid() && in.Sample() >= position.Sample())
            song->RemovePoint(kMarkIn, 0);
    }
    MarkStatusChanged(inOut);
}

void Controller::MarkIn(SampleNumber position) { SetSingleMark(position, kMarkIn, MarkLink::Parkable); }

void Controller::MarkOut(SampleNumber position) { SetSingleMark(position, kMarkOut, MarkLink::Parkable); }

// AlwaysSent skips the parking test, so the reference mark goes out even while a transport
// operation holds back mark-in and mark-out.
void Controller::MarkRef(SampleNumber position) { SetSingleMark(position, kMarkRef, MarkLink::AlwaysSent); }

// The record points stay on this unit: NotSent bypasses both the sending and the parking.
void Controller::MarkRecIn(SampleNumber position) { SetSingleMark(position, kMarkRecIn, MarkLink::NotSent); }

void Controller::MarkRecOut(SampleNumber position) { SetSingleMark(position, kMarkRecOut, MarkLink::NotSent); }

// Works like SetSingleMark for numbered pairs, counted from 1. The type tells the two ends apart,
// -1 for in and -2 for out, and an invalid position removes just the end that was addressed.
void Controller::SetMultiMark(SampleNumber position, int pair, bool in)
{
    if (!song)
        return;
    if (pair < 1 || pair > Song::kMultiMarkRanges) {
        RTXDebug::Printf("Controller: multi mark %d out of range\n", pair);
        return;
    }
    int id = in ? Song::MultiMarkInPointID(pair) : Song::MultiMarkOutPointID(pair);
    int type = in ? -1 : -2;
    int otherID = in ? Song::MultiMarkOutPointID(pair) : Song::MultiMarkInPointID(pair);
    int otherType = in ? -2 : -1;
    if (position.IsInvalid()) {
        song->RemovePoint(id, type);
        MarkStatusChanged(true);
        return;
    }
    position = EditBoundary(position, 0);
    // The link gets the pair number in place of the point's id; together with the type it names
    // the end of the pair.
    if (theRovazUriz)
        theRovazUriz->SetParameterSampleNumber(kPointParameter, position, (unsigned long)pair,
                                               (unsigned long)(long)type, nullptr);
    char name[LocatePoint::kNameSize];
    // Pair 3 gives "IN 03" or "OUT 03". The name is passed on every call, so it replaces whatever
    // the point was called before.
    std::snprintf(name, sizeof name, in ? "IN %02d" : "OUT %02d", pair);
    PlaceMark(position, id, type, name);
    // The pair must enclose some time: an in at 2000 removes an out at 2000 or earlier, and an out
    // at 2000 removes an in at 2000 or later.
    if (LocatePoint *other = song->Point(otherID, otherType)) {
        long long at = other->SongOffset().Sample();
        if (in ? at <= position.Sample() : at >= position.Sample())
            song->RemovePoint(otherID, otherType);
    }
    MarkStatusChanged(true);
}

void Controller::MarkMultiIn(SampleNumber position, int pair) { SetMultiMark(position, pair, true); }

void Controller::MarkMultiOut(SampleNumber position, int pair) { SetMultiMark(position, pair, false); }

void Controller::MarkPoint(SampleNumber position, int id, int type, const char *name)
{
    // An invalid position is ignored here, unlike in the mark setters, where it removes the point;
    // removal goes through DoRemovePoint.
    if (!song || position.IsInvalid())
        return;
    position = EditBoundary(position, 0);
    if (theRovazUriz)
        theRovazUriz->SetParameterSampleNumber(kPointParameter, position, (unsigned long)(long)id,
                                               (unsigned long)(long)type, name);
    // A missing name becomes an empty string, so that setting an existing point without a name
    // clears its old one. The link above still receives the null.
    PlaceMark(position, id, type, name ? name : "");
}

// Reports success even without a song, and does not pass the removal on to the link.
err::Code Controller::DoRemovePoint(int id, int type)
{
    if (song)
        song->RemovePoint(id, type);
    return err::NoError;
}

err::Code Controller::DoDefineLocatePoints() { return err::NoError; }

// ---- automatic marks ------------------------------------------------------

namespace {

void LogAutoMarkRefusal(const char *which, int prevState, int state, int autoMarkFlag)
{
    RTXDebug::Printf("***AutoMark %s not set\n", which);
    RTXDebug::Printf("prevState=%d, state=%d\n", prevState, state);
    RTXDebug::Printf("autoMarkInOutFlag=%d\n", autoMarkFlag);
    RTXDebug::Printf("IsSlave=%d, IsSoloed=%d\n", theRovazUriz && theRovazUriz->IsSlave() ? 1 : 0,
                     theRovazUriz && theRovazUriz->IsSoloed() ? 1 : 0);
}

}  // namespace

void Controller::AutoMarkIn(SampleNumber position)
{
    int autoMarkFlag = Prefs()->AutoMarkInOutFlag();
    // If the previous state was already recording, this is not the start of a new recording, and
    // the record-in point is kept.
    if (PrevState() == Recording) {
        LogAutoMarkRefusal("MarkRecIn", int(PrevState()), int(State()), autoMarkFlag);
        return;
    }
    // With auto punch the recording counts from mark-in, not from the position passed in, and
    // mark-in itself is left alone. If no mark-in exists, recordIn is invalid and MarkRecIn below
    // removes the old record-in point.
    SampleNumber recordIn = position;
    if (Prefs()->AutoPunchFlag())
        recordIn = MarkIn();
    else if (autoMarkFlag && MayMarkLocally())
        MarkIn(position);
    RTXDebug::Printf("***AutoMark Set MarkRecIn = %09llx\n", (unsigned long long)recordIn.Sample());
    MarkRecIn(recordIn);
    // The record-out of an earlier recording goes, so that it cannot be paired with the new
    // record-in.
    MarkRecOut(SampleNumber::Invalid());
}

void Controller::AutoMarkOut(SampleNumber position)
{
    int autoMarkFlag = Prefs()->AutoMarkInOutFlag();
    // The previous state held by the link counts as well, so a recording is still recognised when
    // this unit's own previous state no longer says so.
    bool recorded = PrevState() == Recording || (theRovazUriz && theRovazUriz->AutoMarkInOutPrevState() == Recording);
    if (!recorded) {
        LogAutoMarkRefusal("MarkRecOut", int(PrevState()), int(State()), autoMarkFlag);
        return;
    }
    if (Prefs()->AutoPunchFlag()) {
        // Auto punch ends the recording at mark-out. Without a mark-out the invalid value removes
        // the record-out point.
        SampleNumber out = MarkOut();
        RTXDebug::Printf("***AutoMark Set MarkRecOut = %09llx\n", (unsigned long long)out.Sample());
        MarkRecOut(out);
        return;
    }
    RTXDebug::Printf("***AutoMark Set MarkRecOut = %09llx\n", (unsigned long long)position.Sample());
    MarkRecOut(position);
    if (autoMarkFlag && MayMarkLocally())
        MarkOut(position);
}

// ---- next and previous locate point ---------------------------------------

err::Code Controller::DoNextLocPoint(SampleNumber *out, int next, int keep)
{
    // Gives now a usable value in case GetCurSample fails without writing one; its error is only
    // logged.
    SampleNumber now = CurSample();
    unsigned long counter = 0;
    long long sysTime = 0;
    PrintError(GetCurSample(&now, &counter, &sysTime), "GetCurSample");
    LocatePoint *found = nullptr;
    if (song) {
        int n = song->NumPoints();
        // The searches treat i as the last point at or before the current position: next starts at
        // i + 1, previous at i. With i at -1, next starts at the first point and previous finds
        // nothing.
        int i = song->NearestIndex(now);
        // Only points with an id above 0 count as locate points; the others are stepped over in
        // both directions. With points at 1000, 2000 and 3000, previous from 2500 gives 2000, but
        // from exactly 2000 it gives 1000.
        if (next) {
            for (int j = i + 1; j < n && !found; ++j)
                if (song->Index2Point(j)->ID() > 0)
                    found = song->Index2Point(j);
        } else {
            // A point exactly at the position is where the transport is:
            // previous means the one before it.
            int from = i >= 0 && song->Index2Point(i)->SongOffset().Sample() == now.Sample() ? i - 1 : i;
            for (int j = from; j >= 0 && !found; --j)
                if (song->Index2Point(j)->ID() > 0)
                    found = song->Index2Point(j);
        }
    }
    // When nothing is found the last located point stays as it was, even with keep set.
    if (found && keep) {
        LastLocateID(found->ID());
        LastLocateType(found->Type());
    }
    // Finding no point is not an error: the caller recognises it by the invalid position.
    if (out)
        *out = found ? found->SongOffset() : SampleNumber::Invalid();
    return err::NoError;
}

// ---- pre-roll, post-roll and snap -----------------------------------------

SampleNumber Controller::ApplyPreRoll(SampleNumber position) const
{
    if (position.IsInvalid())
        return position;
    SampleNumber result = position;
    if (song && song->PreRollFlag()) {
        // The length in seconds becomes samples, widened before multiplying so that the product
        // cannot overflow a 32-bit type: 5 seconds at 48000 is 240000.
        long long preRoll = (long long)song->PreRoll() * (long long)SampleRate();
        // Positions carry ZeroBias, so the song starts at that value and not at 0. A pre-roll of
        // 240000 samples from 100000 samples into the song would begin before it, and is cut to
        // the start.
        if (preRoll + SampleNumber::ZeroBias() > position.Sample())
            result = SampleNumber(SampleNumber::ZeroBias());
        else
            result = SampleNumber(position.Sample() - preRoll);
    }
    return CueBoundary(result, 0);
}

SampleNumber Controller::ApplyPostRoll(SampleNumber position) const
{
    if (position.IsInvalid())
        return position;
    // The pre-roll switch governs the post-roll too. Unlike the pre-roll, the sum is not limited.
    SampleNumber result = position;
    if (song && song->PreRollFlag())
        result = SampleNumber(position.Sample() + (long long)song->PostRoll() * (long long)SampleRate());
    return CueBoundary(result, 0);
}

// Direction -1 snaps backward, -2 and -3 snap forward or along the grid from mark-in, and all
// other values snap to the nearest point. With snapping off, or without a counter, only the edit
// boundary is applied.
SampleNumber Controller::ApplySnap(SampleNumber position, int direction) const
{
    if (position.IsInvalid())
        return position;
    SampleNumber result = position;
    SampleCounter *counter = Counter();
    if (Prefs()->SnapMode() != 0 && counter) {
        // The backward, forward and nearest snaps work on positions counted from 0, so the bias is
        // taken off here and put back on each result. SnapFrom gets biased values and its result
        // needs no further bias.
        long long unbiased = position.Unbias().Sample();
        if (direction == -1) {
            result = SampleNumber(counter->SnapBackward(unbiased)).Bias();
        } else if (direction == -2 || direction == -3) {
            SampleNumber in = MarkIn();
            if (in.IsInvalid())
                result = SampleNumber(counter->SnapForward(unbiased)).Bias();
            else
                // The grid is laid from mark-in, on the biased positions.
                result = SampleNumber(counter->SnapFrom(position.Sample(), in.Sample()));
        } else {
            result = SampleNumber(counter->SnapNearest(unbiased)).Bias();
        }
    }
    return EditBoundary(result, 1);
}

err::Code Controller::DoPreRollFlag(int on)
{
    if (!song)
        return err::NoError;
    // The lengths go out before the switch, so the linked units have them when pre-roll is turned
    // on.
    if (theRovazUriz) {
        theRovazUriz->SetParameter(kPreRollParameter, (unsigned long)song->PreRoll(), 0, nullptr);
        theRovazUriz->SetParameter(kPostRollParameter, (unsigned long)song->PostRoll(), 0, nullptr);
        theRovazUriz->SetParameter(kPreRollSwitchParameter, (unsigned long)on, 0, nullptr);
    }
    // Opened only after the three sends, because broadcasting is held back while the block exists.
    RovazUrizBlock block;
    song->PreRollFlag(on);
    // The light follows the flag read back from the song, not the argument.
    KeyLight(kPreRollLight, song->PreRollFlag());
    return err::NoError;
}

// ---- the sync-mark trigger ------------------------------------------------

void Controller::KeyLight(unsigned key, int on)
{
    if (theDisplay)
        theDisplay->Led()->ButtonLight(key, on);
    LogCall("ButtonLight", {uintptr_t(key), uintptr_t(on)});
}

// The argument is ignored: each call toggles. If the trigger is waiting it is cancelled, otherwise
// it is armed with the level from the preferences.
void Controller::SyncMarkTriggerWaitingFlag(int)
{
    if (syncMarkTriggerWaiting.load(std::memory_order_relaxed)) {
        syncMarkTriggerWaiting.store(0, std::memory_order_relaxed);
    } else {
        syncMarkTriggerWaiting.store(0, std::memory_order_relaxed);
        // The level is set while the flag is still 0 and the flag is raised only afterwards, so
        // the trigger does not count as waiting before the new threshold has been handed over.
        PrintError(SetThresholdLevel(Prefs()->SyncMarkTriggerLevel()), "SetThresholdLevel");
        syncMarkTriggerWaiting.store(1, std::memory_order_relaxed);
    }
    KeyLight(kMarkSyncLight, SyncMarkTriggerWaitingFlag());
    if (theGrafix)
        theGrafix->ChangeScale();
}

unsigned long Controller::ThresholdAmplitude(long decibels)
{
    // Converts decibels relative to 16-bit full scale into an amplitude, taken 0.1 dB lower: 0
    // gives 32391, -20 gives 3239, and 1 would exceed full scale and is limited to 32767.
    double amplitude = std::pow(10.0, (double(decibels) - 0.1) / 20.0) * 32767.0;
    // Limited before it becomes an integer: a level far above full scale
    // must not wrap to a small amplitude (or overflow the conversion).
    if (!(amplitude < 32767.0))
        return 0x7fff;
    return (unsigned long)(uint32_t)(long long)amplitude;
}

err::Code Controller::SetThresholdLevel(long decibels)
{
    unsigned long amplitude = ThresholdAmplitude(decibels);
    // The sample noted under the previous threshold is cleared before the engine gets the new
    // level, so that it is not taken for a result of the new one.
    ThresholdSample(SampleNumber::Invalid());
    return theRI8 ? theRI8->SetThresholdLevel(amplitude) : err::NoError;
}

void Controller::SetSyncMarkTriggerMode(int mode)
{
    if (theRI8)
        theRI8->SetSyncMarkTriggerMode(mode);
}

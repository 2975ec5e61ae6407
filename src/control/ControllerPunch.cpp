// Controller: punch-in (a recording's new regions become audio of the song)
// and re-punch (a kept take laid again between other in and out points).
//
// The engine records every punch into new files and queues the new regions
// with their punch flags; NPEPunchIn takes them in one undoable RECORD
// level. Per track the regions of one punch are collected in a punch list
// and laid into the track when the punch's last region arrives:
//
//   flag  meaning
//   1     first region of a punch
//   2     last region of a punch (a one-region punch has 1 and 2)
//   4     with 1: the punch-in is crossfaded (otherwise seamless)
//   8     with 2: the punch-out is crossfaded (otherwise seamless)
//
//   both ends seamless  the punch is merged into the list as it is; when
//                       every punch of the run is seamless nothing is
//                       rendered and the engine reloads the changed tracks
//   otherwise           the punch is laid with aligned crossfades of the
//                       punch-in (I) and punch-out (O) lengths centred on
//                       In = start + I/2 and Out = end - O/2 + 1
//
// A copy of the take stays on the clipboard in the copy layout (the
// recording's start R0 at time zero plus the 9999 ms handle) when every
// punch shared one start and one end and none was longer than an hour;
// otherwise the clipboard is left empty with the song's rate and format.
// Record-in and record-out mark R0 and R1 (R1 exclusive).
#include <array>

#include "audio/Audio.h"
#include "control/Controller.h"
#include "control/EditPrimitives.h"
#include "control/EditRollback.h"
#include "engine/RI8.h"
#include "engine/RecordStream.h"
#include "grafix/Grafix.h"
#include "model/Clipboard.h"
#include "model/Fade.h"
#include "model/FileMap.h"
#include "model/NPEData.h"
#include "model/Prefs.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "panel/LongOpBlock.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "util/UtilHooks.h"

namespace {

constexpr int kRecord = 1;
constexpr int kOverwrite = 1;
constexpr int kClipHandleMs = 9999;
constexpr long long kMaxTakeSeconds = 3600;
// Above this per-track rate with more than kBusyPlaybackTracks playing,
// every punch crossfade is kFastXfadeMs long.
constexpr unsigned long kFastXfadeRate = 96000;
constexpr int kBusyPlaybackTracks = 23;
constexpr int kFastXfadeMs = 5;

enum PunchFlag : unsigned { kFirst = 1, kLast = 2, kXfadeIn = 4, kXfadeOut = 8 };
enum SeamlessBit : int { kSeamlessIn = 1, kSeamlessOut = 2, kSeamlessBoth = 3 };

void Assert(bool ok, const char *text)
{
    if (!ok)
        AssertFailedLine(text, __FILE__, __LINE__, 0);
}

// Logs `text` when the list still holds regions and destroys them.
void ExpectEmpty(RegionList *list, const char *text)
{
    if (!list || list->IsEmpty())
        return;
    Assert(false, text);
    list->DestroyAll();
}

void DestroyList(RegionList *list)
{
    if (!list)
        return;
    list->DestroyAll();
    delete list;
}

SampleNumber Plus(SampleNumber s, long long d) { return SampleNumber((long long)s + d); }

// Whether some region of `list` plays a sample of [from, to].
bool PlaysBetween(const RegionList *list, SampleNumber from, SampleNumber to)
{
    void *pos = list ? list->GetHeadPosition() : nullptr;
    while (pos) {
        const Region *r = list->GetNext(pos);
        if (r->StartSample() > to)
            return false;
        if (r->EndSample() >= from)
            return true;
    }
    return false;
}

// Whether the region's file was made by the recording being taken in.
bool MadeByThisRecording(const Region *r)
{
    const FileMap *made = RecordStream::NewFilesMap();
    return made && made->Lookup(r->File().ID(), nullptr);
}

// A seamless punch's region holds what was recorded, from the punch-in to
// where the cards stopped; the cards record whole clusters, and the rest of
// its first and last file cluster holds what the track played there when
// the punch was made. Where the track plays nothing there, that rest is
// silence, so a first or last cluster that would play less than the fill
// minimum is played whole: the region takes in the silence recorded
// before the punch-in or after the punch-out (its punch points stay), and
// the track sounds the same. The take's file is not changed.
void FillEdgeClusters(int track, const RegionList *list, RegionList *punch)
{
    if (punch->IsEmpty())
        return;
    const long long least = (long long)RegionList::AbsMinSamplesPerCluster();
    Region *first = punch->GetHead();
    const SampleNumber start = first->StartSample();
    const long long spcFirst = first->SamplesPerCluster() ? (long long)first->SamplesPerCluster() : 1;
    const long long head = (long long)first->FileOffset() % spcFirst;
    if (head > 0 && (long long)first->ClusterSamples(start) < least && MadeByThisRecording(first) &&
        !PlaysBetween(list, Plus(start, -head), Plus(start, -1))) {
        first->StartSample(Plus(start, -head));
        first->FileOffset(SampleNumber((long long)first->FileOffset() - head));
        first->Length(SampleNumber((long long)first->Length() + head));
        RTXDebug::Printf("PunchIn: TR%02d plays its first cluster whole from %09llx\n", track,
                         (long long)first->StartSample());
    }
    Region *last = punch->GetTail();
    const SampleNumber end = last->EndSample();
    const long long spcLast = last->SamplesPerCluster() ? (long long)last->SamplesPerCluster() : 1;
    const long long tail = spcLast - 1 - ((long long)last->FileOffset() + (long long)last->Length() - 1) % spcLast;
    if (tail > 0 && (long long)last->ClusterSamples(last->AudibleClusterStart(end)) < least &&
        MadeByThisRecording(last) && !PlaysBetween(list, Plus(end, 1), Plus(end, tail))) {
        last->Length(SampleNumber((long long)last->Length() + tail));
        RTXDebug::Printf("PunchIn: TR%02d plays its last cluster whole to %09llx\n", track,
                         (long long)last->EndSample());
    }
}

// A stop ends the take where the cards stopped, which need not be on the
// edit grid (its last cluster too full to be played whole): the region's
// end goes to the grid, on into the take's own last cluster where the track
// plays nothing there (the cluster holds what the track played: silence),
// else back to the grid point before it, so the punch and what follows it
// meet on the grid. The grid divides the cluster, so the end stays in it.
void AlignEndToGrid(int track, const RegionList *list, RegionList *punch)
{
    if (punch->IsEmpty() || !theAudio)
        return;
    Region *last = punch->GetTail();
    const SampleNumber after = Plus(last->EndSample(), 1);
    const SampleNumber up = theAudio->EditBoundary(after, 1), down = theAudio->EditBoundary(after, 0);
    if (up == after)
        return;
    const long long length = (long long)last->Length();
    if (MadeByThisRecording(last) && !PlaysBetween(list, after, Plus(up, -1)))
        last->Length(SampleNumber(length + ((long long)up - (long long)after)));
    else if (length > (long long)after - (long long)down)
        last->Length(SampleNumber(length - ((long long)after - (long long)down)));
    else
        return;
    RTXDebug::Printf("PunchIn: TR%02d ends on the edit grid at %09llx\n", track, (long long)last->EndSample());
}

}  // namespace

// The working state of one punch-in run.
struct Controller::PunchRun {
    std::array<RegionList *, 48> lists{};
    unsigned long in = 0, out = 0;  // crossfade lengths of the punch in progress
    int seamless = 0;               // SeamlessBit of the punch in progress
    bool xfadeUsed = false;         // any punch of the run had a crossfaded end
    SampleNumber r0 = SampleNumber::BeyondEndOfTime();
    SampleNumber r1 = SampleNumber(SampleNumber::ZeroBias());
    bool keepTake = true;

    PunchRun()
    {
        for (auto &list : lists)
            list = new RegionList(10);
    }
    ~PunchRun()
    {
        for (auto *list : lists)
            DestroyList(list);
    }
    PunchRun(const PunchRun &) = delete;
    PunchRun &operator=(const PunchRun &) = delete;
};

// ---- punch-in ---------------------------------------------------------------

err::Code Controller::NPEPunchIn()
{
    LogCall("NPEPunchIn", {});
    if (!song || !system)
        return err::NoError;
    RTXSemaphoreBlock hold(Grafix::SongSem());
    if (abortRecordFlag) {
        AbortRecording();
        return err::NoError;
    }
    punchingOut = 1;
    // Opening the undo level cannot fail: it answers err::NoError.
    (void)DoPreEdit(kRecord);
    PunchRun run;
    PrepareTakeClipboard();
    Fade::InitMunge();
    Region *region = nullptr;
    int track = 0;
    unsigned int flags = 0;
    while (theRI8 && theRI8->GetNewRegion(&region, &track, &flags) && region)
        TakeNewRegion(run, region, track, flags);
    DescribeRecording(run);
    KeepTake(run);
    HandOverRecording(run);
    SmartDelete("Record", RecordStream::NewFilesMap());
    punchingOut = 0;
    return err::NoError;
}

// The recording is thrown away: its regions, its files; no level opens.
void Controller::AbortRecording()
{
    RTXDebug::Printf("***Aborting Record!***\n");
    if (theRI8)
        theRI8->ResetNewRegions();
    ReloadOverviews();
    if (theGrafix)
        theGrafix->ChangeTracks(Physical2LogicalMask(PhysicalChannelMask::AllTracks()));
    if (theRI8)
        PrintError(theRI8->Reload(PhysicalChannelMask::AllTracks()), "Engine Reload");
    SmartDelete("Record", RecordStream::NewFilesMap());
    abortRecordFlag = 0;
}

void Controller::PrepareTakeClipboard()
{
    Clipboard *clip = system->Clip();
    clip->Reset(system->NPE()->FromLength());
    clip->SourceProjNum(Prefs()->CurProject());
    clip->SourceSampleRate(int(song->SampleRate()));
    clip->SourceAudioFormat(song->AudioFormat());
}

unsigned long Controller::PunchXfadeCount(int ms) const
{
    const unsigned long rate = SampleRate();
    if (rate > kFastXfadeRate && theRI8 && theRI8->PlaybackTracks() > kBusyPlaybackTracks)
        ms = kFastXfadeMs;
    return M_XfadeTime2Count(ms, int(rate));
}

void Controller::TakeNewRegion(PunchRun &run, Region *region, int track, unsigned int flags)
{
    LongOpBlock::PrintfCurrent("    TRACK%2d     ", track + 1);
    if (!song->UndoList(song->UndoLevel(), track)) {
        // A track without a list gets an empty one first, so that its
        // undo copy brings it back to silence.
        if (!song->RegionList(track))
            song->RegionList(track, new RegionList(10));
        SaveUndo(track);
        ChangeTrack(track);
    }
    RegionList *punch = run.lists[size_t(track)];
    const NPEData *npe = system->NPE();
    if (flags & kFirst) {
        ExpectEmpty(punch, "punchList->IsEmpty()");
        if (flags & kXfadeIn) {
            run.xfadeUsed = true;
            run.in = PunchXfadeCount(npe->PunchXfadeTime());
        } else {
            run.seamless |= kSeamlessIn;
        }
    }
    punch->AddTail(region, DelRegion);
    if (!(flags & kLast))
        return;
    if (flags & kXfadeOut) {
        run.xfadeUsed = true;
        run.out = PunchXfadeCount(npe->DonePunchXfadeTime());
    } else {
        run.seamless |= kSeamlessOut;
    }
    EndPunch(run, track);
}

// The punch of `track` is complete: settle its crossfades, note its range,
// keep a copy for the take and lay it into the song.
void Controller::EndPunch(PunchRun &run, int track)
{
    RegionList *punch = run.lists[size_t(track)];
    const long long length = (long long)punch->Length();
    if (length < (long long)(run.in + run.out)) {
        // Too short for both crossfades: two equal ones of about half the
        // punch each, on the card's edit grid.
        const SampleNumber quarter(length / 4);
        const long long q = theAudio ? (long long)theAudio->EditBoundary(quarter, 0) : (long long)quarter;
        run.in = run.out = (unsigned long)(2 * q);
        Assert(run.seamless == 0, "!seemlessMask");
    }
    const SampleNumber in = Plus(punch->StartSample(), (long long)(run.in / 2));
    const SampleNumber out = Plus(punch->EndSample(), 1 - (long long)(run.out / 2));
    RTXDebug::Printf("PunchIn: TR%02d IN=%09llx OUT=%09llx XIN=%lu XOUT=%lu%s\n", track, (long long)in, (long long)out,
                     run.in, run.out, run.seamless == kSeamlessBoth ? " SEAMLESS" : "");
    RegionList *list = song->RegionList(track);
    if (run.seamless == kSeamlessBoth) {
        FillEdgeClusters(track, list, punch);
        AlignEndToGrid(track, list, punch);
    }
    NoteTakeRange(run, punch);
    if (run.keepTake)
        CopyPunchToTake(run, track, in, out);
    if (run.seamless == kSeamlessBoth) {
        list->MergeRegions(punch);
        Assert(list->Integrity({.boundaries = true}), "theSong->RegionList( track )->Integrity( TRUE )");
    } else {
        if (err::Code rc = list->MungeAlignedRegions(track, punch, in, Plus(out, -1), run.in, run.out))
            RTXDebug::Printf("PunchIn: TR%02d crossfade failed (%d)\n", track, int(rc));
    }
    ExpectEmpty(punch, "punchList->IsEmpty()");
    run.in = run.out = 0;
    run.seamless = 0;
}

// R0 and R1 take in the punch. The take is kept only while every punch
// shares one start and one end, and none is longer than an hour.
void Controller::NoteTakeRange(PunchRun &run, const RegionList *punch)
{
    const SampleNumber start = punch->PunchStart();
    const SampleNumber end = Plus(punch->PunchEnd(), 1);
    // An earlier punch that did not start and end where this one does
    // (earlier, later or both) makes the tracks' takes unequal.
    const bool first = run.r0 == SampleNumber::BeyondEndOfTime();
    if (!first && (start != run.r0 || end != run.r1))
        run.keepTake = false;
    if (start < run.r0)
        run.r0 = start;
    if (end > run.r1)
        run.r1 = end;
    const long long limit = kMaxTakeSeconds * (long long)SampleRate();
    if ((long long)punch->Length() > limit) {
        if (run.keepTake)
            RTXDebug::Printf("***Not saving punch to clip--longer than %d seconds\n", int(kMaxTakeSeconds));
        run.keepTake = false;
    }
}

void Controller::CopyPunchToTake(PunchRun &run, int track, SampleNumber in, SampleNumber out)
{
    RegionList *copy = run.lists[size_t(track)]->Duplicate();
    if (!copy)
        return;
    Clipboard *clip = system->Clip();
    if (!clip->List(track))
        clip->List(track, new RegionList(10));
    RegionList *take = clip->List(track);
    clip->Length(SampleNumber((long long)copy->PunchEnd() - (long long)copy->PunchStart() + 1));
    if (run.seamless == kSeamlessBoth) {
        take->MergeRegions(copy);
        Assert(take->Integrity({.boundaries = true}), "theSystem->Clip()->List( track )->Integrity( TRUE )");
    } else {
        if (err::Code rc = take->MungeAlignedRegions(track, copy, in, Plus(out, -1), run.in, run.out))
            RTXDebug::Printf("PunchIn: TR%02d take crossfade failed (%d)\n", track, int(rc));
    }
    ExpectEmpty(copy, "dupList->IsEmpty()");
    delete copy;
}

// The level's parameter copy describes the recording, so that an undo
// brings back a record a re-punch can work from.
void Controller::DescribeRecording(const PunchRun &run)
{
    NPEData *npe = song->UndoNPE(song->UndoLevel());
    if (!npe)
        return;
    const PhysicalChannelMask changed = ChangedTracks();
    npe->FromTracks(changed);
    npe->ToTracks(changed);
    npe->FromStart(run.r0);
    npe->ToStart(run.r0);
    npe->FromEnd(run.r1);
    npe->ToEnd(run.r1);
    npe->EditMode(kOverwrite);
}

void Controller::KeepTake(const PunchRun &run)
{
    Clipboard *clip = system->Clip();
    const bool anyPunch = run.r0 != SampleNumber::BeyondEndOfTime();
    if (!run.keepTake || !anyPunch) {
        clip->Reset(SampleNumber(0));
        clip->SourceSampleRate(int(song->SampleRate()));
        clip->SourceAudioFormat(song->AudioFormat());
        return;
    }
    const SampleNumber back((long long)run.r0 - SampleNumber::ZeroBias());
    const SampleNumber handle((long long)M_XfadeTime2Count(kClipHandleMs, int(SampleRate())));
    for (int t = 0; t < Clipboard::kTracks; ++t) {
        RegionList *take = clip->List(t);
        if (!take)
            continue;
        take->MoveRegionsBackward(back);
        take->MoveRegionsForward(handle);
    }
    MarkRecIn(run.r0);
    MarkRecOut(run.r1);
}

// Rendered crossfades go through the edit's hand-over; a recording of
// seamless punches only has the engine reload the tracks it changed.
void Controller::HandOverRecording(PunchRun &run)
{
    if (run.xfadeUsed) {
        for (auto *list : run.lists)
            ExpectEmpty(list, "punchList->IsEmpty()");
        if (err::Code rc = Fade::PerformMunge())
            RTXDebug::Printf("PunchIn: crossfade render failed (%d)\n", int(rc));
        PostEdit();
        DownloadChanges(CurSample());
        return;
    }
    const PhysicalChannelMask changed = ChangedTracks();
    if (theGrafix)
        theGrafix->ChangeTracks(Physical2LogicalMask(changed));
    PostEdit();
    // A track the take gave its first list (TakeNewRegion) has none in the
    // engine yet: a reload alone would go on playing silence there.
    for (int t = 0; t < 48 && theRI8; ++t)
        if (changed.Track(t) && theRI8->RegionList(t) != song->RegionList(t))
            HandEngineList(t);
    if (theRI8)
        PrintError(theRI8->Reload(changed), "Engine Reload");
    // Only the tracks reloaded are cleared (see DownloadChanges).
    PhysicalChannelMask old = changedTracks.load(std::memory_order_relaxed);
    PhysicalChannelMask rest;
    do {
        rest = PhysicalChannelMask(old.Mask(0) & ~changed.Mask(0), old.Mask(1) & ~changed.Mask(1));
    } while (!changedTracks.compare_exchange_weak(old, rest, std::memory_order_relaxed));
}

// ---- re-punch ------------------------------------------------------------------

err::Code Controller::DoNPERePunch(LongOpBlock *block)
{
    if (!song || !system)
        return err::NoError;
    NPEData *npe = system->NPE();
    if (theRovazUriz)
        theRovazUriz->Edit(kRecord, npe);
    RovazUrizBlock link;
    // The re-punch runs on whatever the stop left, as every edit does.
    (void)DoStop(0);
    RTXSemaphoreBlock hold(Grafix::SongSem());
    // Setting the edit flag cannot fail: it answers err::NoError.
    (void)DoSetEditFlag(2);
    Clipboard *clip = system->Clip();
    const int dimension = song->UndoDimension();
    const int next = dimension != 0 ? (song->UndoLevel() + 1) % dimension : 0;
    // Only an undone recording holds a take; its clipboard copy comes back.
    const bool take = song->UndoOperation(next) == kRecord && song->UndoFlag(next) && song->UndoClip(next);
    if (take)
        clip->SwapUndo(song->UndoClip(next));
    const PhysicalChannelMask source = take ? clip->TrackMask() : PhysicalChannelMask();
    const PhysicalChannelMask work =
        npe->FromTracks() & (theRI8 ? theRI8->InstalledStorageTracksMask() : PhysicalChannelMask::AllTracks());
    const int sourceCount = RI8::TrackCount(source), count = RI8::TrackCount(work);
    if (count != 0 && sourceCount == 0) {
        Assert(false, "srcTrackCount");
        // The clipboard stays as it was: the level keeps what it held.
        if (take)
            clip->SwapUndo(song->UndoClip(next));
        if (theRovazUriz)
            theRovazUriz->EditFailed(1);
        return err::CommandRefused;
    }
    EditRollback before;
    SaveBeforeEdit(before);
    // Opening the level cannot fail: it answers err::NoError.
    (void)DoPreEdit(kRecord);
    Fade::InitMunge();
    err::Code result = err::NoError;
    const int perLogical = PhysicalTracksPerLogicalTrack(0);
    for (int i = 0; i < count && result == err::NoError; ++i) {
        const int track = NPEGetTrack(work, i);
        if (track < 0)
            continue;
        if (block)
            block->Printf(" TRACK %02d", track / (perLogical > 0 ? perLogical : 1) + 1);
        result = NPERePunch(track, 1);
    }
    if (result == err::NoError)
        result = Fade::PerformMunge();
    // Put back, the take goes back to its level as it came, after the
    // clipboard and the ring.
    return EndEdit(before, result, "RePunch", [&] {
        if (take)
            clip->SwapUndo(song->UndoClip(next));
    });
}

err::Code Controller::NPERePunch(int track, int load)
{
    NPEData *npe = system->NPE();
    Clipboard *clip = system->Clip();
    const RegionList *take = clip->List(track);
    if (!take) {
        // The take has nothing for this track: it keeps what it has.
        RTXDebug::Printf("***RePunch: TR%02d has no take--skipped\n", track);
        return err::NoError;
    }
    const SampleNumber fromStart = npe->FromStart(), fromEnd = npe->FromEnd(), fromRef = npe->FromRef();
    // FromStart still holds the recording's start R0: the new in and out
    // points become positions in the take's own time.
    const long long r0 = (long long)fromStart;
    npe->FromStart(SampleNumber(SampleNumber::ZeroBias() + ((long long)npe->ToStart() - r0)));
    npe->FromEnd(SampleNumber(SampleNumber::ZeroBias() + ((long long)npe->ToEnd() - r0)));
    npe->FromRef(SampleNumber::Invalid());
    RTXDebug::Printf("***RePunch: Start = %09llx  End = %09llx  Xfade %x\n", (long long)npe->FromStart(),
                     (long long)npe->FromEnd(), unsigned(npe->EditXfadeTime()));
    SaveUndo(track);
    err::Code result = err::NoError;
    if (RegionList *copy = take->Duplicate()) {
        const int perLogical = PhysicalTracksPerLogicalTrack(0);
        const int rate = clip->SourceSampleRate() / (perLogical > 0 ? perLogical : 1);
        copy->MoveRegionsBackward(SampleNumber((long long)M_XfadeTime2Count(kClipHandleMs, rate)));
        // The take lays like a forward paste of clipboard material: at
        // ToStart on its own track, by the record's crossfade and mode.
        result = NPEMove(track, track, 0, copy, 1, load, track);
        DestroyList(copy);
    }
    npe->FromStart(fromStart);
    npe->FromEnd(fromEnd);
    npe->FromRef(fromRef);
    return result;
}

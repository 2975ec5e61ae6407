// Controller: the edits that work through the clipboard (copy, cut, paste).
//
// A copy puts each source track's range on the clipboard with a handle of H
// samples on both sides (H = the longest crossfade the recorder allows), in
// clipboard time: FromStart - H lies at time zero, so the clip proper starts
// at time zero + H. Any crossfade a later paste makes at its joins finds
// audio under it. A cut copies and then closes the gap, crossfaded at
// FromStart. A paste writes the clipboard's tracks onto the destination
// tracks at each paste point through NPEMove's clipboard branch; a clipboard
// track pasted into another disk group is copied there once and the copy is
// kept on the clipboard for later pastes into that group.
//
// Paste types:
//   type  name    the paste point marks
//   0     "IN"    where the clip starts
//   1     "OUT"   where the clip ends
//   2     "SYNC"  where the clip's reference point goes
#include <cstdint>

#include "audio/Audio.h"
#include "control/Controller.h"
#include "control/EditPrimitives.h"
#include "engine/RI8.h"
#include "grafix/WaveFormCache.h"
#include "model/Clipboard.h"
#include "model/Fade.h"
#include "model/NPEData.h"
#include "model/Prefs.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "panel/LongOpBlock.h"
#include "remote/link/RovazUriz.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"
#include "util/UtilHooks.h"

namespace {

constexpr int kCut = 2;
constexpr int kCopy = 3;
constexpr int kPaste = 4;
constexpr int kPasteCrossfades = 14;
constexpr int kGroups = 36;
// The clipboard's handle on each side: the longest crossfade, in ms.
constexpr int kHandleMs = 9999;
// Group copies are kept on the clipboard for these disk groups only.
constexpr int kClipGroups = 2;

const char *PasteTypeName(int type)
{
    static const char *const names[] = {"IN", "OUT", "SYNC"};
    return type >= 0 && type < 3 ? names[type] : "?";
}

void DestroyList(RegionList *list)
{
    if (!list)
        return;
    list->DestroyAll();
    delete list;
}

void AssertRange(const NPEData *npe)
{
    if (!(npe->FromEnd() > npe->FromStart()))
        AssertFailedLine("theSystem->NPE()->FromEnd() > theSystem->NPE()->FromStart()", __FILE__, __LINE__, 0);
}

PhysicalChannelMask Installed()
{
    return theRI8 ? theRI8->InstalledStorageTracksMask() : PhysicalChannelMask::AllTracks();
}

int Group(int track) { return theRI8 ? theRI8->Track2Group(track) : 0; }

}  // namespace

// ---- copy and cut -------------------------------------------------------------

err::Code Controller::DoNPECopy(LongOpBlock *block)
{
    if (!system)
        return err::NoError;
    EditSteps steps;
    steps.tracks = system->NPE()->FromTracks() & Installed();
    steps.prepare = [this] { ResetClipboardForCopy(); };
    steps.perTrack = [this](int track) { return NPECopy(track); };
    return EditFrame(kCopy, block, steps);
}

err::Code Controller::DoNPECut(LongOpBlock *block)
{
    if (!system)
        return err::NoError;
    EditSteps steps;
    steps.tracks = system->NPE()->FromTracks() & Installed();
    steps.prepare = [this] { ResetClipboardForCopy(); };
    steps.perTrack = [this](int track) { return NPECut(track); };
    steps.marksEdits = true;
    return EditFrame(kCut, block, steps);
}

void Controller::ResetClipboardForCopy()
{
    const NPEData *npe = system->NPE();
    Clipboard *clip = system->Clip();
    clip->Reset(npe->FromLength());
    clip->RefDelta(npe->FromRefDelta());
    clip->SourceProjNum(Prefs()->CurProject());
    clip->SourceSampleRate(int(song->SampleRate()));
    clip->SourceAudioFormat(song->AudioFormat());
    // The copy's overview takes, for the clip's byte 0, the track's level
    // nearest FromStart - H, or the level that lies as many whole levels
    // before index 0 when that is before time zero (CopyClipOverview);
    // the clip's time zero less that level's first sample is its phase.
    const long long handle = (long long)M_XfadeTime2Count(kHandleMs, int(SampleRate()));
    const long long start = (long long)npe->FromStart() - handle - SampleNumber::ZeroBias();
    const long long first = start >= 0 ? WaveFormCache::SampleToIndex(SampleNumber(start), 1)
                                       : -(long long)WaveFormCache::SampleToIndex(SampleNumber(-start), 0);
    clip->OverviewPhase(int(start - first * WaveFormCache::kSamplesPerIndex));
}

err::Code Controller::NPECopy(int track)
{
    const NPEData *npe = system->NPE();
    AssertRange(npe);
    const long long handle = (long long)M_XfadeTime2Count(kHandleMs, int(SampleRate()));
    CopyClipOverview(track, handle);
    const ::RegionList *live = song->RegionList(track);
    RegionList *copy = live ? live->Duplicate() : nullptr;
    if (!copy)
        return err::NoError;
    const long long from = npe->FromStart(), to = npe->FromEnd();
    RegionList *taken =
        copy->ExtractRegions(track, SampleNumber(from - handle), SampleNumber(to + handle - 1), 0, 0, 1);
    DestroyList(copy);
    if (!taken)
        return err::NoError;
    // FromStart - H onto time zero.
    taken->MoveRegionsBackward(SampleNumber(from - SampleNumber::ZeroBias()));
    taken->MoveRegionsForward(SampleNumber(handle));
    Clipboard *clip = system->Clip();
    // A track copied twice in one edit cannot happen (one pass over the
    // mask), but a list left from before would leak: free it.
    DestroyList(clip->List(track));
    clip->List(track, taken);
    clip->HasExtraXfadeData(1);
    return err::NoError;
}

err::Code Controller::NPECut(int track)
{
    if (err::Code copied = NPECopy(track))
        return copied;
    const NPEData *npe = system->NPE();
    AssertRange(npe);
    SaveUndo(track);
    ::RegionList *list = song->RegionList(track);
    if (!list) {
        ChangeTrack(track);
        return err::NoError;
    }
    const SampleNumber end =
        theAudio ? theAudio->EditBoundary(SampleNumber::BeyondEndOfTime(), 0) : SampleNumber::BeyondEndOfTime();
    if (song->FileFlattenMungeRatio() < 100)
        list->ContainsEdits(1);
    const unsigned long count = (unsigned long)uint32_t(npe->EditXfadeCount());
    const long long half = (long long)(count / 2);
    const long long from = npe->FromStart(), to = npe->FromEnd();
    // Everything from half a crossfade before the range's end to the end of
    // the timeline comes out and goes back over FromStart, so that audio
    // lies under the whole crossfade centred there.
    RegionList *tail = list->ExtractRegions(track, SampleNumber(to - half), SampleNumber((long long)end - 1), 0, 1, 1);
    err::Code result = err::NoError;
    if (tail) {
        tail->MoveRegionsBackward(SampleNumber(to - from));
        CutOverview(track);
        result = list->MungeRegions(track, tail, SampleNumber(from), SampleNumber((long long)end - 1), count,
                                    0xFFFFFFFFul, 0, false);
        if (result != err::NoError)
            RTXDebug::Printf("CUT: TR%02d tail not laid back (%d)\n", track, int(result));
        DestroyList(tail);
    }
    ChangeTrack(track);
    return result;
}

// ---- paste ------------------------------------------------------------------------

err::Code Controller::DoNPEPaste(LongOpBlock *block)
{
    if (!system || !song)
        return err::NoError;
    NPEData *npe = system->NPE();
    Clipboard *clip = system->Clip();
    const PhysicalChannelMask sources = clip->TrackMask();
    const PhysicalChannelMask destinations = npe->ToTracks() & Installed();
    const int sourceCount = RI8::TrackCount(sources), destinationCount = RI8::TrackCount(destinations);
    if (destinationCount != 0 && sourceCount == 0) {
        if (theRovazUriz)
            theRovazUriz->Edit(kPaste, npe);
        RovazUrizBlock link;
        AssertFailedLine("srcTrackCount", __FILE__, __LINE__, 0);
        if (theRovazUriz)
            theRovazUriz->EditFailed(1);
        return err::CommandRefused;
    }
    // The i-th destination takes the clipboard's tracks in turn: with fewer
    // source tracks than destinations they are used again.
    auto forEachPair = [this, sources, destinations, sourceCount, destinationCount](auto visit) {
        for (int i = 0, s = 0; i < destinationCount; ++i, s = (s + 1) % sourceCount) {
            const int destination = NPEGetTrack(destinations, i), source = NPEGetTrack(sources, s);
            if (destination >= 0 && source >= 0)
                visit(i, source, destination);
        }
    };
    EditSteps steps;
    steps.spaceCheck = [npe, clip, forEachPair] {
        if (!theRI8)
            return err::NoError;
        unsigned long needed[kGroups] = {};
        err::Code result = err::NoError;
        forEachPair([&](int, int source, int destination) {
            const int g = theRI8->Track2Group(destination);
            if (g < 0 || g >= kGroups)
                return;
            needed[g] += (unsigned long)npe->PointCount() *
                         (unsigned long)Fade::MungeSpaceRequired(
                             kPasteCrossfades, theRI8->Volume(theRI8->CurrentVolume(g)), SampleNumber(0));
            if (theRI8->Track2Group(source) != g && !clip->GroupList(g, source))
                needed[g] += M_BounceKbytes(source, destination, clip->List(source));
            if ((long long)needed[g] >= (long long)theRI8->DiskFree(g))
                result = err::Failed;
        });
        return result;
    };
    SampleNumber points[NPEData::kMaxPoints];
    steps.prepare = [npe, clip, &points] { M_SkewPoints(points, npe, clip->Length()); };
    steps.work = [this, npe, block, forEachPair, &points] {
        const int count = npe->PointCount() < NPEData::kMaxPoints ? npe->PointCount() : NPEData::kMaxPoints;
        const int perLogical = PhysicalTracksPerLogicalTrack(0) > 0 ? PhysicalTracksPerLogicalTrack(0) : 1;
        for (int j = 0; j < count; ++j) {
            npe->ToStart(points[j]);
            RTXDebug::Printf("PASTE %02xH: IN=%09llxH [%s]\n", unsigned(j), (long long)npe->ToStart(),
                             PasteTypeName(npe->PasteType(j)));
            err::Code result = err::NoError;
            forEachPair([&](int i, int source, int destination) {
                if (result != err::NoError)
                    return;
                if (block)
                    block->Printf(" TRACK %02d %02d/%02d ", destination / perLogical + 1, j + 1, count);
                result = NPEPaste(source, destination, npe->PasteType(j), i == 0 && j == 0);
            });
            if (result != err::NoError)
                return result;
        }
        npe->ToStart(npe->PastePoint(0));
        return err::NoError;
    };
    return EditFrame(kPaste, block, steps);
}

err::Code Controller::NPEPaste(int source, int destination, int type, int load)
{
    NPEData *npe = system->NPE();
    Clipboard *clip = system->Clip();
    // During the paste the source range is the clip in clipboard time.
    const SampleNumber fromStart = npe->FromStart(), fromEnd = npe->FromEnd(), fromRef = npe->FromRef();
    const long long zero = SampleNumber::ZeroBias();
    npe->FromStart(SampleNumber(zero));
    npe->FromEnd(SampleNumber((long long)clip->Length() + zero));
    npe->FromRef((long long)clip->RefDelta() != 0 ? SampleNumber(zero + (long long)clip->RefDelta())
                                                  : SampleNumber::Invalid());
    RTXDebug::Printf("***Paste: Start = %09llx  End = %09llx  Ref = %09llx  (ClipRef = %09llx)\n",
                     (long long)npe->FromStart(), (long long)npe->FromEnd(), (long long)npe->FromRef(),
                     (long long)clip->RefDelta());

    RegionList *list = clip->List(source);
    RegionList *scratchGroupCopy = nullptr;
    err::Code result = err::NoError;
    int from = source;
    const int g = Group(destination);
    if (list && Group(source) != g) {
        RegionList *groupCopy = clip->GroupList(g, source);
        if (groupCopy) {
            if (MORVA_mungeDebug)
                RTXDebug::Printf("Paste SRC=%02xH DEST=%02xH Using existing copy %08lxH\n", unsigned(source),
                                 unsigned(destination), (unsigned long)(uintptr_t)groupCopy);
        } else {
            // The crossfades queued so far read the clipboard's files:
            // render them before any audio is copied; a failed render
            // copies nothing.
            result = Fade::FlushMunge();
            if (result != err::NoError) {
                RTXDebug::Printf("Paste SRC=%02xH queued crossfades failed (%d)\n", unsigned(source), int(result));
                npe->FromStart(fromStart);
                npe->FromEnd(fromEnd);
                npe->FromRef(fromRef);
                return result;
            }
            clip->SourceProjNum(Prefs()->CurProject());
            groupCopy = list->Duplicate();
            if (MORVA_mungeDebug)
                RTXDebug::Printf("Paste SRC=%02xH DEST=%02xH CREATING GROUPLIST( %02xH, %02xH) copy ADDR=%08lxH\n",
                                 unsigned(source), unsigned(destination), unsigned(Group(source)), unsigned(g),
                                 (unsigned long)(uintptr_t)groupCopy);
            if (groupCopy) {
                groupCopy->BounceRegions(source, destination);
                if (g >= 0 && g < kClipGroups)
                    clip->GroupList(g, source, groupCopy);
                else
                    scratchGroupCopy = groupCopy;  // no slot to keep it in
            }
        }
        list = groupCopy;
        from = destination;
    }

    SaveUndo(destination);
    RegionList *c = list ? list->Duplicate() : nullptr;
    if (c) {
        const int perLogical = PhysicalTracksPerLogicalTrack(0) > 0 ? PhysicalTracksPerLogicalTrack(0) : 1;
        const long long handle = (long long)M_XfadeTime2Count(kHandleMs, clip->SourceSampleRate() / perLogical);
        // The clip material proper starts at time zero.
        c->MoveRegionsBackward(SampleNumber(handle));
        result = NPEMove(from, destination, type, c, 1, load, source);
        DestroyList(c);
    }
    DestroyList(scratchGroupCopy);
    npe->FromStart(fromStart);
    npe->FromEnd(fromEnd);
    npe->FromRef(fromRef);
    return result;
}

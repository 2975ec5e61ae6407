// Controller: the move edit, and NPEMove, the worker that writes a range of
// a source list into a destination track (the move, the paste's clipboard
// branch).
//
// A move cuts every source track's range out first (crossfaded over the
// cut's edges) and only then places each source's material, read from a
// copy of its list taken before the cut, on its destination track: a move
// within one track never reads material it has already overwritten. Extra
// source tracks (more than destinations) are cut and not placed.
//
// Crossfade position, with X the crossfade length and X/2 truncated:
//   XfadeType  offset O  the crossfade lies
//   0 MID      0         centred on each join
//   1 PRE      -X/2      wholly before each join
//   2 POST     +X/2      wholly after each join
// The range taken is FromStart + O .. FromEnd - O and lands at ToStart + O,
// so FromStart always lands on ToStart.
//
// Paste type (of paste point 0 for a move):
//   0 forward    the material starts at ToStart; an insert pushes later
//                material later
//   1 backward   the material ends at ToStart; an insert pushes earlier
//                material earlier
//   2 reference  the reference point lands on ToStart (then as forward)
#include <cstdint>

#include "control/Controller.h"
#include "control/EditPrimitives.h"
#include "engine/RI8.h"
#include "model/Clipboard.h"
#include "model/Fade.h"
#include "model/NPEData.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "panel/LongOpBlock.h"
#include "rtx/RTXDebug.h"
#include "util/UtilHooks.h"

namespace {

constexpr int kMove = 5;
constexpr int kGroups = 36;
enum XfadePosition { kMid = 0, kPre = 1, kPost = 2 };
enum PasteKind { kForward = 0, kBackward = 1, kReference = 2 };
constexpr int kInsertMode = 0;

long long XfadeOffset(int type, unsigned long count)
{
    const long long half = (long long)(count / 2);
    return type == kPre ? -half : type == kPost ? half : 0;
}

void DestroyList(RegionList *list)
{
    if (!list)
        return;
    list->DestroyAll();
    delete list;
}

}  // namespace

err::Code Controller::DoNPEMove(LongOpBlock *block)
{
    if (!system || !song)
        return err::NoError;
    const NPEData *npe = system->NPE();
    const PhysicalChannelMask sources =
        npe->FromTracks() & (theRI8 ? theRI8->InstalledStorageTracksMask() : PhysicalChannelMask::AllTracks());
    // The n-th source track goes to the n-th destination track; n counts
    // every source track, placed or not.
    auto forEachSource = [this, npe, sources](auto visit) {
        for (int track = 0, n = 0; track < 48; ++track)
            if (sources.Track(track))
                visit(track, NPEGetTrack(npe->ToTracks(), n++));
    };
    EditSteps steps;
    steps.spaceCheck = [this, forEachSource] {
        if (!theRI8)
            return err::NoError;
        unsigned long needed[kGroups] = {};
        err::Code result = err::NoError;
        forEachSource([&](int source, int destination) {
            if (destination < 0)
                return;
            const int g = theRI8->Track2Group(destination);
            if (g < 0 || g >= kGroups)
                return;
            needed[g] += (unsigned long)Fade::MungeSpaceRequired(
                NPEData::MungeCount(kMove), theRI8->Volume(theRI8->CurrentVolume(g)), SampleNumber(0));
            needed[g] += M_BounceKbytes(source, destination, song->RegionList(source));
            if ((unsigned long)needed[g] >= (unsigned long)theRI8->DiskFree(g))
                result = err::Failed;
        });
        return result;
    };
    steps.work = [this, npe, block, sources, forEachSource] {
        const int perLogical = PhysicalTracksPerLogicalTrack(0) > 0 ? PhysicalTracksPerLogicalTrack(0) : 1;
        const unsigned long count = (unsigned long)uint32_t(npe->EditXfadeCount());
        const long long offset = XfadeOffset(npe->XfadeType(), count);
        RegionList *copies[48] = {};
        // Every source is cut before anything is placed.
        for (int track = 0; track < 48; ++track) {
            if (!sources.Track(track))
                continue;
            if (block)
                block->Printf("    SRCTK%2d     ", track / perLogical + 1);
            SaveUndo(track);
            ::RegionList *live = song->RegionList(track);
            copies[track] = live ? live->Duplicate() : nullptr;
            if (!copies[track]) {
                RTXDebug::Printf("MoveExtract: NULL TRACK=%02xH\n", unsigned(track));
                continue;
            }
            DestroyList(live->ExtractRegions(track, SampleNumber((long long)npe->FromStart() + offset),
                                             SampleNumber((long long)npe->FromEnd() - offset - 1), count, 1, 0));
        }
        for (int track = 0; track < 48; ++track)
            if (copies[track])
                SaveMoveOverview(track);
        err::Code result = err::NoError;
        forEachSource([&](int source, int destination) {
            if (destination < 0 || result != err::NoError)
                return;
            if (block)
                block->Printf("    TRACK%2d     ", destination / perLogical + 1);
            SaveUndo(destination);
            if (copies[source])
                result = NPEMove(source, destination, npe->PasteType(0), copies[source], 0, 1, 0);
            else
                RTXDebug::Printf("MoveInsert: NULL TRACK=%02xH\n", unsigned(source));
        });
        // Every source was cut, the extra ones (no destination) too: the
        // engine must take all their lists.
        for (int track = 0; track < 48; ++track) {
            if (sources.Track(track))
                ChangeTrack(track);
            DestroyList(copies[track]);
        }
        ClearMoveOverviews();
        return result;
    };
    return EditFrame(kMove, block, steps);
}

err::Code Controller::NPEMove(int source, int destination, int type, ::RegionList *list, int fromClip, int load,
                              int clipIndex)
{
    const NPEData *npe = system->NPE();
    if (!(npe->FromEnd() > npe->FromStart()))
        AssertFailedLine("theSystem->NPE()->FromEnd() > theSystem->NPE()->FromStart()", __FILE__, __LINE__, 0);
    ::RegionList *target = song->RegionList(destination);
    if (target && song->FileFlattenMungeRatio() <= 99)
        target->ContainsEdits(1);
    int xfadeType = npe->XfadeType();
    if (fromClip) {
        if (system->Clip()->HasExtraXfadeData()) {
            xfadeType = kMid;
        } else {
            xfadeType = kPost;
            RTXDebug::Printf("force fadeType=POST (clipboard does not have extra data for crossfading)\n");
        }
    }
    const unsigned long count = (unsigned long)uint32_t(npe->EditXfadeCount());
    const long long offset = XfadeOffset(xfadeType, count);
    const long long from = npe->FromStart(), to = npe->FromEnd(), length = to - from;
    // ToStart stays as the record has it: the landing point is local.
    long long at = npe->ToStart();
    if (type == kReference) {
        at -= (long long)npe->FromRefDelta();
        type = kForward;
    }
    err::Code result = err::NoError;
    if (npe->EditMode() == kInsertMode) {
        const unsigned long gap = (unsigned long)uint32_t(length - 2 * offset);
        if (type == kBackward)
            result = M_InsertTrackBackward(destination, target, SampleNumber(at + offset), gap, count);
        else
            result = M_InsertTrackForward(destination, target, SampleNumber(at + offset), gap, count);
    }
    if (type == kBackward)
        at -= length;
    if (result == err::NoError) {
        PlaceMoveOverview(source, destination, type, at, xfadeType, fromClip, load, clipIndex);
        result = M_MoveTrack(source, list, destination, target, SampleNumber(from + offset), SampleNumber(to - offset),
                             SampleNumber(at + offset), count, 0);
    }
    ChangeTrack(destination);
    return result;
}

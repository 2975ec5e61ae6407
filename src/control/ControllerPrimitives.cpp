// The track primitives of the edits: erase a range, move a range (within a
// list, between lists, across disk groups), open a gap forward or backward,
// the landing points of an inserting paste, and a debug dump. They rewrite
// region lists only; the calling edit saves undo copies, marks changed
// tracks and renders the queued crossfades.
#include <cstdint>

#include "audio/Audio.h"
#include "control/EditPrimitives.h"
#include "engine/RI8.h"
#include "model/Fade.h"
#include "model/NPEData.h"
#include "model/RegionList.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"

// Accepts null, so callers can pass on the result of an extraction untested. The regions are
// destroyed before the list object, and the caller's pointer is dead afterwards.
void M_DestroyList(RegionList *list)
{
    if (!list)
        return;
    list->DestroyAll();
    delete list;
}

namespace {

void DestroyList(RegionList *list) { M_DestroyList(list); }

// Exclusive end for erases that run to the end of a track: the edit boundary the audio object
// answers, or the raw end-of-time value when there is no audio object.
SampleNumber EndOfTimeline()
{
    SampleNumber end = SampleNumber::BeyondEndOfTime();
    return theAudio ? theAudio->EditBoundary(end, 0) : end;
}

}  // namespace

// Erases the half-open range from start up to, but not including, end. ExtractRegions takes an
// inclusive last sample, hence the minus one: 100 to 200 removes samples 100 to 199. The extracted
// regions come back as a list owned here and are destroyed at once. A null list is left alone and
// still answers NoError.
err::Code M_EraseTrack(int track, RegionList *list, SampleNumber start, SampleNumber end, unsigned long count)
{
    if (MORVA_mungeDebug)
        RTXDebug::Printf("M_EraseTrack: TRK=%02xH LIST=%p START=%09llx END=%09llx FCOUNT=%08lx\n", unsigned(track),
                         static_cast<void *>(list), (long long)start, (long long)end, count);
    if (list)
        DestroyList(list->ExtractRegions(track, start, SampleNumber((long long)end - 1), count, 1, 0));
    if (MORVA_mungeDebug)
        RTXDebug::Printf("M_EraseTrack: Exit\n");
    return err::NoError;
}

// Cuts the half-open source range out into a temporary list, shifts that list to toStart and
// merges it into the destination. Both lists may be the same one, as in the two gap primitives,
// because the cut is complete before the merge starts. On failure the range is already out of the
// source list and is not put back here, so the caller needs its undo copy. With no destination
// list the call amounts to an erase.
err::Code M_MoveTrack(int source, RegionList *sourceList, int destination, RegionList *destinationList,
                      SampleNumber fromStart, SampleNumber fromEnd, SampleNumber toStart, unsigned long count,
                      int crossfadeSource)
{
    if (MORVA_mungeDebug)
        RTXDebug::Printf("M_MoveTrack: SRC=%02x:%p DEST=%02x:%p FROMS=%09llx FROME=%09llx TOS=%09llx FC=%08lx MSF=%d\n",
                         unsigned(source), static_cast<void *>(sourceList), unsigned(destination),
                         static_cast<void *>(destinationList), (long long)fromStart, (long long)fromEnd,
                         (long long)toStart, count, crossfadeSource);
    RegionList *taken = sourceList ? sourceList->ExtractRegions(source, fromStart, SampleNumber((long long)fromEnd - 1),
                                                                count, crossfadeSource, 1)
                                   : nullptr;
    err::Code result = err::NoError;
    if (taken) {
        if (theRI8 && theRI8->Track2Group(source) != theRI8->Track2Group(destination)) {
            // Crossfades queued so far read the source's files: render them
            // before any audio is copied into the other group. A failed
            // render copies nothing: the taken material goes with the list.
            result = Fade::FlushMunge();
            if (result != err::NoError) {
                RTXDebug::Printf("M_MoveTrack: SRC=%02x queued crossfades failed (%d)\n", unsigned(source),
                                 int(result));
                DestroyList(taken);
                return result;
            }
            taken->BounceRegions(source, destination);
        }
        // The list is shifted by a distance that is positive either way, so the direction is
        // picked first. From 1000 to 1500 moved to 4000 goes forward by 3000 and is merged over
        // 4000 to 4499, again with an inclusive last sample.
        const long long from = (long long)fromStart, to = (long long)toStart, length = (long long)fromEnd - from;
        if (to < from)
            taken->MoveRegionsBackward(SampleNumber(from - to));
        else
            taken->MoveRegionsForward(SampleNumber(to - from));
        if (destinationList) {
            result = destinationList->MungeRegions(destination, taken, toStart, SampleNumber(to + length - 1), count,
                                                   0xFFFFFFFFul, 0, false);
            if (result != err::NoError)
                RTXDebug::Printf("M_MoveTrack: DEST=%02x crossfade failed (%d)\n", unsigned(destination), int(result));
        }
        // What MungeRegions did not take (it takes all unless it failed)
        // is not the destination's: it goes with the list.
        DestroyList(taken);
    }
    if (MORVA_mungeDebug)
        RTXDebug::Printf("M_MoveTrack: Exit\n");
    return result;
}

// Opens a gap of length samples at position by moving the rest of the track later. What would pass
// the last valid sample is erased first, which also clears the place where the moved part lands.
// If the last valid sample is 9999, a gap of 1000 at 2000 erases from 9000 on, then moves 2000 to
// 8999 to 3000 to 9999.
err::Code M_InsertTrackForward(int track, RegionList *list, SampleNumber position, unsigned long length,
                               unsigned long count)
{
    // Keeps the low 32 bits where unsigned long is wider; the backward variant does the same.
    length = (unsigned long)uint32_t(length);
    if (MORVA_mungeDebug)
        RTXDebug::Printf("M_InsertTrackForward: TRK=%02x LIST=%p FROMS=%09llx DELTA=%08lx FC=%08lx\n", unsigned(track),
                         static_cast<void *>(list), (long long)position, length, count);
    // One past the last valid sample, so that limit below is the first sample a shift by length
    // would push out.
    const long long last = (theRI8 ? (long long)theRI8->LastValidSample() : RI8::kProvisionalLastValidSample) + 1;
    const SampleNumber end = EndOfTimeline();
    const long long limit = last - (long long)length;
    err::Code result = err::NoError;
    if (limit > (long long)position) {
        result = M_EraseTrack(track, list, SampleNumber(limit), end, 0);
        if (result == err::NoError)
            result = M_MoveTrack(track, list, track, list, position, SampleNumber(limit),
                                 SampleNumber((long long)position + (long long)length), count, 1);
    } else {
        // The gap reaches or passes the end of the valid range, so nothing after position could be
        // kept.
        result = M_EraseTrack(track, list, position, end, 0);
    }
    if (MORVA_mungeDebug)
        RTXDebug::Printf("M_InsertTrackForward: Exit\n");
    return result;
}

// Mirror of the forward gap: material from position on stays, and what lies before it moves
// earlier by length. With Z as the zero bias, a gap of 1000 at Z+5000 erases up to Z+999, moves
// Z+1000 to Z+4999 down to Z, and leaves Z+4000 to Z+4999 empty.
err::Code M_InsertTrackBackward(int track, RegionList *list, SampleNumber position, unsigned long length,
                                unsigned long count)
{
    length = (unsigned long)uint32_t(length);
    if (MORVA_mungeDebug)
        RTXDebug::Printf("M_InsertTrackBackward: TRK=%02x LIST=%p FROMS=%09llx DELTA=%08lx FC=%08lx\n", unsigned(track),
                         static_cast<void *>(list), (long long)position, length, count);
    const long long zero = SampleNumber::ZeroBias();
    // The erase starts at half the bias, not at time zero, so material lying before zero in that
    // span goes too.
    const long long floor = zero / 2;
    const long long limit = zero + (long long)length;
    err::Code result = err::NoError;
    if ((long long)position > limit) {
        result = M_EraseTrack(track, list, SampleNumber(floor), SampleNumber(limit), 0);
        if (result == err::NoError)
            result = M_MoveTrack(track, list, track, list, SampleNumber(limit), position, SampleNumber(zero), count, 1);
    } else {
        result = M_EraseTrack(track, list, SampleNumber(floor), position, 0);
    }
    if (MORVA_mungeDebug)
        RTXDebug::Printf("M_InsertTrackBackward: Exit\n");
    return result;
}

// Fills out with one landing point per paste point, capped at kMaxPoints; the caller's array must
// have room for that many. A null argument leaves out untouched.
void M_SkewPoints(SampleNumber *out, const NPEData *record, SampleNumber delta)
{
    if (!out || !record)
        return;
    int count = record->PointCount();
    if (count > NPEData::kMaxPoints)
        count = NPEData::kMaxPoints;
    for (int j = 0; j < count; ++j)
        out[j] = record->PastePoint(j);
    // Only edit mode 0 shifts the points; in other modes the plain paste points are the answer.
    if (record->EditMode() != 0)
        return;
    const long long d = (long long)delta;
    // Each point shifts the ones after it in the record, comparing values already shifted by
    // earlier passes. With delta 50 and no type 1, points 100, 200, 150 become 100, 250, 200: the
    // second no longer reaches the third.
    for (int j = 0; j < count; ++j)
        for (int k = j + 1; k < count; ++k) {
            // Type 1 pushes later points at or before this one earlier; other types push those at
            // or after it later. Equal points therefore separate by delta.
            if (record->PasteType(j) == 1) {
                if ((long long)out[k] <= (long long)out[j])
                    out[k] = SampleNumber((long long)out[k] - d);
            } else if ((long long)out[k] >= (long long)out[j]) {
                out[k] = SampleNumber((long long)out[k] + d);
            }
        }
}

// Silent unless the munge debug flag is set; a null list prints the heading line alone.
void LDump(const char *name, const RegionList *list)
{
    if (!MORVA_mungeDebug)
        return;
    RTXDebug::Printf("Dumping %s (%06lx)\n", name ? name : "", (unsigned long)(uintptr_t)list);
    if (list)
        list->Integrity({.dump = true});
}

// The edit module's plain functions: crossfade lengths, the log of the
// pending edit, the extra space of a copy between disk groups, and the
// track primitives the edits rewrite region lists with. They run on the
// controller task inside an edit's frame, under the song semaphore; they
// save no undo copy, mark no changed track and render nothing themselves.
//
// Positions are biased timeline samples; every range is half-open (start
// included, end excluded) and is passed to the region lists, which take
// inclusive ends, as end - 1. A crossfade count of 0 makes hard cuts.
//
// The track primitives return err::NoError or the first failure of the
// crossfades they queue or render (a failed munge of the destination, a
// failed flush before audio is copied into another disk group). A failure
// leaves the lists part-way: the calling edit puts back the lists it saved.
#pragma once

#include "model/SampleNumber.h"
#include "rtx/ErrorCodes.h"

class NPEData;
class RegionList;

// A crossfade of `ms` milliseconds at `rate` samples a second: twice the
// half length (ms * rate / 2000, truncated) put on the card's edit grid;
// a non-zero time never gives 0 (twice one sample taken up to the grid).
unsigned long M_XfadeTime2Count(int ms, int rate);

// Snaps the record's positions (the valid ones; paste points always) and
// the clipboard's length and reference delta to the edit grid, and logs
// the edit. Nothing for a recording (codes below 2).
void M_DumpNPE(int operation);

// Kilobytes a copy of `list` from one physical track to another needs: 0
// within a disk group, else the list's disk space.
unsigned long M_BounceKbytes(int source, int destination, const RegionList *list);

// [start, end) becomes silence; the list is rejoined with crossfades of
// `count` at both edges (the removed material includes their margins).
[[nodiscard]] err::Code M_EraseTrack(int track, RegionList *list, SampleNumber start, SampleNumber end,
                                     unsigned long count);

// Moves [fromStart, fromEnd) of the source list to toStart of the
// destination list, crossfaded with `count` at both joins; the source is
// rejoined over its gap when `crossfadeSource` is set. A move between disk
// groups renders the queued crossfades first and copies the audio into the
// destination's group. Source and destination may be one list.
[[nodiscard]] err::Code M_MoveTrack(int source, RegionList *sourceList, int destination, RegionList *destinationList,
                                    SampleNumber fromStart, SampleNumber fromEnd, SampleNumber toStart,
                                    unsigned long count, int crossfadeSource);

// Opens a gap of `length` at `position` by pushing everything from it later
// (what would pass the last playable sample is dropped) ...
[[nodiscard]] err::Code M_InsertTrackForward(int track, RegionList *list, SampleNumber position, unsigned long length,
                                             unsigned long count);
// ... or a gap ending at `position` by pushing everything before it earlier
// (what would pass time zero is dropped, never material before half of it).
[[nodiscard]] err::Code M_InsertTrackBackward(int track, RegionList *list, SampleNumber position, unsigned long length,
                                              unsigned long count);

// The landing positions of an inserting paste: the record's paste points,
// each later point moved by `delta` past every earlier paste (earlier for a
// backward paste). Unchanged in overwrite mode. `out` holds PointCount().
void M_SkewPoints(SampleNumber *out, const NPEData *record, SampleNumber delta);

// Destroys a list the caller owns and all its regions (null: nothing).
void M_DestroyList(RegionList *list);

// Under the munge debug switch: logs the list's address and checks it.
void LDump(const char *name, const RegionList *list);

// The helpers of the controller's audio marking and recovery that need no
// controller: marking one region list through the engine, the sort order
// of unused audio files, and the recovered take's running position.
#pragma once

#include "model/SampleNumber.h"
#include "rtx/ErrorCodes.h"

class ClusterMap;
class RegionList;

// Marks every region of the list through the engine (RI8::MarkRegion) as
// used by `project`, in the audio format; with a map, the regions'
// clusters too. A null list or no engine marks nothing. The first failure
// is the answer, and every region is still marked.
[[nodiscard]] err::Code M_MarkRegionList(RegionList *list, int audioFormat, int project, ClusterMap *map);

// qsort order of two pointers to audio directory entries (const DirEntry
// *const *): the larger file first; files of one size by the 11
// characters of their 8.3 names.
int M_CompareEntry(const void *a, const void *b);

// The running position after a recovered take: the take's unbiased start
// plus its length, in whole seconds, plus two seconds. A second of 0
// samples leaves the position at the take's end.
SampleNumber M_NextTakePosition(SampleNumber takeStart, SampleNumber length, long second);

// A recovered file's length in samples: grown so that its last cluster
// holds at least `minPerCluster` samples (a play stream cannot read less
// of a cluster; at most the whole cluster), when the file does not end on
// a cluster boundary.
SampleNumber M_RecoveredLength(SampleNumber length, long long samplesPerCluster, long long minPerCluster);

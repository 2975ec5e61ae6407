// An immutable copy of a region list for readers on other threads (the
// engine's play streams): each region's span, file and cluster size, in time
// order. See RegionList for how snapshots are published.
#pragma once

#include <vector>

#include "model/FileID.h"
#include "model/SampleNumber.h"

struct RegionSpan {
    SampleNumber start;       // biased
    SampleNumber fileOffset;  // not biased
    SampleNumber length;
    FileID file;
    unsigned long samplesPerCluster = 0;
    SampleNumber End() const { return SampleNumber((long long)start + (long long)length - 1); }
    bool Contains(SampleNumber s) const { return start <= s && s <= End(); }
};

class RegionListSnapshot {
public:
    RegionListSnapshot(std::vector<RegionSpan> spans, unsigned long generation)
        : spans(std::move(spans)), generation(generation)
    {}
    const std::vector<RegionSpan> &Spans() const { return spans; }
    int Count() const { return int(spans.size()); }
    // Counts publications of the list: later snapshots have larger numbers.
    unsigned long Generation() const { return generation; }

    // The region holding s, or null (binary search).
    const RegionSpan *FindRegion(SampleNumber s) const;

    // The same steps as the list's walks, with indexes for positions (-1 for
    // none): a region or the silence up to the next one; 0 at the end, with
    // 16 clusters of silence.
    int InitFwdRegion(SampleNumber s, const RegionSpan **region, SampleNumber *remaining, int *next) const;
    int FwdRegion(SampleNumber s, int pos, const RegionSpan **region, SampleNumber *remaining, int *next) const;
    int InitBwdRegion(SampleNumber s, const RegionSpan **region, SampleNumber *remaining, int *next) const;
    int BwdRegion(SampleNumber s, int pos, const RegionSpan **region, SampleNumber *remaining, int *next) const;

private:
    std::vector<RegionSpan> spans;
    unsigned long generation;
};

/*
 * Walks each track's regions with one running position, adding the stretch from it to each
 * region's end, so a filled gap is counted simply by not moving the position forward. The block
 * count is derived from the sample total; a stereo export skips the walk and sums range lengths.
 */
#include "control/FlatFileEstimate.h"

#include <algorithm>

namespace {

bool FrontFill(int mode) { return mode == 6 || mode == 4 || mode == 1; }
bool BackFill(int mode) { return mode == 5 || mode == 1; }
// Whether the silence before a region (not the first the walk reaches)
// is filled: every mode but 0 and the front-only mode 6.
bool GapFill(int mode, bool firstRegion) { return !(mode == 0 || (mode == 6 && !firstRegion)); }
bool HasRange(int timeRange) { return timeRange == 1 || timeRange == 2; }

long long Positive(long long n) { return n > 0 ? n : 0; }

// One track over one range [from, to): a walk from the track's first
// sample (or the range's start) over its regions.
long long TrackSamples(const std::vector<FlatSpan> &regions, long long from, long long to, const FlatEstimateInput &in)
{
    if (regions.empty())
        return 0;
    const bool ranged = HasRange(in.timeRange);
    const int mode = in.linearMode;
    const long long first = regions.front().start;
    long long position = first;
    if (ranged) {
        // Without front fill, a range starting before the track's first region counts from that
        // region.
        if (from > first || FrontFill(mode))
            position = from;
    } else if (FrontFill(mode)) {
        position = in.earliest;
    }
    long long total = 0;
    bool firstRegion = true;
    for (const FlatSpan &r : regions) {
        if (r.end <= position)
            continue;
        // With back fill the walk goes on: at position 60 with `to` 100, a region 150 to 200 adds
        // 40 of silence, and its end then leaves the back fill nothing.
        if (ranged && (position >= to || (r.start >= to && !BackFill(mode))))
            break;
        // Regions 100-200 and 300-400 in range 150-350 give 50 + 50 in mode 0, but 50 + 150 in
        // mode 3.
        if (r.start > position && !GapFill(mode, firstRegion))
            position = r.start;
        firstRegion = false;
        const long long end = ranged ? std::min(r.end, to) : r.end;
        total += Positive(end - position);
        position = r.end;
    }
    if (BackFill(mode) && position > in.earliest)
        total += Positive((ranged ? to : in.latest) - position);
    return total;
}

}  // namespace

long long FlatFileSamples(const FlatEstimateInput &in)
{
    const bool ranged = HasRange(in.timeRange);
    // Without a time range this single span makes the loops run once; TrackSamples then ignores
    // its bounds.
    const std::vector<FlatSpan> whole{{in.earliest, in.latest}};
    const std::vector<FlatSpan> &ranges = ranged ? in.ranges : whole;
    long long total = 0;
    if (in.stereo) {
        for (const FlatSpan &r : ranges)
            total += Positive(r.end - r.start);
        return total;
    }
    for (const std::vector<FlatSpan> &track : in.tracks)
        for (const FlatSpan &r : ranges)
            total += TrackSamples(track, r.start, r.end, in);
    return total;
}

unsigned long FlatFileBlocks(const FlatEstimateInput &in, int bytesPerSample, int physicalPerLogical)
{
    const unsigned long long bytes =
        (unsigned long long)FlatFileSamples(in) * (unsigned long long)std::max(bytesPerSample, 0);
    // Rounded once, over the sum of all tracks: 1000 samples of 3 bytes make 6 blocks.
    unsigned long long blocks = (bytes + 511) / 512;
    blocks *= (unsigned long long)std::max(physicalPerLogical, 1);
    if (in.stereo)
        blocks *= 2;
    return (unsigned long)blocks;
}

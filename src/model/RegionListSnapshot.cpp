/*
 * Finds what lies at a sample, a region or silence, and how far it runs forwards or backwards. An
 * Init call picks the first index by binary search, which relies on spans being in time order
 * without overlap. Later steps take the index from next and a sample moved on by remaining, so
 * they need no search. The walk's position stays with the caller.
 */
#include "model/RegionListSnapshot.h"

#include <algorithm>

#include "model/RegionList.h"

namespace {
SampleNumber EndSilence() { return SampleNumber(16LL * (long long)RegionList::MaxSamplesPerCluster()); }
}  // namespace

const RegionSpan *RegionListSnapshot::FindRegion(SampleNumber s) const
{
    // The first span that ends at or after s.
    auto it = std::lower_bound(spans.begin(), spans.end(), s,
                               [](const RegionSpan &r, SampleNumber v) { return r.End() < v; });
    // The span found may start after s, when s lies in a gap.
    if (it != spans.end() && it->Contains(s))
        return &*it;
    return nullptr;
}

// The pointer put in *region points into spans, so it must not outlive the snapshot.
int RegionListSnapshot::FwdRegion(SampleNumber s, int pos, const RegionSpan **region, SampleNumber *remaining,
                                  int *next) const
{
    if (pos >= 0 && pos < Count()) {
        const RegionSpan &r = spans[size_t(pos)];
        if (r.Contains(s)) {
            *region = &r;
            *remaining = SampleNumber((long long)r.End() - (long long)s + 1);
            *next = pos + 1 < Count() ? pos + 1 : -1;
            return 1;
        }
        // Silence keeps pos as next: with a span at 100 to 149, s = 90 gives 10 samples, and the
        // step at 100 then enters that span.
        if (r.start > s) {
            *region = nullptr;
            *remaining = SampleNumber((long long)r.start - (long long)s);
            *next = pos;
            return 1;
        }
    }
    *region = nullptr;
    *next = -1;
    *remaining = EndSilence();
    return 0;
}

int RegionListSnapshot::InitFwdRegion(SampleNumber s, const RegionSpan **region, SampleNumber *remaining,
                                      int *next) const
{
    auto it = std::lower_bound(spans.begin(), spans.end(), s,
                               [](const RegionSpan &r, SampleNumber v) { return r.End() < v; });
    return FwdRegion(s, it == spans.end() ? -1 : int(it - spans.begin()), region, remaining, next);
}

int RegionListSnapshot::BwdRegion(SampleNumber s, int pos, const RegionSpan **region, SampleNumber *remaining,
                                  int *next) const
{
    if (pos >= 0 && pos < Count()) {
        const RegionSpan &r = spans[size_t(pos)];
        // Remaining counts s itself: in a span from 100, s = 120 gives 21. At index 0, next
        // becomes -1, which ends the walk.
        if (r.Contains(s)) {
            *region = &r;
            *remaining = SampleNumber((long long)s - (long long)r.start + 1);
            *next = pos - 1;
            return 1;
        }
        if (r.End() < s) {
            *region = nullptr;
            *remaining = SampleNumber((long long)s - (long long)r.End());
            *next = pos;
            return 1;
        }
    }
    *region = nullptr;
    *next = -1;
    *remaining = EndSilence();
    return 0;
}

int RegionListSnapshot::InitBwdRegion(SampleNumber s, const RegionSpan **region, SampleNumber *remaining,
                                      int *next) const
{
    // The last span that starts at or before s.
    auto it = std::upper_bound(spans.begin(), spans.end(), s,
                               [](SampleNumber v, const RegionSpan &r) { return v < r.start; });
    // upper_bound lands one past the wanted span, hence the - 1.
    return BwdRegion(s, it == spans.begin() ? -1 : int(it - spans.begin()) - 1, region, remaining, next);
}

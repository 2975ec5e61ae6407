// The edits that change a region list by time: lay a region over the list,
// remove a span, merge a list of new material, move everything in time.
#include <new>

#include "model/Region.h"
#include "model/RegionList.h"
#include "model/RegionListEditScope.h"
#include "rtx/RTXDebug.h"

void RegionList::Discard(Region *region, RegionList *delList, DelType type)
{
    if (delList)
        delList->AddTail(region, type);
    else
        delete region;
}

// Appends to delList a copy of `from` with trimStart samples dropped at its
// start and trimEnd at its end; a copy that cannot be made is left out.
void RegionList::CopyToDelList(const Region *from, RegionList *delList, DelType type, SampleNumber trimStart,
                               SampleNumber trimEnd, const char *failText)
{
    if (!delList)
        return;
    Region *copy = new Region(*from);
    if (!copy) {
        RTXDebug::Printf("%s\n", failText);
        return;
    }
    if (trimStart != 0)
        copy->ShrinkStart(trimStart);
    if (trimEnd != 0)
        copy->ShrinkEnd(trimEnd);
    RTX_ASSERT(copy->Length() > 0);
    delList->AddTail(copy, type);
}

void RegionList::CheckAfterEdit() const
{
    if (deferredChecks > 0)
        return;  // the run this lay belongs to is checked at its end
    RTX_ASSERT(Integrity());
}

int RegionList::AddRawRegion(Region *N, RegionList *delList, DelType type)
{
    if (!N)
        return 0;
    RegionListEditScope scope(this);

    // Two nodes at most are added below; make sure they exist before the
    // list changes, so that an edit never stops half-way for want of one.
    if (!ReserveNodes(2)) {
        RTXDebug::Printf("NULL REGION!\n");
        if (type == DelRegion)
            delete N;
        return 0;
    }

    if (IsEmpty()) {
        AddHead(N, type);
        Dump(N, "AddEmpty");
    } else if (N->EndSample() < GetHead()->StartSample()) {
        AddHead(N, type);
        Dump(N, "AddHead");
    } else if (N->StartSample() > GetTail()->EndSample()) {
        AddTail(N, type);
        Dump(N, "AddTail");
    } else if (!LayOverList({N, delList, type})) {
        return 0;
    }

    if (deferredChecks > 0)
        return 1;  // the run this lay belongs to is checked at its end
    return RTX_CHECK(Integrity()) ? 1 : 0;
}

// Walks to the first region N meets and lays N by the case they make.
bool RegionList::LayOverList(const Laying &lay)
{
    const SampleNumber S = lay.N->StartSample();
    const SampleNumber E = lay.N->EndSample();
    for (void *pos = GetHeadPosition(); pos;) {
        void *cur = pos;
        Region *R = GetNext(pos);
        const SampleNumber rs = R->StartSample();
        const SampleNumber re = R->EndSample();
        if (rs == S && R->Length() == lay.N->Length()) {
            LayReplacing(cur, R, lay, "CompletelyReplace");
        } else if (E < rs) {
            InsertBefore(cur, lay.N, lay.type);
            Dump(lay.N, "CompletelyBefore", R);
        } else if (E == re) {
            LayEndingWith(cur, R, lay);
        } else if (E < re && S > rs) {
            return LaySplitting(cur, R, lay) != 0;
        } else if (E < re) {
            LayOverStart(cur, R, lay);
        } else if (S > re) {
            continue;
        } else {
            LayBeyondEnd(cur, pos, R, lay);
        }
        return true;
    }
    return true;
}

// N takes R's place; R goes.
void RegionList::LayReplacing(void *cur, Region *R, const Laying &lay, const char *text)
{
    SetAt(cur, lay.N);
    Dump(lay.N, text, R);
    Discard(R, lay.delList, lay.type);
}

// N ends where R ends: it takes R's last part, or all of R.
void RegionList::LayEndingWith(void *cur, Region *R, const Laying &lay)
{
    const SampleNumber S = lay.N->StartSample();
    if (S <= R->StartSample()) {
        LayReplacing(cur, R, lay, "EclipseBefore");
        return;
    }
    InsertAfter(cur, lay.N, lay.type);
    CopyToDelList(R, lay.delList, lay.type, S - R->StartSample(), 0, "NULL REGION");
    R->ShrinkEnd(lay.N->Length());
    RTX_ASSERT(R->Length() > 0);
    CheckAfterEdit();
    Dump(lay.N, "ExactLastHalf", R);
}

// N lies strictly inside R: R, N, last half. Every region this needs is
// made first; when one cannot be made the list stays as it was.
int RegionList::LaySplitting(void *cur, Region *R, const Laying &lay)
{
    const SampleNumber S = lay.N->StartSample();
    const SampleNumber E = lay.N->EndSample();
    const SampleNumber re = R->EndSample();
    Region *lastHalf = new Region(*R);
    Region *midWay = nullptr;
    if (lastHalf && lay.delList)
        midWay = new Region(*R);
    if (!lastHalf || (lay.delList && !midWay)) {
        RTXDebug::Printf("NULL REGION!\n");
        delete lastHalf;
        if (lay.type == DelRegion)
            delete lay.N;
        return 0;
    }
    Dump(lay.N, "TwoSplit (more)", R);
    InsertAfter(cur, lastHalf, lay.type);
    InsertAfter(cur, lay.N, lay.type);
    if (midWay) {
        midWay->ShrinkStart(S - midWay->StartSample());
        midWay->ShrinkEnd(midWay->EndSample() - E);
        RTX_ASSERT(midWay->Length() > 0);
        lay.delList->AddTail(midWay, lay.type);
    }
    R->ShrinkEnd(re - S + 1);
    lastHalf->ShrinkStart(E - lastHalf->StartSample() + 1);
    RTX_ASSERT(R->Length() > 0);
    RTX_ASSERT(lastHalf->Length() > 0);
    Dump(lastHalf, "LastHalf");
    CheckAfterEdit();
    return 1;
}

// N covers R's start and ends inside R: R keeps its last part.
void RegionList::LayOverStart(void *cur, Region *R, const Laying &lay)
{
    const SampleNumber E = lay.N->EndSample();
    InsertBefore(cur, lay.N, lay.type);
    CopyToDelList(R, lay.delList, lay.type, 0, R->EndSample() - E, "NULL REGION");
    R->ShrinkStart(E - R->StartSample() + 1);
    RTX_ASSERT(R->Length() > 0);
    CheckAfterEdit();
    Dump(lay.N, "FirstHalf", R);
}

// N covers R's end and goes beyond it: R goes (N starts at or before it)
// or keeps its first part, then the regions after R are trimmed.
void RegionList::LayBeyondEnd(void *cur, void *next, Region *R, const Laying &lay)
{
    const SampleNumber S = lay.N->StartSample();
    const SampleNumber rs = R->StartSample();
    CheckAfterEdit();
    if (S <= rs) {
        LayReplacing(cur, R, lay, "EclipseBeyond (more)");
    } else {
        InsertAfter(cur, lay.N, lay.type);
        CopyToDelList(R, lay.delList, lay.type, S - rs, 0, "NULL REGION");
        R->ShrinkEnd(R->EndSample() - S + 1);
        RTX_ASSERT(R->Length() > 0);
        Dump(lay.N, "ExtendBeyond (more)", R);
    }
    TrimFollowing(next, lay);
}

// The regions from `next` on that N covers go; the first one it reaches
// into keeps its part after N.
void RegionList::TrimFollowing(void *next, const Laying &lay)
{
    const SampleNumber E = lay.N->EndSample();
    while (next) {
        void *cur = next;
        Region *R = GetNext(next);
        if (E >= R->EndSample()) {
            RemoveAt(cur);
            Dump(lay.N, "CompletelyEclipse (more)", R);
            Discard(R, lay.delList, lay.type);
            continue;
        }
        if (E >= R->StartSample()) {
            CopyToDelList(R, lay.delList, lay.type, 0, R->EndSample() - E, "NULL REGION");
            R->ShrinkStart(E - R->StartSample() + 1);
            RTX_ASSERT(R->Length() > 0);
            Dump(lay.N, "EndMidway", R);
        } else {
            Dump(lay.N, "EndBefore", R);
        }
        return;
    }
}

int RegionList::RemoveRegions(SampleNumber from, SampleNumber to, RegionList *delList)
{
    if (from > to)
        return 1;
    RegionListEditScope scope(this);
    // A local placeholder (not a pool region) laid over the span takes
    // everything under it away, and is then taken out itself.
    Region dummyRegion(from, FileID(0), SampleNumber(0), SampleNumber((long long)to - (long long)from + 1));
    dummyRegion.File() = FileID(0xFFFFFFFFul);  // marks it, without opening a file
    RTX_ASSERT(dummyRegion.Length() != 0);
    AddRawRegion(&dummyRegion, delList, DelNone);
    void *pos = Find(&dummyRegion);
    // Nothing was changed when the placeholder could not be laid.
    if (!RTX_CHECK(pos))
        return 0;
    RemoveAt(pos);
    RTX_ASSERT(Integrity());
    RTX_ASSERT(!delList || delList->Integrity());
    return 1;
}

int RegionList::MergeRegions(RegionList *mergeList)
{
    if (!mergeList)
        return 0;
    RegionListEditScope scope(this);
    int ok = 1;
    {
        RegionListDeferredCheck deferred(this);
        while (!mergeList->IsEmpty()) {
            Region *region = mergeList->RemoveHead();
            if (!region)
                continue;
            RTX_ASSERT(region->Length() != 0);
            if (!AddRawRegion(region, nullptr, DelRegion))
                ok = 0;
        }
    }
    // One check of the merged list (0 when it fails, as a failed lay gives).
    if (!RTX_CHECK(Integrity()))
        ok = 0;
    RTX_ASSERT(mergeList->Integrity());
    return ok;
}

void RegionList::MoveRegions(SampleNumber delta)
{
    if (delta < 0)
        MoveRegionsBackward(SampleNumber(-(long long)delta));
    else
        MoveRegionsForward(delta);
}

void RegionList::MoveRegionsForward(SampleNumber d)
{
    RegionListEditScope scope(this);
    for (void *pos = GetHeadPosition(); pos;) {
        Region *r = GetNext(pos);
        r->StartSample(SampleNumber((long long)r->StartSample() + (long long)d));
    }
}

void RegionList::MoveRegionsBackward(SampleNumber d)
{
    RegionListEditScope scope(this);
    for (void *pos = GetHeadPosition(); pos;) {
        Region *r = GetNext(pos);
        r->StartSample(SampleNumber((long long)r->StartSample() - (long long)d));
    }
}

void RegionList::CalcExtremes(SampleNumber startSample, SampleNumber endSample, unsigned long fadeInTime,
                              unsigned long fadeOutTime, SampleNumber *inStart, SampleNumber *inEnd,
                              SampleNumber *outStart, SampleNumber *outEnd) const
{
    RTX_ASSERT(startSample < endSample);
    const long long fi = (long long)(uint32_t)fadeInTime;
    const long long fo = (long long)(uint32_t)fadeOutTime;
    const long long h = fi / 2;
    const long long g = fo / 2;
    long long is = (long long)startSample - h;
    long long ie = is + fi - 1;
    if (fi == 0 && (long long)startSample == 0)
        ie = 0;
    long long os = (long long)endSample - (g - 1);
    long long oe = os + fo - 1;
    if (inStart)
        *inStart = SampleNumber(is);
    if (inEnd)
        *inEnd = SampleNumber(ie);
    if (outStart)
        *outStart = SampleNumber(os);
    if (outEnd)
        *outEnd = SampleNumber(oe);
}

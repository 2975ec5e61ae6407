// The edits that change a region list by time: lay a region over the list,
// remove a span, merge a list of new material, move everything in time.
#include <new>

#include "model/Region.h"
#include "model/RegionList.h"
#include "rtx/RTXDebug.h"

// Marks the outermost edit of a publishing list: when it ends, the list's
// new state is published once (intermediate states never are).
class RegionListEditScope {
public:
    explicit RegionListEditScope(RegionList *list) : list(list)
    {
        list->BeginEdit();
    }
    ~RegionListEditScope()
    {
        list->EndEdit();
    }
    RegionListEditScope(const RegionListEditScope &) = delete;
    RegionListEditScope &operator=(const RegionListEditScope &) = delete;

private:
    RegionList *list;
};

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
    if (copy->Length() <= 0)
        AssertFailedLine("midWay->Length()", __FILE__, __LINE__, 0);
    delList->AddTail(copy, type);
}

void RegionList::CheckAfterEdit() const
{
    if (!Integrity(0, 0, 1, nullptr))
        AssertFailedLine("Integrity()", __FILE__, __LINE__, 0);
}

int RegionList::AddRawRegion(Region *N, RegionList *delList, DelType type)
{
    if (!N)
        return 0;
    RegionListEditScope scope(this);
    const SampleNumber S = N->StartSample();
    const SampleNumber E = N->EndSample();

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
    } else if (E < GetHead()->StartSample()) {
        AddHead(N, type);
        Dump(N, "AddHead");
    } else if (S > GetTail()->EndSample()) {
        AddTail(N, type);
        Dump(N, "AddTail");
    } else {
        void *pos = GetHeadPosition();
        while (pos) {
            void *cur = pos;
            Region *R = GetNext(pos);
            const SampleNumber rs = R->StartSample();
            const SampleNumber re = R->EndSample();

            if (rs == S && R->Length() == N->Length()) {
                SetAt(cur, N);
                Dump(N, "CompletelyReplace", R);
                Discard(R, delList, type);
                break;
            }
            if (E < rs) {
                InsertBefore(cur, N, type);
                Dump(N, "CompletelyBefore", R);
                break;
            }
            if (E == re) {
                if (S > rs) {
                    InsertAfter(cur, N, type);
                    CopyToDelList(R, delList, type, SampleNumber((long long)S - (long long)rs), 0, "NULL REGION");
                    R->ShrinkEnd(N->Length());
                    if (R->Length() <= 0)
                        AssertFailedLine("region->Length()", __FILE__, __LINE__, 0);
                    CheckAfterEdit();
                    Dump(N, "ExactLastHalf", R);
                } else {
                    SetAt(cur, N);
                    Dump(N, "EclipseBefore", R);
                    Discard(R, delList, type);
                }
                break;
            }
            if (E < re && S > rs) {
                // N lies strictly inside R: R, N, last half. Every region
                // this needs is made first; when one cannot be made the
                // list stays as it was.
                Region *lastHalf = new Region(*R);
                Region *midWay = nullptr;
                if (lastHalf && delList)
                    midWay = new Region(*R);
                if (!lastHalf || (delList && !midWay)) {
                    RTXDebug::Printf("NULL REGION!\n");
                    delete lastHalf;
                    if (type == DelRegion)
                        delete N;
                    return 0;
                }
                Dump(N, "TwoSplit (more)", R);
                InsertAfter(cur, lastHalf, type);
                InsertAfter(cur, N, type);
                if (midWay) {
                    midWay->ShrinkStart(SampleNumber((long long)S - (long long)midWay->StartSample()));
                    midWay->ShrinkEnd(SampleNumber((long long)midWay->EndSample() - (long long)E));
                    if (midWay->Length() <= 0)
                        AssertFailedLine("midWay->Length()", __FILE__, __LINE__, 0);
                    delList->AddTail(midWay, type);
                }
                R->ShrinkEnd(SampleNumber((long long)re - (long long)S + 1));
                lastHalf->ShrinkStart(SampleNumber((long long)E - (long long)lastHalf->StartSample() + 1));
                if (R->Length() <= 0)
                    AssertFailedLine("region->Length()", __FILE__, __LINE__, 0);
                if (lastHalf->Length() <= 0)
                    AssertFailedLine("lastHalf->Length()", __FILE__, __LINE__, 0);
                Dump(lastHalf, "LastHalf");
                CheckAfterEdit();
                break;
            }
            if (E < re && S <= rs) {
                InsertBefore(cur, N, type);
                CopyToDelList(R, delList, type, 0, SampleNumber((long long)re - (long long)E), "NULL REGION");
                R->ShrinkStart(SampleNumber((long long)E - (long long)rs + 1));
                if (R->Length() <= 0)
                    AssertFailedLine("firstHalf->Length()", __FILE__, __LINE__, 0);
                CheckAfterEdit();
                Dump(N, "FirstHalf", R);
                break;
            }
            if (S > re)
                continue;

            // N covers R's end and goes beyond it.
            CheckAfterEdit();
            void *after = pos;  // the regions after R, as they were
            if (S <= rs) {
                SetAt(cur, N);
                Dump(N, "EclipseBeyond (more)", R);
                Discard(R, delList, type);
            } else {
                InsertAfter(cur, N, type);
                CopyToDelList(R, delList, type, SampleNumber((long long)S - (long long)rs), 0, "NULL REGION");
                R->ShrinkEnd(SampleNumber((long long)re - (long long)S + 1));
                if (R->Length() <= 0)
                    AssertFailedLine("region->Length()", __FILE__, __LINE__, 0);
                Dump(N, "ExtendBeyond (more)", R);
            }
            while (after) {
                void *cur2 = after;
                Region *R2 = GetNext(after);
                if (E >= R2->EndSample()) {
                    RemoveAt(cur2);
                    Dump(N, "CompletelyEclipse (more)", R2);
                    Discard(R2, delList, type);
                    continue;
                }
                if (E >= R2->StartSample()) {
                    CopyToDelList(R2, delList, type, 0, SampleNumber((long long)R2->EndSample() - (long long)E),
                                  "NULL REGION");
                    R2->ShrinkStart(SampleNumber((long long)E - (long long)R2->StartSample() + 1));
                    if (R2->Length() <= 0)
                        AssertFailedLine("region->Length()", __FILE__, __LINE__, 0);
                    Dump(N, "EndMidway", R2);
                    break;
                }
                Dump(N, "EndBefore", R2);
                break;
            }
            break;
        }
    }

    int ok = Integrity(0, 0, 1, nullptr);
    if (!ok)
        AssertFailedLine("Integrity()", __FILE__, __LINE__, 0);
    return ok;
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
    if (dummyRegion.Length() == 0)
        AssertFailedLine("dummyRegion.Length()", __FILE__, __LINE__, 0);
    AddRawRegion(&dummyRegion, delList, DelNone);
    void *pos = Find(&dummyRegion);
    if (!pos) {
        // Nothing was changed: the placeholder could not be laid.
        AssertFailedLine("pos", __FILE__, __LINE__, 0);
        return 0;
    }
    RemoveAt(pos);
    if (!Integrity(0, 0, 1, nullptr))
        AssertFailedLine("Integrity()", __FILE__, __LINE__, 0);
    if (delList && !delList->Integrity(0, 0, 1, nullptr))
        AssertFailedLine("delList->Integrity()", __FILE__, __LINE__, 0);
    return 1;
}

int RegionList::MergeRegions(RegionList *mergeList)
{
    if (!mergeList)
        return 0;
    RegionListEditScope scope(this);
    int ok = 1;
    while (!mergeList->IsEmpty()) {
        Region *region = mergeList->RemoveHead();
        if (!region)
            continue;
        if (region->Length() == 0)
            AssertFailedLine("region->Length()", __FILE__, __LINE__, 0);
        if (!AddRawRegion(region, nullptr, DelRegion))
            ok = 0;
    }
    if (!Integrity(0, 0, 1, nullptr))
        AssertFailedLine("Integrity()", __FILE__, __LINE__, 0);
    if (!mergeList->Integrity(0, 0, 1, nullptr))
        AssertFailedLine("mergeList->Integrity()", __FILE__, __LINE__, 0);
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
    if (!(startSample < endSample))
        AssertFailedLine("startSample < endSample", __FILE__, __LINE__, 0);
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

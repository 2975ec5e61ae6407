// The song's locate-point list: kept sorted by position, then by number.
// Every change holds the song semaphore (owner-recursive, so a change that
// sorts takes it again without harm); queries take no lock.
#include <algorithm>
#include <bitset>
#include <cstring>

#include "control/Controller.h"
#include "grafix/Grafix.h"
#include "model/LocatePoint.h"
#include "model/Song.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"

// Adds, removes, sorts, renumbers and looks up the locate points that a song owns through its
// points array. AddPoint and RemovePoint both sort, and with this flag nonzero they then renumber,
// which relies on that order. Lookups by number scan the array, while NearestIndex halves it and
// so needs the positions in order. Ranges of paired in and out points are searched through
// MultiInIndex and MultiOutIndex.
int MORVA_autoRenumberLocatesFlag = 0;

namespace {

struct ReservedPoint {
    const char *name;
    // Equals the number of characters in name, except for the empty entry, whose 2 is also what
    // ReservedNameWidth gives for other numbers.
    int width;
};

// Indexed by the negated number; 0 is no reserved point.
const ReservedPoint kReserved[10] = {
    {"", 2},          {"IN", 2},   {"OUT", 3},  {"SYNC", 4},   {"ORIG TIME", 9},
    {"STARTMARK", 9}, {"LFOA", 4}, {"FFOA", 4}, {"REC IN", 6}, {"REC OUT", 7},
};

bool PointLess(const LocatePoint *a, const LocatePoint *b) { return Song::ComparePoint(&a, &b) < 0; }

}  // namespace

const char *Song::ReservedName(int id) { return id >= -9 && id <= -1 ? kReserved[-id].name : ""; }

int Song::ReservedNameWidth(int id) { return id >= -9 && id <= -1 ? kReserved[-id].width : 2; }

// Takes qsort-style arguments, the addresses of two list elements, so each is dereferenced once to
// reach its point. PointLess passes the addresses of its own parameters for that reason.
int Song::ComparePoint(const void *a, const void *b)
{
    const LocatePoint *p = *static_cast<LocatePoint *const *>(a);
    const LocatePoint *q = *static_cast<LocatePoint *const *>(b);
    // Offsets are compared and not subtracted, because a 64-bit difference might not fit the int
    // result.
    long long x = p->SongOffset(), y = q->SongOffset();
    if (x != y)
        return x < y ? -1 : 1;
    if (p->ID() != q->ID())
        return p->ID() < q->ID() ? -1 : 1;
    return 0;
}

int Song::AddPoint(LocatePoint *point)
{
    if (!point || numPoints >= kMaxPoints) {
        RTXDebug::Printf("NULL POINT!\n");
        return 0;
    }
    RTXSemaphoreBlock hold(Grafix::SongSem());
    // From here the list owns the point and deletes it on removal; after a return of 0 it still
    // belongs to the caller.
    points[numPoints++] = point;
    SortPointsLocked();
    if (MORVA_autoRenumberLocatesFlag)
        AutoRenumberAll();
    return 1;
}

void Song::SortPointsLocked()
{
    // Stable, so points equal in position and number keep their order.
    std::stable_sort(points, points + numPoints, PointLess);
}

void Song::SortPoints()
{
    if (numPoints == 0)
        return;
    RTXSemaphoreBlock hold(Grafix::SongSem());
    SortPointsLocked();
}

void Song::RenumberUserPoints()
{
    // Numbers follow the present array order, so callers sort first. Points that IsNameablePoint
    // rejects keep their numbers and use up none.
    int next = 1;
    for (int i = 0; i < numPoints; ++i)
        if (IsNameablePoint(points[i]->ID(), points[i]->Type()))
            points[i]->ID(next++);
}

void Song::RenumberAll()
{
    RTXSemaphoreBlock hold(Grafix::SongSem());
    SortPointsLocked();
    RenumberUserPoints();
}

void Song::AutoRenumberAll() { RenumberUserPoints(); }

void Song::RemovePoint(int id, int type)
{
    RTXSemaphoreBlock hold(Grafix::SongSem());
    int index = PointIndex(id, type);
    if (index >= 0) {
        delete points[index];
        // Closes the gap: with 5 points and index 1, three pointers move down and slot 4 is
        // cleared.
        std::memmove(&points[index], &points[index + 1], sizeof(points[0]) * size_t(numPoints - index - 1));
        points[--numPoints] = nullptr;
    }
    SortPointsLocked();
    if (index >= 0 && MORVA_autoRenumberLocatesFlag)
        AutoRenumberAll();
}

void Song::RemoveAllPoints()
{
    RTXSemaphoreBlock hold(Grafix::SongSem());
    for (int i = 0; i < numPoints; ++i)
        delete points[i];
    numPoints = 0;
    std::fill(std::begin(points), std::end(points), nullptr);
}

LocatePoint *Song::Point(int id, int type) const
{
    int index = PointIndex(id, type);
    return index >= 0 ? points[index] : nullptr;
}

int Song::PointIndex(int id, int type) const
{
    // The list is ordered by position, so finding a number takes a scan; with duplicates the
    // earliest in the list wins.
    for (int i = 0; i < numPoints; ++i)
        if (points[i]->ID() == id && points[i]->Type() == type)
            return i;
    return -1;
}

bool Song::HasOrdinaryPoint(int id) const { return PointIndex(id, 0) >= 0; }

int Song::NextMultiMarkRange(int range) const
{
    // A negative range starts the search at 1, and 100 is returned when no later range has a
    // point.
    for (int n = std::max(range + 1, 1); n <= kMultiMarkRanges; ++n)
        if (MultiInIndex(n) >= 0 || MultiOutIndex(n) >= 0)
            return n;
    return 100;
}

int Song::NumUserPoints() const
{
    // One bit per number makes duplicates count once: ordinary points numbered 1, 2, 2 and 5 give
    // 3.
    std::bitset<kMaxUserPoint + 1> used;
    for (int i = 0; i < numPoints; ++i) {
        int id = points[i]->ID();
        if (points[i]->Type() == 0 && id >= 1 && id <= kMaxUserPoint)
            used.set(size_t(id));
    }
    return int(used.count());
}

int Song::NextFreePoint() const
{
    std::bitset<kMaxUserPoint + 1> used;
    for (int i = 0; i < numPoints; ++i) {
        int id = points[i]->ID();
        if (points[i]->Type() == 0 && id >= 1 && id <= kMaxUserPoint)
            used.set(size_t(id));
    }
    // With 1, 2 and 4 in use the answer is 3; 0 reports that no number is free.
    for (int id = 1; id <= kMaxUserPoint; ++id)
        if (!used.test(size_t(id)))
            return id;
    return 0;
}

int Song::NextFreeMulti(int type) const
{
    // A last located point of the wanted type answers at once with its own range, without a look
    // at the list.
    if (theController && theController->LastLocateID() != 0 && theController->LastLocateType() == type) {
        int id = theController->LastLocateID();
        return type == -1 ? MultiMarkInID(id) : MultiMarkOutID(id);
    }
    // The first range still missing either of its points.
    for (int n = 1; n <= kMultiMarkRanges; ++n)
        if (MultiInIndex(n) < 0 || MultiOutIndex(n) < 0)
            return n;
    return 0;
}

int Song::NextFreeMultiIn() const { return NextFreeMulti(-1); }

int Song::NextFreeMultiOut() const { return NextFreeMulti(-2); }

int Song::NearestIndex(SampleNumber position) const
{
    long long pos = position;
    if (numPoints == 0 || pos < (long long)points[0]->SongOffset())
        return -1;
    if (pos > (long long)points[numPoints - 1]->SongOffset())
        return numPoints - 1;
    // With offsets 10, 20, 30 and position 25, the 20 moves low to 2, the 30 moves high to 1, and
    // index 1 is returned: the last point at or before the position.
    int low = 0, high = numPoints - 1;
    while (low <= high) {
        int middle = (low + high) / 2;
        long long at = points[middle]->SongOffset();
        if (at == pos) {
            // Several points may share the position: prefer an ordinary
            // point at or below the one the search met.
            for (int i = middle; i >= 0 && (long long)points[i]->SongOffset() == pos; --i)
                if (points[i]->Type() == 0)
                    return i;
            return middle;
        }
        if (pos < at)
            high = middle - 1;
        else
            low = middle + 1;
    }
    if (low < numPoints && (long long)points[low]->SongOffset() < pos)
        return low;
    return high;
}

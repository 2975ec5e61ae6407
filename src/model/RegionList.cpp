/*
 * Holds Region pointers in a doubly linked list whose nodes come from blocks and return to a free
 * chain on removal, so a position is a node pointer that stays valid until that node is removed.
 * The list does not sort: callers insert in timeline order without overlap, which the time queries
 * and walks rely on and Integrity checks. Removing a node leaves its Region alive; the Destroy
 * methods delete it too. Walks begin with an Init call and go on with the position it hands back.
 * Once publication is on, edits bracketed by BeginEdit and EndEdit end in an immutable snapshot
 * that readers fetch through PlaySnapshot.
 */
#include "model/RegionList.h"

#include "model/ClusterMap.h"
#include "model/FileMap.h"
#include "model/RegionListEditScope.h"
#include "model/TrackMap.h"

#include <mutex>
#include <new>
#include <vector>

#include "audio/Audio.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "model/OffsetMap.h"
#include "model/Region.h"
#include "model/RegionListSnapshot.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"
#include "util/CPlex.h"

// Percentage used by MinSamplesPerCluster alone; AbsMinSamplesPerCluster has its own fixed 85, so
// changing this ratio does not move the limit that Integrity applies.
int RegionList::clusterFillRatio = 85;

namespace {

// Without an engine the value passes through unchanged, so the boundary rules in Integrity then
// hold trivially.
SampleNumber EB(SampleNumber x, int mode = 0) { return theAudio ? theAudio->EditBoundary(x, mode) : x; }

// Keeps the low 32 bits of an address, enough to tell objects apart in a log line; it cannot be
// turned back into a pointer.
unsigned PtrWord(const void *p) { return unsigned(reinterpret_cast<uintptr_t>(p)); }
// Goes through long long so that the value fits the %09llx formats; a negative sample shows up
// sign-extended, -1 as sixteen f digits.
unsigned long long U(SampleNumber s) { return (unsigned long long)(long long)s; }

}  // namespace

// State that exists only while publication is on. The lock covers the current pointer alone;
// generation and depth are touched without it, so edits and publishing must come from one task at
// a time.
struct RegionList::Publication {
    std::mutex lock;
    std::shared_ptr<const RegionListSnapshot> current;
    unsigned long generation = 0;
    // Number of open BeginEdit calls; the snapshot is made when it falls back to 0.
    int depth = 0;
};

// ---- construction ------------------------------------------------------------

RegionList::RegionList(int blockSize) : m_nBlockSize(blockSize)
{
    // A block size of 0 or less would make ReserveNodes loop without gaining a node, so it is
    // replaced by 10.
    if (blockSize <= 0) {
        AfxAssertFailedLine(__FILE__, __LINE__);
        m_nBlockSize = 10;
    }
}

// Shallow copy: both lists point at the same Region objects, so only one of them may destroy them.
// Publication is not taken over; the copy starts unpublished.
RegionList::RegionList(const RegionList &other)
    : m_nBlockSize(other.m_nBlockSize), listMask(other.listMask), debugFlag(other.debugFlag)
{
    for (CNode *n = other.m_pNodeHead; n; n = n->pNext)
        AddTail(n->data, DelNone);
}

RegionList &RegionList::operator=(const RegionList &other)
{
    // Self-assignment has to stop here, since RemoveAll would empty the source before it is read.
    if (this == &other)
        return *this;
    // Must come before the mask is copied, because RemoveAll sets listMask to 0. The regions held
    // so far are dropped, not deleted.
    RemoveAll();
    listMask = other.listMask;
    debugFlag = other.debugFlag;
    for (CNode *n = other.m_pNodeHead; n; n = n->pNext)
        AddTail(n->data, DelNone);
    return *this;
}

// Frees the nodes only. A list that is the sole holder of its regions has to go through DestroyAll
// first.
RegionList::~RegionList() { RemoveAll(); }

// ---- nodes -------------------------------------------------------------------

bool RegionList::ReserveNodes(int n)
{
    // Makes sure that at least n nodes are free, so that the next n insertions need no memory.
    // With 10 nodes per block and none free, n = 25 makes three blocks and leaves 30 free nodes.
    // The count of regions is unaffected, and blocks made before a failure stay usable.
    int free = 0;
    // Stops counting at n, so a long free chain costs no more than the request.
    for (CNode *f = m_pNodeFree; f && free < n; f = f->pNext)
        ++free;
    while (free < n) {
        CPlex *b = CPlex::Create(m_pBlocks, unsigned(m_nBlockSize), unsigned(sizeof(CNode)));
        if (!b)
            return false;
        // Chain the nodes so that the block's first node is handed out first.
        CNode *nodes = static_cast<CNode *>(b->data());
        for (int i = m_nBlockSize - 1; i >= 0; --i) {
            nodes[i].pNext = m_pNodeFree;
            nodes[i].pPrev = nullptr;
            nodes[i].data = nullptr;
            m_pNodeFree = &nodes[i];
        }
        free += m_nBlockSize;
    }
    return true;
}

// Takes a node off the free chain and sets its own two links; the neighbours and the head or tail
// still point past it until the caller patches them. The count is already raised on return.
RegionList::CNode *RegionList::NewNode(CNode *prev, CNode *next)
{
    if (!m_pNodeFree && !ReserveNodes(1))
        return nullptr;
    if (!m_pNodeFree) {
        AfxAssertFailedLine(__FILE__, __LINE__);
        return nullptr;
    }
    CNode *node = m_pNodeFree;
    m_pNodeFree = node->pNext;
    node->pPrev = prev;
    node->pNext = next;
    node->data = nullptr;
    ++m_nCount;
    if (m_nCount <= 0)
        AfxAssertFailedLine(__FILE__, __LINE__);
    return node;
}

// Expects a node that is already unlinked. It overwrites pNext with the free chain, which is why
// loops that remove nodes must read the next position beforehand.
void RegionList::FreeNode(CNode *node)
{
    node->pNext = m_pNodeFree;
    m_pNodeFree = node;
    --m_nCount;
    if (m_nCount < 0)
        AfxAssertFailedLine(__FILE__, __LINE__);
}

// Gives back all node blocks at once, which makes every position taken from this list invalid. The
// regions themselves are left alone.
void RegionList::RemoveAll()
{
    if (m_pBlocks)
        m_pBlocks->FreeDataChain();
    m_pBlocks = nullptr;
    m_pNodeHead = m_pNodeTail = m_pNodeFree = nullptr;
    m_nCount = 0;
    listMask = 0;
}

void RegionList::DestroyAll()
{
    // Stepping on after the delete is fine here: the link sits in the node, and nodes live until
    // RemoveAll.
    for (CNode *n = m_pNodeHead; n; n = n->pNext)
        delete n->data;
    RemoveAll();
}

// Returns the new position, or null when no node could be had. In that case DelRegion deletes the
// region, so the caller must not use it afterwards; DelNone leaves it with the caller. The other
// single-region insertions follow the same rule.
void *RegionList::AddHead(Region *region, DelType type)
{
    CNode *node = NewNode(nullptr, m_pNodeHead);
    if (!node) {
        if (type == DelRegion)
            delete region;
        return nullptr;
    }
    node->data = region;
    // An empty list has no head to link back, so the new node becomes the tail as well.
    if (m_pNodeHead)
        m_pNodeHead->pPrev = node;
    else
        m_pNodeTail = node;
    m_pNodeHead = node;
    return node;
}

void *RegionList::AddTail(Region *region, DelType type)
{
    CNode *node = NewNode(m_pNodeTail, nullptr);
    if (!node) {
        if (type == DelRegion)
            delete region;
        return nullptr;
    }
    node->data = region;
    if (m_pNodeTail)
        m_pNodeTail->pNext = node;
    else
        m_pNodeHead = node;
    m_pNodeTail = node;
    return node;
}

void *RegionList::AddHead(RegionList *other, DelType type)
{
    if (!RTX_CHECK(other)) {
        return nullptr;
    }
    void *last = nullptr;
    // Goes from the tail backwards so that the order survives: A, B put before C gives A, B, C.
    // The other list keeps its nodes, so both lists then share the regions. It must be a different
    // list, as a list added to itself would keep growing ahead of the loop.
    for (CNode *n = other->m_pNodeTail; n; n = n->pPrev)
        last = AddHead(n->data, type);
    return last;
}

void *RegionList::AddTail(RegionList *other, DelType type)
{
    if (!RTX_CHECK(other)) {
        return nullptr;
    }
    void *last = nullptr;
    // Shares the regions in the same way as the list form of AddHead, walking forwards because
    // each one goes to the end.
    for (CNode *n = other->m_pNodeHead; n; n = n->pNext)
        last = AddTail(n->data, type);
    return last;
}

void *RegionList::InsertBefore(void *pos, Region *region, DelType type)
{
    // A null position means the head here, and the tail in InsertAfter.
    if (!pos)
        return AddHead(region, type);
    auto *old = static_cast<CNode *>(pos);
    CNode *node = NewNode(old->pPrev, old);
    if (!node) {
        if (type == DelRegion)
            delete region;
        return nullptr;
    }
    node->data = region;
    if (old->pPrev) {
        old->pPrev->pNext = node;
    } else {
        // A node without a predecessor can only be the head; anything else means the position
        // belongs to another list or was removed.
        if (old != m_pNodeHead)
            AfxAssertFailedLine(__FILE__, __LINE__);
        m_pNodeHead = node;
    }
    old->pPrev = node;
    return node;
}

void *RegionList::InsertAfter(void *pos, Region *region, DelType type)
{
    if (!pos)
        return AddTail(region, type);
    auto *old = static_cast<CNode *>(pos);
    CNode *node = NewNode(old, old->pNext);
    if (!node) {
        if (type == DelRegion)
            delete region;
        return nullptr;
    }
    node->data = region;
    if (old->pNext) {
        old->pNext->pPrev = node;
    } else {
        if (old != m_pNodeTail)
            AfxAssertFailedLine(__FILE__, __LINE__);
        m_pNodeTail = node;
    }
    old->pNext = node;
    return node;
}

void *RegionList::InsertBefore(void *pos, RegionList *other, DelType type)
{
    if (!RTX_CHECK(other)) {
        return nullptr;
    }
    void *last = nullptr;
    // Moves rather than shares: the other list is empty afterwards. With a real position the order
    // is kept, since each region lands directly before pos and so behind the one moved before it.
    while (!other->IsEmpty()) {
        Region *r = other->RemoveHead();
        last = InsertBefore(pos, r, type);
    }
    return last;
}

void *RegionList::InsertAfter(void *pos, RegionList *other, DelType type)
{
    if (!RTX_CHECK(other)) {
        return nullptr;
    }
    // Each insertion goes after the previous one, which keeps the order; a failed one leaves last
    // where it was. If nothing is inserted, pos itself is returned.
    void *last = pos;
    while (!other->IsEmpty()) {
        Region *r = other->RemoveHead();
        void *p = InsertAfter(last, r, type);
        if (p)
            last = p;
    }
    return last;
}

// Hands the region to the caller without deleting it. An empty list gives null.
Region *RegionList::RemoveHead()
{
    if (!RTX_CHECK(m_pNodeHead)) {
        return nullptr;
    }
    CNode *old = m_pNodeHead;
    Region *r = old->data;
    m_pNodeHead = old->pNext;
    if (m_pNodeHead)
        m_pNodeHead->pPrev = nullptr;
    else
        m_pNodeTail = nullptr;
    FreeNode(old);
    return r;
}

Region *RegionList::RemoveTail()
{
    if (!RTX_CHECK(m_pNodeTail)) {
        return nullptr;
    }
    CNode *old = m_pNodeTail;
    Region *r = old->data;
    m_pNodeTail = old->pPrev;
    if (m_pNodeTail)
        m_pNodeTail->pNext = nullptr;
    else
        m_pNodeHead = nullptr;
    FreeNode(old);
    return r;
}

// Unlinks by position without touching the region. For a sole node both tests hold, so head and
// tail each become null.
void RegionList::RemoveAt(void *pos)
{
    if (!RTX_CHECK(pos)) {
        return;
    }
    auto *old = static_cast<CNode *>(pos);
    if (old == m_pNodeHead)
        m_pNodeHead = old->pNext;
    else
        old->pPrev->pNext = old->pNext;
    if (old == m_pNodeTail)
        m_pNodeTail = old->pPrev;
    else
        old->pNext->pPrev = old->pPrev;
    FreeNode(old);
}

void RegionList::DestroyAt(void *pos)
{
    if (!RTX_CHECK(pos)) {
        return;
    }
    // The pointer is read before RemoveAt, since the node is back on the free chain afterwards and
    // may be reused.
    Region *r = static_cast<CNode *>(pos)->data;
    RemoveAt(pos);
    delete r;
}

void *RegionList::FindIndex(int index) const
{
    if (!RTX_CHECK(index >= 0)) {
        return nullptr;
    }
    // An index past the end is an ordinary null result, while a negative one goes through
    // RTX_CHECK first.
    if (index >= m_nCount)
        return nullptr;
    CNode *n = m_pNodeHead;
    while (index--)
        n = n->pNext;
    return n;
}

void *RegionList::Find(Region *region, void *after) const
{
    // The search starts behind the given position, so passing the last result back in finds
    // further entries for the same region.
    CNode *n = after ? static_cast<CNode *>(after)->pNext : m_pNodeHead;
    for (; n; n = n->pNext)
        if (n->data == region)
            return n;
    return nullptr;
}

namespace {
// Target for the reference-returning getters when there is no element. All lists share it, and it
// is set to null before each such return because a caller may have written through an earlier
// reference.
Region *nullRegion = nullptr;
}

// Returns a reference into the node, so assigning to it swaps the region in place; the former
// region is not deleted.
Region *&RegionList::GetHead()
{
    if (!RTX_CHECK(m_pNodeHead)) {
        nullRegion = nullptr;
        return nullRegion;
    }
    return m_pNodeHead->data;
}

Region *RegionList::GetHead() const
{
    if (!RTX_CHECK(m_pNodeHead)) {
        return nullptr;
    }
    return m_pNodeHead->data;
}

Region *&RegionList::GetTail()
{
    if (!RTX_CHECK(m_pNodeTail)) {
        nullRegion = nullptr;
        return nullRegion;
    }
    return m_pNodeTail->data;
}

Region *RegionList::GetTail() const
{
    if (!RTX_CHECK(m_pNodeTail)) {
        return nullptr;
    }
    return m_pNodeTail->data;
}

Region *&RegionList::GetNext(void *&pos)
{
    auto *n = static_cast<CNode *>(pos);
    if (!RTX_CHECK(n)) {
        nullRegion = nullptr;
        return nullRegion;
    }
    // Moves on before returning, so the caller may remove the node just visited. After the last
    // region pos is null, which ends the usual loop.
    pos = n->pNext;
    return n->data;
}

Region *RegionList::GetNext(void *&pos) const
{
    auto *n = static_cast<CNode *>(pos);
    if (!RTX_CHECK(n)) {
        return nullptr;
    }
    pos = n->pNext;
    return n->data;
}

Region *&RegionList::GetPrev(void *&pos)
{
    auto *n = static_cast<CNode *>(pos);
    if (!RTX_CHECK(n)) {
        nullRegion = nullptr;
        return nullRegion;
    }
    // Same scheme as GetNext towards the head: pos becomes null after the first region.
    pos = n->pPrev;
    return n->data;
}

Region *RegionList::GetPrev(void *&pos) const
{
    auto *n = static_cast<CNode *>(pos);
    if (!RTX_CHECK(n)) {
        return nullptr;
    }
    pos = n->pPrev;
    return n->data;
}

RegionList *RegionList::Duplicate() const
{
    // Deep copy: each region is cloned, and the caller owns both the list and its regions. The new
    // list uses blocks of 10 and does not take over listMask or debugFlag.
    auto *list = new (std::nothrow) RegionList(10);
    if (!list) {
        RTXDebug::Printf("NULL REGIONLIST!\n");
        return nullptr;
    }
    for (CNode *n = m_pNodeHead; n; n = n->pNext) {
        if (!n->data)
            continue;
        Region *copy = new Region(*n->data);
        // The region pool yields null when exhausted. That region is skipped and the loop goes on,
        // so the result can be shorter than the source; compare counts if completeness matters.
        if (!copy) {
            RTXDebug::Printf("NULL REGION\n");
            continue;
        }
        list->AddTail(copy, DelRegion);
    }
    return list;
}

// ---- time queries --------------------------------------------------------------

SampleNumber RegionList::StartSample() const
{
    // Trusts the head to be the earliest region and its pointer to be non-null. An empty list
    // gives 0, which looks the same as a list starting at sample 0, so ask IsEmpty where that
    // matters.
    return m_pNodeHead ? m_pNodeHead->data->StartSample() : SampleNumber(0);
}
SampleNumber RegionList::EndSample() const { return m_pNodeTail ? m_pNodeTail->data->EndSample() : SampleNumber(0); }
SampleNumber RegionList::Length() const
{
    if (IsEmpty())
        return SampleNumber(0);
    // End samples are inclusive, hence the + 1, and gaps between regions count: regions 100..199
    // and 300..399 give 300.
    return SampleNumber((long long)EndSample() - (long long)StartSample() + 1);
}
SampleNumber RegionList::PunchStart() const { return m_pNodeHead ? m_pNodeHead->data->PunchStart() : SampleNumber(0); }
SampleNumber RegionList::PunchEnd() const { return m_pNodeTail ? m_pNodeTail->data->PunchEnd() : SampleNumber(0); }

Region *RegionList::FindRegion(SampleNumber s) const
{
    for (CNode *n = m_pNodeHead; n; n = n->pNext) {
        Region *r = n->data;
        if (r->ContainsSample(s))
            return r;
        // Only valid in timeline order. With regions 100..199 and 300..399, s = 250 passes the
        // first region, then stops at the second because 399 > 250.
        if (r->EndSample() > s)
            return nullptr;  // s lies in the gap before r
    }
    return nullptr;
}

long RegionList::ClusterCount() const
{
    long sum = 0;
    for (CNode *n = m_pNodeHead; n; n = n->pNext)
        sum += long((long long)n->data->ClusterCount());
    return sum;
}

unsigned long RegionList::DiskSpace() const
{
    uint32_t sum = 0;
    for (CNode *n = m_pNodeHead; n; n = n->pNext) {
        uint32_t product = uint32_t((long long)n->data->ClusterCount()) * uint32_t(n->data->BytesPerCluster());
        // Adds kilobytes, dropping the remainder per region: 3 clusters of 32768 bytes are 98304
        // bytes and add 96.
        sum += product >> 10;
    }
    return sum;
}

bool RegionList::IsFileUsed(const FileID &file) const
{
    for (CNode *n = m_pNodeHead; n; n = n->pNext)
        if (n->data->File().ID() == file.ID())
            return true;
    return false;
}

bool RegionList::ContainsSharedFiles() const
{
    for (CNode *n = m_pNodeHead; n; n = n->pNext)
        if (n->data->File().IsLib())
            return true;
    return false;
}

// ---- walks ---------------------------------------------------------------------

namespace {

void TraceStep(const char *name, const void *list, SampleNumber s, SampleNumber remaining, const void *next,
               const Region *r, int result)
{
    // Checked first so that walks pay almost nothing while tracing is off.
    if (RTXDebug::TraceLevel() < 1)
        return;
    if (r)
        RTXDebug::Trace(1, "%s(%06x): SS=%09llx RM=%09llx PS=%08x RP=%08x[F%08x,S%09llx,E%09llx,L%09llx]\n", name,
                        PtrWord(list), U(s), U(remaining), PtrWord(next), PtrWord(r), unsigned(r->File().ID()),
                        U(r->StartSample()), U(r->EndSample()), U(r->Length()));
    else
        RTXDebug::Trace(1, "%s(%06x): SS=%09llx RM=%09llx PS=%08x RP=%08x %s\n", name, PtrWord(list), U(s),
                        U(remaining), PtrWord(next), 0u, result ? "SILENCE" : "END");
}

// Length reported beyond the last region, so that a caller gets a finite stretch of silence to
// work through: with 32768 samples per cluster, 524288 samples.
SampleNumber EndSilence() { return SampleNumber(16LL * (long long)RegionList::MaxSamplesPerCluster()); }

}  // namespace

// Finds where a forward walk starts by searching from the head. It returns 1 with a region, or 1
// with a null region for a gap, or 0 once nothing follows s. In each case remaining tells how many
// samples from s on the answer covers.
int RegionList::InitFwdRegion(SampleNumber s, Region **region, SampleNumber *remaining, void **next) const
{
    for (CNode *n = m_pNodeHead; n; n = n->pNext) {
        Region *r = n->data;
        // For a region 100..199 and s = 150, remaining is 50, samples 150 to 199, and the walk
        // continues at the following node.
        if (r->ContainsSample(s)) {
            *region = r;
            *remaining = SampleNumber((long long)r->EndSample() - (long long)s + 1);
            *next = n->pNext;
            TraceStep("InitFwd", this, s, *remaining, *next, r, 1);
            return 1;
        }
        // In a gap next is this node itself, since its region has yet to play: for s = 40 before a
        // region starting at 100, remaining is 60 and the following step begins at 100.
        if (r->StartSample() > s) {
            *region = nullptr;
            *remaining = SampleNumber((long long)r->StartSample() - (long long)s);
            *next = n;
            TraceStep("InitFwd", this, s, *remaining, *next, nullptr, 1);
            return 1;
        }
    }
    *region = nullptr;
    *next = nullptr;
    *remaining = EndSilence();
    TraceStep("InitFwd", this, s, *remaining, nullptr, nullptr, 0);
    return 0;
}

// Looks at the node at pos only and does not search. The caller passes the next position from the
// previous step and s advanced by its remaining; an s beyond that node's region ends the walk with
// 0, even if more regions follow.
int RegionList::FwdRegion(SampleNumber s, void *pos, Region **region, SampleNumber *remaining, void **next) const
{
    auto *n = static_cast<CNode *>(pos);
    if (n) {
        Region *r = n->data;
        if (r->ContainsSample(s)) {
            *region = r;
            *remaining = SampleNumber((long long)r->EndSample() - (long long)s + 1);
            *next = n->pNext;
            TraceStep("Fwd", this, s, *remaining, *next, r, 1);
            return 1;
        }
        if (r->StartSample() > s) {
            *region = nullptr;
            *remaining = SampleNumber((long long)r->StartSample() - (long long)s);
            *next = n;
            TraceStep("Fwd", this, s, *remaining, *next, nullptr, 1);
            return 1;
        }
    }
    *region = nullptr;
    *next = nullptr;
    *remaining = EndSilence();
    TraceStep("Fwd", this, s, *remaining, nullptr, nullptr, 0);
    return 0;
}

// Mirror of InitFwdRegion: searches from the tail, and remaining counts samples from s down, s
// included.
int RegionList::InitBwdRegion(SampleNumber s, Region **region, SampleNumber *remaining, void **next) const
{
    for (CNode *n = m_pNodeTail; n; n = n->pPrev) {
        Region *r = n->data;
        // For a region 100..199 and s = 150, remaining is 51, samples 150 down to 100.
        if (r->ContainsSample(s)) {
            *region = r;
            *remaining = SampleNumber((long long)s - (long long)r->StartSample() + 1);
            *next = n->pPrev;
            TraceStep("InitBwd", this, s, *remaining, *next, r, 1);
            return 1;
        }
        // In the gap behind a region next stays on that node: for s = 250 and an end at 199,
        // remaining is 51, samples 250 down to 200.
        if (r->EndSample() < s) {
            *region = nullptr;
            *remaining = SampleNumber((long long)s - (long long)r->EndSample());
            *next = n;
            TraceStep("InitBwd", this, s, *remaining, *next, nullptr, 1);
            return 1;
        }
    }
    *region = nullptr;
    *next = nullptr;
    *remaining = EndSilence();
    TraceStep("InitBwd", this, s, *remaining, nullptr, nullptr, 0);
    return 0;
}

// Like FwdRegion, tests just the node handed in; s must have been lowered by the previous
// remaining.
int RegionList::BwdRegion(SampleNumber s, void *pos, Region **region, SampleNumber *remaining, void **next) const
{
    auto *n = static_cast<CNode *>(pos);
    if (n) {
        Region *r = n->data;
        if (r->ContainsSample(s)) {
            *region = r;
            *remaining = SampleNumber((long long)s - (long long)r->StartSample() + 1);
            *next = n->pPrev;
            TraceStep("Bwd", this, s, *remaining, *next, r, 1);
            return 1;
        }
        if (r->EndSample() < s) {
            *region = nullptr;
            *remaining = SampleNumber((long long)s - (long long)r->EndSample());
            *next = n;
            TraceStep("Bwd", this, s, *remaining, *next, nullptr, 1);
            return 1;
        }
    }
    *region = nullptr;
    *next = nullptr;
    *remaining = EndSilence();
    TraceStep("Bwd", this, s, *remaining, nullptr, nullptr, 0);
    return 0;
}

// ---- cluster limits -----------------------------------------------------------

SampleNumber RegionList::MaxSamplesPerCluster()
{
    return SampleNumber((long long)FileSystem::SamplesPerCluster(FileSystem::byteRatio));
}

SampleNumber RegionList::MinSamplesPerCluster()
{
    int32_t spc = int32_t(FileSystem::SamplesPerCluster(FileSystem::byteRatio));
    // Integer percentage, rounded down, then put on an edit boundary: 32768 samples at 85 give
    // 27852 before the boundary is applied.
    return EB(SampleNumber(int32_t(spc * clusterFillRatio) / 100), 0);
}

SampleNumber RegionList::AbsMinSamplesPerCluster()
{
    int32_t spc = int32_t(FileSystem::SamplesPerCluster(FileSystem::byteRatio));
    return EB(SampleNumber(int32_t(spc * 85) / 100), 0);
}

// ---- integrity ------------------------------------------------------------------

int RegionList::Integrity(const IntegrityOptions &options) const
{
    const bool boundaryFlag = options.boundaries;
    // A routine check is skipped unless the flag is on; it then reports success and leaves
    // badCount unwritten.
    if (options.routine && !MORVA_checkListFlag)
        return 1;
    const bool asserting = options.dump && options.routine;
    const SampleNumber absMin = AbsMinSamplesPerCluster();
    int bad = 0;
    for (CNode *n = m_pNodeHead; n; n = n->pNext) {
        const Region *region = n->data;
        const Region *nextRegion = n->pNext ? n->pNext->data : nullptr;
        bool isBad = false;
        // Records a broken rule and goes on, so one pass shows all broken rules of a region.
        // Asserts are raised only in the dumping pass of a routine check.
        auto rule = [&](bool ok, const char *text) {
            if (ok)
                return;
            isBad = true;
            if (asserting)
                AssertFailedLine(text, __FILE__, __LINE__, 0);
        };
        if (!region) {
            rule(false, "region");
        } else {
            rule(region->Length() > 0, "region->Length()");
            if (boundaryFlag) {
                SampleNumber start = region->StartSample();
                // The start is converted to a file offset, put on a boundary there and converted
                // back, so timeline and file must both agree on the edit point.
                SampleNumber startSampleBoundary = region->Offset2Sample(EB(region->Sample2Offset(start)));
                rule(start == startSampleBoundary, "region->StartSample() == startSampleBoundary");
                rule(start == EB(start), "region->StartSample() == regionStartBoundary");
                rule(region->FileOffset() == EB(region->FileOffset()), "region->FileOffset() == regionOffsetBoundary");
                rule(region->Length() == EB(region->Length()), "region->Length() == regionLengthBoundary");
                SampleNumber firstLength = region->ClusterSamples(start);
                rule(firstLength == EB(firstLength), "firstLength == firstLengthBoundary");
                rule(firstLength >= absMin, "firstLength >= absMinSamplesPerCluster");
                SampleNumber end = region->EndSample();
                // If the region begins and ends in the same cluster, the first-cluster rules have
                // covered it already.
                if (region->ClusterOffset(start) != region->ClusterOffset(end)) {
                    SampleNumber lastLength = region->ClusterSamples(region->AudibleClusterStart(end));
                    rule(lastLength == EB(lastLength), "lastLength == lastLengthBoundary");
                    rule(lastLength >= absMin, "lastLength >= absMinSamplesPerCluster");
                }
            }
            if (nextRegion) {
                rule(region->EndSample() < nextRegion->StartSample(),
                     "region->EndSample() < nextRegion->StartSample()");
                if (boundaryFlag) {
                    SampleNumber distance((long long)nextRegion->StartSample() - (long long)region->EndSample() - 1);
                    if (distance != 0) {
                        long long spc = region->SamplesPerCluster() ? (long long)region->SamplesPerCluster() : 1;
                        // A gap must be whole clusters or leave a remainder of at least the
                        // minimum. With 32768 samples per cluster and a minimum of 27852, a gap of
                        // 65536 passes, while 40000 leaves 7232 and breaks the rule.
                        long long m = (long long)distance % spc;
                        rule(m == 0 || m >= (long long)absMin,
                             "( ( distance % region->SamplesPerCluster() ) == 0 ) || ( ( distance % "
                             "region->SamplesPerCluster() ) >= absMinSamplesPerCluster )");
                        rule(distance == EB(distance), "distance == distanceBoundary");
                    }
                }
            }
        }
        if (isBad) {
            ++bad;
            // The first bad region in a quiet pass starts the whole check again with dumping on,
            // which prints the full list. The copied options keep the badCount pointer, so the
            // second pass fills it in; with dump set it cannot recurse again.
            if (!options.dump) {
                IntegrityOptions dump = options;
                dump.dump = true;
                Integrity(dump);
                return 0;
            }
        }
        if (options.dump && region)
            RTXDebug::Printf("RLIST(%08x): F%08x:S%09llx:O%09llx:E%09llx:L%09llx%s\n", PtrWord(this),
                             unsigned(region->File().ID()), U(region->StartSample()), U(region->FileOffset()),
                             U(region->EndSample()), U(region->Length()), isBad ? " BAD!" : "");
    }
    if (options.badCount)
        *options.badCount = bad;
    return bad == 0;
}

void RegionList::Dump(const Region *r, const char *text, const Region *other) const
{
    // Prints only with the munge flag on and either this list's debugFlag or a trace level above
    // 1.
    if (!MORVA_mungeDebug || !(debugFlag || RTXDebug::TraceLevel() > 1) || !r)
        return;
    if (other)
        RTXDebug::Printf("(%06x) F%08lx:S%09llx:O%09llx:E%09llx:L%09llx %s F%08lx:S%09llx:O%09llx:E%09llx:L%09llx\n",
                         PtrWord(this), r->File().ID(), U(r->StartSample()), U(r->FileOffset()), U(r->EndSample()),
                         U(r->Length()), text, other->File().ID(), U(other->StartSample()), U(other->FileOffset()),
                         U(other->EndSample()), U(other->Length()));
    else
        RTXDebug::Printf("(%06x) F%08lx:S%09llx:O%09llx:E%09llx:L%09llx %s\n", PtrWord(this), r->File().ID(),
                         U(r->StartSample()), U(r->FileOffset()), U(r->EndSample()), U(r->Length()), text);
}

// ---- maps ------------------------------------------------------------------------

void RegionList::MapMerge(OffsetMap *map, SampleNumber from, SampleNumber to)
{
    // Reports the part of each region inside from..to as a stretch of its file that begins on a
    // cluster boundary; to is the first sample not wanted.
    if (!map)
        return;
    for (CNode *n = m_pNodeHead; n; n = n->pNext) {
        Region *r = n->data;
        long long start = r->StartSample(), end = r->EndSample();
        if (end + 1 <= (long long)from || start > (long long)to) {
            // A region outside the range still reaches the map, with a zero extent for its file.
            map->Merge(r->File().ID(), SampleNumber(0), 0, 0);
            continue;
        }
        long long length = r->Length();
        if (end + 1 > (long long)to)
            length -= end + 1 - (long long)to;
        long long offset = r->FileOffset();
        if ((long long)from > start)
            offset += (long long)from - start;
        long long spc = r->SamplesPerCluster() ? (long long)r->SamplesPerCluster() : 1;
        long long rounded = offset / spc * spc;
        // Stretches the length back to the rounded start. Start 100, length 100, file offset 5010,
        // from 150, to 180, 1000 samples per cluster: length drops to 80, offset 5060 rounds to
        // 5000, and the length becomes 90, covering file samples 5000 to 5089.
        length -= rounded - (long long)r->FileOffset();
        map->Merge(r->File().ID(), SampleNumber(rounded), (long long)FileSystem::Samples2Bytes(SampleNumber(rounded)),
                   (long long)FileSystem::Samples2Bytes(SampleNumber(length)));
    }
}

void RegionList::AdjustFileOffset(OffsetMap *map, SampleNumber a, SampleNumber b)
{
    if (!map)
        return;
    for (CNode *n = m_pNodeHead; n;) {
        CNode *next = n->pNext;
        // A nonzero result means the region cannot stay: it is deleted along with its node, so
        // pointers to it held elsewhere become invalid.
        if (map->AdjustFileOffset(n->data, a, b) != 0)
            DestroyAt(n);
        n = next;
    }
}

void RegionList::ShareAllFiles(FileMap *map)
{
    if (!theRI8)
        return;
    for (CNode *n = m_pNodeHead; n; n = n->pNext)
        theRI8->ShareRegion(n->data, map);
}

void RegionList::ListFiles(TrackMap *map, int track)
{
    // Valid tracks are 0 to 47; anything else leaves the map untouched.
    if (!map || track < 0 || track >= 48)
        return;
    PhysicalChannelMask only;
    only.SetTrack(track);
    for (CNode *n = m_pNodeHead; n; n = n->pNext)
        map->Merge(n->data->File().ID(), only);
}

void RegionList::Map(FileMap *map)
{
    if (!map)
        return;
    // The map rewrites regions in place (their file and offset, after a
    // reclaim trimmed or split their files): the engine's play streams must
    // get the mapped list, so the change is published as an edit is. A
    // stream that went on reading the old spans would play clusters the
    // trim has freed.
    RegionListEditScope scope(this);
    // The map may replace the region by regions inserted after it, or
    // remove it: the next position is taken first.
    for (void *pos = GetHeadPosition(); pos;) {
        void *at = pos;
        Region *region = GetNext(pos);
        map->Map(this, at, region);
    }
}

err::Code RegionList::MarkRegions(ClusterMap *map) const
{
    if (!map)
        return err::NoError;
    err::Code first = err::NoError;
    for (CNode *n = m_pNodeHead; n; n = n->pNext) {
        err::Code rc = map->MarkRegion(n->data);
        // Keeps the first error but goes on, so a failing region does not stop the later ones from
        // being marked.
        if (first == 0)
            first = rc;
    }
    return first;
}

void RegionList::BounceRegions(int, int destTrack)
{
    // This map lives for one call. To carry one map across several lists, use the overload that
    // takes it. The first argument is ignored.
    FileMap map;
    BounceRegions(map, destTrack);
}

void RegionList::BounceRegions(FileMap &map, int destTrack)
{
    // Without an engine the copies are made for group 0.
    int group = theRI8 ? theRI8->Track2Group(destTrack) : 0;
    // The map replaces the region at a position by regions inserted after
    // it, so the next position is taken before the call.
    for (void *pos = GetHeadPosition(); pos;) {
        void *at = pos;
        Region *region = GetNext(pos);
        map.CopyRegion(group, this, at, region);
    }
}

void RegionList::ForceAllGroups(int group)
{
    for (CNode *n = m_pNodeHead; n; n = n->pNext)
        n->data->File().GroupID((unsigned long)group);
}

void RegionList::DestroyDuplicateRecoveryRegion(Region *r)
{
    if (!r)
        return;
    for (CNode *n = m_pNodeHead; n;) {
        CNode *next = n->pNext;
        // Compares the pointer first so that r itself survives; other regions with the same file
        // ID are deleted.
        if (n->data != r && n->data->File().ID() == r->File().ID()) {
            RTXDebug::Printf("FileIDs %d %d\n", int(n->data->File().ID()), int(r->File().ID()));
            DestroyAt(n);
        }
        n = next;
    }
}

// ---- publication ---------------------------------------------------------------

void RegionList::PublishFlag(int flag)
{
    // Switching on publishes at once, so readers have a snapshot before the first edit; a repeated
    // call changes nothing. Switch only outside an edit, because a new Publication starts at depth
    // 0.
    if (flag && !publication) {
        publication = std::make_unique<Publication>();
        Publish();
    } else if (!flag) {
        // Drops this list's hold on the snapshot; readers that still have it keep it alive.
        // Generations start again from 1 if publication is switched on later.
        publication.reset();
    }
}

void RegionList::BeginEdit()
{
    if (publication)
        ++publication->depth;
}

void RegionList::EndEdit()
{
    // Only the outermost edit publishes: after two BeginEdit calls the first EndEdit leaves depth
    // at 1 and the second makes the snapshot. It does so whether or not anything changed.
    if (publication && --publication->depth == 0)
        Publish();
}

void RegionList::Publish()
{
    if (!publication)
        return;
    // The regions are copied by value, so later edits or deletions cannot reach a reader through
    // the snapshot.
    std::vector<RegionSpan> spans;
    spans.reserve(size_t(m_nCount));
    for (CNode *n = m_pNodeHead; n; n = n->pNext) {
        const Region *r = n->data;
        RegionSpan s;
        s.start = r->StartSample();
        s.fileOffset = r->FileOffset();
        s.length = r->Length();
        s.file = r->File();
        s.samplesPerCluster = r->SamplesPerCluster();
        spans.push_back(s);
    }
    auto snapshot = std::make_shared<const RegionListSnapshot>(std::move(spans), ++publication->generation);
    std::shared_ptr<const RegionListSnapshot> old;
    {
        // The snapshot is built beforehand, so the lock is held just for the pointer swap and
        // readers hardly wait.
        std::lock_guard<std::mutex> guard(publication->lock);
        old = std::move(publication->current);
        publication->current = std::move(snapshot);
    }
    // `old` is released here, outside the lock; a reader that still holds
    // it keeps it alive until it lets go.
}

// Gives readers shared ownership of the latest snapshot, or null while publication is off. The
// publication pointer is tested before locking, so PublishFlag must not run at the same time.
std::shared_ptr<const RegionListSnapshot> RegionList::PlaySnapshot() const
{
    if (!publication)
        return nullptr;
    std::lock_guard<std::mutex> guard(publication->lock);
    return publication->current;
}

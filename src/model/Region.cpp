#include "model/Region.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <vector>

#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "filelib/AudioFile.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "settings/Options.h"
#include "util/CPlex.h"
#include "volume/FileVolume.h"

namespace {

// One block of pool slots is a CPlex block: its header (the capacity word
// holds the slots per block, the last word counts the slots in use), then
// `capacity` slots of one Region each, then one more slot's room that holds
// the block's taken bits, one a slot. The search for a free slot reads only
// these bits, which the pool lock guards, never the bytes of a slot another
// task is using.
constexpr int kMaxPerBlock = 512;
using Block = CPlex;
static_assert(sizeof(Region) * 1 >= kMaxPerBlock / 8, "the taken bits fit in one slot's room");
static_assert(sizeof(CPlex) % alignof(Region) == 0, "slots follow the block header aligned");

unsigned char *SlotsOf(Block *b) { return static_cast<unsigned char *>(b->data()); }
void *SlotAt(Block *b, int i) { return SlotsOf(b) + size_t(i) * sizeof(Region); }
uint64_t *TakenBits(Block *b)
{
    return reinterpret_cast<uint64_t *>(SlotsOf(b) + size_t(b->capacity) * sizeof(Region));
}
bool Taken(Block *b, int i) { return (TakenBits(b)[i / 64] >> (i % 64)) & 1u; }
void Take(Block *b, int i) { TakenBits(b)[i / 64] |= uint64_t(1) << (i % 64); }
void Give(Block *b, int i) { TakenBits(b)[i / 64] &= ~(uint64_t(1) << (i % 64)); }
bool Holds(Block *b, const void *p)
{
    auto *c = static_cast<const unsigned char *>(p);
    unsigned char *s = SlotsOf(b);
    return c >= s && c < s + size_t(b->capacity) * sizeof(Region);
}
int IndexOf(Block *b, const void *p)
{
    return int((static_cast<const unsigned char *>(p) - SlotsOf(b)) / sizeof(Region));
}

unsigned PtrWord(const void *p) { return unsigned(reinterpret_cast<uintptr_t>(p)); }

// The first slot from `from` on (below `capacity`) whose taken bit is
// clear; -1 when there is none.
int NextClear(Block *b, int from, int capacity)
{
    const uint64_t *bits = TakenBits(b);
    for (int i = from; i < capacity;) {
        uint64_t word = ~bits[i / 64] >> (i % 64);
        if (word) {
            int found = i + __builtin_ctzll(word);
            return found < capacity ? found : -1;
        }
        i = (i / 64 + 1) * 64;
    }
    return -1;
}

// Fills a new block's slots with 0xFF (free) and reads every word back
// once, writing it again when it did not hold.
void FillFree(Block *b)
{
    static_assert(sizeof(Region) % sizeof(uint64_t) == 0, "slots are whole words");
    volatile uint64_t *s = reinterpret_cast<volatile uint64_t *>(SlotsOf(b));
    const size_t n = size_t(b->capacity) * sizeof(Region) / sizeof(uint64_t);
    const uint64_t ones = ~uint64_t(0);
    for (size_t i = 0; i < n; ++i) {
        s[i] = ones;
        if (s[i] != ones) {
            RTXDebug::Printf("***VERIFY FAILED!  Index %x = %016llx\n", unsigned(i * 8), (unsigned long long)s[i]);
            s[i] = ones;
            if (s[i] != ones) {
                RTXDebug::Printf("***VERIFY FAILED TWICE!  Index %x = %016llx\n", unsigned(i * 8),
                                 (unsigned long long)s[i]);
                RTX_ASSERT(s[i] == ones);
            }
        }
    }
}

// The region pool: a set of blocks of slots. A new region takes the first
// free slot from the current block on, starting after the slot taken last;
// when the current block is full, the next block (by address, round the
// set) that has room becomes current; a block is made only when every
// block is full, and given back when its last slot is. A release makes the
// released slot's block current, so a freed slot is the next one used.
//
// The blocks are indexed by address (the block of a slot is found by a
// binary search) and the blocks with room are kept apart, so neither a
// release nor an allocation walks the blocks: an edit of a project of
// millions of regions costs about the same per region as one of a few
// hundred. Every member is guarded by the pool lock (PoolLock).
class RegionPool {
public:
    RegionPool() = default;
    // Quit releases the semaphore while the runtime is up. One still held
    // when the program's statics go is left alone: the runtime's own
    // statics may be gone by then.
    ~RegionPool() { (void)sem.release(); }  // see above
    RegionPool(const RegionPool &) = delete;
    RegionPool &operator=(const RegionPool &) = delete;

    void *Allocate();
    void Release(void *p);

    int regionsPerBlock = 1;
    std::unique_ptr<RTXSemaphore> sem;  // "RegionSem", from Init to Quit
    int nodeCount = 0;
    int blockLimit = 0;

private:
    Block *BlockWithRoom();
    Block *MakeBlock();
    void *TakeSlot(Block *b);
    void DumpBlock(Block *b) const;
    Block *BlockHolding(const void *p) const;
    bool GiveSlot(Block *b, void *p);
    void ReleaseBlock(Block *b);
    void NoteRoom(Block *b);

    std::vector<Block *> blocks;  // every block, in address order
    std::set<Block *> withRoom;   // the blocks with a free slot
    Block *curNode = nullptr;
    int searchIndex = 0;
};

// The pool lives for the whole program and is never destroyed: regions
// still in lists when the program's statics go keep their blocks, and the
// index that holds those blocks must outlive them.
RegionPool &ThePool()
{
    static RegionPool *const p = new RegionPool;
    return *p;
}
std::atomic<int> globalCount{0};

// Before Init and after Quit there is no "RegionSem"; the pool is then
// guarded by this lock so that no path runs unlocked.
std::mutex fallbackLock;

class PoolLock {
public:
    PoolLock()
    {
        if (ThePool().sem) {
            sem = ThePool().sem.get();
            held = sem->Wait(0) == 0;
        } else {
            fallbackLock.lock();
            fallback = true;
            held = true;
        }
    }
    ~PoolLock()
    {
        if (fallback)
            fallbackLock.unlock();
        else if (held)
            sem->Signal();
    }
    PoolLock(const PoolLock &) = delete;
    PoolLock &operator=(const PoolLock &) = delete;
    bool Held() const { return held; }

private:
    RTXSemaphore *sem = nullptr;
    bool fallback = false;
    bool held = false;
};

// The current block when it has a free slot, else the next block with one
// after it by address (round to the lowest); null when every block is full.
Block *RegionPool::BlockWithRoom()
{
    if (curNode && curNode->used < curNode->capacity)
        return curNode;
    if (withRoom.empty())
        return nullptr;
    auto next = curNode ? withRoom.upper_bound(curNode) : withRoom.begin();
    curNode = next != withRoom.end() ? *next : *withRoom.begin();
    searchIndex = 0;
    return curNode;
}

// A new block, every slot filled with 0xFF (free) and each word read back
// once; null at the block limit or without memory.
Block *RegionPool::MakeBlock()
{
    int capacity = regionsPerBlock;
    Block *b = nullptr;
    // One slot's room more than the slots, for the taken bits. The block is
    // indexed here, not chained.
    Block *chain = nullptr;
    if (blockLimit <= 0 || nodeCount < blockLimit)
        b = CPlex::Create(chain, unsigned(capacity + 1), unsigned(sizeof(Region)));
    if (!b) {
        RTXDebug::Printf("CAN'T CPlex::Create() NEW REGION NODE!\n");
        return nullptr;
    }
    b->next = nullptr;
    b->capacity = unsigned(capacity);
    std::memset(TakenBits(b), 0, kMaxPerBlock / 8);
    try {
        blocks.insert(std::upper_bound(blocks.begin(), blocks.end(), b, std::less<Block *>()), b);
    } catch (const std::bad_alloc &) {
        RTXDebug::Printf("CAN'T CPlex::Create() NEW REGION NODE!\n");
        b->FreeDataChain();
        return nullptr;
    }
    NoteRoom(b);
    curNode = b;
    Printf(MORVA_regionFlag, "New: Alloc curNode=%06xH (%03x regions)\n", PtrWord(b), capacity);
    searchIndex = 0;
    ++nodeCount;
    FillFree(b);
    return b;
}

// The first free slot of the block from the search index on, marked taken;
// null when none is free after all. The taken bits are read a word at a
// time; a slot whose bit is clear but whose bytes were written to since it
// was freed is passed over.
void *RegionPool::TakeSlot(Block *b)
{
    const int capacity = int(b->capacity);
    if (searchIndex < 0 || searchIndex >= capacity)
        searchIndex = 0;
    for (int k = 0, i = searchIndex; k < capacity;) {
        int free = NextClear(b, i, capacity);
        if (free < 0) {  // none from i to the end: go round to slot 0
            k += capacity - i;
            i = 0;
            continue;
        }
        k += free - i + 1;
        i = free + 1 == capacity ? 0 : free + 1;
        void *slot = SlotAt(b, free);
        if (!Region::SlotIsFree(slot))
            continue;
        Take(b, free);
        if (++b->used == b->capacity)
            withRoom.erase(b);
        searchIndex = (free + 1) % capacity;
        Printf(MORVA_regionFlag, "New: r=%06xH nC=%xH cN=%06xH[C%03x,M%03x,S%03x]\n", PtrWord(slot),
               unsigned(nodeCount), PtrWord(b), unsigned(b->used), unsigned(capacity), unsigned(searchIndex));
        return slot;
    }
    return nullptr;
}

// With the region debug flag: the block's figures and its bytes, sixteen
// a row.
void RegionPool::DumpBlock(Block *b) const
{
    if (!MORVA_regionFlag)
        return;
    int capacity = int(b->capacity);
    RTXDebug::Printf("***Region: (PTR=%06xH, RPB=%xH, CNT=%03xH, searchIndex=%03xH, Index=%03xH, nodeCount = %xH)\n",
                     PtrWord(b), unsigned(capacity), unsigned(b->used), unsigned(searchIndex), unsigned(searchIndex),
                     unsigned(nodeCount));
    const unsigned char *s = SlotsOf(b);
    size_t rows = size_t(capacity) * sizeof(Region) / 16;
    for (size_t r = 0; r < rows; ++r) {
        const unsigned char *q = s + r * 16;
        RTXDebug::Printf("Row %03x: %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x\n",
                         unsigned(r), q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7], q[8], q[9], q[10], q[11], q[12],
                         q[13], q[14], q[15]);
    }
}

void *RegionPool::Allocate()
{
    Block *b = BlockWithRoom();
    if (!b)
        b = MakeBlock();
    if (!b)
        return nullptr;
    if (void *slot = TakeSlot(b))
        return slot;
    RTXDebug::Printf("CAN'T FIND UNUSED REGION!\n");
    DumpBlock(b);
    RTX_ASSERT(!"a block with room has a free slot");
    return nullptr;
}

// Records that b has a free slot. Without memory for the record the block
// is merely not offered until it empties or is released into again.
void RegionPool::NoteRoom(Block *b)
{
    try {
        withRoom.insert(b);
    } catch (const std::bad_alloc &) {
        RTXDebug::Printf("Region: block %06xH not indexed\n", PtrWord(b));
    }
}

// The block whose slots hold p; null when none does.
Block *RegionPool::BlockHolding(const void *p) const
{
    // The last block starting at or below p is the only one that can.
    auto after = std::upper_bound(blocks.begin(), blocks.end(), p, [](const void *q, Block *b) {
        return std::less<const void *>()(q, static_cast<const void *>(b));
    });
    if (after == blocks.begin())
        return nullptr;
    Block *b = *(after - 1);
    return Holds(b, p) ? b : nullptr;
}

// Marks p's slot free again (filled with 0xFF); false when p is not the
// start of a taken slot (a stray pointer, or released twice).
bool RegionPool::GiveSlot(Block *b, void *p)
{
    int index = IndexOf(b, p);
    if (SlotAt(b, index) != p || !Taken(b, index))
        return false;
    Give(b, index);
    if (b->used-- == b->capacity)
        NoteRoom(b);
    std::memset(SlotAt(b, index), 0xFF, sizeof(Region));
    curNode = b;
    searchIndex = index;
    Printf(MORVA_regionFlag, "Del: r=%06xH nC=%xH cN=%06xH[C%03x,M%03x,S%03x]\n", PtrWord(p), unsigned(nodeCount),
           PtrWord(b), unsigned(b->used), unsigned(b->capacity), unsigned(searchIndex));
    return true;
}

// Takes an empty block out of the pool, frees it, and makes the first
// block with room the current one.
void RegionPool::ReleaseBlock(Block *found)
{
    --nodeCount;
    auto at = std::lower_bound(blocks.begin(), blocks.end(), found, std::less<Block *>());
    RTX_ASSERT(at != blocks.end() && *at == found);
    if (at != blocks.end() && *at == found)
        blocks.erase(at);
    withRoom.erase(found);
    Printf(MORVA_regionFlag, "Del: curNode=%06xH\n", PtrWord(found));
    found->FreeDataChain();
    searchIndex = 0;
    curNode = withRoom.empty() ? nullptr : *withRoom.begin();
    if (curNode)
        Printf(MORVA_regionFlag, "Del: new curNode=%06xH[C%03x,M%03x,S%03x]\n", PtrWord(curNode),
               unsigned(curNode->used), unsigned(curNode->capacity), unsigned(searchIndex));
}

void RegionPool::Release(void *p)
{
    Block *found = BlockHolding(p);
    // Not a slot of the pool, not the start of a slot, or released twice:
    // nothing to give back.
    if (!RTX_CHECK(found && GiveSlot(found, p)))
        return;
    if (found->used == 0)
        ReleaseBlock(found);
}

}  // namespace

// ---- pool -----------------------------------------------------------------

void Region::Init()
{
    ThePool().regionsPerBlock = kMaxPerBlock;
    if (!ThePool().sem)
        ThePool().sem = std::make_unique<RTXSemaphore>("RegionSem");
}

void Region::Quit() { ThePool().sem.reset(); }

int Region::GlobalCount() { return globalCount.load(std::memory_order_relaxed); }

int Region::NodeCount()
{
    PoolLock lock;
    return ThePool().nodeCount;
}

int Region::RegionsPerBlock() { return ThePool().regionsPerBlock; }

void Region::BlockLimit(int blocks)
{
    PoolLock lock;
    ThePool().blockLimit = blocks;
}

bool Region::SlotIsFree(const void *slot)
{
    auto *b = static_cast<const unsigned char *>(slot);
    static const unsigned char ones[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    return std::memcmp(b + offsetof(Region, startSample), ones, 8) == 0 &&
           std::memcmp(b + offsetof(Region, fileOffset), ones, 8) == 0 &&
           std::memcmp(b + offsetof(Region, length), ones, 8) == 0 &&
           std::memcmp(b + offsetof(Region, fileID), ones, 4) == 0 &&
           std::memcmp(b + offsetof(Region, audioFile), ones, sizeof(void *)) == 0;
}

void *Region::operator new(size_t size) noexcept
{
    PoolLock lock;
    if (!lock.Held()) {
        RTXDebug::Printf("Region: pool semaphore not taken\n");
        return nullptr;
    }
    RTX_ASSERT(size == sizeof(Region));
    return ThePool().Allocate();
}

void Region::operator delete(void *p) noexcept
{
    if (!p)
        return;
    PoolLock lock;
    if (!lock.Held()) {
        // The slot stays taken: better a lost slot than a pool changed
        // without its lock.
        RTXDebug::Printf("Region: pool semaphore not taken, slot %06xH kept\n", PtrWord(p));
        return;
    }
    ThePool().Release(p);
}

// ---- construction -----------------------------------------------------------

Region::Region(SampleNumber start, FileID file, SampleNumber offset, SampleNumber len)
    : startSample(start), fileOffset(offset), length(len)
{
    globalCount.fetch_add(1, std::memory_order_relaxed);
    Reset();
    File(file);
    punchStart = start;
    punchEnd = SampleNumber((long long)start + (long long)len - 1);
    Printf(MORVA_regionFlag > 1, "Region( %p ): Normal (and file = %08x)\n", (void *)this, unsigned(fileID.ID()));
}

Region::Region(const Region &other)
    : startSample(other.startSample), fileOffset(other.fileOffset), length(other.length), marked(other.marked),
      punchStart(other.punchStart), punchEnd(other.punchEnd)
{
    globalCount.fetch_add(1, std::memory_order_relaxed);
    Reset();
    File(other.File());
    Printf(MORVA_regionFlag > 1, "Region( %p ): Copy\n", (void *)this);
}

Region::Region()
{
    globalCount.fetch_add(1, std::memory_order_relaxed);
    Reset();
    File(FileID(0));
    Printf(MORVA_regionFlag > 1, "Region( %p ): Default\n", (void *)this);
}

Region::~Region()
{
    globalCount.fetch_sub(1, std::memory_order_relaxed);
    delete audioFile;
    audioFile = nullptr;
    Printf(MORVA_regionFlag > 1, "Region( %p ): Dest\n", (void *)this);
}

void Region::File(const FileID &file)
{
    fileID = file;
    delete audioFile;
    audioFile = nullptr;
    if (fileID.ID() != 0 && theRI8)
        audioFile = theRI8->GetFile(fileID);
    FileVolume *volume = audioFile ? audioFile->Volume() : nullptr;
    if (volume) {
        bytesPerCluster = uint32_t(volume->BytesPerAudioCluster());
        samplesPerCluster = uint32_t(volume->SamplesPerCluster());
    } else {
        bytesPerCluster = uint32_t(FileSystem::BytesPerCluster());
        samplesPerCluster = uint32_t(FileSystem::SamplesPerCluster(FileSystem::byteRatio));
    }
}

void Region::Reset()
{
    tempTrack = 0;
    tempFade = 0;
}

void Region::MakeInvalid() { std::memset(static_cast<void *>(this), 0xFF, sizeof(Region)); }

bool Region::IsInvalid() const { return SlotIsFree(this); }

void Region::ShrinkStart(SampleNumber n)
{
    startSample += n;
    fileOffset += n;
    length -= n;
}

void Region::ShrinkEnd(SampleNumber n) { length -= n; }

// ---- geometry ---------------------------------------------------------------

SampleNumber Region::Sample2Offset(SampleNumber s) const
{
    return SampleNumber((long long)s + (long long)fileOffset - (long long)startSample);
}

SampleNumber Region::Offset2Sample(SampleNumber o) const
{
    return SampleNumber((long long)startSample + (long long)o - (long long)fileOffset);
}

SampleNumber Region::StartClusterOffset() const { return SampleNumber((long long)fileOffset / Spc()); }

SampleNumber Region::ClusterOffset(SampleNumber s) const { return SampleNumber((long long)Sample2Offset(s) / Spc()); }

SampleNumber Region::ClusterCount() const
{
    long long spc = Spc();
    return SampleNumber(((long long)fileOffset + (long long)length - 1) / spc - (long long)fileOffset / spc + 1);
}

SampleNumber Region::ClusterStart(SampleNumber s) const
{
    long long spc = Spc();
    return Offset2Sample(SampleNumber((long long)Sample2Offset(s) / spc * spc));
}

SampleNumber Region::ClusterEnd(SampleNumber s) const
{
    long long spc = Spc();
    return Offset2Sample(SampleNumber((long long)Sample2Offset(s) / spc * spc + spc - 1));
}

SampleNumber Region::AudibleClusterStart(SampleNumber s) const
{
    SampleNumber c = ClusterStart(s);
    c.Max(startSample);
    return c;
}

SampleNumber Region::AudibleClusterEnd(SampleNumber s) const
{
    SampleNumber c = ClusterEnd(s);
    c.Min(EndSample());
    return c;
}

SampleNumber Region::ClusterSamples(SampleNumber s) const
{
    long long spc = Spc();
    SampleNumber a(spc - (long long)Sample2Offset(s) % spc);
    a.Min(SampleNumber((long long)EndSample() - (long long)s + 1));
    return a;
}

void Region::Dump() const
{
    RTXDebug::Printf("StartSample %09llx, FileID %08lx, Offset %09llx, Length %09llx\n",
                     (unsigned long long)(long long)startSample.Unbias(), fileID.ID(),
                     (unsigned long long)(long long)fileOffset, (unsigned long long)(long long)length);
}

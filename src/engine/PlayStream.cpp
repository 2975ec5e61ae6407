// PlayStream: the state ring, cueing, sending, direction changes, reloads,
// slips and seamless cycling. The entry fill and stress mode are in
// PlayStreamFill.cpp.
#include "engine/PlayStream.h"

#include <algorithm>

#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "filelib/AudioFile.h"
#include "model/RegionList.h"
#include "model/RegionListSnapshot.h"
#include "rtx/RTXDebug.h"
#include "settings/MorvaGlobals.h"
#include "settings/Options.h"

namespace {

// The non-fatal assertions of the stream log their own text and count.
void Assert(bool ok, const char *text)
{
    if (!ok)
        AssertFailedLine(text, __FILE__, __LINE__, 0);
}

// Signed division and remainder of the grid arithmetic, truncating toward
// zero as 64-bit integer division does.
long long SnapDown(long long base, long long cue, long long spc) { return base + (cue - base) / spc * spc; }

}  // namespace

// ---- CycleState ---------------------------------------------------------------

void CycleState::Process(int dump)
{
    ++cyclesProcessed;
    if (dump)
        Dump();
}

int CycleState::Send(int dump)
{
    // The wraps leave the unsent count as they join the sent one, so a second call without a new
    // fill moves 0 and counts no wrap twice.
    int moved = cyclesProcessed;
    cyclesSent += cyclesProcessed;
    cyclesProcessed = 0;
    if (dump)
        Dump();
    return moved;
}

void CycleState::Cycled(int dump)
{
    // A wrap can be reported after Reset has cleared the counts. Going to -1 would make the next
    // sent wrap bring the count only to 0, and IsSent would miss it.
    if (cyclesSent > 0)
        --cyclesSent;
    if (dump)
        Dump();
}

void CycleState::Dump() const
{
    Printf("***CycleState: cyclesProcessed = %d  cyclesSent = %d\n", cyclesProcessed, cyclesSent);
}

// ---- construction and reset ---------------------------------------------------

PlayStream::PlayStream() { Reset(); }

PlayStream::~PlayStream() = default;

void PlayStream::RegionList(::RegionList *l)
{
    // Reset clears `list`, so it has to run before the new list is stored.
    Reset();
    list = l;
    if (list && !list->PublishFlag())
        list->PublishFlag(1);
}

void PlayStream::Reset()
{
    // At least 1, because the grid and cluster arithmetic divides by it. It is set before
    // ClearPosition, which copies it into samplesLeft, just as direction is set before ResetState,
    // which picks the ring's fill value from it.
    spc = std::max<long long>(1, (long long)FileSystem::SamplesPerCluster(FileSystem::byteRatio));
    list = nullptr;
    direction = 1;
    atEdgeFlag = 0;
    cueTarget = 0;
    cueStart = 0;
    cueSample = 0;
    ClearPosition();
    cueIndex = 0;
    cueOffset = 0;
    cycleEnable = 0;
    cycleIn = SampleNumber::Invalid();
    cycleOut = SampleNumber::Invalid();
    cycleOutFlag = 0;
    playOn = false;
    cycleState.Reset();
    for (Playlist &e : entries)
        e = Playlist();
    // The slip is dropped here but not by InitCue, so it lasts across cues until the stream is
    // reset or given another list.
    slip = 0;
    snapshot.reset();
    spans = nullptr;
    spanCount = 0;
    loadedGeneration = 0;
    files.clear();
    spanFile.clear();
    ResetState();
}

void PlayStream::ClearPosition()
{
    listPos = -1;
    nextRegion = -1;
    curRegion = -1;
    curCluster = 0;
    curFile = nullptr;
    clusterOffset = 0;
    samplesLeft = spc;
    atEdgeFlag = 0;
}

// ---- helpers --------------------------------------------------------------------

long long PlayStream::Start(int i) const { return (long long)spans[i].start + slip; }

// The end is inclusive: a region at 1000 with 500 samples and no slip ends at 1499. Start and End
// both add the slip, so comparisons between cues and regions are in slipped time.
long long PlayStream::End(int i) const { return (long long)spans[i].start + (long long)spans[i].length - 1 + slip; }

// The slip cancels out: with slip -100, a region listed at 1000 starts at 900, and sample 900
// still maps to the region's own fileOffset.
long long PlayStream::FileOffsetOf(int i, long long s) const { return s - Start(i) + (long long)spans[i].fileOffset; }

AudioFile *PlayStream::FileOf(int i) const
{
    // Null when the region has no slot or its file was not opened; CueRegion then reports the
    // region and plays it without a cluster.
    int slot = spanFile[size_t(i)];
    return slot >= 0 ? files[size_t(slot)].file.get() : nullptr;
}

bool PlayStream::PlayDebug() const { return track >= 0 && track < RI8::kTracks && MORVA_playDebug.Track(track); }

void PlayStream::Dump(const Playlist &e, const char *label) const
{
    if (!PlayDebug())
        return;
    if (e.IsSilent()) {
        Printf("%s(%02x): SILENCE=%08lxH\n", label, unsigned(track), e.SampleCount());
        return;
    }
    unsigned long logical = theRI8 ? theRI8->Logical(e.Cluster()).ID() : e.Cluster().ID();
    Printf("%s(%02x): CLUST=%08lxH(%08lxH) IN=%06lxH OUT=%06lxH\n", label, unsigned(track), e.Cluster().ID(), logical,
           e.InSample(), e.OutSample());
}

void PlayStream::CountHostPlayError() const
{
    if (theRI8)
        theRI8->IncErrorHostPlay(theRI8->Track2Group(track));
}

// ---- the snapshot and the file table ---------------------------------------------

void PlayStream::TakeSnapshot()
{
    spc = std::max<long long>(1, (long long)FileSystem::SamplesPerCluster(FileSystem::byteRatio));
    std::shared_ptr<const RegionListSnapshot> newest;
    if (list) {
        if (!list->PublishFlag())
            list->PublishFlag(1);
        newest = list->PlaySnapshot();
    }
    // With an unchanged snapshot the spans and the file table still match it. A file that could
    // not be opened is therefore tried again only after a different snapshot has arrived.
    if (newest && snapshot && newest->Generation() == loadedGeneration && newest == snapshot)
        return;
    // `spans` points into the snapshot's own storage, so the shared pointer must be held for as
    // long as the spans are read. The indexes into the old snapshot lose their meaning here, which
    // is why callers go on to ClearPosition and a new cue.
    snapshot = std::move(newest);
    spans = snapshot && snapshot->Count() ? snapshot->Spans().data() : nullptr;
    spanCount = snapshot ? snapshot->Count() : 0;
    loadedGeneration = snapshot ? snapshot->Generation() : 0;
    FillFileTable();
}

// One audio file object per distinct file of the snapshot. Files the last
// table held are kept; new ones are opened through the engine; files no
// longer used are closed. The spans' files are found through a hash of
// file ids (linear in the number of regions); the table ends sorted by id,
// so the next rebuild finds the files it keeps by binary search.
void PlayStream::FillFileTable()
{
    // The cell count stays a power of two, since the probe masks instead of dividing. It is sized
    // from the smaller of the region count and the files held plus 64: 5000 regions with 2000
    // files held give 2 * 2064 = 4128, so 8192 cells. GrowHash covers a snapshot that brings more
    // files than that.
    size_t cells = 1024;
    while (cells < 2 * std::min<size_t>(size_t(spanCount) + 1, files.size() + 64))
        cells *= 2;
    hashCells.assign(cells, HashCell{0, -1});
    std::vector<FileSlot> table;
    table.reserve(files.size() + 16);
    spanFile.assign(size_t(spanCount), -1);
    for (int i = 0; i < spanCount; ++i) {
        const unsigned long id = spans[i].file.ID();
        // Read again for each region, because GrowHash may have doubled the table in the previous
        // round.
        size_t mask = hashCells.size() - 1;
        size_t h = (id * 0x9E3779B97F4A7C15ull >> 20) & mask;
        // Linear probing: the search stops at the matching id or at an empty cell. An empty cell
        // exists because the table is kept at most half full.
        while (hashCells[h].slot >= 0 && hashCells[h].id != id)
            h = (h + 1) & mask;
        if (hashCells[h].slot < 0) {
            FileSlot slot{id, nullptr};
            // Needs `files` sorted by id, as the end of this function leaves it. The object is
            // moved out of the old table, which can happen only once per id since later regions
            // with that id hit the hash.
            auto old = std::lower_bound(files.begin(), files.end(), id,
                                        [](const FileSlot &f, unsigned long v) { return f.id < v; });
            if (old != files.end() && old->id == id && old->file)
                slot.file = std::move(old->file);
            else if (id != 0 && theRI8)
                slot.file.reset(theRI8->GetFile(FileID(id)));
            // The index of the slot pushed on the next line, so the cell has to be written before
            // the push.
            hashCells[h] = HashCell{id, int(table.size())};
            table.push_back(std::move(slot));
            if (2 * table.size() > hashCells.size())
                GrowHash();
            // The cell may have moved with the growth; the slot number has not.
            spanFile[size_t(i)] = int(table.size()) - 1;
            continue;
        }
        spanFile[size_t(i)] = hashCells[h].slot;
    }
    // Sorted by id for the next rebuild; the spans follow their slots.
    std::vector<int> order(table.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = int(k);
    // `order` lists old slots by ascending id and `where` is its inverse. Ids 30, 10, 20 give
    // order 1, 2, 0 and where 2, 0, 1, so a region that used slot 0 now uses slot 2.
    std::sort(order.begin(), order.end(), [&](int a, int b) { return table[size_t(a)].id < table[size_t(b)].id; });
    std::vector<int> where(table.size());
    // Closes the files that were not moved into the new table. It must wait until the loop over
    // the spans has taken the ones to keep.
    files.clear();
    files.reserve(table.size());
    for (size_t k = 0; k < order.size(); ++k) {
        where[size_t(order[k])] = int(k);
        files.push_back(std::move(table[size_t(order[k])]));
    }
    for (int &slot : spanFile)
        slot = slot >= 0 ? where[size_t(slot)] : -1;
}

void PlayStream::GrowHash()
{
    std::vector<HashCell> old;
    old.swap(hashCells);
    hashCells.assign(old.size() * 2, HashCell{0, -1});
    const size_t mask = hashCells.size() - 1;
    for (const HashCell &c : old) {
        if (c.slot < 0)
            continue;
        size_t h = (c.id * 0x9E3779B97F4A7C15ull >> 20) & mask;
        // The ids in the old table are distinct, so the first empty cell will do and no id is
        // compared.
        while (hashCells[h].slot >= 0)
            h = (h + 1) & mask;
        hashCells[h] = c;
    }
}

// ---- the state ring -----------------------------------------------------------------

void PlayStream::ResetState()
{
    stateCount = 0;
    newestState = 0;
    // Slots not yet written hold the end of the 32-bit range that lies behind the play direction:
    // 0 forward, the top value in reverse.
    for (SampleNumber &s : states)
        s = direction == 1 ? 0LL : 4294967295LL;
    if (PlayDebug())
        Printf("ResetState(%02x): CLEAR ALL\n", unsigned(track));
}

void PlayStream::SetState()
{
    // The ring grows downward, so LastState(i) can simply add i. From 0 the unsigned subtraction
    // wraps and the mask gives 7; after three calls the newest is at 5 and LastState(2) reads slot
    // 7, the first one written. The eighth older state is overwritten without notice.
    newestState = (newestState - 1) & (kStates - 1);
    states[newestState] = cueSample;
    if (stateCount < kStates)
        ++stateCount;
    if (PlayDebug())
        Printf("SetState(%02x): [%u] CUE=%09llx\n", unsigned(track), stateCount, (long long)cueSample);
}

SampleNumber PlayStream::LastState(unsigned int i) const { return states[(newestState + i) & (kStates - 1)]; }

void PlayStream::BiasLastState(long long n) { states[newestState] += n; }

// ---- cueing -------------------------------------------------------------------------

err::Code PlayStream::InitCue(SampleNumber target, int dir)
{
    direction = dir;
    TakeSnapshot();
    // Computed after TakeSnapshot, which may have changed the cluster size.
    const SampleNumber lead(kCueLeadClusters * Spc());
    const SampleNumber first = theRI8 ? theRI8->FirstWrapSample() : SampleNumber(0);
    const SampleNumber last = theRI8 ? theRI8->LastWrapSample() : SampleNumber(RI8::kProvisionalWrapSample);
    // Stress mode moves the target one lead further in the play direction, so that the start
    // computed below falls back on the position asked for.
    if (MORVA_stressFlag && list)
        target =
            direction == 1 ? RI8::AddOffset(target, lead, first, last) : RI8::SubtractOffset(target, lead, first, last);
    cueTarget = target;
    CheckPlayOn(target);
    SampleNumber start =
        direction == 1 ? RI8::SubtractOffset(target, lead, first, last) : RI8::AddOffset(target, lead, first, last);
    cueSample = start;
    cueStart = start;
    ClearPosition();
    ResetState();
    if (direction == 1)
        CueForward(start, CueMode::Grid);
    else
        CueReverse(start, CueMode::Grid);
    // The batch has to be filled before MoreLists(1), since BiasCue walks these entries to find
    // the target.
    FillCache(1);
    return MoreLists(1);
}

// Whether the cycle-out point ends a forward segment from `cue` whose last
// sample would be `segmentEnd`: only while cycling, with both points valid,
// and for a segment that starts before the point. A segment that starts at
// or after it plays on without wrapping.
bool PlayStream::CycleOutApplies(long long cue, long long segmentEnd)
{
    if (!cycleEnable || cycleIn.IsInvalid() || cycleOut.IsInvalid() || playOn)
        return false;
    // The segment end is inclusive, but the cycle-out sample itself is not played: a segment from
    // 1000 to 1999 with cycle-out 1500 is cut to 500 samples.
    return cue < (long long)cycleOut && (long long)cycleOut <= segmentEnd;
}

// A forward cue at or after the cycle-out point has no segment to cycle
// (its length would not be positive): the stream plays on without
// wrapping until the next cue, and says so.
void PlayStream::CheckPlayOn(SampleNumber cue)
{
    // Worked out afresh at each cue and wrap, so switching cycling off or cueing before the point
    // lets go of an earlier play-on.
    playOn = direction == 1 && cycleEnable && !cycleIn.IsInvalid() && !cycleOut.IsInvalid() && cue >= cycleOut;
    if (playOn)
        Printf("PlayStream(%02x): CUE=%09llx at or after cycle out %09llx: playing on without wrapping\n",
               unsigned(track), (long long)cue, (long long)cycleOut);
}

void PlayStream::CueForward(SampleNumber cueAt, CueMode mode)
{
    long long cue = cueAt;
    const bool exact = mode == CueMode::Exact || cycleOutFlag;
    if (cycleOutFlag && track == 0)
        Printf("***CueForward: Leave cueSample at %09llx\n", cue);
    // Used up by this cue. CueRegion or CueSilence sets it again if the new segment also reaches
    // the cycle-out point.
    cycleOutFlag = 0;
    // The first region that ends at or after the cue (binary search: the
    // same region the walk from the head reaches).
    int lo = 0, hi = spanCount;
    // Relies on the spans being in ascending order without overlap. `lo` ends at spanCount when
    // the cue lies after the last region.
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (End(mid) < cue)
            lo = mid + 1;
        else
            hi = mid;
    }
    const int k = lo;
    long long gridBase;
    if (k == 0) {
        // The base is moved down so that the first region starts on a grid line; it begins a lead
        // early because cues start before their target. With 1000-sample clusters, a first valid
        // sample of 0 and a region at 2500, the base goes from -3000 to -3500. A cue at 700 then
        // snaps to 500, leaving two whole clusters of silence before the region.
        gridBase = (theRI8 ? (long long)theRI8->FirstValidSample() : 0) - kCueLeadClusters * Spc();
        if (spanCount > 0)
            gridBase -= Spc() - (Start(0) - gridBase) % Spc();
    } else {
        gridBase = End(k - 1) + 1;
    }
    if (k < spanCount && cue >= Start(k)) {
        // Rounds down to the start of the audio cluster in the file, but not past the region's
        // start. A region at 2500 with file offset 300 and a cue at 3000 has offset 800 in its
        // cluster; 2200 lies before the region, so the cue becomes 2500.
        if (!exact) {
            long long off = FileOffsetOf(k, cue);
            cue = std::max(Start(k), cue - off % Spc());
        }
        curRegion = k;
        listPos = k + 1 < spanCount ? k + 1 : -1;
        cueSample = cue;
        cueStart = cue;
        CueRegion(cue);
        return;
    }
    if (!exact)
        cue = SnapDown(gridBase, cue, Spc());
    // -1 means no region follows, and CueSilence then runs to the end of the timeline.
    nextRegion = k < spanCount ? k : -1;
    curRegion = -1;
    listPos = nextRegion;
    cueSample = cue;
    cueStart = cue;
    CueSilence(cue);
}

void PlayStream::CueReverse(SampleNumber cueAt, CueMode mode)
{
    long long cue = cueAt;
    const bool exact = mode == CueMode::Exact;
    // The last region that starts before the cue.
    int lo = 0, hi = spanCount;
    // In reverse a cue is an exclusive end: the first sample played is cue - 1. A region that
    // starts exactly at the cue is therefore not entered.
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (Start(mid) < cue)
            lo = mid + 1;
        else
            hi = mid;
    }
    const int k = lo - 1;
    long long gridEnd;
    if (k == spanCount - 1) {
        gridEnd = (theRI8 ? (long long)theRI8->LastValidSample() : RI8::kProvisionalLastValidSample) + 1;
        if (spanCount > 0)
            gridEnd += Spc() - (gridEnd - End(spanCount - 1)) % Spc();
    } else {
        // The silence lies between two regions, so rounding the cue up must not carry it into the
        // later one.
        gridEnd = Start(k + 1);
    }
    long long base;
    if (k >= 0) {
        if (cue - 1 <= End(k)) {
            if (PlayDebug()) {
                long long off = FileOffsetOf(k, cue - 1);
                long long cs = cue - 1 - off % Spc(), ce = cs + Spc() - 1;
                Printf("REV(%02x): CUE=%09llx CS=%09llx ACS=%09llx CE=%09llx ACE=%09llx\n", unsigned(track), cue - 1,
                       cs, std::max(cs, Start(k)), ce, std::min(ce, End(k)));
            }
            // Rounds up to just after the last sample of the cluster. A region from 2500 to 9999
            // with file offset 300 and a cue at 5000 gives offset 2799 for sample 4999; that
            // cluster ends at 5199, so the cue becomes 5200. The minimum with End keeps a shorter
            // last cluster inside the region.
            if (!exact) {
                long long off = FileOffsetOf(k, cue - 1);
                cue = std::min(End(k), cue - 1 - off % Spc() + Spc() - 1) + 1;
            }
            curRegion = k;
            listPos = k - 1;
            cueSample = cue;
            cueStart = cue;
            CueRegion(cue);
            return;
        }
        base = End(k) + 1;
        nextRegion = k;
    } else {
        base = theRI8 ? (long long)theRI8->FirstValidSample() : 0;
        nextRegion = -1;
    }
    curRegion = -1;
    listPos = nextRegion;
    bool onGrid = true;
    // Rounds up to the grid that starts after the earlier region, leaving a cue already on it in
    // place. From base 10000 with 1000-sample clusters, 11500 becomes 12000 and 12000 stays,
    // unless gridEnd comes first.
    if (!exact) {
        cue = base + ((cue - base - 1) / Spc() + 1) * Spc();
        cue = std::min(cue, gridEnd);
    } else {
        onGrid = (cue - base) % Spc() == 0;
    }
    cueSample = cue;
    cueStart = cue;
    CueSilence(cue);
    // CueSilence sets the flag to 1, so the final value has to be written after it. It stays 1
    // when the silence begins at gridEnd or an exact cue lies off the grid.
    atEdgeFlag = exact ? (onGrid ? 0 : 1) : (cue == gridEnd ? 1 : 0);
}

void PlayStream::CueRegion(SampleNumber cueAt)
{
    const long long cue = cueAt;
    const int r = curRegion;
    atEdgeFlag = 0;
    long long fileOffset;
    if (direction == 1) {
        // End is inclusive, hence the + 1. In reverse the cue is already exclusive, so the count
        // below has none and the file offset is that of cue - 1.
        samplesLeft = End(r) - cue + 1;
        if (CycleOutApplies(cue, End(r))) {
            samplesLeft = (long long)cycleOut - cue;
            cycleOutFlag = 1;
            if (track == 0)
                Printf("***SeamlessCycle: CueRegion SamplesLeft = %09llx\n", samplesLeft);
        }
        fileOffset = FileOffsetOf(r, cue);
    } else {
        samplesLeft = cue - Start(r);
        fileOffset = FileOffsetOf(r, cue - 1);
    }
    // In reverse the offset is that of the last sample to play in the cluster: file offset 2799
    // with 1000-sample clusters is index 2, offset 799.
    const long long clusterIndex = fileOffset / Spc();
    clusterOffset = fileOffset % Spc();
    curFile = FileOf(r);
    unsigned long firstCluster = curFile ? curFile->FirstAudioCluster() : 0;
    if (curFile && firstCluster != 0) {
        // The cluster chain is walked from the file's first cluster, so the step count is the
        // index itself and index 0 takes no step.
        curCluster = clusterIndex > 0 ? curFile->NextCluster(firstCluster, (unsigned long)clusterIndex) : firstCluster;
        if (curFile->IsValidCluster(curCluster))
            return;
        Printf("PlayStream::CueRegion(%02x): BAD CLUSTER=%06lx FIRST=%06lx OFFSET=%06llx\n", unsigned(track),
               curCluster, firstCluster, clusterIndex);
    } else {
        Printf("PlayStream::CueRegion(%02x): INVALID FILE=%08lx\n", unsigned(track), spans[r].file.ID());
    }
    // Both failures end here. samplesLeft and clusterOffset are already set, so the region keeps
    // its length on the timeline although no cluster was found.
    CountHostPlayError();
    curCluster = 0;
}

void PlayStream::CueSilence(SampleNumber cueAt)
{
    const long long cue = cueAt;
    atEdgeFlag = 1;
    if (direction == 1) {
        if (nextRegion < 0) {
            long long last = theRI8 ? (long long)theRI8->LastWrapSample() : RI8::kProvisionalWrapSample;
            // Runs to the last wrap sample and then up to a whole number of clusters. An exact
            // multiple gains a full cluster: with 1000-sample clusters 2500 becomes 3000, and 3000
            // becomes 4000.
            samplesLeft = last - cue + 1;
            samplesLeft += Spc() - samplesLeft % Spc();
            if (CycleOutApplies(cue, cue + samplesLeft - 1)) {
                samplesLeft = (long long)cycleOut - cue;
                cycleOutFlag = 1;
                if (track == 0)
                    Printf("***SeamlessCycle: CueLASTSilence SamplesLeft = %09llx\n", samplesLeft);
            }
        } else {
            // Ends exactly at the region's first sample, so the length need not be a multiple of
            // the cluster size.
            samplesLeft = Start(nextRegion) - cue;
            if (CycleOutApplies(cue, Start(nextRegion) - 1)) {
                samplesLeft = (long long)cycleOut - cue;
                cycleOutFlag = 1;
                if (track == 0)
                    Printf("***SeamlessCycle: CueSilence SamplesLeft = %09llx\n", samplesLeft);
            }
        }
    } else if (nextRegion < 0) {
        long long first = theRI8 ? (long long)theRI8->FirstWrapSample() : 0;
        samplesLeft = cue - first;
        samplesLeft += Spc() - samplesLeft % Spc();
    } else {
        // Counts the samples from cue - 1 down to just after the earlier region: a cue at 5000
        // with a region ending at 3999 leaves 1000.
        samplesLeft = (cue - 1) - End(nextRegion);
    }
    Assert(samplesLeft != 0, "samplesLeft");
}

// ---- sending --------------------------------------------------------------------------

err::Code PlayStream::MoreLists(int clear)
{
    // A batch that continues play starts at its first entry. Only a cue starts inside the batch,
    // and BiasCue then sets both values.
    cueIndex = 0;
    cueOffset = 0;
    if (clear)
        BiasCue();
    // Moved before the flags are built, so a wrap filled into this very batch already sets flag 2.
    // The flag stays on later batches until Cycled has counted the sent wraps down.
    cycleState.Send(0);
    int flags = (clear ? 1 : 0) | (cycleState.IsSent() ? 2 : 0);
    err::Code rc = theRI8 ? theRI8->SendMorePlaylists(track, entries, flags) : err::NoError;
    if (rc != 0) {
        // Returns before the refill, so the batch that could not be sent stays in `entries`.
        Printf("PlayStream::MoreLists( TR=%02xH CUE=%d ): [%04xH] Can't send more playlists\n", unsigned(track), clear,
               unsigned(rc));
        return rc;
    }
    if (cycleState.IsSent() && track == 0)
        Printf("***SeamlessCycle: WARN NO SEAMLESS PUNCH-OUT\n");
    if (PlayDebug()) {
        if (clear)
            Printf("PlayStream::MoreLists(%02x): CLEAR\n", unsigned(track));
        for (const Playlist &e : entries)
            Dump(e, "MoreLists");
    }
    // Refills the same four entries, so it must follow the send. From here on `entries` holds the
    // next batch, while cueIndex and cueOffset still describe the one just sent.
    FillCache(0);
    return err::NoError;
}

err::Code PlayStream::Cue()
{
    if (PlayDebug())
        Printf("PlayStream::CueTrack(%02x): INDEX=%1x OFFSET=%06lx\n", unsigned(track), unsigned(cueIndex), cueOffset);
    // Uses the index and offset left by the last MoreLists, so it belongs after InitCue and before
    // another batch is sent.
    return theRI8 ? theRI8->CuePlayStream(track, cueIndex, cueOffset) : err::NoError;
}

void PlayStream::BiasCue()
{
    if (direction == 1)
        BiasForward();
    else
        BiasReverse();
    if (PlayDebug())
        Printf("BiasState(%02x): [%u] CUE=%09llx\n", unsigned(track), stateCount, (long long)LastState(0));
}

// The walk stops after this many entries: a target that no fill reaches
// (a cue wrapped round the timeline) is reported, never waited for.
static constexpr int kMaxBiasSteps = 4096;

void PlayStream::BiasForward()
{
    Assert(cueStart < cueTarget, "cueStart < cueTarget");
    // The distance is taken modulo 2^32. With 1000-sample entries and a distance of 3600, entries
    // 0 and 1 leave 1600. Entry 2 is too short as well, so the batch moves up by one and 600
    // remains: index 2, offset 600.
    uint32_t d = uint32_t((long long)cueTarget - (long long)cueStart);
    long long bias = 0;
    int index = 0;
    cueOffset = 0;
    for (int steps = 0; d != 0; ++steps) {
        unsigned long n = entries[index].SampleCount();
        if (d < n || steps == kMaxBiasSteps) {
            cueOffset = d < n ? d : 0;
            if (index != 2 || d >= n) {
                Printf("PlayStream::BiasCue(%02x): AWFUL CUE FORWARD!\n", unsigned(track));
                CountHostPlayError();
            }
            break;
        }
        d -= uint32_t(n);
        // Drops the earliest entry and fills one more at the end, so the batch stays contiguous
        // and the target can still land in entry 2. The dropped samples are added up, since the
        // recorded start of the batch moves on by that much.
        if (index == 2) {
            Dump(entries[0], "BiasCue( UNDERSHOOT )");
            bias += (long long)entries[0].SampleCount();
            entries[0] = entries[1];
            entries[1] = entries[2];
            entries[2] = entries[3];
            FillPlaylist(&entries[3]);
        } else {
            ++index;
        }
    }
    cueIndex = (unsigned char)index;
    BiasLastState(bias);
}

void PlayStream::BiasReverse()
{
    Assert(cueStart > cueTarget, "cueStart > cueTarget");
    // Entry 3 is the first one played in reverse, so the walk goes down from it. With 1000-sample
    // entries and a distance of 3400, entry 3 leaves 2400 and two shifts at index 2 leave 400;
    // counted from the entry's front that is offset 1000 - 400 = 600.
    uint32_t d = uint32_t((long long)cueStart - (long long)cueTarget);
    long long bias = 0;
    int index = 3;
    cueOffset = 0;
    for (int steps = 0; d != 0; ++steps) {
        unsigned long n = entries[index].SampleCount();
        // Equality belongs to this entry, unlike forward: a target at the entry's front is its
        // offset 0.
        if (d <= n || steps == kMaxBiasSteps) {
            cueOffset = d <= n ? n - d : 0;
            if (index != 2 || d > n) {
                Printf("PlayStream::BiasCue(%02x): AWFUL CUE REVERSE!\n", unsigned(track));
                CountHostPlayError();
            }
            break;
        }
        d -= uint32_t(n);
        // The mirror of the forward shift: the latest entry goes, an earlier one is filled at the
        // front, and the bias is negative.
        if (index == 2) {
            Dump(entries[3], "BiasCue( OVERSHOOT )");
            bias -= (long long)entries[3].SampleCount();
            entries[3] = entries[2];
            entries[2] = entries[1];
            entries[1] = entries[0];
            FillPlaylist(&entries[0]);
        } else {
            --index;
        }
        cueOffset = 0;
    }
    cueIndex = (unsigned char)index;
    BiasLastState(bias);
}

// ---- direction, reload, slip, cycling ----------------------------------------------------

err::Code PlayStream::ChangeDir(SampleNumber cue, int dir)
{
    if (PlayDebug())
        Printf("ChangeDir(%02x)( CUE=%09llx, DIR=%d )\n", unsigned(track), (long long)cue, dir);
    Assert(stateCount >= kFindIndex + 1, "lastCount >= ( FIND_INDEX + 1 )");
    // Read before ResetState wipes the ring. The new position comes from these recorded states;
    // `cue` serves the log.
    const SampleNumber s1 = LastState(1), s2 = LastState(kFindIndex);
    TakeSnapshot();
    ClearPosition();
    ResetState();
    // SetState records cueSample, so it is loaded first. This puts s1 back as the older state
    // before the position is laid at s2.
    cueSample = s1;
    SetState();
    cueSample = s2;
    direction = dir;
    CheckPlayOn(s2);
    if (direction == 1)
        CueForward(s2, CueMode::Exact);
    else
        CueReverse(s2, CueMode::Exact);
    FillCache(0);
    return MoreLists(0);
}

void PlayStream::Reload()
{
    Assert(stateCount >= kFindIndex + 1, "lastCount >= ( FIND_INDEX + 1 )");
    // All three are saved before the ring is wiped, then the two older ones go back oldest first.
    // The newest is where the unsent batch began, so filling from s0 replaces just that batch.
    const SampleNumber s2 = LastState(2), s1 = LastState(1), s0 = LastState(0);
    TakeSnapshot();
    ClearPosition();
    ResetState();
    cueSample = s2;
    SetState();
    cueSample = s1;
    SetState();
    cueSample = s0;
    CheckPlayOn(s0);
    if (direction == 1)
        CueForward(s0, CueMode::Exact);
    else
        CueReverse(s0, CueMode::Exact);
    FillCache(0);
}

void PlayStream::Slip(int samples)
{
    // Start and End shift at once, but samplesLeft and the entries already filled stay as they are
    // until a cue, Reload or ChangeDir lays the position again. Calls add up.
    if (list)
        slip -= samples;
}

int PlayStream::Cycle(int enable, SampleNumber in, SampleNumber out)
{
    int result = 0;
    cycleIn = in;
    cycleOut = out;
    if (track == 0)
        Printf("***SeamlessCycle: In = %09llx  Out = %09llx\n", (long long)in, (long long)out);
    // Only switching off refills the batch; turning cycling on or moving the points leaves the
    // filled entries alone.
    const bool switchingOff = cycleEnable && !enable;
    // Stored before the reload, so that the refilled batch no longer wraps.
    cycleEnable = enable;
    if (switchingOff) {
        // Read before the reset below, which would make the answer 0.
        result = cycleState.IsSent();
        cycleOutFlag = 0;
        cycleState.Reset();
        Reload();
    }
    return result;
}

void PlayStream::Cycled() { cycleState.Cycled(0); }

void PlayStream::SeamlessCycle()
{
    // Without both points the fill position is left untouched.
    if (cycleIn.IsInvalid() || cycleOut.IsInvalid())
        return;
    ClearPosition();
    cueSample = cycleIn;
    if (track == 0)
        Printf("***SeamlessCycle: Recue to %09llx\n", (long long)cycleIn);
    // Counted as unsent; the next MoreLists moves it to the sent wraps. No snapshot is taken here,
    // so a wrap goes on with the regions and files of the last cue.
    cycleState.Process(0);
    cycleOutFlag = 1;
    CheckPlayOn(cycleIn);
    // The wrap is a position of the fill, not a new cue: where the cue's
    // filling started stays, or a first batch that wraps would place its
    // target from the cycle-in point.
    const SampleNumber start = cueStart;
    CueForward(cycleIn, CueMode::Exact);
    cueStart = start;
}

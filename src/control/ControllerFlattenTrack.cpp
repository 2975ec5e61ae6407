// Controller: flattening one track. The regions of a track become
// continuous broadcast-wave files by relinking, in the allocation table, the
// clusters that already hold their audio; silence asked for between the
// regions (and in front of the track) is new clusters filled with zeros. No
// audio is copied, so a wrong link damages the recording itself: every
// output chain ends at its own last cluster, clusters the new chains leave
// behind are given back, and the clusters taken for silence stay reserved
// from the moment they are taken until they are linked.
//
// The track's region list is changed in place: merged regions go, output
// regions get their new lengths (and in the fill-all mode the earliest
// start), and split pieces come in as new regions with new files. Runs on
// the controller task inside the project flatten, which holds the song lock.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "control/Controller.h"
#include "engine/FlattenCluster.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "filelib/AudioFile.h"
#include "filelib/DirEntry.h"
#include "filelib/Directory.h"
#include "filelib/FAT.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "rtx/RTXDebug.h"
#include "volume/DirMatch.h"
#include "volume/FileVolume.h"

namespace {

// The largest file a wave reader takes, 96 KiB short of 2 GiB.
constexpr unsigned long kWaveLimit = 0x7FFE8000ul;
// The originator kind the header of a flattened file carries.
constexpr int kFlattenedOriginator = 2;
constexpr unsigned char kReadOnly = 0x01;

long long Spc(const Region &r) { return r.SamplesPerCluster() ? (long long)r.SamplesPerCluster() : 1; }

bool IsEndOfChain(FAT *table, unsigned long v) { return !table || table->IsLast(uint32_t(v)) || v == 0; }

unsigned long EndOfChain(FAT *table) { return table ? table->LastValue() : 0x0FFFFFFFul; }

// The first audio cluster of the region: its file's first audio cluster
// advanced by the region's offset in whole clusters.
unsigned long StartCluster(Region *r)
{
    AudioFile *file = r ? r->AudioFile() : nullptr;
    if (!file)
        return 0;
    unsigned long first = file->FirstAudioCluster();
    const long long offset = (long long)r->StartClusterOffset();
    return offset > 0 ? file->NextCluster(first, (unsigned long)offset) : first;
}

// Every cluster of a file's audio chain (bounded by the table's size).
void CollectChain(AudioFile *file, std::set<unsigned long> *into)
{
    FAT *table = file ? file->Table() : nullptr;
    if (!table)
        return;
    unsigned long c = file->FirstAudioCluster();
    for (uint32_t n = 0; n < table->NumClusters() && !IsEndOfChain(table, c) && file->IsValidCluster(c); ++n) {
        if (!into->insert(c).second)
            break;  // a loop: the walk ends
        c = file->NextCluster(c, 1);
    }
}

void EmptyNodes(CDList<FlattenCluster> *nodes)
{
    while (FlattenCluster *node = nodes->removeFromHead())
        delete node;
}

}  // namespace

// ---- one track ------------------------------------------------------------------

// What one call of FileFlatten carries from region to region.
struct Controller::FlattenRun {
    ::Song *song = nullptr;
    RegionList *list = nullptr;
    int project = 0;
    int track = 0;
    bool fillFront = false;
    bool fillGaps = false;
    Region *first = nullptr;  // the region whose file becomes the output file
    long long total = 0;      // samples of the output file so far
    bool frontFilled = false;
    FileVolume *volume = nullptr;
    CDList<FlattenCluster> nodes;
    std::set<unsigned long> outputFiles;  // file numbers already made outputs
    std::set<unsigned long> before;       // the track's audio clusters before the flatten
    // Each region's start cluster, found before any chain is relinked (an
    // earlier run may cut the chain of a recording a later run starts in).
    std::map<const Region *, unsigned long> starts;
    unsigned long StartOf(Region *r) const
    {
        auto at = starts.find(r);
        return at != starts.end() ? at->second : StartCluster(r);
    }
    ~FlattenRun() { EmptyNodes(&nodes); }
};

// Takes `count` clusters for silence, each reserved at once so no other
// allocator takes it before it is linked; false (none kept) when the volume
// has too few.
bool Controller::TakeSilenceClusters(AudioFile *file, int count, std::vector<unsigned long> *clusters,
                                     std::vector<ClusterID> *ids)
{
    FAT *table = file ? file->Table() : nullptr;
    for (int i = 0; i < count; ++i) {
        uint32_t c = 0;
        ClusterID id = table ? table->GetRawAudioCluster(&c, 1) : ClusterID();
        if (c == 0) {
            RTXDebug::Printf("FileFlatten: no free cluster for silence (%d of %d)\n", i, count);
            for (unsigned long taken : *clusters)
                table->SetNextCluster(uint32_t(taken), table->FreeValue());
            clusters->clear();
            ids->clear();
            return false;
        }
        clusters->push_back(c);
        ids->push_back(id);
    }
    return true;
}

// Appends `count` zeroed silence clusters that lead to `then`; false when
// the clusters cannot be had (nothing appended).
bool Controller::AppendSilence(FlattenRun &run, AudioFile *file, long long count, unsigned long then)
{
    if (count <= 0)
        return true;
    std::vector<unsigned long> clusters;
    std::vector<ClusterID> ids;
    if (!TakeSilenceClusters(file, int(count), &clusters, &ids))
        return false;
    for (size_t i = 0; i < clusters.size(); ++i) {
        const unsigned long next = i + 1 < clusters.size() ? clusters[i + 1] : then;
        run.nodes.addToTail(new FlattenCluster(0, clusters[i], next, FlattenCluster::Fix));
    }
    if (err::Code rc = FileSystem::ZeroClusters(ids.data(), int(ids.size())))
        RTXDebug::Printf("FileFlatten: zeroing %d silence clusters failed [%d]\n", int(ids.size()), int(rc));
    return true;
}

void Controller::FileFlatten(::Song *song, RegionList *list, int project, int track, Directory *folder,
                             SampleNumber earliest, int frontOffset)
{
    if (!song || !list || list->IsEmpty())
        return;
    FlattenRun run;
    run.song = song;
    run.list = list;
    run.project = project;
    run.track = track;
    run.fillGaps = flattenFillGaps != 0;
    run.fillFront = run.fillGaps && flattenFillFront != 0;
    for (void *p = list->GetHeadPosition(); p;) {
        Region *r = list->GetNext(p);
        CollectChain(r->AudioFile(), &run.before);
        run.starts[r] = StartCluster(r);
    }

    void *pos = list->GetHeadPosition();
    Region *cur = pos ? list->GetNext(pos) : nullptr;
    bool joinedBefore = false;
    while (cur) {
        Region *next = pos ? list->GetAt(pos) : nullptr;
        FlattenRegion(run, cur, next, joinedBefore, earliest, &joinedBefore);
        cur = next;
        if (pos)
            (void)list->GetNext(pos);
    }
    if (run.fillGaps)
        FinishFilledTrack(run, frontOffset);
    SplitLongFlattenFiles(song, list, project, track, folder);
    GiveBackUnusedClusters(run);
    if (run.volume)
        run.volume->LockFreeClusters(0);
}

// Steps 1 to 9 of the walk for one region.
void Controller::FlattenRegion(FlattenRun &run, Region *cur, Region *next, bool joinedBefore, SampleNumber earliest,
                               bool *joinedAfter)
{
    const long long spc = Spc(*cur);
    AudioFile *file = cur->AudioFile();
    if (!file)
        return;
    if (!run.volume)
        run.volume = file->Volume();
    if (joinedBefore)
        cur->Mark();
    else if (!run.fillGaps || !run.first)
        run.first = cur;

    // A next region that starts at or before this one's end is joined.
    const long long curEnd = (long long)cur->StartSample() + (long long)cur->Length();
    bool joined = next != nullptr;
    long long gap = 0;
    if (next && (long long)next->StartSample() > curEnd) {
        joined = false;
        gap = ((long long)next->StartSample() - curEnd) / spc;
    }
    unsigned long c = run.StartOf(cur);

    if (run.fillFront) {
        // Only the track's first region: silence from the earliest start.
        const long long front = std::max(0LL, ((long long)cur->StartSample() - (long long)earliest) / spc);
        run.total += front * spc;
        run.first->StartSample(SampleNumber((long long)cur->StartSample() - front * spc));
        run.frontFilled = true;
        (void)AppendSilence(run, file, front, c);
        run.fillFront = false;
    }

    const unsigned long nextStart = next ? run.StartOf(next) : 0;
    const long long count = (long long)cur->ClusterCount();
    run.total += count * spc;
    // The silence a gap-filled gap begins with; taken with the gap.
    std::vector<unsigned long> gapClusters;
    std::vector<ClusterID> gapIds;
    const bool fillThisGap =
        run.fillGaps && next && !joined && gap > 0 && TakeSilenceClusters(file, int(gap), &gapClusters, &gapIds);
    for (long long i = 0; i < count; ++i) {
        const bool last = i == count - 1;
        unsigned long n = file->NextCluster(c, 1);
        if (last) {
            if (joined)
                n = nextStart;
            else if (fillThisGap)
                n = gapClusters.front();
            else if (run.fillGaps && next)
                n = nextStart;  // a gap shorter than a cluster: straight on
            else
                n = EndOfChain(file->Table());  // the output ends here
        }
        int kind = i == 0 || last ? FlattenCluster::Fix : FlattenCluster::Interior;
        if (run.fillGaps && kind == FlattenCluster::Interior && theRI8 &&
            theRI8->CheckClusterForFFs(cur, run.track, c, (unsigned long)i))
            kind = FlattenCluster::Fix;
        run.nodes.addToTail(new FlattenCluster(cur->File().ID(), c, n, kind));
        c = n;
    }
    if (fillThisGap) {
        run.total += gap * spc;
        for (size_t i = 0; i < gapClusters.size(); ++i) {
            const unsigned long n = i + 1 < gapClusters.size() ? gapClusters[i + 1] : nextStart;
            run.nodes.addToTail(new FlattenCluster(0, gapClusters[i], n, FlattenCluster::Fix));
        }
        if (err::Code rc = FileSystem::ZeroClusters(gapIds.data(), int(gapIds.size())))
            RTXDebug::Printf("FileFlatten: zeroing %d gap clusters failed [%d]\n", int(gapIds.size()), int(rc));
    } else if (!joined && !run.fillGaps) {
        EndRun(run);
    }
    *joinedAfter = joined || run.fillGaps;
}

// Ending a run without fill: the merged regions' files give way to the
// run's first file, whose chain becomes the nodes in their order.
void Controller::EndRun(FlattenRun &run)
{
    Region *first = run.first;
    AudioFile *file = first ? first->AudioFile() : nullptr;
    if (!file || run.nodes.isEmpty()) {
        EmptyNodes(&run.nodes);
        run.total = 0;
        return;
    }
    const unsigned long firstNum = first->File().FileNum();
    RemoveMergedRegions(run, firstNum, false);
    // A file that already heads an earlier output of this track (two runs
    // cut from one recording) keeps that output: this run gets a file of
    // its own.
    const bool own = run.outputFiles.count(firstNum) == 0;
    file = first->AudioFile();
    if (!own)
        file = NewFlattenFile(run, first, run.nodes.peekHead()->Cluster());
    if (!file) {
        EmptyNodes(&run.nodes);
        run.total = 0;
        return;
    }
    run.outputFiles.insert(first->File().FileNum());
    LinkNodes(run, file, own);
    EmptyNodes(&run.nodes);
    run.total = 0;
}

// Removes the marked regions of the list: a region of the head's file keeps
// its entry (its chain is rebuilt), any other file goes with its chain.
void Controller::RemoveMergedRegions(FlattenRun &run, unsigned long headNum, bool filled)
{
    RegionList *list = run.list;
    for (void *p = list->GetHeadPosition(); p;) {
        void *at = p;
        Region *r = list->GetNext(p);
        if (!filled && !r->IsMarked())
            continue;
        if (filled && r == run.first)
            continue;
        AudioFile *f = r->AudioFile();
        if (r->File().FileNum() == headNum) {
            if (filled)
                RTXDebug::Printf("Never never!!! delete first file ID %1lu\n", headNum);
        } else if (f && f->Dir() && f->Entry()) {
            if (filled)
                RTXDebug::Printf("Deleting fileID %1lu\n", r->File().FileNum());
            (void)f->Dir()->RemoveEntry(f->Entry(), 1);
        }
        list->DestroyAt(at);
    }
}

// Links the nodes into the file's chain (head first) and sets the output
// region's length, the file's size and its header.
void Controller::LinkNodes(FlattenRun &run, AudioFile *file, bool relinkHead)
{
    FlattenCluster *head = run.nodes.peekHead();
    if (relinkHead)
        (void)file->FlattenCluster(head->Cluster());
    long long count = 0;
    for (FlattenCluster *n = head; n; n = run.nodes.next(n)) {
        (void)file->ChainClusters(n->Cluster(), n->Next());
        ++count;
    }
    Region *first = run.first;
    const long long spc = Spc(*first);
    // The output file begins at the cluster that held the region's start:
    // the region keeps its place on the timeline, its offset is within the
    // first cluster.
    const long long within = (long long)first->FileOffset() % spc;
    if (!run.frontFilled)
        first->StartSample(SampleNumber((long long)first->StartSample() - within));
    first->FileOffset(SampleNumber(0));
    first->Length(SampleNumber(count * spc));
    const unsigned long bytes = (unsigned long)count * first->BytesPerCluster();
    file->Size(bytes);
    if (theRI8)
        (void)theRI8->UpdateFileInfo(file, {.length = bytes,
                                            .offset = 0,
                                            .start = first->StartSample(),
                                            .track = run.track,
                                            .project = run.project,
                                            .originatorKind = kFlattenedOriginator,
                                            .flattened = 1});
}

// Finishing a filled track: one output file, the list's head region's.
void Controller::FinishFilledTrack(FlattenRun &run, int frontOffset)
{
    Region *head = run.list->IsEmpty() ? nullptr : run.list->GetHead();
    AudioFile *file = head ? head->AudioFile() : nullptr;
    if (!file || run.nodes.isEmpty()) {
        EmptyNodes(&run.nodes);
        return;
    }
    run.first = head;
    const unsigned long headNum = head->File().FileNum();
    RemoveMergedRegions(run, headNum, true);
    if (run.volume)
        run.volume->LockFreeClusters(1);
    // The head's entry takes the first node, its header linked in front of
    // it as for a run without fill.
    LinkNodes(run, file, true);
    run.nodes.peekHead()->Kind(run.frontFilled ? FlattenCluster::FilledFront : FlattenCluster::Front);
    run.nodes.peekTail()->Kind(FlattenCluster::Last);
    run.nodes.sort(&flattenClusterCmp);
    if (theRI8 && file->Volume())
        (void)theRI8->SaveFlattenedWaveEntries(run.nodes, file->Volume(), frontOffset);
    EmptyNodes(&run.nodes);
}

// Clusters the track's files held before that no output chain holds now
// (a region's unused head or tail, a merged file's leftovers) are freed.
void Controller::GiveBackUnusedClusters(FlattenRun &run)
{
    std::set<unsigned long> after;
    FAT *table = nullptr;
    for (void *p = run.list->GetHeadPosition(); p;) {
        Region *r = run.list->GetNext(p);
        if (AudioFile *f = r->AudioFile()) {
            CollectChain(f, &after);
            if (!table)
                table = f->Table();
        }
    }
    if (!table)
        return;
    int freed = 0;
    for (unsigned long c : run.before)
        if (!after.count(c) && !table->IsFree(table->NextCluster(uint32_t(c)))) {
            table->SetNextCluster(uint32_t(c), table->FreeValue());
            ++freed;
        }
    if (freed)
        RTXDebug::Printf("FileFlatten: track %d gave back %d clusters\n", run.track + 1, freed);
}

// ---- new files, counting and splitting --------------------------------------------

// A new audio file on the region's volume whose chain starts at `cluster`;
// the region is moved onto it. Null when no file can be made.
AudioFile *Controller::NewFlattenFile(FlattenRun &run, Region *region, unsigned long cluster)
{
    AudioFile *old = region->AudioFile();
    FileVolume *volume = old ? old->Volume() : nullptr;
    if (!theRI8 || !volume)
        return nullptr;
    FileID fid;
    std::unique_ptr<AudioFile> made(theRI8->GetNewVolumeFile(
        {.volume = volume->VolumeID(), .fid = &fid, .track = run.track, .start = region->StartSample()}));
    if (!made || fid.ID() == 0) {
        RTXDebug::Printf("FileFlatten: no new file for track %d\n", run.track + 1);
        return nullptr;
    }
    // The chain first, then the header written at once, which links it in
    // front of the chain; the caller's header update sets its lengths. (The
    // header must be written while this file object holds its details.)
    (void)made->NewFlattenClusterChain(cluster);
    (void)theRI8->UpdateFileInfo(made.get(), {.length = 0,
                                              .offset = 0,
                                              .start = region->StartSample(),
                                              .track = run.track,
                                              .project = run.project,
                                              .originatorKind = kFlattenedOriginator,
                                              .flattened = 1});
    made.reset();
    fid.GroupID(region->File().GroupID());
    region->File(fid);
    return region->AudioFile();
}

unsigned long Controller::FileFlattenAddClusters(::Song *, RegionList *list, int, SampleNumber earliest, int)
{
    if (!list || list->IsEmpty())
        return 0;
    const bool fillGaps = flattenFillGaps != 0;
    const bool fillFront = fillGaps && flattenFillFront != 0;
    long long added = 0;
    bool firstRegion = true;
    for (void *p = list->GetHeadPosition(); p;) {
        Region *r = list->GetNext(p);
        Region *next = p ? list->GetAt(p) : nullptr;
        const long long spc = Spc(*r);
        const long long end = (long long)r->StartSample() + (long long)r->Length();
        if (fillGaps && next && (long long)next->StartSample() > end)
            added += ((long long)next->StartSample() - end) / spc;
        if (fillFront && firstRegion)
            added += std::max(0LL, ((long long)r->StartSample() - (long long)earliest) / spc);
        firstRegion = false;
    }
    return added > 0 ? (unsigned long)added : 0;
}

void Controller::SplitLongFlattenFiles(::Song *song, RegionList *list, int project, int track, Directory *folder)
{
    if (!list)
        return;
    int piece = -1;
    // Regions the split adds lie after the one being walked: the walk over
    // the list as it stood is the walk the split makes.
    std::vector<Region *> regions;
    for (void *p = list->GetHeadPosition(); p;)
        regions.push_back(list->GetNext(p));
    for (Region *r : regions)
        SplitRegion(song, list, r, {project, track, folder}, &piece);
}

void Controller::SplitRegion(::Song *song, RegionList *list, Region *r, const FlattenTarget &to, int *piece)
{
    AudioFile *file = r->AudioFile();
    const unsigned long bpc = r->BytesPerCluster();
    if (!file || bpc == 0)
        return;
    const unsigned long max = kWaveLimit / bpc - 1;
    const unsigned long count = (unsigned long)(long long)r->ClusterCount();
    unsigned long header = file->BWAVHeaderCluster();
    if (count <= max) {
        ++*piece;
        CreateFlattenedLFNEntry(song, to.project, to.track, r, header, count, *piece, to.folder);
        return;
    }
    const unsigned long pieces = count / max + (count % max ? 1 : 0);
    RTXDebug::Printf("Count %lu Number of split files %lu\n", count, pieces);
    FAT *table = file->Table();
    const long long spc = Spc(*r);
    long long start = (long long)r->StartSample();
    unsigned long walk = file->FirstAudioCluster();
    unsigned long last = walk, pieceStart = walk;
    unsigned long j = 1;
    bool newPiece = true, firstPiece = true;
    FlattenRun run;
    run.list = list;
    run.project = to.project;
    run.track = to.track;
    // A piece's header: its audio bytes from its start on the timeline.
    auto writeHeader = [&](AudioFile *f, unsigned long bytes) {
        if (theRI8)
            (void)theRI8->UpdateFileInfo(f, {.length = bytes,
                                             .start = SampleNumber(start),
                                             .track = to.track,
                                             .project = to.project,
                                             .originatorKind = kFlattenedOriginator,
                                             .flattened = 1});
    };
    while (!IsEndOfChain(table, walk)) {
        if (newPiece) {
            pieceStart = last;
            newPiece = false;
        }
        walk = file->NextCluster(walk, 1);
        if (j == max || IsEndOfChain(table, walk)) {
            file->SetNextCluster(last, EndOfChain(table));
            const unsigned long bytes = j * bpc;
            if (firstPiece) {
                r->Length(SampleNumber((long long)j * spc));
                file->Size(bytes);
                writeHeader(file, bytes);
                ++*piece;
                CreateFlattenedLFNEntry(song, to.project, to.track, r, header, j, *piece, to.folder);
                firstPiece = false;
            } else {
                auto *region =
                    new Region(SampleNumber(start), r->File(), SampleNumber(0), SampleNumber((long long)j * spc));
                AudioFile *made = NewFlattenFile(run, region, pieceStart);
                if (!made) {
                    delete region;
                } else {
                    made->Size(bytes);
                    (void)list->AddRawRegion(region, nullptr, DelRegion);
                    if (!list->Integrity())
                        RTXDebug::Printf("ASSERTION FAILED: list->Integrity( TRUE ) contflat\n");
                    writeHeader(made, bytes);
                    ++*piece;
                    CreateFlattenedLFNEntry(song, to.project, to.track, region, made->BWAVHeaderCluster(), j, *piece,
                                            to.folder);
                }
            }
            start += (long long)j * spc;
            j = 0;
            newPiece = true;
        }
        last = walk;
        ++j;
    }
}

// ---- publishing -------------------------------------------------------------------

void Controller::CreateFlattenedLFNEntry(::Song *song, int project, int track, Region *region,
                                         unsigned long headerCluster, unsigned long clusters, int piece,
                                         Directory *folder)
{
    char name[kFlattenNameSize] = {};
    DeviseFlattenFileName(name, project, song, track, region->StartSample(), piece);
    if (!folder)
        return;
    // A name the folder already holds would make two entries of one name.
    DirMatch taken(folder, name, 0, true);
    DirEntry *e = taken.FindFirst(0) ? nullptr : folder->CreateLFNEntry(name, ".WAV", 0, true);
    if (!e) {
        RTXDebug::Printf("Can't publish flattened file %s of track %d\n", name, track + 1);
        flattenPublishFailures.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // The header cluster heads the chain and counts in the size.
    e->Size(uint32_t(region->BytesPerCluster() * (clusters + 1)));
    e->Attrib(kReadOnly);
    folder->FirstCluster(e, headerCluster);
    folder->SetDirty(e);
}

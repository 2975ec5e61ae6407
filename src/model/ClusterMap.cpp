// Cluster usage maps: reading a file's chain, marking regions, trimming.
#include "model/ClusterMap.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "control/Controller.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "filelib/AudioFile.h"
#include "filelib/Directory.h"
#include "model/FileMap.h"
#include "model/Region.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "volume/FileVolume.h"

// ---- ChainMap ---------------------------------------------------------------

uint32_t ChainMap::Word(int index) const
{
    // A map of one cluster keeps its word in single and ignores the index, so callers need no
    // special case for the absent array.
    if (clusterCount == 1)
        return single;
    // Out of range, or in a map without clusters, the word reads as 0: not used, table cluster 0.
    return clusters && index >= 0 && index < clusterCount ? clusters[size_t(index)] : 0;
}

uint32_t &ChainMap::Word(int index)
{
    // A bad index gets single as a harmless place to write: a map of several clusters does not
    // read it, so its chain stays unchanged.
    if (clusterCount == 1 || !clusters || index < 0 || index >= clusterCount)
        return single;
    return clusters[size_t(index)];
}

void ChainMap::Reset()
{
    file = FileID();
    alias = FileID();
    hasAlias = false;
    clusterCount = 0;
    single = 0;
    clusters.reset();
}

// Builds the chain in a local array and hands it to the map only after every check, so a failure
// leaves the map as Reset made it.
err::Code ChainMap::CreateMap(const FileID &fid)
{
    Reset();
    std::unique_ptr<AudioFile> f(theRI8 ? theRI8->GetFile(fid) : nullptr);
    unsigned long c = f ? f->FirstAudioCluster() : 0;
    // A file without a valid start still succeeds and keeps its fid. The map can then be indexed,
    // so further regions find it without opening the file again, and its clusterCount of 0 makes
    // marking and trimming pass it by.
    if (!f || !f->IsValidCluster(c)) {
        RTXDebug::Printf("ChainMap::CreateMap( fid=%08lxH ) not found", fid.ID());
        file = fid;
        return err::NoError;
    }
    // The entry's size in audio clusters (an audio cluster may take several
    // table clusters); a part-filled last cluster is one of the file's.
    const uint64_t perCluster = f->Volume()->BytesPerAudioCluster();
    const uint64_t bytes = f->Entry() ? f->Entry()->Size() : 0;
    // Rounds up: 100 bytes at 40 per cluster give (100 + 39) / 40 = 3 clusters, the third one part
    // filled.
    unsigned long count = perCluster ? (unsigned long)((bytes + perCluster - 1) / perCluster) : 0;
    RTX_ASSERT(count);
    // clusterCount is an int, so a larger count could not be stored or used as an index.
    if (count > 0x7FFFFFFFul)
        return err::InvalidCluster;
    if (count <= 1) {
        clusterCount = int(count);
        single = count ? uint32_t(c) : 0;
        file = fid;
        return err::NoError;
    }
    std::unique_ptr<uint32_t[]> chain(new (std::nothrow) uint32_t[count]());
    if (!chain) {
        RTXDebug::Printf("ChainMap::CreateMap - no memory for cluster array");
        return err::NoMemory;
    }
    for (unsigned long i = 0; i < count; ++i) {
        if (!f->IsValidCluster(c)) {
            RTXDebug::Printf("ChainMap::CreateMap cluster %lu is invalid", i);
            return err::InvalidCluster;
        }
        chain[i] = uint32_t(c);
        // Steps a whole audio cluster. The link of the last one is not followed; whatever hangs
        // behind it is left to FreeBeyondSize.
        if (i + 1 < count)
            c = f->NextCluster(c, 1);
    }
    // A chain that runs back into itself names a cluster twice: trimming it
    // would free a cluster a used run keeps.
    std::vector<uint32_t> sorted(chain.get(), chain.get() + count);
    std::sort(sorted.begin(), sorted.end());
    if (auto twice = std::adjacent_find(sorted.begin(), sorted.end()); twice != sorted.end()) {
        // Finds where the cluster comes up the second time, for the log. In the chain 5, 7, 9, 7
        // the first loop stops at index 1 and the second at 3, which is printed.
        unsigned long i = 0;
        while (chain[i] != *twice)
            ++i;
        while (chain[++i] != *twice) {
        }
        RTXDebug::Printf("ChainMap::CreateMap cluster %lu is invalid", i);
        return err::InvalidCluster;
    }
    clusters = std::move(chain);
    clusterCount = int(count);
    file = fid;
    return err::NoError;
}

err::Code ChainMap::MarkUsedClusters(Region *region)
{
    if (!region || clusterCount == 0)
        return err::NoError;
    long long first = region->ClusterOffset(region->StartSample());
    long long n = region->ClusterCount();
    if (clusterCount == 1) {
        // Set before the range check, so the only cluster counts as used even when the region does
        // not fit the file.
        single |= kUsedMask;
        if (first != 0 || n > 1) {
            RTXDebug::Printf("Mark(BadRegion) F%08lx:S%09llx:O%09llx:L%09llx rOff=%04llx r#=%04llx c#=SINGLE!",
                             region->File().ID(), (long long)region->StartSample(), (long long)region->FileOffset(),
                             (long long)region->Length(), first, n);
            return err::FileNotFound;
        }
        return err::NoError;
    }
    err::Code status = err::NoError;
    // Only the part inside the chain is marked. With 10 clusters, first 8 and n 4, the end of 12
    // is too far: left becomes 2, clusters 8 and 9 are marked and FileNotFound is returned. A
    // start at or past the end leaves nothing to mark.
    if (first < 0 || first + n > clusterCount) {
        long long left = std::max(0LL, clusterCount - std::max(0LL, first));
        RTXDebug::Printf("Mark(BadRegion) F%08lx:S%09llx:O%09llx:L%09llx rOff=%04llx r#=%04llx c#=%04x n#=%04llx",
                         region->File().ID(), (long long)region->StartSample(), (long long)region->FileOffset(),
                         (long long)region->Length(), first, n, unsigned(clusterCount), left);
        first = std::max(0LL, first);
        n = left;
        status = err::FileNotFound;
    }
    for (long long i = first; i < first + n; ++i)
        clusters[size_t(i)] |= kUsedMask;
    return status;
}

void ChainMap::AlsoNamedAs(const FileID &fid)
{
    // Two different identifiers with equal keys differ in the library bit alone. Once the alias is
    // set, IsLibrary answers for both forms and AddTrim records each run twice.
    if (fid.ID() != file.ID() && Key(fid) == Key(file)) {
        alias = fid;
        hasAlias = true;
    }
}

// The offset is a chain index of the untrimmed file: a run taken from index 4 is recorded with
// offset 4, whichever file it ends up in. Without a map the move is only logged.
void ChainMap::AddTrim(FileMap *map, const FileID &newFile, int count, int offset) const
{
    RTXDebug::Printf("Trim: AddPartialMap of OldID=%08lxH NewID=%08lxH ClusterOffset=%04xH ClusterCount=%04xH",
                     file.ID(), newFile.ID(), unsigned(offset), unsigned(count));
    if (map)
        map->AddPartial(file.ID(), newFile.ID(), (unsigned long)offset, (unsigned long)count);
    if (!hasAlias)
        return;
    // The run kept in the file stays in it under the other form too.
    const FileID aliasNew = newFile.ID() == file.ID() ? alias : newFile;
    RTXDebug::Printf("Trim: AddPartialMap of OldID=%08lxH NewID=%08lxH ClusterOffset=%04xH ClusterCount=%04xH",
                     alias.ID(), aliasNew.ID(), unsigned(offset), unsigned(count));
    if (map)
        map->AddPartial(alias.ID(), aliasNew.ID(), (unsigned long)offset, (unsigned long)count);
}

void ChainMap::FreeBeyondSize(AudioFile *f) const
{
    // The last table cluster of the last audio cluster the size covers.
    const unsigned long mega = std::max(1ul, f->Volume()->AudioMegaCount());
    unsigned long last = Cluster(clusterCount - 1);
    // The qualified call steps single table clusters. With 4 to an audio cluster, three steps lead
    // from its first to its last.
    if (mega > 1)
        last = f->RFATFile::NextCluster(last, mega - 1);
    if (!f->IsValidCluster(last))
        return;
    // Has to be read before LastAudioCluster ends the chain at last, or the way to the surplus
    // clusters would be lost.
    unsigned long c = f->RFATFile::NextCluster(last, 1);
    if (!f->IsValidCluster(c))
        return;
    RTXDebug::Printf("Trim: %08lx.SND chain runs beyond its size", file.ID());
    f->LastAudioCluster(last);
    // The walk stops where the rest runs back into the mapped chain; a
    // freed cluster leads nowhere, so a loop within the rest ends too.
    std::vector<uint32_t> mapped(static_cast<size_t>(clusterCount));
    for (int i = 0; i < clusterCount; ++i)
        mapped[size_t(i)] = Cluster(i);
    std::sort(mapped.begin(), mapped.end());
    while (f->IsValidCluster(c) && !std::binary_search(mapped.begin(), mapped.end(), uint32_t(c))) {
        // The link is read before the free, which destroys it.
        unsigned long next = f->RFATFile::NextCluster(c, 1);
        f->FreeCluster(c);
        c = next;
    }
}

// Follows at most mega - 1 links. With one table cluster per audio cluster the loop does not run,
// so the mapped cluster itself is the answer and mapped may be empty, as PlanTrim leaves it then.
unsigned long ChainMap::LastTableCluster(AudioFile *f, int index, unsigned long mega,
                                         const std::vector<uint32_t> &mapped) const
{
    unsigned long c = Cluster(index);
    for (unsigned long k = 1; k < mega; ++k) {
        unsigned long next = f->RFATFile::NextCluster(c, 1);
        if (!f->IsValidCluster(next) || std::binary_search(mapped.begin(), mapped.end(), uint32_t(next)))
            break;
        c = next;
    }
    return c;
}

void ChainMap::FreeAudioCluster(AudioFile *f, int index, unsigned long mega, const std::vector<uint32_t> &mapped) const
{
    unsigned long c = Cluster(index);
    for (unsigned long k = 0; k < mega; ++k) {
        unsigned long next = f->RFATFile::NextCluster(c, 1);
        f->FreeCluster(c);
        // Stopping at a mapped cluster keeps the walk from freeing one that belongs to another
        // index, perhaps to a used run.
        if (!f->IsValidCluster(next) || std::binary_search(mapped.begin(), mapped.end(), uint32_t(next)))
            break;
        c = next;
    }
}

// Walks the chain once, alternating between runs to free and runs to keep. With six clusters of
// which 0, 1, 4 and 5 are used, the original keeps 0 and 1, a new file is made, 2 and 3 are freed
// through it, and it then receives 4 and 5, recorded with offset 4 and count 2.
err::Code ChainMap::TrimUsedClusters(FileMap *map, int libFlag)
{
    if (!NeedsTrim(libFlag))
        return err::NoError;
    std::unique_ptr<AudioFile> original(theRI8 ? theRI8->GetFile(file) : nullptr);
    if (!original) {
        RTXDebug::Printf("Trim: FILE %08lx.SND NOT FOUND!", file.ID());
        return err::FileNotFound;
    }
    if (!original->IsValidCluster(original->FirstAudioCluster()))
        return err::FileNotFound;
    FileVolume *volume = original->Volume();
    // A new take's header may still wait for the audio folder's update: it
    // goes out first, so that the plan reads the file's time reference and
    // each run's header is rewritten in place, never overwritten later by
    // the header of the untrimmed file.
    if (volume->IsNativeBWAV() && original->Dir() && original->BWAVHeaderCluster() == 0) {
        RTXSemaphoreBlock lock(FileSystem::SyncSem());
        original->Dir()->FlushPendingHeaders();
    }
    // Done while the original still has its whole chain; after the first WriteRun its end could no
    // longer be reached through this file.
    FreeBeyondSize(original.get());
    // Taken before any run is written, because WriteRun gives the original a new start while the
    // start of each run is counted from the old one.
    const TrimPlan plan = PlanTrim(original.get());

    std::unique_ptr<AudioFile> newOwned;
    AudioFile *current = original.get();
    FileID newFile = file;
    err::Code status = err::NoError;
    int j = 0;
    while (j < clusterCount && status == err::NoError) {
        if (!IsUsed(j)) {
            j = FreeUnusedRun(current, j, plan, current != original.get());
            continue;
        }
        const int s = j;
        // The marks are gone after this call, so the run's bounds live on only in s and j.
        j = TakeUsedRun(s);
        int k = j - s;
        // The file for the next run is made first: when the disk is full
        // the rest of the chain stays in this file, recorded with it, so no
        // cluster is left without an owner and every region still maps.
        FileID nextID;
        AudioFile *next = nullptr;
        if (j < clusterCount) {
            next =
                theRI8
                    ? theRI8->GetNewVolumeFile({.volume = volume->VolumeID(), .fid = &nextID, .start = SampleNumber(0)})
                    : nullptr;
            if (!next) {
                RTXDebug::Printf("Trim: PUKE! The disk is full!");
                status = err::DiskFull;
                // The kept run now reaches the chain's end, unused clusters included: with 10
                // clusters and s at 4 it takes the six from 4 to 9. WriteRun is then told not to
                // cut the chain.
                k = clusterCount - s;
            }
        }
        WriteRun(current, s, k, status == err::NoError, plan);
        AddTrim(map, newFile, k, s);
        // Either the run reached the end of the chain or the disk is full; in both cases nothing
        // is left to hand on.
        if (!next)
            break;
        // Deletes the previous file made here, so its run must already be written and recorded.
        // The original has its own owner and lives until the method returns.
        newOwned.reset(next);
        current = next;
        newFile = IsLibrary() ? NameLibraryRun(next, nextID) : nextID;
    }
    return status;
}

bool ChainMap::NeedsTrim(int libFlag) const
{
    if (IsLibrary() && !libFlag)
        return false;
    if (clusterCount <= 1) {
        if (clusterCount == 1)
            RTX_ASSERT(single & kUsedMask);
        return false;
    }
    int used = 0;
    for (int i = 0; i < clusterCount; ++i)
        used += IsUsed(i) ? 1 : 0;
    // Nothing to free, so the file keeps its entry and no mapping is recorded.
    if (used == clusterCount)
        return false;
    // Can happen when the regions of the file all lie beyond its chain, so that none of their
    // marks landed. Going on would free the whole file, so it is left as it is.
    if (used == 0) {
        RTXDebug::Printf("Trim: UNEXPECTED DELETE OF %08lx.SND!", file.ID());
        return false;
    }
    RTXDebug::Printf("Trim: %08lx.SND can be trimmed by %04xH clusters", file.ID(), unsigned(clusterCount - used));
    return true;
}

ChainMap::TrimPlan ChainMap::PlanTrim(AudioFile *original) const
{
    FileVolume *volume = original->Volume();
    TrimPlan plan;
    // An audio cluster may take several table clusters: each is freed, and
    // a run's chain ends after the last of its last audio cluster. The
    // walk within an audio cluster never enters another the map holds.
    plan.mega = std::max(1ul, volume->AudioMegaCount());
    // With one table cluster per audio cluster the walks follow no link that matters, so the list
    // stays empty. Otherwise it must be sorted for the binary searches.
    if (plan.mega > 1) {
        plan.mapped.resize(static_cast<size_t>(clusterCount));
        for (int i = 0; i < clusterCount; ++i)
            plan.mapped[size_t(i)] = Cluster(i);
        std::sort(plan.mapped.begin(), plan.mapped.end());
    }
    // Without a header cluster headerStart stays 0, and the runs' starts count from the beginning
    // of the file.
    if (volume->IsNativeBWAV())
        if (unsigned long h = original->BWAVHeaderCluster())
            plan.headerStart = original->Dir()->GetBWAVHeaderStartSample(h);
    plan.bytesPerCluster = volume->BytesPerAudioCluster();
    plan.samplesPerCluster = volume->SamplesPerCluster();
    plan.bitsPerSample = (theController ? theController->AudioBytesPerSample() : 2) * 8;
    return plan;
}

int ChainMap::FreeUnusedRun(AudioFile *current, int index, const TrimPlan &plan, bool madeByTrim)
{
    int j = index;
    for (; j < clusterCount && !IsUsed(j); ++j)
        FreeAudioCluster(current, j, plan.mega, plan.mapped);
    // The new file was made before it was known whether another used run follows. If only unused
    // clusters came after, it has received no run and its entry is removed. The original is
    // exempt: NeedsTrim made sure that it has a used run to keep.
    if (j == clusterCount && madeByTrim) {
        if (current->Size() != 0 || current->FirstAudioCluster() != 0) {
            RTXDebug::Printf("Trim: UNEXPECTED CHAIN SIZE RESET");
            current->Size(0);
            current->FirstAudioCluster(0);
        }
        (void)current->Dir()->RemoveEntry(current->Entry(), 1);  // an entry that stays is found by the next check
    }
    return j;
}

int ChainMap::TakeUsedRun(int index)
{
    int j = index;
    for (; j < clusterCount && IsUsed(j); ++j)
        Word(j) &= ~kUsedMask;
    return j;
}

void ChainMap::WriteRun(AudioFile *current, int first, int count, bool endChain, const TrimPlan &plan)
{
    current->FirstAudioCluster(Cluster(first));
    if (endChain)
        current->LastAudioCluster(LastTableCluster(current, first + count - 1, plan.mega, plan.mapped));
    // Counts whole audio clusters, so CreateMap would get the same count back from this size: 3
    // clusters of 40 bytes give 120, and (120 + 39) / 40 is 3 again.
    current->Size((unsigned long)count * plan.bytesPerCluster);
    DirEntry *e = current->Entry();
    e->Attrib(uint8_t(e->Attrib() | DirEntry::kArchive));
    e->Extra(0, uint8_t(plan.bitsPerSample));
    // The run's own start: where its first cluster's audio begins.
    SampleNumber start =
        SampleNumber((long long)(plan.headerStart + plan.samplesPerCluster * (unsigned long long)first)).Bias();
    if (theRI8)
        (void)theRI8->UpdateFileInfo(current, {.length = (unsigned long)count * plan.bytesPerCluster,  // always NoError
                                               .start = start,
                                               .flattened = 1});
    current->Dir()->SetDirty(e);
}

FileID ChainMap::NameLibraryRun(AudioFile *next, const FileID &nextID) const
{
    FileID named = nextID;
    named.LibBit(1);
    char name[16];
    // The mask keeps the low 24 bits, which include the library bit, so the name shows the library
    // form: 01800012 hexadecimal becomes "00800012".
    std::snprintf(name, sizeof name, "%08lx", named.ID() & 0x00FFFFFFul);
    next->Dir()->NameEntry(next->Entry(), name);
    return named;
}

// ---- ChainBlock -------------------------------------------------------------

ChainMap *ChainBlock::FindFile(const FileID &fid)
{
    for (int i = 0; i < count; ++i)
        if (ChainMap::Key(maps[i].File()) == ChainMap::Key(fid))
            return &maps[i];
    return nullptr;
}

ChainMap *ChainBlock::AddFile(const FileID &fid, err::Code *status)
{
    if (IsFull()) {
        RTXDebug::Printf("ChainBlock::AddFile() BLOCK IS FULL!");
        if (status)
            *status = err::NoMemory;
        return nullptr;
    }
    // Built in place, but count rises only on success. A failed map is reset and its slot serves
    // the next file.
    ChainMap &m = maps[count];
    err::Code rc = m.CreateMap(fid);
    if (status)
        *status = rc;
    if (rc != err::NoError) {
        m.Reset();
        return nullptr;
    }
    ++count;
    return &m;
}

err::Code ChainBlock::TrimFiles(FileMap *map, int libFlag)
{
    // The first failure ends the pass: later maps stay untrimmed, while those before it keep their
    // changes.
    for (int i = 0; i < count; ++i)
        if (err::Code rc = maps[i].TrimUsedClusters(map, libFlag))
            return rc;
    return err::NoError;
}

void ChainBlock::DropLast()
{
    if (count > 0)
        maps[--count].Reset();
}

void ChainBlock::FreeDataChain()
{
    ChainBlock *b = this;
    while (b) {
        // Read before the delete, as the block is gone afterwards. The first block deleted is this
        // one, so the blocks must come from new and the caller must not touch its pointer again.
        ChainBlock *after = b->next;
        delete b;
        b = after;
    }
}

// ---- ClusterMap -------------------------------------------------------------

ClusterMap::~ClusterMap()
{
    if (first)
        first->FreeDataChain();
}

ChainMap *ClusterMap::FindFile(const FileID &fid)
{
    auto it = byFile.find(ChainMap::Key(fid));
    return it == byFile.end() ? nullptr : it->second;
}

ChainMap *ClusterMap::AddFile(const FileID &fid, err::Code *status)
{
    // Looking at the newest block is enough, since a further block is added only once that one is
    // full. Blocks do not move, so the pointers kept in byFile stay valid until the destructor.
    if (!first || first->IsFull()) {
        auto *block = new (std::nothrow) ChainBlock(first);
        if (!block) {
            RTXDebug::Printf("ClusterMap: NULL CHAIN BLOCK!");
            if (status)
                *status = err::NoMemory;
            return nullptr;
        }
        first = block;
    }
    ChainMap *m = first->AddFile(fid, status);
    if (!m)
        return nullptr;
    try {
        // Does not look for an earlier map of the file, which would be replaced in the index;
        // MarkRegion calls FindFile first.
        byFile[ChainMap::Key(fid)] = m;
    } catch (const std::bad_alloc &) {
        // Not findable, so not kept: the slot is used again.
        first->DropLast();
        if (status)
            *status = err::NoMemory;
        return nullptr;
    }
    ++fileCount;
    return m;
}

err::Code ClusterMap::MarkRegion(Region *region)
{
    if (!region)
        return err::NoError;
    ChainMap *m = FindFile(region->File());
    // Comes before the marking and matters only for a map that already existed; a new one takes
    // its name from this region.
    if (m)
        m->AlsoNamedAs(region->File());
    if (!m) {
        err::Code status = err::NoError;
        m = AddFile(region->File(), &status);
        if (!m) {
            // A missing map without an error code is reported as a lack of memory, so the caller
            // cannot mistake it for success.
            if (status == err::NoMemory || status == err::NoError) {
                RTXDebug::Printf("ClusterMap::MarkRegion - no map");
                return err::NoMemory;
            }
            // The failed file was not indexed, so the next region that names it tries to read the
            // chain again.
            return status;
        }
    }
    return m->MarkUsedClusters(region);
}

err::Code ClusterMap::TrimFiles(FileMap *map, int libFlag)
{
    for (ChainBlock *b = first; b; b = b->Next())
        if (err::Code rc = b->TrimFiles(map, libFlag))
            return rc;
    return err::NoError;
}

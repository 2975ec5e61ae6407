// RFile, RFATFile and AudioFile: a directory entry as a cluster chain.
#include "filelib/AudioFile.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "file/FileSystem.h"
#include "filelib/BwavHeaderInfo.h"
#include "filelib/CFTManager.h"
#include "filelib/DirEntry.h"
#include "filelib/Directory.h"
#include "filelib/FAT.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "volume/FileVolume.h"

// ---------------------------------------------------------------------------
// RFile.

unsigned long RFile::Size() { return entry ? entry->Size() : 0; }

void RFile::Size(unsigned long bytes)
{
    if (entry)
        entry->Size(uint32_t(bytes));
}

// ---------------------------------------------------------------------------
// RFATFile.

RFATFile::RFATFile(FileVolume *v, Directory *d, DirEntry *e) : RFile(v, d, e), table(v ? v->FAT() : nullptr) {}

unsigned long RFATFile::BytesPerCluster() const { return volume ? volume->BytesPerCluster() : 0; }

bool RFATFile::IsValidCluster(unsigned long c) const { return table && table->IsValidCluster(uint32_t(c)); }

unsigned long RFATFile::NextCluster(unsigned long c, unsigned long n)
{
    if (!table)
        return 0;
    return n == 1 ? table->NextCluster(uint32_t(c)) : table->NextCluster(uint32_t(c), uint32_t(n));
}

unsigned long RFATFile::PrevCluster(unsigned long c, unsigned long n)
{
    if (!table)
        return 0;
    return n == 1 ? table->PrevCluster(uint32_t(c)) : table->PrevCluster(uint32_t(c), uint32_t(n));
}

void RFATFile::SetNextCluster(unsigned long c, unsigned long value)
{
    if (table)
        table->SetNextCluster(uint32_t(c), uint32_t(value));
}

unsigned long RFATFile::FirstCluster() { return table ? table->FirstCluster(entry) : 0; }

void RFATFile::AddToHead(unsigned long c)
{
    table->FirstCluster(entry, uint32_t(c));
    table->SetPrevCluster(uint32_t(c), table->LastValue());
    if (head) {
        table->SetNextCluster(uint32_t(c), head);
        table->SetPrevCluster(head, uint32_t(c));
    } else {
        table->SetNextCluster(uint32_t(c), table->LastValue());
        tail = uint32_t(c);
    }
    head = uint32_t(c);
}

void RFATFile::AddToTail(unsigned long c)
{
    table->SetNextCluster(uint32_t(c), table->LastValue());
    if (tail) {
        table->SetPrevCluster(uint32_t(c), tail);
        table->SetNextCluster(tail, uint32_t(c));
    } else {
        table->FirstCluster(entry, uint32_t(c));
        table->SetPrevCluster(uint32_t(c), table->LastValue());
        head = uint32_t(c);
    }
    tail = uint32_t(c);
}

unsigned long RFATFile::TakeCluster(unsigned long *cluster, int)
{
    if (*cluster)
        return table->LogicalCluster(*cluster);
    uint32_t c = 0;
    ClusterID id = table->GetRawAudioCluster(&c, 0);
    *cluster = id.ID();
    return c;
}

err::Code RFATFile::CheckCluster(unsigned long c, unsigned long given, int flags) const
{
    if (!IsValidCluster(c)) {
        RTXDebug::Printf("AddCluster: Invalid cluster %08lxH (%08lxH)", c, given);
        return err::InvalidCluster;
    }
    uint32_t next = table->NextCluster(uint32_t(c));
    if ((flags & kMustBeReserved) && !table->IsRFSReserved(next)) {
        RTXDebug::Printf("AddCluster: Cluster %08lxH (%08lxH) not reserved (next=%08xH)", c, given, next);
        return err::InvalidCluster;
    }
    return err::NoError;
}

namespace {

// A punch-in re-records from cluster c: the chain is cut back before it
// and the cluster no longer counts in the size.
void CutForPunchIn(RFATFile &file, FAT *table, unsigned long c, uint32_t *tail, unsigned long bytesPerCluster)
{
    uint32_t prev = table->PrevCluster(uint32_t(c));
    *tail = table->IsLast(prev) ? 0 : prev;
    unsigned long size = file.Size();
    file.Size(size && bytesPerCluster ? (size - 1) / bytesPerCluster * bytesPerCluster : 0);
}

}  // namespace

err::Code RFATFile::AddCluster(unsigned long *cluster, unsigned long bytes, int *flags)
{
    if (!table || !cluster)
        return err::InvalidCluster;
    int none = 0;
    int &f = flags ? *flags : none;
    const unsigned long given = *cluster;
    unsigned long c = TakeCluster(cluster, f);
    // Checked before anything changes, so a refusal leaves chain and size.
    err::Code rc = CheckCluster(c, given, f);
    if (rc != 0)
        return rc;
    if (f & kPunchIn)
        CutForPunchIn(*this, table, c, &tail, BytesPerCluster());
    if (f & kAddAtHead) {
        AddToHead(c);
    } else {
        if (f & kNewChain) {
            tail = 0;
            f &= ~kNewChain;
        } else if (!tail) {
            f |= kNewChain;
        }
        AddToTail(c);
    }
    Size(Size() + (bytes ? bytes : BytesPerCluster()));
    return err::NoError;
}

bool RFATFile::IsLastCluster(unsigned long c)
{
    if (!table)
        return false;
    uint32_t lc = uint32_t(table->LogicalCluster(c));
    return table->IsValidCluster(lc) && table->IsLast(table->NextCluster(lc));
}

unsigned long RFATFile::GrowFile(unsigned long c)
{
    if (!table)
        return 0;
    uint32_t r = table->GrowChain(entry, uint32_t(c));
    if (r == 0)
        return 0;
    Size(Size() + BytesPerCluster());
    return r;
}

void RFATFile::FreeCluster(unsigned long c)
{
    if (table)
        table->FreeCluster(uint32_t(c));
}

// ---------------------------------------------------------------------------
// AudioFile.

AudioFile::AudioFile(FileVolume *v, Directory *d, DirEntry *e) : RFATFile(v, d, e) {}

AudioFile::~AudioFile() = default;

unsigned long AudioFile::MegaCount() const { return volume ? std::max<unsigned long>(1, volume->AudioMegaCount()) : 1; }

bool AudioFile::NativeBWAV() const { return volume && volume->IsNativeBWAV() && directory; }

void AudioFile::Size(unsigned long bytes)
{
    RFile::Size(bytes);
    // The real entry counts the header cluster only once the header is
    // linked in front of the audio; until then it is a plain copy of the
    // entry whose chain is the audio alone (a take whose header found no
    // cluster), and a size past its chain would be cut by a disk check.
    if (directory && entry && directory->HasRealEntries())
        if (DirEntry *real = directory->RealEntry(directory->EntryIndex(entry)))
            real->Size(BWAVHeaderCluster() ? BwavHeaderInfo::FileBytes(uint32_t(BytesPerCluster()), uint32_t(bytes))
                                           : uint32_t(bytes));
    // The folder's next update writes the new size: a file opened again to
    // record on (a re-punch) would otherwise keep its old size on disk and
    // end before the audio just added.
    if (directory && entry)
        directory->SetDirty(entry);
}

unsigned long AudioFile::NextCluster(unsigned long c, unsigned long n)
{
    return RFATFile::NextCluster(c, n * MegaCount());
}

unsigned long AudioFile::PrevCluster(unsigned long c, unsigned long n)
{
    return RFATFile::PrevCluster(c, n * MegaCount());
}

err::Code AudioFile::AddCluster(unsigned long *cluster, unsigned long bytes, int *flags)
{
    if (!table || !cluster)
        return err::InvalidCluster;
    int none = 0;
    int &f = flags ? *flags : none;
    const unsigned long given = *cluster;
    const unsigned long m = MegaCount();
    unsigned long c = TakeCluster(cluster, f);
    // Every table cluster of the audio cluster is checked before the first
    // is linked: a refusal changes neither chain nor size.
    for (unsigned long k = 0; k < m; ++k) {
        err::Code rc = CheckCluster(c + k, given, f);
        if (rc != 0)
            return rc;
    }
    // The table clusters after the first are linked as they stand: each
    // must be free or reserved for recording, never another chain's. A
    // cluster taken here for the refused one is given back.
    for (unsigned long k = 1; k < m; ++k) {
        uint32_t next = table->NextCluster(uint32_t(c + k));
        if (!table->IsFree(next) && !table->IsRFSReserved(next)) {
            RTXDebug::Printf("AddCluster: table cluster %08lxH of %08lxH is taken (next=%08xH)\n", c + k, c, next);
            if (given == 0)
                table->FreeCluster(uint32_t(c));
            return err::InvalidCluster;
        }
    }
    if (f & kPunchIn)
        CutForPunchIn(*this, table, c, &tail, BytesPerCluster());
    if (!(f & kAddAtHead)) {
        if (f & kNewChain) {
            tail = 0;
            f &= ~kNewChain;
        } else if (!tail) {
            f |= kNewChain;
        }
    }
    const bool starts = !(f & kAddAtHead) && !tail;
    for (unsigned long k = 0; k < m; ++k) {
        if (f & kAddAtHead)
            AddToHead(c + k);
        else
            AddToTail(c + k);
    }
    // The recovery task learns of every chain a recording starts; the
    // receiver owns the copy of the entry.
    if (starts && CFTManager::RecordRecovery() && directory && directory->AnAudioDir() && entry) {
        auto *copy = new (std::nothrow) DirEntry(*entry);
        if (copy && !CFTManager::Post(CFTManager::CFT_DirtyEntry, uintptr_t(copy), uintptr_t(directory)))
            delete copy;
    }
    Size(Size() + (bytes ? bytes : BytesPerCluster()));
    return err::NoError;
}

bool AudioFile::IsLastCluster(unsigned long c)
{
    for (unsigned long k = 0; k < MegaCount(); ++k)
        if (RFATFile::IsLastCluster(c + k))
            return true;
    return false;
}

unsigned long AudioFile::GrowFile(unsigned long c)
{
    if (!table)
        return 0;
    const unsigned long m = MegaCount();
    uint32_t r = 0;
    if (m > 1) {
        // The audio cluster is written whole from its first table cluster,
        // so its table clusters are taken in a row, linked after the last
        // table cluster of the audio cluster c. A chain that does not hold
        // that one is not grown.
        uint32_t last = 0;
        if (c != 0) {
            last = uint32_t(RFATFile::NextCluster(c, m - 1));
            if (!IsValidCluster(last))
                return 0;
        }
        r = table->GrowContiguousChain(entry, last, uint32_t(m));
    } else {
        r = table->GrowAudioChain(entry, uint32_t(c));
    }
    if (r == 0)
        return 0;
    Size(Size() + BytesPerCluster() * MegaCount());
    return r;
}

ClusterID AudioFile::RawAudioCluster(unsigned long c) const
{
    return table ? table->RawRFSCluster(uint32_t(c)) : ClusterID();
}

ClusterID AudioFile::GetRawAudioCluster(unsigned long *c)
{
    uint32_t cluster = 0;
    ClusterID id = table ? table->GetRawAudioCluster(&cluster, 0) : ClusterID();
    if (c)
        *c = cluster;
    return id;
}

unsigned long AudioFile::FirstAudioCluster() { return FirstCluster(); }

void AudioFile::FirstAudioCluster(unsigned long c)
{
    if (!table)
        return;
    table->FirstCluster(entry, uint32_t(c));
    if (c == 0)
        return;
    if (unsigned long h = BWAVHeaderCluster()) {
        table->SetNextCluster(uint32_t(h), uint32_t(c));
        table->SetPrevCluster(uint32_t(c), uint32_t(h));
    } else {
        table->SetPrevCluster(uint32_t(c), table->LastValue());
    }
}

void AudioFile::LastAudioCluster(unsigned long c)
{
    if (table)
        table->SetNextCluster(uint32_t(c), table->LastValue());
}

unsigned long AudioFile::BWAVHeaderCluster()
{
    if (!table || !directory || !entry || !directory->HasRealEntries())
        return 0;
    DirEntry *real = directory->RealEntry(directory->EntryIndex(entry));
    // Until its header is linked the real entry is a plain copy of the
    // entry, whose first cluster is audio.
    if (!real || std::memcmp(real->Ext(), "WAV", 3) != 0)
        return 0;
    return table->FirstCluster(real);
}

unsigned long AudioFile::ChainCount(unsigned long c) { return table ? table->ChainCount(uint32_t(c)) : 0; }

int AudioFile::ChainClusters(unsigned long a, unsigned long b)
{
    if (!table)
        return 0;
    table->SetNextCluster(uint32_t(a), uint32_t(b));
    if (table->IsLast(uint32_t(b)))
        table->SetPrevCluster(uint32_t(FirstAudioCluster()), uint32_t(b));
    else
        table->SetPrevCluster(uint32_t(b), uint32_t(a));
    return 0;
}

void AudioFile::SetFileSize(unsigned long n)
{
    const unsigned long B = BytesPerCluster();
    unsigned long first = FirstAudioCluster();
    if (table && B && IsValidCluster(first)) {
        if (n == 0) {
            // Nothing is kept: the whole chain goes.
            table->FreeEntryChain(*entry);
            table->FirstCluster(entry, 0);
        } else {
            unsigned long last = NextCluster(first, (n - 1) / B);
            if (IsValidCluster(last)) {
                unsigned long rest = NextCluster(last, 1);
                if (!table->IsLast(uint32_t(rest)) && IsValidCluster(rest))
                    table->FreeChainAfter(uint32_t(last));
            }
        }
    }
    Size(n);
}

// Links the file's header in front of audio cluster c: the header's last
// table cluster leads to c, whatever the volume's metacluster size, so the
// whole header stays in the file. False when the file has no header.
bool AudioFile::LinkHeaderTo(unsigned long c)
{
    const unsigned long h = BWAVHeaderCluster();
    if (!h)
        return false;
    table->SetNextCluster(uint32_t(h), uint32_t(c));
    table->SetPrevCluster(uint32_t(c), uint32_t(h));
    return true;
}

int AudioFile::FlattenCluster(unsigned long c)
{
    if (!directory || !entry || !table)
        return 0;
    directory->FirstCluster(entry, c);
    directory->SetDirty(entry);
    if (directory->HasRealEntries())
        (void)LinkHeaderTo(c);
    return 0;
}

int AudioFile::NewFlattenClusterChain(unsigned long c)
{
    if (!directory || !entry || !table)
        return 0;
    directory->FirstCluster(entry, c);
    directory->SetDirty(entry);
    if (!directory->HasRealEntries())
        return 0;
    // A header already on the disk leads into the new chain. Without one
    // the real entry stays a copy of the entry: the header written later
    // (queued or at once) takes a cluster of its own and is linked in front
    // of the chain. Pointing the real entry at the audio itself would make
    // the audio's first cluster pass for the header, which the header write
    // would then overwrite.
    if (!LinkHeaderTo(c))
        if (DirEntry *real = directory->RealEntry(directory->EntryIndex(entry)))
            if (std::memcmp(real->Ext(), "WAV", 3) != 0)
                table->FirstRealCluster(real, table->MetaToRealCluster(uint32_t(c)));
    return 0;
}

void AudioFile::CreateBWAVHeader(unsigned long fileNumber, int sampleRate, int bytesPerSample,
                                 unsigned long long timeReference, unsigned long spare, unsigned long dataLength,
                                 int track, int originatorKind, const char *description)
{
    if (!NativeBWAV())
        return;
    header = std::make_unique<BwavHeaderInfo>((unsigned long)track, fileNumber, timeReference, spare, dataLength,
                                              sampleRate, bytesPerSample, originatorKind, description, 0);
    if (CFTManager::RecordRecovery()) {
        auto *copy = new (std::nothrow) BwavHeaderInfo(*header);
        if (copy && !CFTManager::Post(CFTManager::CFT_AddBwavHeader, uintptr_t(copy), uintptr_t(directory)))
            delete copy;
    }
}

void AudioFile::UpdateBWAVHeader(unsigned long long timeReference, unsigned long spare, unsigned long dataLength,
                                 int track, int originatorKind, const char *description, int writeNow)
{
    if (!NativeBWAV())
        return;
    if (unsigned long h = BWAVHeaderCluster()) {
        // The data chunk declares what the file holds now. On a failure the
        // header keeps its old lengths: the file's audio stays, and a check
        // of the volume puts the lengths right, so this is logged.
        if (err::Code rc = directory->BWAVHeaderNewInfo(h, Size(), timeReference, description, originatorKind))
            RTXDebug::Printf("UpdateBWAVHeader: header cluster %08lxH not rewritten, error %d\n", h, int(rc));
        return;
    }
    if (!header)
        return;
    header->track = (unsigned long)track;
    header->timeReference = uint32_t(timeReference);
    header->spare = spare;
    header->dataLength = dataLength;
    header->originatorKind = originatorKind;
    if (description) {
        header->description.fill(0);
        std::memcpy(header->description.data(), description, strnlen(description, header->description.size()));
    }
    if (writeNow) {
        RTXSemaphoreBlock lock(FileSystem::SyncSem());
        headerWriteResult = directory->WriteBWAVHeader(header.get(), 0);
        return;
    }
    if (table)
        table->IncrementWaveHDRClusterCount(1);
    directory->AddNewBwavHeaderInfo(new BwavHeaderInfo(*header));
    // The folder's next forced update writes the queued header, and the
    // entry's chain and size with it.
    directory->SetDirty(entry);
}

// Directory: copying files and folder trees, cluster to cluster between the
// unit's own volumes or through open-file buffers, copying in from host and
// server paths, and network transfers one cluster at a time.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "file/FileSystem.h"
#include "filelib/BwavHeaderInfo.h"
#include "filelib/Directory.h"
#include "filelib/FAT.h"
#include "model/FileID.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXSystem.h"
#include "rtx/RTXTime.h"
#include "scsi/SCSI.h"
#include "storage/Storage.h"
#include "storage/StorageDevice.h"
#include "util/LittleEndian.h"
#include "volume/DirMatch.h"
#include "volume/FTPFileBuffer.h"
#include "volume/FileBuffer.h"
#include "volume/FileVolume.h"
#include "volume/ProgressReporter.h"
#include "volume/VolumeWaveClusterData.h"

namespace {

// The network volume's connection (null without a manager).
FTPConnectionInfo *NetConnection() { return theFileSystem ? theFileSystem->NetVolumeConnectionInfo(0) : nullptr; }

constexpr int kCopyStarting = -2, kCopyFinished = -1;

err::Code ReportEntry(ProgressReporter *reporter, const DirEntry *e, long long size, int code)
{
    if (!reporter || !e)
        return err::NoError;
    DirEntry copy = *e;
    copy.Size(uint32_t(std::clamp<long long>(size, 0, 0xFFFFFFFFll)));
    return reporter->Report(&copy, code);
}

err::Code ReportBlocks(ProgressReporter *reporter, unsigned long blocks, long long since)
{
    return reporter ? reporter->Report(blocks, RTXSystem::Time() - since) : err::NoError;
}

unsigned Percent(long long done, long long total)
{
    return ProgressReporter::Percent(unsigned(std::clamp<long long>(done / 512, 0, 0xFFFFFFFFll)),
                                     unsigned(std::clamp<long long>(total / 512, 0, 0xFFFFFFFFll)));
}

void PatchRiff(unsigned char *cluster, unsigned long clusterBytes, long long length)
{
    le::Put32(cluster + BwavHeaderInfo::kRiffSize, uint32_t(length - 8));
    le::Put32(cluster + clusterBytes - BwavHeaderInfo::kDataSizeFromEnd, uint32_t(length - (long long)clusterBytes));
}

// What an entry looked like before the semaphore was let go: its name and
// first cluster. An entry removed or reused meanwhile no longer matches.
struct EntryMark {
    uint8_t name[11] = {};
    uint32_t first = 0;
    void Take(const Directory *d, const DirEntry *e)
    {
        std::memcpy(name, e->Name(), 11);
        first = d->FirstCluster(e);
    }
    bool Holds(const Directory *d, const DirEntry *e) const
    {
        return std::memcmp(name, e->Name(), 11) == 0 && first == d->FirstCluster(e);
    }
};

// The storage layer moves clusters itself when it knows both disks with
// this cluster size; otherwise the batch goes through the volumes.
bool StorageCanCopy(FileVolume *from, FileVolume *to, unsigned long clusterBytes)
{
    if (!theStorage || !from->IsRFSAligned() || !to->IsRFSAligned())
        return false;
    for (FileVolume *v : {from, to}) {
        int id = v->DeviceID();
        StorageDevice *d = id >= 0 && id < 16 ? theStorage->Device(id) : nullptr;
        if (!d || (unsigned long)d->ClusterSize() != clusterBytes)
            return false;
    }
    return true;
}

err::Code MoveBatch(FileVolume *from, const FAT *fromFat, FileVolume *to, const FAT *toFat, const uint32_t *src,
                    const uint32_t *dst, int n, unsigned long clusterBytes, std::vector<unsigned char> &buffer)
{
    if (StorageCanCopy(from, to, clusterBytes)) {
        ClusterID a[Directory::kCopyBatch], b[Directory::kCopyBatch];
        for (int i = 0; i < n; ++i) {
            a[i] = fromFat->RawRFSCluster(src[i]);
            b[i] = toFat->RawRFSCluster(dst[i]);
        }
        return SCSI::CopyClusters(a, b, n);
    }
    buffer.resize(clusterBytes);
    for (int i = 0; i < n; ++i) {
        err::Code rc = from->ReadCluster(buffer.data(), src[i]);
        if (rc == 0)
            rc = to->WriteCluster(buffer.data(), dst[i]);
        if (rc != 0)
            return rc;
    }
    return err::NoError;
}

bool HasExt(const DirEntry *e, const char *ext3) { return std::memcmp(e->Ext(), ext3, 3) == 0; }
bool NameIs(const DirEntry *e, const char *eight) { return e && std::memcmp(e->Name(), eight, 8) == 0; }

// Takes a folder's lock for a scope, so the volume's folder cache keeps it
// while the semaphore is let go between batches.
class FolderHold {
public:
    explicit FolderHold(const Directory *d) : dir(const_cast<Directory *>(d))
    {
        if (dir)
            dir->IncLockCount();
    }
    ~FolderHold()
    {
        if (dir)
            dir->DecLockCount();
    }
    FolderHold(const FolderHold &) = delete;
    FolderHold &operator=(const FolderHold &) = delete;
    // The folder went with its volume's unmount: nothing to give back.
    void Forget() { dir = nullptr; }

private:
    Directory *dir;
};

// The two volumes of a copy as they were mounted when it began. Gone():
// one was unmounted (perhaps mounted again) while the semaphore was let go;
// its folders are gone and the copy must end without touching them.
class MountMark {
public:
    MountMark(FileVolume *a, FileVolume *b) : a(a), b(b), serialA(a->MountSerial()), serialB(b->MountSerial()) {}
    bool Gone() const
    {
        return !a->IsMounted() || !b->IsMounted() || a->MountSerial() != serialA || b->MountSerial() != serialB;
    }

private:
    FileVolume *a, *b;
    unsigned long serialA, serialB;
};

// First clusters of the folders a tree copy stands in, per thread: a
// damaged disk whose folder leads back to one of them is not copied again.
thread_local std::vector<uint32_t> copyWalk;

}  // namespace

// ---------------------------------------------------------------------------
// Single files.

err::Code Directory::CopyEntry(const Directory *from, const DirEntry *src, ProgressReporter *reporter)
{
    if (!src)
        return err::FileNotFound;
    std::string name(reinterpret_cast<const char *>(src->Name()), 8),
        ext(reinterpret_cast<const char *>(src->Ext()), 3);
    name.erase(name.find_last_not_of(' ') + 1);
    ext.erase(ext.find_last_not_of(' ') + 1);
    DirEntry *dst = CreateEntry(name.c_str(), ext.c_str(), 0, 0);
    if (!dst)
        return err::TooManyFiles;
    return CopyEntry(dst, from, src, reporter);
}

err::Code Directory::CopyEntry(DirEntry *dst, const Directory *from, const DirEntry *src, ProgressReporter *reporter)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    if (!dst || !from || !src || !volume || !from->volume)
        return err::FileNotFound;
    if (volume->IsAudioVolume() && from->volume->IsAudioVolume() && volume->IsRFSAligned() &&
        from->volume->IsRFSAligned() && BytesPerCluster() == from->BytesPerCluster())
        return CopyEntry(dst, from, src, 0, src->Size(), reporter, 0, 0);

    err::Code rc = ReportEntry(reporter, dst, src->Size(), kCopyStarting);
    if (rc != 0)
        return rc;
    const unsigned long C = BytesPerCluster();
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[C ? C : 1]);
    if (!buffer)
        return err::NoMemory;
    std::unique_ptr<FileBuffer> in(
        FileBuffer::NewBuffer(const_cast<Directory *>(from), const_cast<DirEntry *>(src), FileBuffer::kRead, false));
    std::unique_ptr<FileBuffer> out(FileBuffer::NewBuffer(this, dst, FileBuffer::kWrite, false));
    rc = in ? in->Open(false) : err::FileOpenError;
    if (rc != 0) {
        RTXDebug::Printf("%s open error %d [%s]", src->GetFilename().c_str(), rc, ErrorText(rc));
        return rc;
    }
    rc = out ? out->Open(false) : err::FileOpenError;
    if (rc != 0) {
        RTXDebug::Printf("%s open error %d [%s]", dst->GetFilename().c_str(), rc, ErrorText(rc));
        (void)in->Close();  // the source was only read: nothing of it to write back
        return rc;
    }
    rc = CopyEntry(out.get(), in.get(), 0, src->Size(), buffer.get(), int(C), reporter);
    (void)in->Close();  // the source was only read: nothing of it to write back
    err::Code closed = out->Close();
    if (rc == 0)
        rc = closed;
    if (rc == 0) {
        dst->Attrib(src->Attrib());
        dst->DateTime(src->DateTime());
        dst->Size(src->Size());
        SetDirty(dst);
        rc = ReportEntry(reporter, dst, src->Size(), kCopyFinished);
    }
    return rc;
}

// One cluster-to-cluster copy of an entry, as CopyEntry runs it: the
// entries, their tables and what has been copied so far.
struct Directory::ClusterCopy {
    Directory *to;
    const Directory *from;
    DirEntry *dst;
    const DirEntry *src;
    FAT *fat;
    FAT *fromFat;
    unsigned long C;
    long long total;
    ProgressReporter *reporter;
    // What both entries look like now; dst's first cluster is its new
    // chain's once that has begun.
    EntryMark srcMark{}, dstMark{};
    std::vector<unsigned char> buffer{};
    long long copied = 0;   // bytes of dst that hold their data
    long long chained = 0;  // bytes dst's new chain holds
    uint32_t c = 0;         // the next source cluster
    uint32_t last = 0;      // dst's last cluster

    void Grow(long long bytes)
    {
        copied = std::min(total, copied + bytes);
        dst->Size(uint32_t(copied));
        to->SetDirty(dst);
    }

    // The blocks of a step and the percentage done to the reporter.
    err::Code Report(unsigned long bytes, long long t0) const
    {
        err::Code rc = ReportBlocks(reporter, bytes / 512, t0);
        if (rc == 0 && reporter)
            rc = reporter->Report(dst, int(Percent(copied, total)));
        return rc;
    }

    // The header cluster of a wave file, its RIFF sizes set for the
    // copied length (which then counts the audio only).
    err::Code CopyHeader(long long *length)
    {
        long long t0 = RTXSystem::Time();
        last = fat->GrowChain(dst, 0);
        if (!last)
            return err::DiskFull;
        chained += (long long)C;
        dstMark.first = to->FirstCluster(dst);
        buffer.resize(C);
        err::Code rc = fromFat->IsValidCluster(c) ? from->volume->ReadCluster(buffer.data(), c) : err::InvalidCluster;
        if (rc == 0 && std::memcmp(buffer.data(), "RIFF", 4) == 0) {
            PatchRiff(buffer.data(), C, *length);
            rc = to->volume->WriteCluster(buffer.data(), last);
            *length -= (long long)C;
            if (rc == 0)
                Grow((long long)C);
        }
        if (rc != 0)
            return rc;
        c = fromFat->NextCluster(c);
        if ((rc = ReportBlocks(reporter, C / 512, t0)) != 0)
            return rc;
        if (reporter && (rc = reporter->Report(dst, int(Percent(C, total)))) != 0)
            return rc;
        return err::NoError;
    }

    // Moves c to the cluster that holds byte `start`: the clusters of the
    // range there are, cut to what the source chain holds.
    unsigned long SeekRange(long long start, long long length)
    {
        if (length <= 0 || !fromFat->IsValidCluster(c))
            return 0;
        c = fromFat->NextCluster(c, uint32_t(start / (long long)C));
        unsigned long count = (unsigned long)((start + length - 1) / (long long)C - start / (long long)C + 1);
        return fromFat->IsValidCluster(c) ? std::min<unsigned long>(count, fromFat->ChainCount(c)) : 0;
    }

    // One batch of up to n clusters: dst's chain grown, the clusters moved.
    // *listed gets the clusters moved; a full disk moves those listed first.
    err::Code Batch(int n, int waveMap, int *listed)
    {
        uint32_t srcList[kCopyBatch], dstList[kCopyBatch];
        err::Code rc = err::NoError;
        *listed = 0;
        for (; *listed < n; ++*listed) {
            uint32_t d = fat->GrowChain(dst, last);
            if (!d) {
                rc = err::DiskFull;
                break;
            }
            srcList[*listed] = c;
            dstList[*listed] = d;
            if (!last)
                dstMark.first = to->FirstCluster(dst);
            last = d;
            if (waveMap && theFileSystem)
                theFileSystem->AddToVolumeWaveData(new (std::nothrow) VolumeWaveClusterData(c, d));
            c = fromFat->NextCluster(c);
        }
        err::Code moved = *listed
                              ? MoveBatch(from->volume, fromFat, to->volume, fat, srcList, dstList, *listed, C, buffer)
                              : err::NoError;
        if (moved != 0) {
            RTXDebug::Printf("Copy of %s failed at cluster %08x [%s]", src->GetFilename().c_str(), unsigned(srcList[0]),
                             ErrorText(moved));
            return moved;
        }
        chained += (long long)*listed * (long long)C;
        Grow((long long)*listed * (long long)C);
        return rc;
    }

    // After a batch the engine and other tasks are let in (after a file's
    // last too, so a tree of small files does not keep them out); then both
    // volumes must still be there and both entries still what they were.
    err::Code LetOthersIn(FolderHold &holdTo, FolderHold &holdFrom, const MountMark &mounted) const
    {
        FileSystem::LetOthersIn();
        if (mounted.Gone()) {
            // An unmount took the folders: none of them may be touched.
            holdTo.Forget();
            holdFrom.Forget();
            RTXDebug::Printf("Copy stopped: a volume was unmounted");
            return err::FileWriteError;
        }
        if (!srcMark.Holds(from, src) || !dstMark.Holds(to, dst)) {
            RTXDebug::Printf("Copy of %s stopped: an entry went away", src->GetFilename().c_str());
            return err::FileWriteError;
        }
        return err::NoError;
    }

    // A damaged source whose chain ends before its size: dst keeps the
    // bytes that came, never a size its chain does not hold. Else dst takes
    // the source's attributes, time and size.
    err::Code Finish()
    {
        if (chained < total) {
            RTXDebug::Printf("Copy of %s: the source chain ends after %lld of %lld bytes", src->GetFilename().c_str(),
                             chained, total);
            return err::FileReadError;
        }
        dst->Attrib(src->Attrib());
        dst->DateTime(src->DateTime());
        dst->Size(uint32_t(std::min<long long>(total, 0xFFFFFFFFll)));
        to->SetDirty(dst);
        return ReportEntry(reporter, dst, total, kCopyFinished);
    }
};

err::Code Directory::CopyEntry(DirEntry *dst, const Directory *from, const DirEntry *src, long long start,
                               long long length, ProgressReporter *reporter, int waveMap, int header)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    FAT *fat = Table();
    FAT *fromFat = from ? from->Table() : nullptr;
    if (!dst || !src || !fat || !fromFat)
        return err::FileNotFound;
    const unsigned long C = BytesPerCluster();
    if (C == 0 || C != from->BytesPerCluster())
        return err::FormatError;
    if (start < 0 || length < 0)
        return err::FileReadError;
    // Onto itself the copy would free the very clusters it reads.
    if (dst == src ||
        (volume == from->volume && FirstCluster(dst) != 0 && FirstCluster(dst) == from->FirstCluster(src)))
        return err::DuplicateFilename;
    FolderHold holdThis(this), holdFrom(from);
    const MountMark mounted(volume, from->volume);
    err::Code rc = ReportEntry(reporter, dst, length, kCopyStarting);
    if (rc != 0)
        return rc;
    SetDirty(dst);
    // By its own clusters: dst may share a metacluster with files another
    // program wrote.
    fat->FreeEntryChain(*dst);
    FirstCluster(dst, 0);
    dst->Size(0);

    ClusterCopy copy{.to = this,
                     .from = from,
                     .dst = dst,
                     .src = src,
                     .fat = fat,
                     .fromFat = fromFat,
                     .C = C,
                     .total = length,
                     .reporter = reporter};
    copy.srcMark.Take(from, src);
    copy.dstMark.Take(this, dst);
    copy.c = from->FirstCluster(src);
    if (header && (rc = copy.CopyHeader(&length)) != 0)
        return rc;
    const unsigned long count = copy.SeekRange(start, length);
    const int batch = std::min(kCopyBatch, Storage::MaxClusters());
    for (unsigned long remaining = count; remaining > 0;) {
        long long t0 = RTXSystem::Time();
        int listed = 0;
        if ((rc = copy.Batch(int(std::min<unsigned long>(remaining, (unsigned long)batch)), waveMap, &listed)) != 0)
            return rc;
        remaining -= (unsigned long)listed;
        if ((rc = copy.Report(C * (unsigned long)listed, t0)) != 0)
            return rc;
        if ((rc = copy.LetOthersIn(holdThis, holdFrom, mounted)) != 0)
            return rc;
    }
    return copy.Finish();
}

err::Code Directory::CopyEntry(FileBuffer *dst, FileBuffer *src, long long start, long long length,
                               unsigned char *buffer, int bufferSize, ProgressReporter *reporter)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    if (!dst || !src || !buffer || bufferSize <= 0 || start < 0 || length < 0)
        return err::FileReadError;
    err::Code rc = err::NoError;
    if (start != 0 && (rc = src->Seek((unsigned long)start)) != 0)
        return rc;
    while (length > 0 && rc == 0) {
        long long t0 = RTXSystem::Time();
        int want = int(std::min<long long>(length, bufferSize));
        int got = 0;
        rc = src->Read(buffer, want, &got);
        if (rc == 0 && got <= 0)
            rc = err::FileReadError;
        if (rc != 0) {
            RTXDebug::Printf("read error %d [%s]", rc, ErrorText(rc));
            break;
        }
        length = std::max(0ll, length - got);
        int put = 0;
        rc = dst->Write(buffer, got, &put);
        if (rc == 0 && put <= 0)
            rc = err::FileWriteError;
        if (rc != 0) {
            RTXDebug::Printf("write error %d [%s]", rc, ErrorText(rc));
            break;
        }
        long long now = RTXSystem::Time();
        if (put >= 512 && now != t0)
            rc = ReportBlocks(reporter, (unsigned long)put / 512, t0);
    }
    return rc;
}

err::Code Directory::CopyEntry(DirEntry *dst, const char *path, unsigned char *buffer, int bufferSize, bool viaFtp,
                               ProgressReporter *reporter)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    if (!dst || !path || !buffer || bufferSize <= 0)
        return err::FileNotFound;
    std::unique_ptr<FileBuffer> in;
    if (viaFtp)
        in.reset(std::strlen(path) > 9 ? new (std::nothrow) FTPFileBuffer(path + 9, FileBuffer::kRead, NetConnection())
                                       : nullptr);
    else
        in.reset(new (std::nothrow) BeOSFileBuffer(path, FileBuffer::kRead));
    err::Code rc = in ? in->Open(false) : err::FileOpenError;
    if (rc != 0) {
        RTXDebug::Printf("%s open error %d [%s]", path, rc, ErrorText(rc));
        return rc;
    }
    std::unique_ptr<FileBuffer> out(FileBuffer::NewBuffer(this, dst, FileBuffer::kWrite, false));
    rc = out ? out->Open(false) : err::FileOpenError;
    if (rc != 0) {
        RTXDebug::Printf("%s open error %d [%s]", dst->GetFilename().c_str(), rc, ErrorText(rc));
        (void)in->Close();  // the source was only read: nothing of it to write back
        return rc;
    }
    // Pieces until the source ends (a read of 0 bytes). A read error fails
    // the copy: reporting it as done would pass a truncated import off as
    // the whole file.
    while (rc == 0) {
        long long t0 = RTXSystem::Time();
        int got = 0;
        rc = in->Read(buffer, bufferSize, &got);
        if (rc != 0) {
            RTXDebug::Printf("read error %d [%s]", rc, ErrorText(rc));
            break;
        }
        if (got <= 0)
            break;
        int put = 0;
        rc = out->Write(buffer, got, &put);
        if (rc == 0 && put <= 0)
            rc = err::FileWriteError;
        if (rc != 0) {
            RTXDebug::Printf("write error %d [%s]", rc, ErrorText(rc));
            break;
        }
        if (put >= 512 && RTXSystem::Time() != t0)
            rc = ReportBlocks(reporter, (unsigned long)put / 512, t0);
    }
    (void)in->Close();  // the source was only read: nothing of it to write back
    err::Code closed = out->Close();
    return rc != 0 ? rc : closed;
}

// ---------------------------------------------------------------------------
// Audio files.

namespace {
// dst becomes the derived entry of its real entry r: "SND", one cluster
// shorter, starting at the first audio cluster.
void DeriveFromReal(Directory *d, FAT *fat, DirEntry *dst, DirEntry *r, unsigned long clusterBytes)
{
    std::memcpy(dst->Ext(), "SND", 3);
    std::memcpy(r->Ext(), "WAV", 3);
    dst->Size(r->Size() > clusterBytes ? uint32_t(r->Size() - clusterBytes) : 0);
    fat->FirstRealCluster(dst, fat->FirstAudioCluster(r));
    d->SetDirty(dst);
}
}  // namespace

err::Code Directory::CopyAudioEntry(DirEntry *dst, const Directory *from, const DirEntry *src,
                                    ProgressReporter *reporter)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    if (!HasRealEntries())
        return CopyEntry(dst, from, src, reporter);
    DirEntry *r = RealEntry(EntryIndex(dst));
    FAT *fat = Table();
    if (!r || !fat)
        return err::FileNotFound;
    err::Code rc = CopyEntry(r, from, src, reporter);
    if (rc == 0)
        DeriveFromReal(this, fat, dst, r, BytesPerCluster());
    return rc;
}

err::Code Directory::CopyAudioEntry(DirEntry *dst, const char *path, unsigned char *buffer, int bufferSize, bool viaFtp,
                                    ProgressReporter *reporter)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    if (!HasRealEntries())
        return CopyEntry(dst, path, buffer, bufferSize, viaFtp, reporter);
    DirEntry *r = RealEntry(EntryIndex(dst));
    FAT *fat = Table();
    if (!r || !fat)
        return err::FileNotFound;
    err::Code rc = CopyEntry(r, path, buffer, bufferSize, viaFtp, reporter);
    if (rc == 0)
        DeriveFromReal(this, fat, dst, r, BytesPerCluster());
    return rc;
}

// ---------------------------------------------------------------------------
// Folder trees.

// A folder tree's copy as CopyDir runs it, one entry of the folder at a
// time. Each step returns 0 to go on or the code that ends the copy.
struct Directory::TreeCopy {
    Directory *self;  // the folder copied
    Directory *to;
    ProgressReporter *reporter;
    int waveMap;  // the folder's own files; a subfolder other than AUDIO copies without it
    const MountMark *mounted;
    bool looped = false;  // a folder loop or a damaged subfolder was passed over

    // A volume was unmounted during the step: the copy ends (with the
    // step's own failure when it had one).
    bool Gone(err::Code *rc) const
    {
        if (!mounted->Gone())
            return false;
        *rc = *rc ? *rc : err::FileWriteError;
        return true;
    }

    err::Code CopyOne(int i) REQUIRES(FileSystemLock())
    {
        DirEntry *e = self->Entry(i);
        if (!e)
            return err::NoError;
        if (e->IsEmpty()) {
            // Keeps the scan of the new audio folder going past this slot.
            DirEntry *t = to->AnAudioDir() ? to->Entry(i) : nullptr;
            if (t && t->IsEmpty()) {
                t->MakeEmpty();
                to->SetDirty(t);
            }
            return err::NoError;
        }
        if (e->IsLongFilename())
            return err::NoError;
        char shortName[16] = "", longName[DirMatch::kLongNameSize + 4] = "";
        // An unreadable long name leaves the short one in its place.
        (void)self->MakeFileName(shortName, longName, i);  // see above
        if (!*longName)
            std::snprintf(longName, sizeof longName, "%s", shortName);
        std::string ext(reinterpret_cast<const char *>(e->Ext()), 3);
        ext.erase(ext.find_last_not_of(' ') + 1);
        // An entry that has a long name keeps one, even a name 8.3 could hold.
        DirEntry *before = i > 0 ? self->Entry(i - 1) : nullptr;
        const bool hadLong = before && before->IsLongFilename() && before->Bytes()[0] != DirEntry::kDeleted;
        if (!self->Table()->IsValidMetaClusterChain(self->FirstCluster(e))) {
            RTXDebug::Printf("Skipping %s", longName);
            return err::NoError;
        }
        if (e->IsSubdir())
            return CopySubDir(e, longName, ext.c_str(), hadLong);
        if (!e->IsNormal())
            return err::NoError;
        if (to->AnAudioDir() && self->volume->IsNativeBWAV() && HasExt(e, "SND"))
            return CopySnd(i, e, longName);
        return CopyFile(e, longName, ext.c_str(), hadLong);
    }

    err::Code CopySubDir(DirEntry *e, const char *longName, const char *ext, bool hadLong) REQUIRES(FileSystemLock())
    {
        if (self->SubDirFlag() && e->Name()[0] == '.')
            return err::NoError;
        if (std::find(copyWalk.begin(), copyWalk.end(), self->FirstCluster(e)) != copyWalk.end()) {
            // Leads back into the walk: a folder loop on a damaged disk.
            RTXDebug::Printf("CopyDir: folder loop at %s, not copied\n", longName);
            looped = true;
            return err::NoError;
        }
        DirEntry *ne = to->CreateLFNEntry(longName, ext, DirEntry::kSubdir, hadLong);
        if (!ne)
            return err::TooManyFiles;
        std::memcpy(ne->Name(), e->Name(), 11);
        ne->Attrib(e->Attrib());
        ne->DateTime(e->DateTime());
        ne->Size(0);
        to->FirstCluster(ne, 0);
        to->SetDirty(ne);
        // Only audio clusters have waveform bytes: a subfolder other than
        // AUDIO copies its tree without the wave map, and the folders after
        // it keep the folder's own (an AUDIO behind USER keeps its
        // waveforms).
        const bool audio = NameIs(e, "AUDIO   ");
        std::unique_ptr<Directory> source(new (std::nothrow) Directory(self->volume, e, self, 0));
        std::unique_ptr<Directory> target(new (std::nothrow) Directory(to->Volume(), ne, to, 0));
        if (!source || !target)
            return err::NoMemory;
        err::Code rc = source->Read();
        if (rc == 0)
            rc = target->Initialize(audio ? 1 : 0, NameIs(self->Entry(), "USER    ") ? 1 : 0);
        if (rc != 0)
            return rc;
        RTXDebug::Printf("Copying directory: %s", longName);
        rc = source->CopyDir(target.get(), reporter, audio ? waveMap : 0);
        if (rc == err::InvalidCluster) {
            looped = true;  // passed over; the rest is copied
            rc = err::NoError;
        }
        if (Gone(&rc))
            return rc;
        err::Code written = target->Write();
        return rc == 0 ? written : rc;
    }

    // A native audio file into an audio folder: the wave file under it is
    // copied, its header cluster set for the copy.
    err::Code CopySnd(int i, DirEntry *e, const char *longName)
    {
        std::string name(reinterpret_cast<const char *>(e->Name()), 8);
        name.erase(name.find_last_not_of(' ') + 1);
        DirEntry *ne = to->CreateEntry(name.c_str(), ".WAV", 0, 1);
        if (!ne)
            return err::TooManyFiles;
        DirEntry *sr = self->RealEntry(i);
        DirEntry *tr = to->RealEntry(to->EntryIndex(ne));
        if (!sr || !tr)
            return err::NoError;
        RTXDebug::Printf("Copying %s", longName);
        err::Code rc = to->CopyEntry(tr, self, sr, 0, sr->Size(), reporter, waveMap, 1);
        if (Gone(&rc))
            return rc;
        to->SetDirty(ne);
        to->SetDirty(tr);
        return rc;
    }

    err::Code CopyFile(DirEntry *e, const char *longName, const char *ext, bool hadLong)
    {
        DirEntry *ne = to->CreateLFNEntry(longName, ext, 0, hadLong);
        if (!ne)
            return err::TooManyFiles;
        std::memcpy(ne->Name(), e->Name(), 11);
        ne->Attrib(e->Attrib());
        ne->DateTime(e->DateTime());
        ne->Size(e->Size());
        to->FirstCluster(ne, 0);
        if (to->AUserSubDir() && self->volume->IsNativeBWAV()) {
            // A user file that is a link into an audio file's clusters
            // becomes a link into the copied audio file.
            if (uint32_t mapped = CopiedAudioCluster(e)) {
                to->FirstCluster(ne, mapped);
                to->SetDirty(ne);
                RTXDebug::Printf("Mapping %s", longName);
                return err::NoError;
            }
        }
        RTXDebug::Printf("Copying %s", longName);
        err::Code rc = to->CopyEntry(ne, self, e, 0, e->Size(), reporter, waveMap, 0);
        if (Gone(&rc))
            return rc;
        to->SetDirty(ne);
        return rc;
    }

    // The first audio cluster of the copy of the audio file whose clusters
    // e is cross-linked into; 0 when there is none.
    uint32_t CopiedAudioCluster(const DirEntry *e) const
    {
        char audioName[12] = "";
        DirMatch audio;
        char pattern[16];
        std::snprintf(pattern, sizeof pattern, "%c:/AUDIO/*.*", self->volume->DriveLetter());
        if (self->volume->InitFindFirst(&audio, pattern + 2, 0) != 0 || !audio.Dir() ||
            !audio.Dir()->IsClusterCrossLinked(self->FirstCluster(e), audioName))
            return 0;
        std::string found(audioName, strnlen(audioName, 8));
        found.erase(found.find_last_not_of(' ') + 1);
        char target[64];
        std::snprintf(target, sizeof target, "%c:/AUDIO/%s.SND", to->Volume()->DriveLetter(), found.c_str());
        DirMatch copied;
        DirEntry *ae = nullptr;
        if (to->Volume()->InitFindFirst(&copied, target + 2, 0) != 0 || !copied.Dir() ||
            (ae = copied.FindFirst(0)) == nullptr)
            return 0;
        DirEntry *ar = copied.Dir()->RealEntry(copied.Dir()->EntryIndex(ae));
        return ar ? copied.Dir()->FirstCluster(ar) : 0;
    }
};

err::Code Directory::CopyDir(Directory *to, ProgressReporter *reporter, int waveMap)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    FAT *fat = Table();
    if (!to || !fat || !to->Table())
        return err::DirectoryNotFound;
    err::Code rc = err::NoError;
    if (to->UnitCount() < UnitCount() && (rc = to->Grow(UnitCount())) != 0)
        return rc;
    const MountMark mounted(volume, to->Volume());
    copyWalk.push_back(FirstCluster());
    TreeCopy copy{.self = this, .to = to, .reporter = reporter, .waveMap = waveMap, .mounted = &mounted};
    for (int i = 0; i < EntryCount() && rc == 0; ++i)
        rc = copy.CopyOne(i);
    copyWalk.pop_back();
    return rc == 0 && copy.looped ? err::InvalidCluster : rc;
}

// ---------------------------------------------------------------------------
// Network transfers.

namespace {
err::Code NetTransfer(Directory *self, FileBuffer *&file, unsigned char *buffer, Directory *dir, DirEntry *e, int block,
                      int lastBlock, bool writing)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    err::Code rc = err::NoError;
    if (block == 0) {
        delete file;
        file = new (std::nothrow) EmbeddedFileBuffer(dir, e, writing ? FileBuffer::kWrite : FileBuffer::kRead);
        rc = file ? file->Open(false) : err::NoMemory;
        if (rc != 0) {
            delete file;
            file = nullptr;
        } else if (writing) {
            RTXDebug::Printf("Opened the file");
        }
    }
    const int C = int(self->Volume() ? self->Volume()->BytesPerCluster() : 0);
    if (!file) {
        RTXDebug::Printf("Could not open the file");
        return rc ? rc : err::FileOpenError;
    }
    int done = 0;
    rc = writing ? file->Write(buffer, C, &done) : file->Read(buffer, C, &done);
    if (block >= lastBlock) {
        err::Code closed = file->Close();
        delete file;
        file = nullptr;
        if (writing) {
            RTXDebug::Printf("Closed the file");
            if (dir && e) {
                if (rc == 0 && closed == 0) {
                    e->Attrib(0);
                    e->DateTime(RTXTime::GetDOSDateTime(nullptr));
                }
                dir->SetDirty(e);
            }
        }
        if (rc == 0)
            rc = closed;
    }
    return rc;
}
}  // namespace

err::Code Directory::NetReadEntry(unsigned char *buffer, Directory *dir, DirEntry *e, int block, int lastBlock)
{
    if (!buffer)
        return err::FileReadError;
    return NetTransfer(this, transferFile, buffer, dir, e, block, lastBlock, false);
}

err::Code Directory::NetWriteEntry(unsigned char *buffer, Directory *dir, DirEntry *e, int block, int lastBlock)
{
    if (!buffer)
        return err::FileWriteError;
    return NetTransfer(this, transferFile, buffer, dir, e, block, lastBlock, true);
}

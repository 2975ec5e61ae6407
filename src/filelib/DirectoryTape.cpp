// Directory: moving files and whole folders to and from tape, a file at a
// time as cluster batches through the streaming engine.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "file/FileSystem.h"
#include "filelib/BootSector.h"
#include "filelib/BwavHeaderInfo.h"
#include "filelib/Directory.h"
#include "filelib/FAT.h"
#include "model/FileID.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXSystem.h"
#include "scsi/SCSI.h"
#include "util/LittleEndian.h"
#include "volume/FileVolume.h"
#include "volume/ProgressReporter.h"

namespace {
constexpr int kTapeBatch = 8;
constexpr int kPartialBit = 0x8000;
constexpr int kBackupStarting = -6, kBackupFinished = -5, kRestoreStarting = -4, kRestoreFinished = -3;
// The saved folder's entries come back under these names until the swap.
constexpr const char *kTempExt = "TMP";

// One tape request: `clusters` listed, `request` as the storage layer
// takes it, `sectors` moved.
struct Batch {
    int clusters;
    int request;
    unsigned long sectors;
};

// The next batch of at most 8 of `remaining` clusters; with the partial
// tail the last cluster (k sectors in use) goes alone as k + 0x8000.
Batch NextBatch(unsigned long remaining, unsigned long k, int partialTail, unsigned long s)
{
    int n = int(std::min<unsigned long>(remaining, kTapeBatch));
    if (partialTail && k != 0 && (unsigned long)n == remaining) {
        if (n == 1)
            return {1, int(k) + kPartialBit, k};
        --n;  // the last cluster goes in a batch of its own
    }
    return {n, n, (unsigned long)n * s};
}

err::Code ReportEntry(ProgressReporter *reporter, const DirEntry *e, unsigned long size, int code)
{
    if (!reporter)
        return err::NoError;
    DirEntry copy = *e;
    copy.Size(uint32_t(size));
    return reporter->Report(&copy, code);
}

err::Code ReportBlocks(ProgressReporter *reporter, unsigned long blocks, long long since)
{
    return reporter ? reporter->Report(blocks, RTXSystem::Time() - since) : err::NoError;
}

// A RIFF header cluster made to describe `length` bytes of a file whose
// clusters are `clusterBytes` long.
void PatchRiff(unsigned char *cluster, unsigned long clusterBytes, long long length)
{
    le::Put32(cluster + BwavHeaderInfo::kRiffSize, uint32_t(length - 8));
    le::Put32(cluster + clusterBytes - BwavHeaderInfo::kDataSizeFromEnd, uint32_t(length - (long long)clusterBytes));
}

// What one file backup sends: `length` bytes from `start` (rounded down to
// a unit), after the header unit when `header` is set.
struct TapeRange {
    int tape;
    long long start;
    long long length;
    int partialTail;
    ProgressReporter *reporter;
    int header;
};

// A file's bytes by its own on-disk clusters, a unit (the volume's bytes
// per cluster: a metacluster of M on-disk clusters) at a time. For a chain
// another program packed off metacluster boundaries, which the metacluster
// links do not follow. Walks are bounded by the table.
class OwnClusters {
public:
    OwnClusters(FileVolume *volume, const FAT &fat, uint32_t first, unsigned long unitBytes)
        : volume(volume), fat(fat), cluster(first), perUnit(std::max<uint32_t>(fat.MetaClusters(), 1)),
          clusterBytes(unitBytes / perUnit), bound(uint64_t(fat.NumClusters()) * perUnit)
    {}
    bool AtEnd() const { return cluster < 2 || cluster >= bound; }
    // Units from here to the chain's end (a short last unit counts).
    unsigned long UnitsLeft() const
    {
        uint64_t n = 0;
        for (uint32_t c = cluster; c >= 2 && c < bound && n <= bound; c = fat.RealCluster(c))
            ++n;
        return (unsigned long)((n + perUnit - 1) / perUnit);
    }
    void SkipUnits(unsigned long units)
    {
        for (uint64_t k = uint64_t(units) * perUnit; k > 0 && !AtEnd(); --k)
            cluster = fat.RealCluster(cluster);
    }
    // The next unit's bytes into `unit`; zeros where the chain ended.
    err::Code ReadUnit(unsigned char *unit)
    {
        std::memset(unit, 0, size_t(clusterBytes) * perUnit);
        const unsigned sectors = unsigned(clusterBytes / volume->BootSector()->BytesPerSector());
        for (uint32_t k = 0; k < perUnit && !AtEnd(); ++k, cluster = fat.RealCluster(cluster)) {
            err::Code rc = volume->ReadSectors(unit + size_t(k) * clusterBytes,
                                               (unsigned long)fat.MapRealCluster(cluster), sectors);
            if (rc != 0)
                return rc;
        }
        return err::NoError;
    }

private:
    FileVolume *volume;
    const FAT &fat;
    uint32_t cluster;
    uint32_t perUnit;
    unsigned long clusterBytes;
    uint64_t bound;
};

// Sends a packed file's range to tape unit by unit, as the cluster batches
// would have sent it: whole units, and with the partial tail the last
// one's k sectors alone. `range.length` comes back less the header unit.
err::Code BackupOwnClusters(FileVolume *volume, const FAT &fat, const DirEntry &e, TapeRange &range)
{
    if (!theFileSystem)
        return err::NoSCSIDevice;
    const unsigned long C = volume->BytesPerCluster(), bps = volume->BootSector()->BytesPerSector(), s = C / bps;
    std::unique_ptr<unsigned char[]> unit(new (std::nothrow) unsigned char[C]);
    if (!unit)
        return err::NoMemory;
    OwnClusters chain(volume, fat, fat.FirstRealCluster(&e), C);
    err::Code rc = err::NoError;
    if (range.header && !chain.AtEnd()) {
        long long t0 = RTXSystem::Time();
        rc = chain.ReadUnit(unit.get());
        if (rc == 0 && std::memcmp(unit.get() + BwavHeaderInfo::kRiffTag, "RIFF", 4) == 0) {
            PatchRiff(unit.get(), C, range.length);
            rc = theFileSystem->WriteTapeBuffer(range.tape, unit.get(), C / 512);
            range.length -= (long long)C;
        }
        if (rc == 0)
            rc = ReportBlocks(range.reporter, C / 512, t0);
        if (rc != 0)
            return rc;
    }
    unsigned long count = 0, k = 0;
    if (range.length > 0 && !chain.AtEnd()) {
        chain.SkipUnits((unsigned long)(range.start / (long long)C));
        count = (unsigned long)((range.start + range.length - 1) / (long long)C - range.start / (long long)C + 1);
        count = std::min(count, chain.UnitsLeft());
        k = (unsigned long)((range.length + 511) / 512) % s;
    }
    for (unsigned long i = 0; i < count && rc == 0; ++i) {
        long long t0 = RTXSystem::Time();
        const unsigned long blocks = range.partialTail && k != 0 && i + 1 == count ? k * bps / 512 : C / 512;
        rc = chain.ReadUnit(unit.get());
        if (rc == 0)
            rc = theFileSystem->WriteTapeBuffer(range.tape, unit.get(), blocks);
        if (rc == 0)
            rc = ReportBlocks(range.reporter, blocks, t0);
    }
    return rc;
}

std::string ShortText(const uint8_t *name11)
{
    DirEntry e{};
    std::memcpy(e.Name(), name11, 11);
    return e.GetFilename();
}
}  // namespace

err::Code Directory::BackupEntry(int tape, const DirEntry *e, long long start, long long length, int partialTail,
                                 ProgressReporter *reporter, int header) const
{
    FAT *fat = Table();
    if (!e || !fat)
        return err::FileNotFound;
    const unsigned long C = BytesPerCluster(), bps = BytesPerSector(), s = C / bps;
    err::Code rc = ReportEntry(reporter, e, (unsigned long)length, kBackupStarting);
    if (rc != 0)
        return rc;
    if (!fat->HoldsWholeMetaclusters(*e)) {
        // Packed by another program: the metacluster links would read
        // clusters of other files.
        TapeRange range{tape, start, length, partialTail, reporter, header};
        if ((rc = BackupOwnClusters(volume, *fat, *e, range)) != 0)
            return rc;
        return ReportEntry(reporter, e, (unsigned long)range.length, kBackupFinished);
    }
    std::vector<ClusterID> list(kTapeBatch);
    uint32_t c = FirstCluster(e);
    if (header && fat->IsValidCluster(c)) {
        long long t0 = RTXSystem::Time();
        std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[C]);
        if (!buffer)
            return err::NoMemory;
        rc = volume->ReadCluster(buffer.get(), c);
        if (rc == 0 && std::memcmp(buffer.get() + BwavHeaderInfo::kRiffTag, "RIFF", 4) == 0) {
            PatchRiff(buffer.get(), C, length);
            rc = theFileSystem ? theFileSystem->WriteTapeBuffer(tape, buffer.get(), C / 512) : err::NoSCSIDevice;
            length -= (long long)C;
        }
        if (rc != 0)
            return rc;
        c = fat->NextCluster(c);
        if ((rc = ReportBlocks(reporter, C / 512, t0)) != 0)
            return rc;
    }
    unsigned long count = 0, k = 0;
    if (length > 0 && fat->IsValidCluster(c)) {
        c = fat->NextCluster(c, uint32_t(start / (long long)C));
        count = (unsigned long)((start + length - 1) / (long long)C - start / (long long)C + 1);
        count = fat->IsValidCluster(c) ? std::min<unsigned long>(count, fat->ChainCount(c)) : 0;
        k = (unsigned long)((length + 511) / 512) % s;
    }
    for (unsigned long remaining = count; remaining > 0;) {
        long long t0 = RTXSystem::Time();
        Batch b = NextBatch(remaining, k, partialTail, s);
        uint32_t batchStart = c;
        for (int i = 0; i < b.clusters; ++i, c = fat->NextCluster(c))
            list[size_t(i)] = fat->RawRFSCluster(c);
        int written = 0;
        rc = SCSI::BackupClusters(unsigned(tape), list.data(), b.request, &written);
        written = std::clamp(written, 0, b.clusters);
        if (rc != 0 || written < b.clusters)
            Printf("BACKUP = %04xH[%s] COUNT=%02xH WRITE=%02xH REMAINING=%08xH\n", unsigned(rc), ErrorText(rc),
                   unsigned(b.request), unsigned(written), unsigned(remaining));
        if (rc == 0 && written == 0)
            rc = err::FileWriteError;  // nothing moved: asking again would never end
        if (rc != 0)
            return rc;
        remaining -= (unsigned long)written;
        c = written < b.clusters ? fat->NextCluster(batchStart, uint32_t(written)) : c;
        if ((rc = ReportBlocks(reporter, bps * (written < b.clusters ? written * s : b.sectors) / 512, t0)) != 0)
            return rc;
    }
    return ReportEntry(reporter, e, (unsigned long)length, kBackupFinished);
}

err::Code Directory::RestoreEntry(int tape, DirEntry *e, unsigned long length, int partialTail,
                                  ProgressReporter *reporter)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    FAT *fat = Table();
    if (!e || !fat)
        return err::FileNotFound;
    const unsigned long C = BytesPerCluster(), bps = BytesPerSector(), s = C / bps;
    err::Code rc = ReportEntry(reporter, e, length, kRestoreStarting);
    if (rc != 0)
        return rc;
    fat->FreeEntryChain(*e);
    e->Size(0);
    FirstCluster(e, 0);
    SetDirty(e);
    std::vector<ClusterID> list(kTapeBatch);
    std::vector<uint32_t> taken(kTapeBatch);
    const unsigned long wanted = (unsigned long)((uint64_t(length) + C - 1) / C);
    const unsigned long k = (unsigned long)((uint64_t(length) + bps - 1) / bps) % s;
    unsigned long remaining = wanted;
    uint32_t last = 0;
    bool complete = true;
    while (remaining > 0) {
        long long t0 = RTXSystem::Time();
        Batch b = NextBatch(remaining, k, partialTail, s);
        int n = 0;
        for (; n < b.clusters; ++n) {
            uint32_t c = fat->GetNextFreeCluster(false);
            if (c == 0)
                break;
            fat->SetNextCluster(c, fat->RFSReservedValue());
            taken[size_t(n)] = c;
            list[size_t(n)] = fat->RawRFSCluster(c);
        }
        int read = 0;
        rc = n < b.clusters ? err::DiskFull : SCSI::RestoreClusters(unsigned(tape), list.data(), b.request, &read);
        read = std::clamp(read, 0, n);
        for (int i = 0; i < n; ++i) {
            uint32_t c = taken[size_t(i)];
            if (i >= read) {
                fat->FreeCluster(c);
                continue;
            }
            if (last) {
                fat->SetNextCluster(last, c);
                fat->SetPrevCluster(c, last);
            } else {
                FirstCluster(e, c);
                fat->SetPrevCluster(c, fat->LastValue());
            }
            fat->SetNextCluster(c, fat->LastValue());
            last = c;
            e->Size(uint32_t(e->Size() + C));
        }
        if (rc != 0)
            break;
        remaining -= (unsigned long)read;
        if ((rc = ReportBlocks(reporter, bps * b.sectors / 512, t0)) != 0)
            break;
        if (read < b.clusters) {
            Printf("RESTORE [EOF] COUNT=%02xH READ=%02xH EXPECTED=%08xH WHAT GIVES?\n", unsigned(b.request),
                   unsigned(read), unsigned(remaining));
            complete = false;
            break;
        }
    }
    if (rc == 0 && complete)
        e->Size(uint32_t(length));
    SetDirty(e);
    if (rc != 0)
        return rc;
    return ReportEntry(reporter, e, length, kRestoreFinished);
}

err::Code Directory::RestoreAudioEntry(int tape, DirEntry *e, unsigned long length, int partialTail,
                                       ProgressReporter *reporter)
{
    int index = EntryIndex(e);
    DirEntry *real = HasRealEntries() && index >= 0 ? RealEntry(index) : nullptr;
    if (!real)
        return RestoreEntry(tape, e, length, partialTail, reporter);
    err::Code rc = RestoreEntry(tape, real, length, partialTail, reporter);
    FAT *fat = Table();
    if (rc == 0 && fat) {
        e->Ext("SND");
        real->Ext("WAV");
        unsigned long C = BytesPerCluster();
        e->Size(real->Size() > C ? uint32_t(real->Size() - C) : 0);
        fat->FirstRealCluster(e, fat->FirstAudioCluster(real));
        SetDirty(e);
        SetDirty(real);
    }
    return rc;
}

err::Code Directory::SkipTapeBlocks(int tape, uint64_t blocks)
{
    // A SPACE count is 24 bits with its sign: long skips go in pieces.
    constexpr uint64_t kPiece = 0x400000;
    err::Code rc = theFileSystem ? err::NoError : err::NoSCSIDevice;
    while (rc == 0 && blocks > 0) {
        uint64_t n = std::min(blocks, kPiece);
        rc = theFileSystem->SkipBlocks(tape, int(n));
        blocks -= n;
    }
    return rc;
}

// ------------------------------------------------------------ whole folders

err::Code Directory::WriteBack()
{
    err::Code rc = Update(0);
    err::Code updated = volume->Update(0);
    return rc != 0 ? rc : updated;
}

namespace {
bool IsDotEntry(const DirEntry *e) { return e->IsSubdir() && std::memcmp(e->Name(), ".          ", 11) == 0; }
// Files a folder backup sends: valid plain files, not folders or labels.
bool IsBackedUp(const DirEntry *e)
{
    return !e->IsEmpty() && !e->IsLongFilename() && !e->IsSubdir() && !e->IsVolume() && e->IsValid();
}
}  // namespace

err::Code Directory::Backup(int tape, ProgressReporter *reporter)
{
    DirEntry *dot = nullptr;
    for (int i = 0; i < entryCount && !dot; ++i)
        if (DirEntry *e = Entry(i); e && !e->IsEmpty() && IsDotEntry(e))
            dot = e;
    if (!dot)
        return err::DirectoryNotFound;
    FAT *fat = Table();
    uint32_t first = FirstCluster();
    if (!fat || !fat->IsValidCluster(first))
        return err::DirectoryNotFound;
    dot->Size(uint32_t(fat->ChainCount(first) * BytesPerCluster()));
    SetDirty(dot);
    err::Code rc = WriteBack();
    if (rc == 0)
        rc = BackupEntry(tape, dot, 0, dot->Size(), 1, reporter, 0);
    dot->Size(0);
    SetDirty(dot);
    err::Code updated = WriteBack();
    if (rc == 0)
        rc = updated;
    for (int i = 0; rc == 0 && i < entryCount; ++i) {
        DirEntry *e = Entry(i);
        if (e && IsBackedUp(e))
            rc = BackupEntry(tape, e, 0, e->Size(), 1, reporter, 0);
    }
    return rc;
}

// A folder's restore from tape as Restore runs it. The saved folder comes
// first, into a catalogue entry of its own: nothing of the folder is
// touched until it has been read and checked.
struct Directory::TapeRestore {
    Directory *dir;
    int tape;
    ProgressReporter *reporter;
    unsigned long C;
    DirEntry *cat = nullptr;  // the catalogue entry
    std::unique_ptr<unsigned char[]> buffer{};
    DirEntry saved{};  // the saved folder's "." entry, which holds its size
    // The saved folder's entries, bounded by its size.
    std::vector<DirEntry> entries{};
    // The files brought back, each a temporary entry and the saved entry.
    std::vector<std::pair<DirEntry *, DirEntry>> restored{};

    // The saved folder's "." entry from the catalogue's first cluster; then
    // the catalogue goes and the tape moves back to read the whole folder.
    err::Code ReadDot()
    {
        buffer.reset(new (std::nothrow) unsigned char[C]);
        if (!buffer)
            return err::NoMemory;
        err::Code rc = dir->volume->ReadCluster(buffer.get(), dir->FirstCluster(cat));
        if (rc != 0)
            return rc;
        std::memcpy(&saved, buffer.get(), sizeof saved);
        // A folder holds at most 65,536 entries: a larger size is no folder.
        if (!IsDotEntry(&saved) || saved.Size() == 0 || saved.Size() % C != 0 ||
            saved.Size() > uint32_t(kMaxEntries * DirEntry::kSize))
            return err::DirectoryNotFound;
        // The entry is gone from here on: its slot and clusters may be
        // another file's by the time the skip back fails, so no later
        // clean-up may remove it again.
        (void)dir->RemoveEntry(cat, 1);  // see above
        cat = nullptr;
        return theFileSystem->SkipBlocks(tape, -int(C / dir->BytesPerSector()));
    }

    // The whole saved folder into a new catalogue entry, and its entries
    // read from there.
    err::Code ReadEntries(FAT *fat)
    {
        cat = dir->CreateEntry("DIR", "CAT", 0, 0);
        err::Code rc = cat ? dir->RestoreEntry(tape, cat, saved.Size(), 0, reporter) : err::DiskFull;
        if (rc == 0 && cat->Size() != saved.Size())
            rc = err::DataCorrupted;
        for (uint32_t cl = cat && rc == 0 ? dir->FirstCluster(cat) : 0, done = 0; rc == 0 && done < saved.Size();
             done += uint32_t(C), cl = fat->NextCluster(cl)) {
            if ((rc = dir->volume->ReadCluster(buffer.get(), cl)) != 0)
                break;
            for (unsigned long off = 0; off < C; off += DirEntry::kSize) {
                DirEntry e;
                std::memcpy(&e, buffer.get() + off, sizeof e);
                entries.push_back(e);
            }
        }
        return rc;
    }

    // Each saved file under a temporary name; the folder's own files stay
    // until every one came back.
    err::Code RestoreFiles()
    {
        std::set<std::string> names;
        int serial = 0;
        err::Code rc = err::NoError;
        for (const DirEntry &e : entries) {
            if (rc != 0 || e.IsLastEntry())
                break;
            if (!IsBackedUp(&e) || IsDotEntry(&e))
                continue;  // the backup sent nothing for it
            std::string name = ShortText(e.Name());
            if (!DirEntry::IsShortName(e.Name()) || !names.insert(name).second) {
                Printf("Skipping '%s' from tape: not a unique 8.3 name\n", name.c_str());
                rc = SkipTapeBlocks(tape, (uint64_t(e.Size()) + 511) / 512);
                continue;
            }
            DirEntry *n = CreateTemp(e, &serial);
            if (!n)
                return err::DiskFull;
            n->DateTime(e.DateTime());
            restored.emplace_back(n, e);
            rc = dir->RestoreEntry(tape, n, e.Size(), 1, reporter);
            if (rc == 0 && n->Size() != e.Size())
                rc = err::DataCorrupted;  // the tape ended inside the folder
        }
        return rc;
    }

    // A new entry "~Rnnnnnn.TMP" under a name no entry of the folder has.
    DirEntry *CreateTemp(const DirEntry &e, int *serial)
    {
        char temp[16];
        DirEntry probe{};
        do {
            std::snprintf(temp, sizeof temp, "~R%06u", unsigned(++*serial) % 1000000u);
            probe.Name(temp);
            probe.Ext(kTempExt);
        } while (dir->FindEntry(probe.Name(), 0));
        return dir->CreateEntry(temp, kTempExt, e.Attrib(), 0);
    }

    // The old files go, the restored ones take their saved names.
    void Swap()
    {
        std::set<const DirEntry *> fresh;
        for (auto &r : restored)
            fresh.insert(r.first);
        for (int i = 0; i < dir->entryCount; ++i) {
            DirEntry *e = dir->Entry(i);
            if (e && !e->IsEmpty() && !e->IsLongFilename() && !e->IsSubdir() && !e->IsVolume() && !fresh.count(e))
                (void)dir->RemoveEntry(e, 1);  // a stale entry that stays is found again next time
        }
        for (auto &r : restored) {
            std::memcpy(r.first->Name(), r.second.Name(), 11);
            dir->SetDirty(r.first);
        }
    }
};

err::Code Directory::Restore(int tape, ProgressReporter *reporter)
{
    FAT *fat = Table();
    if (!fat || !theFileSystem)
        return err::DirectoryNotFound;
    unsigned char partition = 0;
    unsigned long block = 0;
    int eop = 0;
    if (theFileSystem->GetTapePosition(tape, &partition, &block, &eop) == 0 && eop) {
        Printf("EOT! Empty directory restored\n");
        return err::NoError;
    }
    TapeRestore r{.dir = this, .tape = tape, .reporter = reporter, .C = BytesPerCluster()};
    r.cat = CreateEntry("DIR", "CAT", 0, 0);
    if (!r.cat)
        return err::DiskFull;
    err::Code rc = RestoreEntry(tape, r.cat, r.C, 0, reporter);
    if (rc == 0 && r.cat->Size() == 0) {
        (void)RemoveEntry(r.cat, 1);  // an empty catalogue is only dropped
        Printf("EOD! Empty directory restored\n");
        return err::NoError;
    }
    if (rc == 0)
        rc = r.ReadDot();
    if (rc == 0)
        rc = r.ReadEntries(fat);
    if (r.cat)
        (void)RemoveEntry(r.cat, 1);  // the catalogue is scratch; rc is the status
    if (rc == 0)
        rc = r.RestoreFiles();
    if (rc != 0) {
        for (auto &restored : r.restored)
            (void)RemoveEntry(restored.first, 1);  // rc is the status; the partial restore goes if it can
        (void)WriteBack();                         // the failure reported is the restore's own
        return rc;
    }
    r.Swap();
    return WriteBack();
}

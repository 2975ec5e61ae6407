/*
 * Holds one FAT folder in memory as cluster-sized units of 32-byte entries and moves them to and
 * from disk through the folder's cluster chain, or a fixed sector range for an old-style root. The
 * constructor works out the sizes; Read (existing folder) or Initialize (new one) then allocates
 * the units, and Entry gives nothing before that. In the audio folder of a native broadcast-wave
 * volume a second set, the real units, mirrors the disk, while the plain set shows the same slots
 * as the rest of the program sees them, paired by index. Changes go into the plain set, are
 * carried to the real one, and mark sectors in the dirty mask, which Update writes out and clears.
 */
#include "filelib/Directory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "file/FileSystem.h"
#include "filelib/BootSector.h"
#include "filelib/BwavHeaderInfo.h"
#include "filelib/CFTManager.h"
#include "filelib/FAT.h"
#include "filelib/RecoveryFiles.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTime.h"
#include "volume/FileBuffer.h"
#include "volume/FileVolume.h"

// HackErrorCount rises when the folder's first sector maps elsewhere than at load, HackSwapCount
// when the stamps on disk differ from the folder's entry. In both cases the volume is also made
// read-only.
std::atomic<int> FILEDIR_HackSwapCount{0};
std::atomic<int> FILEDIR_HackErrorCount{0};

namespace {

// Compares all eight bytes, so the text must be blank padded to full width. A null entry, as a
// fixed root has, never matches.
bool NameIs(const DirEntry *e, const char *eight) { return e && std::memcmp(e->Name(), eight, 8) == 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Construction.

Directory::Directory(FileVolume *volume, DirEntry *entry, Directory *parent, unsigned int recovery)
    : volume(volume), entry(entry), parent(parent), recoveryFlag(recovery)
{
    // Without a boot sector, a table or a sector size nothing below can be computed (B is a
    // divisor), so the sizes keep their initial values.
    BootSector *bs = volume ? volume->BootSector() : nullptr;
    FAT *fat = Table();
    if (!bs || !fat || bs->BytesPerSector() == 0)
        return;
    const unsigned long B = bs->BytesPerSector();
    long n = 0;
    if (!entry) {
        if (bs->RootDirFixedFlag()) {
            n = long(bs->RootDirEntries());
        } else {
            // A root kept in a cluster chain has no entry on disk, so one is made up here and the
            // root then takes the path of an ordinary folder. From here on a null entry means a
            // fixed root.
            fat->FirstCluster(&rootEntry, bs->RootDirCluster());
            rootEntry.Pattern("~ROOT.DIR");
            rootEntry.Attrib(DirEntry::kSubdir);
            // The parameter hides the member, hence this->. It must be set before FirstCluster()
            // below, which reads the member.
            this->entry = &rootEntry;
        }
    }
    uint32_t first = FirstCluster();
    if (this->entry && first != 0) {
        uint32_t chain = fat->IsValidMetaClusterChain(first) ? fat->ChainCount(first) : 0;
        // A chain of 3 clusters of 32768 bytes gives 98304 / 32 = 3072 slots. The 64-bit product
        // keeps a long chain from wrapping before the limit test.
        uint64_t slots = uint64_t(BytesPerCluster()) * chain / DirEntry::kSize;
        if (chain == 0 || slots > uint64_t(kMaxEntries)) {
            RTXDebug::Printf("Directory: Bad metacluster chain (%08x) for '%s'\n", first, OwnName().c_str());
            badChain = true;
            // Two slots round up to one unit below, so the folder still has a buffer. Read clears
            // it, and Write and Update drop its changes while badChain is set.
            n = 2;
        } else {
            n = long(slots);
        }
    }
    unitSize = this->entry ? int(BytesPerCluster()) : int(B);
    // Rounds up to whole units. Two slots with 4096-byte clusters are 64 bytes, rounded to 4096: 8
    // sectors of 512 and 128 entries.
    uint64_t bytes = (uint64_t(n) * DirEntry::kSize + unitSize - 1) / unitSize * unitSize;
    sectorCount = unsigned(bytes / B);
    entryCount = int(B * sectorCount / DirEntry::kSize);
    if (this->entry && first != 0) {
        unitCount = realUnitCount = int(uint64_t(B) * sectorCount / unsigned(unitSize));
    } else if (!this->entry) {
        // A fixed root becomes a single unit as large as the whole root, because its sectors lie
        // in one run. 512 entries of 32 bytes make one unit of 16384.
        unitSize = int(B * sectorCount);
        unitCount = realUnitCount = 1;
    }
    dirty = DirtyMask(sectorCount);
    sectorBuffer.assign(B, 0);
    if (NameIs(this->entry, "AUDIO   "))
        SetUpRecovery();
}

Directory::~Directory()
{
    // The recovery task no longer reaches this folder.
    if (recoveryParts)
        recovery::Registry::Remove(this);
    // A transfer left open is closed without writing more.
    delete transferFile;
}

FAT *Directory::Table() const { return volume ? volume->GetFAT() : nullptr; }
unsigned long Directory::BytesPerSector() const { return volume->BootSector()->BytesPerSector(); }
unsigned long Directory::BytesPerCluster() const { return volume->BytesPerCluster(); }

// Depends on audioFlag, which Read and Initialize set; they must do so before allocating, or the
// real units would not be made.
bool Directory::HasRealEntries() const { return volume && volume->IsNativeBWAV() && audioFlag; }

// Gives null for an index out of range and also while the unit is not allocated. With 4096-byte
// units (128 entries), entry 130 lies in unit 1 at byte 2 * 32 = 64.
DirEntry *Directory::Entry(int i) const
{
    int per = EntriesPerUnit();
    if (i < 0 || i >= entryCount || per == 0 || size_t(i / per) >= units.size())
        return nullptr;
    return reinterpret_cast<DirEntry *>(units[size_t(i / per)].get() + size_t(i % per) * DirEntry::kSize);
}

// The slot with the same index in the real units; null in a folder that has none, so callers test
// the result.
DirEntry *Directory::RealEntry(int i) const
{
    int per = EntriesPerUnit();
    if (i < 0 || i >= entryCount || per == 0 || size_t(i / per) >= realUnits.size())
        return nullptr;
    return reinterpret_cast<DirEntry *>(realUnits[size_t(i / per)].get() + size_t(i % per) * DirEntry::kSize);
}

// Finds an entry by its address in the plain units. A pointer from RealEntry, a null or an entry
// of another folder gives kNoIndex, so pass the plain entry wherever an index is derived from it.
int Directory::EntryIndex(const DirEntry *e) const
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(e);
    for (size_t u = 0; u < units.size(); ++u) {
        const uint8_t *base = units[u].get();
        if (p >= base && p < base + unitSize)
            return int(u) * EntriesPerUnit() + int((p - base) / DirEntry::kSize);
    }
    return kNoIndex;
}

// A root in a cluster chain answers with its made-up name; the backslash stands for a fixed root.
std::string Directory::OwnName() const { return entry ? entry->GetFilename() : std::string("\\"); }

// The long name of entry i where it has one, else its short name.
std::string Directory::NameOf(int i) const
{
    char shortText[20], longText[256];
    if (const_cast<Directory *>(this)->MakeFileName(shortText, longText, i) == 0)
        return longText;
    DirEntry *e = Entry(i);
    return e ? e->GetFilename() : std::string();
}

// ---------------------------------------------------------------------------
// Clusters.

uint32_t Directory::FirstCluster() const { return entry ? FirstCluster(entry) : 0; }

// Goes through the table because the table decides how the start is numbered; 0 stands for no
// table, no entry or no cluster.
uint32_t Directory::FirstCluster(const DirEntry *e) const
{
    FAT *fat = Table();
    return fat && e ? fat->FirstCluster(e) : 0;
}

// Stores the start but marks nothing dirty: the caller must follow with SetDirty, or the change
// stays in memory.
void Directory::FirstCluster(DirEntry *e, unsigned long c)
{
    if (FAT *fat = Table())
        fat->FirstCluster(e, uint32_t(c));
}

uint32_t Directory::FirstRealCluster() const
{
    FAT *fat = Table();
    return fat && realEntry ? fat->FirstRealCluster(realEntry) : 0;
}

// Takes the plain entry and, where real entries exist, reads the start from its pair. An entry
// that is not in this folder's units then gives 0.
uint32_t Directory::FirstRealCluster(const DirEntry *e) const
{
    FAT *fat = Table();
    if (!fat || !e)
        return 0;
    if (HasRealEntries()) {
        DirEntry *r = RealEntry(EntryIndex(e));
        return r ? fat->FirstRealCluster(r) : 0;
    }
    return fat->FirstRealCluster(e);
}

void Directory::FirstRealCluster(DirEntry *e, unsigned long c)
{
    FAT *fat = Table();
    if (!fat || !e)
        return;
    DirEntry *target = HasRealEntries() ? RealEntry(EntryIndex(e)) : e;
    if (target)
        fat->FirstRealCluster(target, uint32_t(c));
}

// ---------------------------------------------------------------------------
// Growth.

bool Directory::GrowUnits(std::vector<std::unique_ptr<uint8_t[]>> &set, int count)
{
    // New units are collected aside first, so running out of memory leaves the set as it was. They
    // are zeroed, which makes their slots read as last entries. Existing buffers are not moved, so
    // entry pointers stay valid when a folder grows.
    std::vector<std::unique_ptr<uint8_t[]>> added;
    for (int u = int(set.size()); u < count; ++u) {
        std::unique_ptr<uint8_t[]> unit(new (std::nothrow) uint8_t[size_t(unitSize)]());
        if (!unit)
            return false;
        added.push_back(std::move(unit));
    }
    for (auto &unit : added)
        set.push_back(std::move(unit));
    return true;
}

// Brings unit, entry and sector counts into step. The dirty mask grows first, so a failure leaves
// the counts untouched. Three units of 4096 bytes give 24 sectors of 512 and 384 entries.
err::Code Directory::UnitCount(int count)
{
    const unsigned long B = BytesPerSector();
    if (dirty.Grow((unsigned long)(uint64_t(count) * unsigned(unitSize) / B)) != 0)
        return err::NoMemory;
    unitCount = count;
    entryCount = int(uint64_t(count) * unsigned(unitSize) / DirEntry::kSize);
    sectorCount = unsigned(uint64_t(count) * unsigned(unitSize) / B);
    PostRecovery(CFTManager::CFT_UnitCount, (unsigned long)count);
    return err::NoError;
}

// The count is the wanted total, not an increase. With the present unitCount it allocates memory
// and leaves the chain alone, which is how Read uses it; a larger count also extends the chain on
// the volume.
err::Code Directory::Grow(int count)
{
    if (unitSize <= 0 || count < 0)
        return err::NoMemory;
    size_t before = units.size();
    if (!GrowUnits(units, count))
        return err::NoMemory;
    err::Code rc = err::NoError;
    if (entry && count > unitCount) {
        FAT *fat = Table();
        rc = fat ? fat->ExtendChain(entry, FirstCluster(entry), uint32_t(count - unitCount)) : err::NoVolume;
        BootSector *bs = volume->BootSector();
        // No parent entry records where a root begins, so when the root receives its first cluster
        // the boot sector must be told and written.
        if (rc == 0 && entry == &rootEntry && bs->RootDirCluster() == 0) {
            bs->RootDirCluster(FirstCluster(entry));
            rc = bs->UpdateSector(0);
        }
    }
    if (rc == 0)
        rc = UnitCount(std::max(count, unitCount));
    if (rc != 0)
        units.resize(before);  // the folder keeps its old units
    else
        PostRecovery(CFTManager::CFT_GrowDirectory, (unsigned long)unitCount);
    return rc;
}

// Adds memory and leaves the chain alone: the real units stand for the same clusters as the plain
// ones, whose chain Grow extends.
err::Code Directory::GrowReal(int count)
{
    if (!GrowUnits(realUnits, count))
        return err::NoMemory;
    realUnitCount = count;
    return err::NoError;
}

// The pointer must be the first entry of a unit, since a full unitSize bytes are cleared from it.
void Directory::ResetUnit(DirEntry *unit)
{
    if (unit)
        std::memset(unit, 0, size_t(unitSize));
}

// ---------------------------------------------------------------------------
// Entries.

DirEntry *Directory::FindNew(bool real, int atEnd)
{
    // The search starts at a remembered position, and slots before it are passed over until that
    // position is reset, as Read and Initialize do. With slot 2 deleted and slot 3 zero, a normal
    // call takes 2 and remembers 3; atEnd takes 3 and leaves the position alone. The slot is not
    // marked as taken, so the caller must fill it before asking again.
    int &next = real ? nextNewRealEntry : nextNewEntry;
    for (int i = std::max(next, 0); i < entryCount; ++i) {
        DirEntry *e = real ? RealEntry(i) : Entry(i);
        if (!e)
            break;
        if (atEnd ? e->IsLastEntry() : e->IsEmpty()) {
            if (!atEnd)
                next = i + 1;
            return e;
        }
    }
    return nullptr;
}

// The slot returned may still hold a deleted entry's bytes, so callers clear it. SetDirty below
// takes the same lock, so the semaphore has to admit its holder a second time.
DirEntry *Directory::NewEntry(int atEnd)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    if (badChain)
        return nullptr;  // never written: an entry made here would be lost
    if (DirEntry *e = FindNew(false, atEnd))
        return e;
    // A folder without a start cluster, such as a fixed root, cannot be extended, and growth also
    // stops at kMaxEntries.
    if (FirstCluster() == 0 || badChain || entryCount + EntriesPerUnit() > kMaxEntries)
        return nullptr;
    int old = entryCount;
    std::printf("Growing Dir to %d\n", unitCount + 1);
    if (Grow(unitCount + 1) != 0)
        return nullptr;
    // Both sets must reach the same length, or the new slot would have no pair to be written from.
    if (HasRealEntries() && GrowReal(realUnitCount + 1) != 0)
        return nullptr;
    // Marks the whole new unit, not just the sector of the new entry, so that its zeroed slots
    // replace whatever the cluster held on disk.
    SetDirty(unitCount - 1);
    nextNewEntry = old + 1;
    return Entry(old);
}

DirEntry *Directory::NewRealEntry(int atEnd)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    if (!HasRealEntries() || badChain)
        return nullptr;
    if (DirEntry *e = FindNew(true, atEnd))
        return e;
    if (FirstRealCluster() == 0 && FirstCluster() == 0)
        return nullptr;
    int old = entryCount;
    if (entryCount + EntriesPerUnit() > kMaxEntries || GrowReal(realUnitCount + 1) != 0)
        return nullptr;
    // RealEntry refuses indexes from entryCount up, and old is the former entryCount, so the
    // counts must be raised before the lookup below.
    if (UnitCount(std::max(unitCount, realUnitCount)) != 0)
        return nullptr;
    nextNewRealEntry = old + 1;
    return RealEntry(old);
}

void Directory::SetDirty(const DirEntry *e)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    int i = EntryIndex(e);
    if (i < 0)
        return;
    // Turns the entry's byte offset into a sector: entry 20 begins at byte 640, so with 512-byte
    // sectors it marks sector 1.
    dirty.Set((unsigned long)(uint64_t(i) * DirEntry::kSize / BytesPerSector()));
}

void Directory::SetDirty(int unit)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    if (unit < 0 || unit >= unitCount)
        return;
    dirty.Set((unsigned long)(unit * SectorsPerUnit()), (unsigned long)SectorsPerUnit());
    PostRecovery(CFTManager::CFT_DirtyUnit, (unsigned long)unit);
}

// Carries start, size and stamp of a plain entry to its real pair; call it after changing them. A
// real WAV file begins with a header cluster, while the plain entry starts at the audio behind it,
// so for WAV the header's chain link is changed instead of the real start.
void Directory::EntryDataChanged(DirEntry *e)
{
    SetDirty(e);
    FAT *fat = Table();
    if (!e || !fat || !HasRealEntries())
        return;
    DirEntry *r = RealEntry(EntryIndex(e));
    if (!r || r->IsEmpty())
        return;
    const uint32_t first = fat->FirstCluster(e);
    if (std::memcmp(r->Ext(), "WAV", 3) == 0) {
        const uint32_t header = fat->FirstCluster(r);
        if (!fat->IsValidCluster(header))
            return;
        // With no audio yet the header cluster ends the chain, so its link takes the table's end
        // value. The link is written only when it differs.
        const uint32_t next = first ? first : fat->LastValue();
        if (fat->NextCluster(header) != next)
            fat->SetNextCluster(header, next);
        // The real size also covers the header, so it is worked out from the audio size instead of
        // copied. DeriveEntries goes the other way on reading.
        r->Size(BwavHeaderInfo::FileBytes(uint32_t(BytesPerCluster()), e->Size()));
    } else {
        fat->FirstCluster(r, first);
        r->Size(e->Size());
    }
    r->Date(e->Date());
    r->Time(e->Time());
}

// Makes an entry stamped with the present date and time and with no data. The caller sets start
// and size afterwards and must then mark the entry and refresh its pair again.
DirEntry *Directory::CreateEntry(const char *name, const char *ext, unsigned char attrib, int atEnd)
{
    DirEntry *e = NewEntry(atEnd);
    if (!e)
        return nullptr;
    std::memset(e, 0, sizeof *e);  // a reused slot keeps nothing of its past
    e->Name(name);
    e->Ext(ext);
    e->Attrib(attrib);
    e->Date(RTXTime::GetDOSDate(nullptr));
    e->Time(RTXTime::GetDOSTime(nullptr));
    FirstCluster(e, 0);
    SetDirty(e);
    // WriteSectors takes its data from the real units, so without this copy the new entry would
    // not reach the disk.
    if (HasRealEntries())
        if (DirEntry *r = RealEntry(EntryIndex(e)))
            *r = *e;
    return e;
}

// As above, but the name comes as one pattern and any free slot will do. The start stays zero from
// the clearing.
DirEntry *Directory::CreateEntry(const char *pattern, unsigned char attrib)
{
    DirEntry *e = NewEntry(0);
    if (!e)
        return nullptr;
    std::memset(e, 0, sizeof *e);
    e->Pattern(pattern);
    e->Attrib(attrib);
    e->Date(RTXTime::GetDOSDate(nullptr));
    e->Time(RTXTime::GetDOSTime(nullptr));
    SetDirty(e);
    if (HasRealEntries())
        if (DirEntry *r = RealEntry(EntryIndex(e)))
            *r = *e;
    return e;
}

// Sets up a new folder in memory, in place of Read. The flags are stored before Grow because
// HasRealEntries depends on them.
err::Code Directory::Initialize(int audio, int user)
{
    nextNewEntry = nextNewRealEntry = 0;
    audioFlag = audio;
    userFlag = user;
    if (units.empty()) {
        // A folder with an entry but no cluster has no slots; asking for one unit more makes Grow
        // fetch its first cluster.
        int k = unitCount + ((entry && entryCount == 0) ? 1 : 0);
        err::Code rc = Grow(k);
        if (rc == 0 && HasRealEntries())
            rc = GrowReal(k);
        if (rc != 0)
            return rc;
    }
    if (audioFlag)
        RefreshRecovery();
    if (FirstCluster() == 0 || !parent)
        return err::NoError;
    DirEntry *dot = CreateEntry(".", "", DirEntry::kSubdir, 0);
    if (!dot)
        return err::NoMemory;
    FirstCluster(dot, FirstCluster());
    // "." and ".." carry the stamp of the folder's own entry. Read and CheckHotSwap compare the
    // three, so a later change of the folder's stamp must reach all of them.
    dot->DateTime(entry->DateTime());
    DirEntry *dotdot = CreateEntry("..", "", DirEntry::kSubdir, 0);
    if (!dotdot)
        return err::NoMemory;
    // ".." of a folder in the root names cluster 0, whatever the root's.
    FirstCluster(dotdot, parent->RootDirFlag() ? 0 : parent->FirstCluster());
    dotdot->DateTime(entry->DateTime());
    // CreateEntry copied the two entries before their start and stamp were set, so the pairs are
    // refreshed here.
    if (HasRealEntries()) {
        if (DirEntry *r = RealEntry(EntryIndex(dot)))
            *r = *dot;
        if (DirEntry *r = RealEntry(EntryIndex(dotdot)))
            *r = *dotdot;
    }
    SetDirty(dot);
    SetDirty(dotdot);
    return err::NoError;
}

// ---------------------------------------------------------------------------
// I/O.

uint64_t Directory::MapSector(unsigned long s) const
{
    // A fixed root is one run of sectors; otherwise the chain is followed. ReadSectors and
    // WriteSectors take a result of 0 as a failure.
    BootSector *bs = volume->BootSector();
    if (!entry)
        return bs->FirstDirSector() + s;
    FAT *fat = Table();
    return fat ? fat->MapSector(FirstCluster(), s) : 0;
}

uint8_t *Directory::SectorBytes(std::vector<std::unique_ptr<uint8_t[]>> &from, unsigned long s) const
{
    // With 8 sectors of 512 bytes per unit, sector 11 lies in unit 1 at byte 3 * 512 = 1536.
    // Sectors beyond the allocated units give null.
    const unsigned long B = BytesPerSector();
    unsigned long perUnit = (unsigned long)unitSize / B;
    if (perUnit == 0 || s / perUnit >= from.size())
        return nullptr;
    return from[s / perUnit].get() + (s % perUnit) * B;
}

const uint8_t *Directory::SectorBytes(const std::vector<std::unique_ptr<uint8_t[]>> &from, unsigned long s) const
{
    return const_cast<Directory *>(this)->SectorBytes(const_cast<std::vector<std::unique_ptr<uint8_t[]>> &>(from), s);
}

// Turns the plain copies of real WAV entries into the program's view: extension SND, start at the
// audio, size less one header cluster. With 32768-byte clusters, 100000 becomes 67232, and a size
// below one cluster becomes 0. The plain units must already hold the raw copy; other entries stay
// as copied.
void Directory::DeriveEntries(unsigned long first, unsigned int count)
{
    FAT *fat = Table();
    const unsigned long perSector = BytesPerSector() / DirEntry::kSize;
    for (unsigned long i = first * perSector; i < (first + count) * perSector; ++i) {
        DirEntry *r = RealEntry(int(i));
        DirEntry *e = Entry(int(i));
        if (!r || !e || r->IsEmpty() || std::memcmp(r->Ext(), "WAV", 3) != 0)
            continue;
        std::memcpy(e->Ext(), "SND", 3);
        e->Size(r->Size() >= BytesPerCluster() ? uint32_t(r->Size() - BytesPerCluster()) : 0);
        fat->FirstRealCluster(e, fat->FirstAudioCluster(r));
    }
}

// Moves whole units' worth of sectors, one unit at a time.
err::Code Directory::ReadSectors(unsigned long first, unsigned int count)
{
    if (first + count > sectorCount)
        return err::FileReadError;
    bool real = HasRealEntries();
    auto &target = real ? realUnits : units;
    const unsigned long B = BytesPerSector();
    unsigned long perUnit = (unsigned long)unitSize / B;
    for (unsigned long s = first; s < first + count;) {
        // A transfer stops at the end of a unit, because the next buffer and the next cluster may
        // lie anywhere. With 8 sectors per unit, 5 sectors from sector 6 go as 2 and then 3.
        unsigned long n = std::min<unsigned long>(perUnit - s % perUnit, first + count - s);
        uint64_t sector = MapSector(s);
        uint8_t *into = SectorBytes(target, s);
        if (sector == 0 || !into)
            return err::FileReadError;
        if (FILESYS_DebugFlag && !real)
            RTXDebug::Printf("Dir::ReadSectors( ID=%08lxH, count=%02xH ): Name %.8s MapSector(ID)=%08llxH\n", s,
                             unsigned(n), reinterpret_cast<const char *>(into), (unsigned long long)sector);
        err::Code rc = volume->ReadSectors(into, (unsigned long)sector, (unsigned int)n);
        if (rc != 0)
            return rc;
        if (real)
            std::memcpy(SectorBytes(units, s), into, n * B);
        s += n;
    }
    if (real)
        DeriveEntries(first, count);
    return err::NoError;
}

err::Code Directory::WriteSectors(unsigned long first, unsigned int count) const
{
    // Once loaded, the folder must still map to the sector it came from. If not, nothing is
    // written and the volume turns read-only, so these entries do not land on another folder or
    // disk. A new folder is not loaded yet and passes.
    if (loaded && MapSector(0) != firstSector) {
        RTXDebug::Printf("WriteSectors( ID=%08lxH, count=%02xH ): GAG! hackFirstSector=%08llxH MapSector(0)=%08llxH\n",
                         first, count, (unsigned long long)firstSector, (unsigned long long)MapSector(0));
        ++FILEDIR_HackErrorCount;
        volume->IsReadOnly(1);
        return err::FileWriteError;
    }
    if (first + count > sectorCount)
        return err::FileWriteError;
    const auto &source = HasRealEntries() ? realUnits : units;
    const unsigned long B = BytesPerSector();
    unsigned long perUnit = (unsigned long)unitSize / B;
    for (unsigned long s = first; s < first + count;) {
        unsigned long n = std::min<unsigned long>(perUnit - s % perUnit, first + count - s);
        uint64_t sector = MapSector(s);
        const uint8_t *from = SectorBytes(source, s);
        if (sector == 0 || !from)
            return err::FileWriteError;
        err::Code rc = volume->WriteSectors(from, (unsigned long)sector, (unsigned int)n);
        if (rc != 0)
            return rc;
        s += n;
    }
    return err::NoError;
}

err::Code Directory::Read()
{
    nextNewEntry = nextNewRealEntry = 0;
    if (units.empty()) {
        // The flag goes first: HasRealEntries decides from it whether real units are allocated and
        // where ReadSectors puts the data.
        if (NameIs(entry, "AUDIO   "))
            audioFlag = 1;
        err::Code rc = Grow(unitCount);
        if (rc == 0 && HasRealEntries())
            rc = GrowReal(realUnitCount);
        if (rc != 0)
            return rc;
    }
    err::Code rc = err::NoError;
    // There is no usable chain to read, so the folder shows up empty rather than failing.
    if (badChain) {
        if (!units.empty())
            std::memset(units[0].get(), 0, size_t(unitSize));
    } else if (!entry) {
        rc = ReadSectors(0, sectorCount);
    } else {
        unsigned long perUnit = (unsigned long)SectorsPerUnit();
        for (unsigned long s = 0; s < sectorCount && rc == 0; s += perUnit)
            rc = ReadSectors(s, (unsigned int)std::min<unsigned long>(perUnit, sectorCount - s));
    }
    // On an audio volume the first two entries of a subfolder must carry the stamp of its entry in
    // the parent; where they differ they are set to it and written back.
    if (rc == 0 && !badChain && volume->IsAudioVolume() && !RootDirFlag() && entryCount >= 2) {
        DirEntry *e0 = Entry(0), *e1 = Entry(1);
        uint32_t own = entry->DateTime();
        if (e0 && e1 && (own != e0->DateTime() || own != e1->DateTime())) {
            if (!volume->IsNativeBWAV())
                RTXDebug::Printf("Dir::Read() correcting previous hot-swap: [%s]DT=%08xH 0DT=%08xH 1DT=%08xH\n",
                                 OwnName().c_str(), own, e0->DateTime(), e1->DateTime());
            e0->DateTime(own);
            e1->DateTime(own);
            SetDirty(e0);
            SetDirty(e1);
            // Update leads to WriteSectors, which compares the mapping with firstSector once
            // loaded is set. A value left from an earlier load would stop the write and make the
            // volume read-only, so both are set first.
            loaded = true;
            firstSector = MapSector(0);
            (void)Update(0);  // the load goes on whatever the write says
        }
    }
    if (rc == 0)
        loaded = true;
    firstSector = MapSector(0);
    // The copy starts as the disk holds the folder; whether it agrees with
    // the last copy tells an unsaved recording apart.
    if (rc == 0 && recoveryParts && audioFlag) {
        RefreshRecovery();
        // The comparison has to come before WriteRecoveryDir, which replaces the copy it is made
        // against.
        volume->AudioDirMatch(CompareRecoveryDir());
        (void)WriteRecoveryDir();  // the copy is a spare: the folder loads without it
    }
    return rc;
}

// Writes the whole folder whatever the dirty mask says. A folder with a bad chain drops its
// changes and reports success.
err::Code Directory::Write()
{
    if (badChain) {
        dirty.Reset();
        return err::NoError;
    }
    err::Code rc = err::NoError;
    if (!entry) {
        rc = WriteSectors(0, sectorCount);
    } else {
        unsigned long perUnit = (unsigned long)SectorsPerUnit();
        for (unsigned long s = 0; s < sectorCount && rc == 0; s += perUnit)
            rc = WriteSectors(s, (unsigned int)std::min<unsigned long>(perUnit, sectorCount - s));
    }
    if (rc == 0) {
        dirty.Reset();
        // From here on the folder counts as loaded, so later writes are checked against this first
        // sector.
        loaded = true;
        firstSector = MapSector(0);
    }
    return rc;
}

err::Code Directory::Update(int force)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    // An audio folder with real entries is written only when forced. Until then the dirty bits
    // stay set, so nothing is forgotten.
    if (HasRealEntries() && !force)
        return err::NoError;
    if (!dirty.IsDirty())
        return err::NoError;
    if (badChain) {
        dirty.Reset();
        return err::NoError;
    }
    // Queued broadcast-wave headers go out with the audio folder, and the
    // header of every file whose entry changed follows its size.
    if (HasRealEntries()) {
        FlushPendingHeaders();
        FollowHeaderLengths();
    }
    for (unsigned long s = 0; s < sectorCount; ++s) {
        if (!dirty.IsSet(s))
            continue;
        err::Code rc = WriteSectors(s, 1);
        // The mask is left whole on a failure, so the next Update writes all marked sectors again,
        // including those that already went out.
        if (rc != 0)
            return rc;
    }
    // What the recovery files held is on the disk now: the copy takes the
    // sectors written, and the header records and region lists start again.
    RecoverWrittenSectors(dirty);
    // Must follow RecoverWrittenSectors, which needs the mask to know which sectors were written.
    dirty.Reset();
    TruncateRecoveryWavHeaders();
    TruncateRecoveryRegListFiles();
    return err::NoError;
}

// Has to run while the dirty bits are still set. With 512-byte sectors one bit covers 16 entries:
// sector 2 means entries 32 to 47.
void Directory::FollowHeaderLengths()
{
    const unsigned long perSector = BytesPerSector() / DirEntry::kSize;
    for (unsigned long s = 0; s < sectorCount; ++s) {
        if (!dirty.IsSet(s))
            continue;
        for (unsigned long i = s * perSector; i < (s + 1) * perSector; ++i) {
            DirEntry *e = Entry(int(i));
            if (!e || e->IsEmpty())
                continue;
            // A header that cannot be read now is put right at a later
            // update or by the volume's check; the folder is written all
            // the same.
            if (err::Code rc = BWAVHeaderLengths(e))
                RTXDebug::Printf("BWAV: lengths of file %08lX not written, error %d\n", i, int(rc));
        }
    }
}

// Compares the disk with the loaded folder before more is written. A read-only, unloaded or native
// volume passes unchecked, so after a mismatch has made the volume read-only, later calls return
// NoError.
err::Code Directory::CheckHotSwap(int repair)
{
    if (volume->IsReadOnly() || !loaded || volume->IsNativeBWAV())
        return err::NoError;
    uint64_t now = MapSector(0);
    if (now != firstSector) {
        RTXDebug::Printf("CheckHotSwap: GAG! hackFirstSector=%08llxH MapSector(0)=%08llxH\n",
                         (unsigned long long)firstSector, (unsigned long long)now);
        ++FILEDIR_HackErrorCount;
        volume->IsReadOnly(1);
        return err::FileWriteError;
    }
    err::Code rc = volume->ReadSectors(sectorBuffer.data(), (unsigned long)now, 1u);
    // A root has no "." and ".." to compare, so being able to read its first sector is enough.
    if (rc != 0 || RootDirFlag())
        return rc;
    DirEntry *e0 = reinterpret_cast<DirEntry *>(sectorBuffer.data());
    DirEntry *e1 = e0 + 1;
    uint32_t own = entry->DateTime();
    if (own == e0->DateTime() && own == e1->DateTime())
        return err::NoError;
    // A repair changes the sector buffer and the disk; the entries in memory stay as they are.
    if (repair) {
        e0->DateTime(own);
        e1->DateTime(own);
        return volume->WriteSectors(sectorBuffer.data(), (unsigned long)now, 1u);
    }
    RTXDebug::Printf("CheckHotSwap: entry(%s)DT=%08xH 0DT=%08xH 1DT=%08xH\n", OwnName().c_str(), own, e0->DateTime(),
                     e1->DateTime());
    ++FILEDIR_HackSwapCount;
    volume->IsReadOnly(1);
    return err::FileWriteError;
}

// ---------------------------------------------------------------------------
// Counts and texts.

int Directory::NumEntries() const
{
    // Counts subfolders, "." and ".." as well as files, but no free slots or long-name parts.
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    int n = 0;
    for (int i = 0; i < entryCount; ++i) {
        DirEntry *e = Entry(i);
        if (e && !e->IsEmpty() && !e->IsLongFilename())
            ++n;
    }
    return n;
}

int Directory::FileCount() const
{
    // The count starts at 1: a folder without files gives 1, one with three files gives 4.
    int n = 1;
    for (int i = 0; i < entryCount; ++i) {
        DirEntry *e = Entry(i);
        if (e && !e->IsEmpty() && !e->IsSubdir() && !e->IsLongFilename())
            ++n;
    }
    return n;
}

// Works from the size, not the chain, and rounds up: with 32768-byte clusters, 0 bytes need 0,
// 32768 need 1 and 32769 need 2.
unsigned long Directory::ClusterCount(const DirEntry *e) const
{
    unsigned long b = BytesPerCluster();
    return e && b ? (unsigned long)((uint64_t(e->Size()) + b - 1) / b) : 0;
}

// The folder's own chain plus its files. Subfolders are left out, so a total over a tree must
// visit them separately.
unsigned long Directory::ClusterCount() const
{
    FAT *fat = Table();
    unsigned long n = (fat && FirstCluster()) ? fat->ChainCount(FirstCluster()) : 0;
    for (int i = 0; i < entryCount; ++i) {
        DirEntry *e = Entry(i);
        if (e && !e->IsEmpty() && !e->IsSubdir() && !e->IsLongFilename())
            n += ClusterCount(e);
    }
    return n;
}

bool Directory::IsClusterCrossLinked(unsigned long cluster, char *name)
{
    if (!volume->IsNativeBWAV())
        return false;
    // Starts behind "." and "..", whose starts name folders. IsValid also drops free slots, as
    // 0x00 and 0xE5 are not printable.
    for (int i = 2; i < entryCount; ++i) {
        DirEntry *r = RealEntry(i);
        if (r && r->IsValid() && FirstCluster(r) == cluster) {
            // Copies the eight raw bytes, blank padded and without a terminating zero; the caller
            // adds its own.
            if (name)
                std::memcpy(name, r->Name(), 8);
            return true;
        }
    }
    return false;
}

// Builds the path from the root down by having the parent write its part first, for example "C:"
// then "\REC" then "\TAKE.SND". With i = -1 it ends in a backslash. The length is not checked, so
// out must hold the deepest path.
void Directory::MakePathName(char *out, int i) const
{
    if (!out)
        return;
    if (RootDirFlag() || !parent) {
        std::snprintf(out, 4, "%c:", volume->DriveLetter());
    } else if (parent == this) {
        // A folder that is its own parent would recurse without end, so the path starts empty
        // here.
        RTXDebug::Printf("HEY, PARENT IS SELF!\n");
        out[0] = 0;
    } else {
        parent->MakePathName(out, parent->EntryIndex(entry));
    }
    std::strcat(out, "\\");
    if (i != -1)
        std::strcat(out, NameOf(i).c_str());
}

void Directory::MakeDirName(char *out) const
{
    if (!out)
        return;
    if (RootDirFlag() || !parent) {
        std::strcpy(out, "/");
        return;
    }
    if (parent == this) {
        RTXDebug::Printf("HEY, PARENT IS SELF!\n");
        out[0] = 0;
        return;
    }
    int i = parent->EntryIndex(entry);
    // The parent can supply the long name. If this folder's entry is not among the parent's units,
    // its own short name is used.
    std::strcpy(out, i >= 0 ? parent->NameOf(i).c_str() : OwnName().c_str());
}

void Directory::Dump() const
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    RTXDebug::Printf("\nDIRECTORY\n");
    RTXDebug::Printf("%-20s = %04xH\n", "EntryCount", unsigned(entryCount));
    RTXDebug::Printf("%-20s = %04xH\n", "SectorCount", sectorCount);
    RTXDebug::Printf("%-20s = %04xH\n", "LockCount", unsigned(lockCount));
    RTXDebug::Printf("%-20s = %04lxH\n", "FirstCluster", (unsigned long)FirstCluster());
    RTXDebug::Printf("%-20s = %04xH\n", "NextNewEntry", unsigned(nextNewEntry));
    RTXDebug::Printf("%-20s = %04xH\n", "NextNewRealEntry", unsigned(nextNewRealEntry));
    RTXDebug::Printf("%-20s = %04xH\n", "UnitCount", unsigned(unitCount));
    RTXDebug::Printf("%-20s = %04xH\n", "RealUnitCount", unsigned(realUnitCount));
    RTXDebug::Printf("%-20s = %04xH\n", "UnitSize", unsigned(unitSize));
    for (int i = 0; i < entryCount; ++i)
        if (DirEntry *e = Entry(i))
            e->Dump(this);
    // Real entries are dumped without a folder, which shows the start cluster as stored rather
    // than as the table reads it.
    for (int i = 0; i < entryCount; ++i)
        if (DirEntry *r = RealEntry(i))
            r->Dump(nullptr);
}

// The dump facts of an entry in a folder: its start cluster through the
// folder's table, the table's digits, and the long name of the long-name
// parts just before it (the low byte of each character).
void DirEntryDumpFacts(const Directory *dir, const DirEntry *entry, uint32_t *cluster, int *digits,
                       std::string *longName)
{
    *cluster = uint32_t(entry->Fat32HighCluster()) << 16 | entry->DosCluster();
    *digits = 8;
    // Cleared first and filled only when a complete set of parts is found, so an empty text means
    // no usable long name.
    longName->clear();
    if (!dir)
        return;
    *cluster = dir->FirstCluster(entry);
    if (FAT *fat = dir->Volume() ? dir->Volume()->GetFAT() : nullptr)
        *digits = fat->NibbleCount();
    int index = dir->EntryIndex(entry);
    static const int kChars[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    std::string name;
    // Parts lie in reverse order before the entry, part 1 nearest. A 20-character name has 13
    // characters in part 0x01 just before the entry and 7 in part 0x42 before that. A missing or
    // misnumbered part discards the text.
    for (int k = 1; index - k >= 0; ++k) {
        const DirEntry *part = dir->Entry(index - k);
        if (!part || !part->IsLongFilename() || (part->Bytes()[0] & 0x3F) != k) {
            name.clear();
            break;
        }
        bool end = false;
        for (int off : kChars) {
            uint16_t c = uint16_t(part->Bytes()[off] | (part->Bytes()[off + 1] << 8));
            if (c == 0 || c == 0xFFFF) {
                end = true;
                break;
            }
            name += char(c & 0xFF);
        }
        // Bit 0x40 marks the final part. It is tested before end, because the final part is the
        // one where the text may stop early.
        if (part->Bytes()[0] & 0x40) {
            *longName = name;
            return;
        }
        // The text ended in a part not marked as final, so the set is broken and longName stays
        // empty.
        if (end)
            break;
    }
}

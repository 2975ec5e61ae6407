// Directory: the recursive folder check of a volume's integrity check.
// Every chain an entry owns is claimed in the check table; sizes that do
// not fit their chains, invalid start clusters and folder sizes are
// counted and, with the repair flag, mended.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "file/FileSystem.h"
#include "filelib/BootSector.h"
#include "filelib/ChainCensus.h"
#include "filelib/Directory.h"
#include "filelib/FAT.h"
#include "filelib/Fault.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "volume/FileVolume.h"

err::Code Directory::CheckIntegrity(FAT *check, Fault *fault)
{
    IncLockCount();
    char path[1024];
    if (entry && !RootDirFlag()) {
        if (parent)
            parent->MakePathName(path, parent->EntryIndex(entry));
        else
            MakePathName(path, -1);
        RTXDebug::Printf("Checking %s\n", path);
    } else {
        RTXDebug::Printf("Checking %c:\\\n", volume->DriveLetter());
    }
    err::Code rc = err::NoError;
    bool real = HasRealEntries();
    for (int i = 0; i < entryCount && rc == 0; ++i) {
        DirEntry *e = real ? RealEntry(i) : Entry(i);
        if (e && !e->IsEmpty())
            rc = CheckFile(e, check, fault);
    }
    DecLockCount();
    return rc != 0 ? rc : Update(0);
}

err::Code Directory::CheckFile(DirEntry *e, FAT *check, Fault *fault)
{
    if (e->IsLongFilename() || e->IsVolume())
        return err::NoError;
    FAT *fat = Table();
    uint32_t size = e->Size();
    uint32_t c = FirstCluster(e);
    bool repair = fault && fault->RepairFlag();
    if (c != 0 && !fat->IsValidMetaClusterChain(c)) {
        if (fault)
            fault->IncOtherCount();
        RTXDebug::Printf("DirEntry::Check( %s ): Bad metacluster chain starting at %08lx\n", e->GetFilename().c_str(),
                         (unsigned long)c);
        return err::NoError;
    }
    if (fat->IsValidCluster(c) && !e->IsSubdir())
        return CheckNormalFile(e, check, fault);
    if (c == 0 && size == 0)
        return err::NoError;
    if (e->IsSubdir())
        return CheckSubdirFile(e, check, fault);
    if (fault)
        fault->IncOtherCount();
    RTXDebug::Printf("DirEntry::Check( %s ): Invalid start cluster = %08lx\n", e->GetFilename().c_str(),
                     (unsigned long)c);
    if (repair) {
        e->Size(0);
        FirstCluster(e, 0);
        SetDirty(e);
    }
    return err::NoError;
}

namespace {

// A folder whose chain loops is read as two entries; a repair that ended
// the loop later (through a file whose chain runs into it) would make it
// longer than what was checked. So a repairing check ends the loop at the
// folder's last distinct cluster before the folder is read, and the whole
// folder is checked. Every chain through that cluster ended there already
// or looped, as with a file's loop; the loop is counted as the check
// without repair counts it.
void EndFolderLoop(FAT *fat, FAT *check, uint32_t first, const DirEntry *e, Fault *fault)
{
    ChainCensus *census = check->Census();
    if (!census)
        return;
    ChainCensus::Chain chain = census->Walk(*fat, first);
    if (!chain.looped || chain.clusters.empty())
        return;
    if (fault)
        fault->IncCrossCount();
    RTXDebug::Printf("DirEntry::Check( %s ): folder chain loops, ended after %zu clusters\n", e->GetFilename().c_str(),
                     chain.clusters.size());
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    uint32_t last = chain.clusters.back();
    fat->SetNextCluster(last, fat->LastValue());
    check->SetNextCluster(last, check->LastValue());
}

// Whether the chain from c ends in an end mark (and not in a loop or a
// value that is no cluster); `count` is its ChainCount.
bool EndsWithEndMark(const FAT *fat, uint32_t c, uint32_t count)
{
    if (count == 0)
        return false;
    uint32_t last = count > 1 ? fat->NextCluster(c, count - 1) : c;
    return fat->IsValidCluster(last) && fat->IsLast(fat->NextCluster(last));
}

}  // namespace

err::Code Directory::CheckNormalFile(DirEntry *e, FAT *check, Fault *fault)
{
    FAT *fat = Table();
    bool wave = (audioFlag || userFlag) && std::memcmp(e->Ext(), "WAV", 3) == 0;
    uint32_t B = uint32_t(BytesPerCluster());
    uint32_t s = e->Size();
    uint32_t c = FirstCluster(e);
    uint32_t chain = fat->ChainCount(c);
    uint32_t expected = uint32_t((uint64_t(s) + B - 1) / B);
    if (chain != expected) {
        if (fault)
            fault->IncTruncCount();
        RTXDebug::Printf("FileCheck( %s ): Bad chain size SIZE=%08lx ECOUNT=%04lx CCOUNT=%04lx\n",
                         e->GetFilename().c_str(), (unsigned long)s, (unsigned long)expected, (unsigned long)chain);
    } else if (chain != 0 && !EndsWithEndMark(fat, c, chain)) {
        // The right length, but the last cluster links to a value that is
        // no cluster: other systems follow that link.
        if (fault)
            fault->IncOtherCount();
        RTXDebug::Printf("FileCheck( %s ): Chain not ended CCOUNT=%04lx\n", e->GetFilename().c_str(),
                         (unsigned long)chain);
    }
    if (!(fault && fault->RepairFlag()) || !check->Census()) {
        check->ConsumeChain(c, e, fault, wave);
        return err::NoError;
    }
    return RepairChain(e, check, fault, expected, wave);
}

// Makes an entry's chain fit its size, or its size fit its chain, touching
// only clusters this entry's chain alone holds (the census): a chain another
// entry passes through is never cut or freed under it, and every chain kept
// ends in an end mark.
err::Code Directory::RepairChain(DirEntry *e, FAT *check, Fault *fault, uint32_t expected, bool wave)
{
    FAT *fat = Table();
    ChainCensus *census = check->Census();
    uint32_t B = uint32_t(BytesPerCluster());
    uint32_t c = FirstCluster(e);
    ChainCensus::Chain chain = census->Walk(*fat, c);
    uint32_t own = uint32_t(chain.clusters.size());
    bool changed = false;
    if (own != 0 && (chain.looped || !fat->IsLast(chain.end))) {
        // A loop or a link to no cluster: the chain ends at its last
        // distinct cluster. Every chain through that cluster ended there
        // already (or looped), so no other entry's count changes. A loop
        // is counted as the check without repair counts it (a chain that
        // runs into a cluster claimed already), whatever the repair does
        // with the entry next.
        if (chain.looped && fault)
            fault->IncCrossCount();
        RTXSemaphoreBlock lock(FileSystem::SyncSem());
        uint32_t last = chain.clusters.back();
        fat->SetNextCluster(last, fat->LastValue());
        check->SetNextCluster(last, check->LastValue());
        changed = true;
    }
    if (own > expected && expected == 0) {
        TruncateFile(e, check, 0);
        return err::NoError;
    }
    if (own > expected && !census->IsShared(chain.clusters[expected - 1])) {
        TruncateFile(e, check, expected);
    } else if (own != expected) {
        // Shorter than the size, or shared with another entry where the
        // cut would fall: the size follows the chain.
        if (own > expected)
            RTXDebug::Printf("FileCheck( %s ): chain shared with another entry, size kept to the chain\n",
                             e->GetFilename().c_str());
        e->Size(uint32_t(std::min<uint64_t>(uint64_t(B) * own, UINT32_MAX)));
        changed = true;
    }
    if (FirstCluster(e) != 0)
        check->ConsumeChain(FirstCluster(e), e, fault, wave);
    if (changed)
        SetDirty(e);
    return err::NoError;
}

err::Code Directory::CheckSubdirFile(DirEntry *e, FAT *check, Fault *fault)
{
    FAT *fat = Table();
    bool repair = fault && fault->RepairFlag();
    if (e->Size() != 0) {
        if (fault)
            fault->IncOtherCount();
        RTXDebug::Printf("DirEntry::Check( %s ): Subdir has non-zero size = %08lx\n", e->GetFilename().c_str(),
                         (unsigned long)e->Size());
        if (repair) {
            e->Size(0);
            SetDirty(e);
        }
    }
    uint32_t c = FirstCluster(e);
    if (c == 0)
        return err::NoError;
    if (fat->IsValidCluster(c)) {
        if (std::memcmp(e->Name(), ".          ", 11) == 0 || std::memcmp(e->Name(), "..         ", 11) == 0)
            return err::NoError;
        // A folder chain claimed already (an entry naming an ancestor or
        // another folder) is a cross-link: counted, never walked again, so
        // a looped folder tree on a damaged disk cannot recurse forever.
        bool claimed = check->IsClaimed(c);
        if (!claimed && repair)
            EndFolderLoop(fat, check, c, e, fault);
        int crossBefore = fault ? fault->CrossCount() : 0;
        check->ConsumeChain(c, e, fault, 0);
        if (claimed) {
            if (fault && fault->CrossCount() == crossBefore)
                fault->IncCrossCount();
            RTXDebug::Printf("DirEntry::Check( %s ): folder already walked at %08lx\n", e->GetFilename().c_str(),
                             (unsigned long)c);
            return err::NoError;
        }
        Directory *sub = new (std::nothrow) Directory(volume, e, this, 0);
        if (!sub)
            return err::NoMemory;
        err::Code rc = sub->Read();
        if (rc == 0) {
            if (std::memcmp(e->Name(), "AUDIO   ", 8) == 0)
                sub->AnAudioDir(1);
            if (entry && std::memcmp(entry->Name(), "USER    ", 8) == 0)
                sub->AUserSubDir(1);
            rc = sub->CheckIntegrity(check, fault);
        }
        delete sub;
        return rc;
    }
    if (fault)
        fault->IncOtherCount();
    RTXDebug::Printf("DirEntry::Check( %s ): Subdir invalid start cluster = %08lx\n", e->GetFilename().c_str(),
                     (unsigned long)c);
    if (repair) {
        e->Attrib(uint8_t(e->Attrib() & ~DirEntry::kSubdir));
        e->Size(0);
        FirstCluster(e, 0);
        SetDirty(e);
    }
    return err::NoError;
}

void Directory::TruncateFile(DirEntry *e, FAT *check, unsigned long clusters)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    FAT *fat = Table();
    uint32_t B = uint32_t(BytesPerCluster());
    e->Size(uint32_t(clusters * B));
    uint32_t c = FirstCluster(e);
    if (clusters > 0) {
        uint32_t last = clusters > 1 ? fat->NextCluster(c, uint32_t(clusters - 1)) : c;
        if (fat->IsValidCluster(last)) {
            check->SetNextCluster(last, check->LastValue());
            fat->SetNextCluster(last, fat->LastValue());
        }
    } else if (ChainCensus *census = check->Census()) {
        // Only the clusters this entry alone holds are freed: where another
        // entry's chain joins (or shares it from the start), the rest stays
        // that entry's.
        for (uint32_t x : census->Walk(*fat, c).clusters) {
            if (census->IsShared(x) || check->IsClaimed(x))
                break;
            fat->FreeCluster(x);
            check->FreeCluster(x);
        }
        FirstCluster(e, 0);
    } else {
        fat->FreeEntryChain(*e);
        check->FreeEntryChain(*e);
        FirstCluster(e, 0);
    }
    SetDirty(e);
}

// Counts, for a repairing check, every chain the entries of this folder and
// of the folders below it hold; each folder is walked once.
err::Code Directory::TakeCensus(ChainCensus *census)
{
    FAT *fat = Table();
    bool real = HasRealEntries();
    for (int i = 0; i < entryCount; ++i) {
        DirEntry *e = real ? RealEntry(i) : Entry(i);
        if (!e || e->IsEmpty() || e->IsLongFilename() || e->IsVolume())
            continue;
        uint32_t c = FirstCluster(e);
        if (!fat->IsValidCluster(c))
            continue;
        if (e->IsSubdir() &&
            (std::memcmp(e->Name(), ".          ", 11) == 0 || std::memcmp(e->Name(), "..         ", 11) == 0))
            continue;
        census->Count(*fat, c);
        if (!e->IsSubdir() || !census->FirstVisit(c))
            continue;
        std::unique_ptr<Directory> sub(new (std::nothrow) Directory(volume, e, this, 0));
        if (!sub)
            return err::NoMemory;
        if (sub->Read() == 0) {
            if (err::Code rc = sub->TakeCensus(census))
                return rc;
        }
    }
    return err::NoError;
}

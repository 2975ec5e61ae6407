// The volume table: slots, drive characters, the objects of each kind, and
// the retired objects kept until shut-down.
#include "file/VolumeTable.h"

#include <new>

#include "file/DeviceRegistry.h"
#include "file/MorvaDirExplorer.h"
#include "filelib/Fat32Volume.h"
#include "filelib/FloppyFat32Volume.h"
#include "filelib/HostVolume.h"
#include "hfs/HFSVol.h"
#include "rtx/RTXDebug.h"
#include "volume/FileVolume.h"
#include "volume/VolumeKind.h"

// ------------------------------------------------------------ ids

int VolumeTable::LetterToVolume(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // Clearing bit 0x20 turns a lower-case ASCII letter into its capital, so both cases share one
    // formula: 'c' (0x63) becomes 'C' (0x43), and 67 - 65 + 10 gives 12.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return (c & ~0x20) - 'A' + 10;
    // An unknown character is not reported as an error; the caller gets the floppy's id, which is
    // always valid.
    return kFloppyID;
}

char VolumeTable::VolumeToLetter(int id)
{
    if (id >= 0 && id <= 9)
        return char('0' + id);
    if (id >= 10 && id < kNumVolumes)
        return char('A' + id - 10);
    return '?';
}

// ------------------------------------------------------------ kinds

FileVolume *VolumeTable::Make(int id, int kind)
{
    if (!IsValidID(id))
        return nullptr;
    FileVolume *v = nullptr;
    // The id is tested before the kind, so slot 10 gets its floppy object whatever kind was asked
    // for.
    if (id == kFloppyID) {
        v = new (std::nothrow) FloppyFat32Volume(id, kUnknownVolume);
    } else if (kind == kAudioVolume || kind == kFat32Volume || kind == kUdfVolume) {
        v = new (std::nothrow) Fat32Volume(id, kind);
        // Audio and FAT volumes share one class; this flag marks the audio ones.
        if (v && kind == kAudioVolume)
            v->IsAudioVolume(1);
    } else if (kind == kHfsVolume || kind == kHfsPlusVolume) {
        v = new (std::nothrow) HFSVolume(id, kind);
    } else {
        // Any kind not named above, kUnknownVolume included, ends up as a host volume.
        v = new (std::nothrow) HostVolume(id, kind);
    }
    if (!v)
        RTXDebug::Printf("NULL VOLUME!");
    return v;
}

MorvaDirExplorer *VolumeTable::MakeExplorer(int id, int kind)
{
    if (kind == kAudioVolume) {
        RTXDebug::Printf("***New Audio Volume Explorer");
        return new (std::nothrow) MorvaDirExplorerSCSI(id);
    }
    if (kind == kFat32Volume) {
        RTXDebug::Printf("***New FAT32 Volume Explorer");
        return new (std::nothrow) MorvaDirExplorerSCSI(id);
    }
    if (kind == kHfsVolume) {
        // An HFS volume on the unit's disk has no host folder: it is listed
        // through its own selection calls, as the native volumes are.
        RTXDebug::Printf("***New HFS Volume Explorer");
        auto *e = new (std::nothrow) MorvaDirExplorerSCSI(id);
        if (e)
            e->TraverseList(false);
        return e;
    }
    if (kind == kHfsPlusVolume) {
        // Its files belong to the ZU-2424 engine: a browser that lists nothing.
        RTXDebug::Printf("***New HFS+ Volume Explorer");
        // The constructor also passes -1 for the ids from 15 up, which have nothing to browse yet.
        return new (std::nothrow) MorvaDirExplorer(-1);
    }
    RTXDebug::Printf("***New Host Volume Explorer");
    return new (std::nothrow) MorvaDirExplorer(id);
}

// ------------------------------------------------------------ slots

VolumeTable::VolumeTable()
{
    for (int id = 0; id < kNumVolumes; id++) {
        FileVolume *v = new (std::nothrow) HostVolume(id, kUnknownVolume);
        if (!v) {
            RTXDebug::Printf("NULL VOLUME!");
            // The slot keeps its initial null, so At() can return null even for a valid id.
            continue;
        }
        v->DriveLetter(VolumeToLetter(id));
        if (id == kOpSysID)
            v->IsReadOnly(1);
        slot[id].store(v);
    }
    // Ids 0-9 get native browsers, 10-14 host browsers with their own id, and 15-35 host browsers
    // with -1.
    for (int id = 0; id < kNumVolumes; id++) {
        if (IsSCSI(id))
            explorer[id].store(new MorvaDirExplorerSCSI(id));
        else
            explorer[id].store(new MorvaDirExplorer(IsReserved(id) ? id : -1));
    }
}

// Both calls empty the slots and lists they delete from, so an earlier explicit shut-down leaves
// nothing to be deleted twice.
VolumeTable::~VolumeTable()
{
    DeleteExplorers();
    DeleteVolumes();
}

FileVolume *VolumeTable::At(int id) const { return IsValidID(id) ? slot[id].load() : nullptr; }

MorvaDirExplorer *VolumeTable::Explorer(int id) const { return IsValidID(id) ? explorer[id].load() : nullptr; }

FileVolume *VolumeTable::Install(int id, FileVolume *v)
{
    // The object is not taken over here: v still belongs to the caller, and the null result looks
    // the same as that of a slot that was empty.
    if (!IsValidID(id))
        return nullptr;
    if (v) {
        // Named before it is published, so no reader sees it unnamed.
        v->DriveLetter(VolumeToLetter(id));
        if (id == kOpSysID)
            v->IsReadOnly(1);
    }
    // The swap is one atomic step. Afterwards the table no longer knows the old object, so a
    // caller that drops the result leaks it.
    return slot[id].exchange(v);
}

void VolumeTable::Retire(FileVolume *v)
{
    if (!v)
        return;
    // Install must come before Retire: an object still in a slot would otherwise be unmounted
    // while in use and later deleted twice, once from the slot and once from the list.
    for (const auto &s : slot)
        if (s.load() == v)
            return;
    // A retired volume is out of use; Unmount logs a write-back that fails.
    if (v->IsMounted())
        (void)v->Unmount(1);  // see above
    // DeleteVolumes deletes every entry of this list, so an object may be retired only once.
    retired.push_back(v);
}

void VolumeTable::InstallExplorer(int id, MorvaDirExplorer *e)
{
    if (!IsValidID(id))
        return;
    // Putting the same browser in again must not retire it, or DeleteExplorers would delete it
    // from both the slot and the list.
    if (MorvaDirExplorer *old = explorer[id].exchange(e); old && old != e)
        retiredExplorers.push_back(old);
}

int VolumeTable::RetiredCount() const
{
    // Takes the semaphore itself, unlike Install and Retire, whose callers must already hold it.
    RTXSemaphoreBlock hold(FileSystemLock());
    return int(retired.size());
}

void VolumeTable::DetachDevice(const SDevice *d)
{
    if (!d)
        return;
    for (int id = 0; id < kNumVolumes; id++) {
        FileVolume *v = slot[id].load();
        if (v && v->Device() == d) {
            RTXDebug::Printf("SCAN: Reset device ID for volume %d", id);
            v->DeviceID(-1, nullptr);
            v->BeID(-1);
        }
    }
    // Retired objects may still be held by other tasks, so they must lose the pointer too.
    for (FileVolume *v : retired)
        if (v->Device() == d)
            v->DeviceID(-1, nullptr);
}

void VolumeTable::FollowRescan(const DeviceRegistry &devices)
{
    for (const auto &s : slot) {
        FileVolume *v = s.load();
        // The device number survives a rescan and the pointer does not: a volume with number 3
        // gets whatever the registry now holds at 3. Negative numbers mean no device and are
        // skipped.
        if (v && v->DeviceID() >= 0)
            v->DeviceID(v->DeviceID(), devices.At(unsigned(v->DeviceID())));
    }
    for (FileVolume *v : retired)
        v->DeviceID(-1, nullptr);
}

// ------------------------------------------------------------ shut-down

void VolumeTable::DeleteExplorers()
{
    std::vector<MorvaDirExplorer *> old;
    {
        // The list is emptied under the semaphore but deleted after its release, so no destructor
        // runs while it is held.
        RTXSemaphoreBlock hold(FileSystemLock());
        old.swap(retiredExplorers);
    }
    // The slot becomes null before the delete, so a later Explorer() call finds null, not a
    // dangling pointer.
    for (auto &e : explorer)
        delete e.exchange(nullptr);
    for (MorvaDirExplorer *e : old)
        delete e;
}

void VolumeTable::DeleteVolumes()
{
    std::vector<FileVolume *> old;
    {
        RTXSemaphoreBlock hold(FileSystemLock());
        old.swap(retired);
    }
    // Installed volumes are not unmounted here, so their write-back must be done before this call.
    for (auto &s : slot)
        delete s.exchange(nullptr);
    for (FileVolume *v : old) {
        (void)v->Unmount(1);  // going away; Unmount logs a failed write-back
        delete v;
    }
}

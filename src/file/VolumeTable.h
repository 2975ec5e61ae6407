// The volume table of the file system manager: 36 slots, one per volume
// id, each holding the volume object of that id and the browser of that
// id, and the objects that were replaced in their slot.
//
// Ids and drive characters: ids 0-9 are the recorder's own disks ('0'-'9');
// from 10 on 'A'-'Z': 10 the floppy, 11 the host-connected DVD drive, 12
// the host's boot volume (read-only), 13 the Archive partition, 14 the
// network volume, 15-35 further host volumes. Ids 10-14 are reserved.
//
// Kinds: a slot's object is made for a volume kind (volume/VolumeKind.h):
// native audio, interchange FAT and UDF media get native volume objects,
// everything else a host volume; the floppy is always a FAT volume of its
// own kind.
//
// Ownership: the table owns every object in its slots. An object replaced
// in its slot is retired, not deleted: another task (the engine, the
// recovery task, a browser) may still hold it, so it is kept until
// shut-down (DeleteAll).
//
// Threads: a slot is one word. Readers on any task load it without a lock
// and see either the old or the new object, never a half-installed one.
// Installing an object and the retired lists require the file system
// semaphore (FileSystemLock()); the compiler's thread-safety analysis
// checks every caller.
#pragma once

#include <atomic>
#include <vector>

#include "filelib/FileSystemLock.h"

class DeviceRegistry;
class FileVolume;
class MorvaDirExplorer;
class SDevice;

class VolumeTable {
public:
    static constexpr int kNumVolumes = 36;
    static constexpr int kFloppyID = 10;
    static constexpr int kDVDID = 11;
    static constexpr int kOpSysID = 12;
    static constexpr int kArchiveID = 13;
    static constexpr int kNetworkID = 14;
    static constexpr int kFirstHostID = 15;

    // ------------------------------------------------------------ ids
    static bool IsValidID(int id) { return id >= 0 && id < kNumVolumes; }
    static bool IsSCSI(int id) { return id >= 0 && id <= 9; }
    static bool IsReserved(int id) { return id >= kFloppyID && id <= kNetworkID; }
    static bool IsProtected(int id) { return id == kOpSysID || id == kArchiveID; }
    // '0'-'9' give 0-9, a letter of either case 10-35; anything else 10.
    static int LetterToVolume(char c);
    // 0-9 give '0'-'9', 10-35 'A'-'Z'; any other id '?'.
    static char VolumeToLetter(int id);

    // ------------------------------------------------------------ kinds
    // A new volume object of a kind for an id (not installed); null for an
    // id outside 0-35 or without memory (logged).
    static FileVolume *Make(int id, int kind);
    // A new browser of the kind a volume kind is browsed with (native ones
    // for native and interchange volumes); null without memory.
    static MorvaDirExplorer *MakeExplorer(int id, int kind);

    // Every slot holds a host volume of unknown kind with its drive
    // character (12 read-only); native browsers for the drive bays, host
    // ones above, only the reserved ids in use until a scan hands the
    // others out.
    VolumeTable();
    ~VolumeTable();
    VolumeTable(const VolumeTable &) = delete;
    VolumeTable &operator=(const VolumeTable &) = delete;

    // ------------------------------------------------------------ slots
    // The object of a slot; null outside 0-35. No lock.
    FileVolume *At(int id) const;
    MorvaDirExplorer *Explorer(int id) const;

    // Puts an object (or null) into a slot and gives it the slot's drive
    // character; id 12 makes it read-only. The old object is returned to
    // the caller, who retires or deletes it. Null, nothing changed, for an
    // id outside 0-35.
    FileVolume *Install(int id, FileVolume *v) REQUIRES(FileSystemLock());
    // Unmounts an object taken out of its slot and keeps it until
    // DeleteAll; null and an object still installed are ignored.
    void Retire(FileVolume *v) REQUIRES(FileSystemLock());
    // Puts a browser into a slot; the old one is kept until DeleteAll.
    void InstallExplorer(int id, MorvaDirExplorer *e) REQUIRES(FileSystemLock());
    // The retired volume objects.
    int RetiredCount() const;

    // Every object in a slot or retired that works on the device loses it
    // (slots also their host device number), so that none keeps a pointer
    // to a device about to be deleted.
    void DetachDevice(const SDevice *d) REQUIRES(FileSystemLock());
    // After a device rescan: every object in a slot that names a device
    // number gets the object now in that registry slot (null when none);
    // retired objects lose their device. No object keeps a pointer to a
    // device of the last scan.
    void FollowRescan(const DeviceRegistry &devices) REQUIRES(FileSystemLock());

    // Shut-down, in this order: the browsers (installed and retired) go;
    // then, after the caller has written back and unmounted, every volume
    // object (retired ones unmounted by force first).
    void DeleteExplorers();
    void DeleteVolumes();

private:
    std::atomic<FileVolume *> slot[kNumVolumes] = {};
    std::atomic<MorvaDirExplorer *> explorer[kNumVolumes] = {};
    std::vector<FileVolume *> retired GUARDED_BY(FileSystemLock());
    std::vector<MorvaDirExplorer *> retiredExplorers GUARDED_BY(FileSystemLock());
};

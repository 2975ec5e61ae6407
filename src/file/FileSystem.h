// The file system manager: the one object through which the rest of the
// recorder reaches storage (`theFileSystem`, null until Init).
//
// It owns the volume table (file/VolumeTable.h: 36 volume slots, each
// holding a volume object of the volume interface and the directory
// browser of that id), the device registry (file/DeviceRegistry.h: the
// table of storage devices and its rescan), the network volume and the
// network settings, and the selection lists of the file dialogs. Every file name of the recorder is a
// drive path: a drive character, a colon and a path within the volume;
// GetVolume resolves the character to a slot and the path operations hand
// the rest to that volume.
//
// Volume ids and drive characters are the volume table's: ids 0-9 are the
// recorder's own disks ('0'-'9'), 10-35 'A'-'Z' with 10-14 reserved.
//
// The class-wide part: the owner-recursive semaphore held around every
// operation that reads or changes a FAT, a folder or allocation state, or
// opens, closes, creates, renames or removes files ("fileSyncSem"), the
// tokenizer semaphore ("strtokSem"), the debug switch, and the audio sizes
// (bytes per sample, bytes per audio cluster) with the conversions between
// sample and byte positions in an audio file.
//
// Threads: the path operations take no lock of their own and run on the
// caller's thread; each volume kind serialises its work under SyncSem().
// The volume table and the device registry change only under SyncSem()
// (the compiler checks it: FileSystemLock() is the same semaphore); their
// slots are single words that any task reads without a lock.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "file/DeviceRegistry.h"
#include "file/DiskDeviceInfo.h"
#include "file/VolumeTable.h"
#include "model/SampleNumber.h"
#include "rtx/ErrorCodes.h"
#include "scsi/SDevice.h"
#include "settings/MorvaGlobals.h"
#include "util/CDList.h"
#include "util/RelaxedInt.h"
#include "volume/CFileManagementData.h"

class RTXSemaphore;
class StreamingLayer;
class FileVolume;
class FileBuffer;
class Directory;
class DirEntry;
class DirMatch;
class FileImage;
class ProgressReporter;
class MorvaDirExplorer;
class NetVolume;
class NetInterface;
struct FTPConnectionInfo;
class CFileManagementData;
class CFileManagementList;
class ClusterID;
class BVolume;
class VolumeWaveClusterData;
class CStorageDeviceData;
class COrphanFileData;
class CZU2424ProjectData;
class CWaveClusterData;

// The file system manager is also the device layer's table of raw devices
// (hot plug adds and removes them).
class FileSystem : public RawDeviceRegistry {
public:
    static constexpr int kNumVolumes = VolumeTable::kNumVolumes;
    static constexpr int kNumDevices = DeviceRegistry::kNumDevices;
    static constexpr int kFloppyID = VolumeTable::kFloppyID;
    static constexpr int kDVDID = VolumeTable::kDVDID;
    static constexpr int kOpSysID = VolumeTable::kOpSysID;
    static constexpr int kArchiveID = VolumeTable::kArchiveID;
    static constexpr int kNetworkID = VolumeTable::kNetworkID;
    static constexpr int kFirstHostID = VolumeTable::kFirstHostID;
    // The pseudo device id of the web service in device lists.
    static constexpr int kWebID = 36;
    // FileList(36..38) are the delete, copy and burn lists.
    static constexpr int kNumFileLists = kNumVolumes + 3;
    static constexpr int kNameSize = 256;

    // ------------------------------------------------------------ lifecycle
    // Starts the device layer, creates the two semaphores and the manager.
    // err::NoError, or err::NoMemory when the manager cannot be made. A
    // second call while the manager exists does nothing and gives
    // err::NoError.
    static err::Code Init();
    // The engine's initialisation, after the audio hardware is up (flag 0):
    // audio sizes, the fast transfer switches when recording can be
    // mirrored, the device scan (with the optical device), and the labels
    // of the reserved slots, then the system folders ("Debug Logs", the
    // "Custom" folders; the last run's scratch folders go). err::NoError, or
    // the first system-folder step that failed (logged; the rest is done).
    err::Code Initialize(int flag);
    // Deletes the manager (writing back what is unwritten, see the
    // destructor) and the semaphores, and stops the device layer.
    static void Quit();

    FileSystem();
    // Writes back every mounted volume with unwritten changes (a read-only
    // volume is not written: its dropped changes are logged, as is a failed
    // write-back), unmounts every volume by force and deletes every object
    // the manager owns.
    ~FileSystem() override;
    FileSystem(const FileSystem &) = delete;
    FileSystem &operator=(const FileSystem &) = delete;

    // Null before Init: a semaphore block on null takes nothing.
    static RTXSemaphore *SyncSem() RETURN_CAPABILITY(FileSystemLock());
    static RTXSemaphore *StrtokSem();

    // ------------------------------------------------------------- registry
    // The volume object of an id 0-35 (every slot holds one after
    // construction); null outside that range.
    FileVolume *Volume(int id) const;
    ::NetVolume *NetVolume(int i) const;
    SDevice *Device(unsigned id) const;
    SDevice *Device(unsigned int id) override { return static_cast<const FileSystem *>(this)->Device(id); }
    // The device object whose id the volume holds; null for an empty slot,
    // an id outside 0-35 or a volume without device.
    SDevice *DeviceForVolume(int id) const;
    NetInterface *NetSettings() const { return netSettings; }
    int NumDevices() const { return devices.Count(); }
    int DeviceVolumeCount(int deviceID) const;
    // The selection list of a volume id (0-35) or the delete, copy and burn
    // lists (36, 37, 38); null outside 0-38.
    CFileManagementList *FileList(int i);
    CFileManagementList &FileDeleteList() { return fileList[kNumVolumes]; }
    CFileManagementList &FileCopyList() { return fileList[kNumVolumes + 1]; }
    CFileManagementList &FileBurnList() { return fileList[kNumVolumes + 2]; }
    // The waveform clusters of the copy running on the calling task: each
    // task's copy keeps its own list, so a copy on another task (a region
    // copy during a volume copy) never takes or empties its entries.
    CDList<VolumeWaveClusterData> &VolumeWaveData();
    void AddToVolumeWaveData(VolumeWaveClusterData *node);
    void EmptyVolumeWaveData();
    // The found-item lists change and are walked under SyncSem().
    CDList<CStorageDeviceData> &DeviceList() REQUIRES(FileSystemLock()) { return deviceList; }
    CDList<COrphanFileData> &OrphanFileList() REQUIRES(FileSystemLock()) { return orphanFileList; }
    CDList<CZU2424ProjectData> &ZU2424ProjectList() REQUIRES(FileSystemLock()) { return zu2424ProjectList; }
    int GetSystemVolumeID() const { return systemVolumeID.load(); }
    // A copy: a rescan may change the name while the caller uses it.
    std::string GetSystemVolumeVolName() const;
    int BootDevice() const { return bootDevice; }
    const char *BootVolumeName() const { return bootVolumeName; }
    int OpticalDevice() const { return devices.Optical(); }
    // The two tables, for reading (their changes go through the manager).
    const VolumeTable &Volumes() const { return volumes; }
    const DeviceRegistry &Devices() const { return devices; }

    // Puts a volume object into a slot in place of the one there (which is
    // deleted) and gives it the slot's drive character; volume 12 is made
    // read-only. The slot takes ownership. Under SyncSem().
    void ReplaceVolume(int id, FileVolume *volume);

    // ------------------------------------------------------------ devices
    // Creates the device object of a raw device path in the next free slot
    // (hot plug). err::NoError; err::NoSCSIDevice when the slot is taken,
    // no slot is free or the object cannot be made (each logged).
    err::Code AddRawDevice(const char *path) override;
    // Puts a disk device on a plain image file in the next free slot, with
    // no streaming engine behind it (the image is read and written
    // directly): the slot, or a negated error code (-err::NoSCSIDevice
    // when no slot is free).
    int AddImageDevice(const char *imagePath);
    // Takes a device out: every volume 10-35 on it loses its device, the
    // object is deleted and its slot freed.
    void RemoveRawDevice(SDevice *device) override;
    // The raw device path of the device behind a volume id 10-35 (path holds
    // 256 bytes); untouched otherwise.
    void GetDeviceName(int id, char *path) const;
    // The highest volume id 10-35 whose device has that raw path; 0 when none.
    int GetDeviceID(const char *path) const;
    // Sector count and size of the medium: err::NoSCSIDevice without a
    // read-write drive, err::SectorSize for a sector size other than 512 or
    // 2048; deviceID gets the device id or -1.
    err::Code GetDeviceSize(int id, unsigned long *count, unsigned long *size, int *deviceID);
    err::Code ConfigureRAID(int id, int mode, int *result);

    // Device lists (rows sorted by label, equal labels in adding order).
    // Which volumes a device list shows; all off by default.
    struct ScanOptions {
        bool system = false;     // the system volume (when it is id 12) and the archive volume
        bool host = false;       // host volumes 15-35
        bool floppy = false;     // the floppy drive
        bool network = false;    // the network volume, valid or with valid server settings
        bool web = false;        // the web pseudo device, while the list is short enough
        bool optical = false;    // the optical drive, when a device stands behind it
        bool disks = false;      // the audio disks 0-9
        bool unmounted = false;  // (without network) host volumes with a device but no valid file system
        bool rescan = false;     // empty the list and mount every host volume first
        bool tapes = false;      // tape drives at host slots 15-35 (the archive kind), named by the drive
    };
    void ScanDevices(CDList<CStorageDeviceData> &list, const ScanOptions &options);
    void AddDevice(CDList<CStorageDeviceData> &list, int id, const char *label, const char *shortName,
                   const char *name);
    static bool IsListed(const CDList<CStorageDeviceData> &list, int id);
    static CStorageDeviceData *GetStorageDeviceData(const CDList<CStorageDeviceData> &list, int id);
    static void RemoveDevice(CDList<CStorageDeviceData> &list, int id);
    static void DeleteDevices(CDList<CStorageDeviceData> &list);
    // The address shown as the name of the web pseudo device.
    static const char *WebServiceAddress() { return "www.morva.example"; }
    static constexpr int kMaxListRowsForWeb = 35;

    // Description texts. GetDeviceInfo: vendor 9, product 17, revision 9,
    // serial 40 and name 30 bytes; err::NoSCSIDevice without device.
    err::Code GetDeviceInfo(int id, char *vendor, char *product, char *revision, char *serial, char *name);
    // Fills at most maxRows rows (the end row included); the rows before
    // the end row.
    int GetDiskDeviceInfo(DiskDeviceInfo *rows, int maxRows);
    static constexpr int kMaxDiskDeviceRows = 20;
    // Label ("CD", "DVD", "BD"; 8 bytes) and disc text of an optical drive;
    // the name (256 bytes) is set only when it is empty. err::NoSCSIDevice
    // without device.
    err::Code GetOpticalDiscInfo(SDevice *device, char *label, char *name);
    err::Code GetTapeInfo(SDevice *device, char *label, char *name);
    err::Code GetSCSIDiskInfo(SDevice *, char *, char *) { return err::NoError; }

    // Medium tests of the device behind a volume id (false without one).
    bool IsDVD_RAM(int id) const;
    bool IsDVD_PLUS_RW(int id) const;
    bool IsBD_RE(int id) const;
    bool IsDoorOpen(int id) const;
    bool IsReadOnlyDisk(int id) const;
    bool IsWriteableDisk(int id) const;
    bool IsBurnableDisk(int id) const;
    bool IsOpenCD_DA(int id) const;
    bool IsBlankCD_R(int id) const;
    bool IsBlankCD_RW(int id) const;
    bool IsBlankDVD_R(int id) const;
    bool IsBlankDVD_RW(int id) const;
    bool RequiresFormatting(int id) const;
    bool IsEmpty(int id) const;
    bool IsDisk(int id) const;
    bool IsHDMasqueradingAsDVD(int id) const;
    bool IsTape(int id) const;
    bool IsWriteProtected(int id) const;
    bool ValidBackRestMedia(int id);
    bool ValidImportMedia(int id);
    bool ValidExportMedia(int id);
    // The file-system type of the medium behind a volume id (0 native, 1
    // FAT, 2 HFS, 3 HFS+, 4 UDF, 5 host, -1 no device or no medium); what
    // cannot be told is a host volume (5). Waits up to 30 s for a medium.
    // A Mac disk is told by its signatures and by read-only trial mounts:
    // typing a device never writes to it.
    int GetFileSystemType(int id);

    // Tape commands: err::NoSCSIDevice (TapeStatus and the two partition
    // tests: 0) without a device, else the device's answer.
    int TapeStatus(int id);
    static bool IsTapeLoaded(int status) { return status == 2; }
    static bool IsTapeLoading(int status) { return status == 1; }
    static bool IsTapeEmpty(int status) { return status == 0; }
    int IsTapePartitionable(int id);
    int IsTapePartitioned(int id);
    err::Code EraseTape(int id);
    err::Code RewindTape(int id, int immediate);
    err::Code SkipBlocks(int id, int count);
    err::Code SkipEOD(int id);
    err::Code LocateTape(int id, unsigned long block, int partition, unsigned char flags, int immediate);
    err::Code CreateTapePartition(int id, int size);
    err::Code GetTapePosition(int id, unsigned char *partition, unsigned long *block, int *eop);
    err::Code GetTapeKBytesLeft(int id, long *left, int a, int b);
    err::Code ReadTapeBuffer(int id, unsigned char *buffer, unsigned long size);
    err::Code WriteTapeBuffer(int id, const unsigned char *buffer, unsigned long size);

    // Medium commands, each under SyncSem(); err::NoSCSIDevice without
    // device, err::SCSIDeviceBusy for load and eject of a locked medium.
    err::Code Lock(int id, int *alreadyLocked);
    err::Code Unlock(int id, int eject, int wait);
    int LockJazCartridge(int id, int lock);
    err::Code GetMediaStatus(int id, int wait);
    err::Code LoadMedia(int id);
    err::Code EjectMedia(int id, int a, int b);
    err::Code SetDVDBurnRate(unsigned id, unsigned rate);
    // Switches DMA of ATAPI devices off (mode 1) or on (mode 0) in the
    // unit's ATAPI driver settings file; the last file operation's result.
    err::Code ATAPIDriverSettings(int mode);
    static constexpr const char *kATAPISettingsPath = "/boot/home/config/settings/kernel/drivers/atapi";

    // SCSI pass-throughs: the last sense data (each cut to 8 bits; the
    // qualifier), zeroing the streaming memory, zeroing clusters.
    static int LastSenseData(int *id, int *key, int *code, int *qualifier);
    static err::Code ZeroMemory();
    static err::Code ZeroClusters(const ClusterID *clusters, int count);

    // Optical disc names (at most 11 characters; name holds 12 bytes), read
    // from the ISO 9660 descriptor, the UDF logical volume or a FAT32 boot
    // sector; a disc without any of them leaves the name as it was.
    // err::NoError; err::NoSCSIDevice without device or for a sector size
    // outside 512-65,536; else the device's read error.
    err::Code GetCDDeviceVolName(long deviceID, long sectorSize, char *name);
    // The same for the host-connected DVD drive: err::NoError without such a
    // drive or disc; else the drive size's or the name read's failure.
    err::Code GetHostConnectedDVDVolName(char *name);

    // ------------------------------------------- formatting and verifying
    // FileSystemFormat.cpp. Format argument: the low byte picks the
    // template (0-2 floppies, 3 recording and archive disks, 4 interchange
    // disks), bits 8-15 may force the FAT kind (1 FAT12, 2 FAT16, 4 FAT32).
    static constexpr int kFormatDisk = 3;
    static constexpr int kFormatInterchange = 4;
    // Rebuilds the slot for the kind and puts a file system on its device:
    // kind 0 a native volume, 1 an interchange FAT32 volume (template 4),
    // 2 and 3 an HFS volume (InitializeForHFS); err::FormatError for any
    // other kind. The slot's volume is left initialised and unmounted.
    err::Code InitializeVolume(int id, int format, int kind, int bytesPerCluster, const char *label,
                               const char *systemPath, int reservedSectors, int interchange, int metaClusters);
    // Writes the partition table and boot sector for the device's size and
    // lets the slot's volume write its FAT and folders (then the system when
    // systemPath is given). err::NoError; err::WriteProtected without
    // device or write-protected; err::NoMemory when no boot sector object
    // can be made; err::FormatError for a template or cluster size that
    // cannot be, and for a FAT32 volume with metaclusters that would hold
    // fewer than BootSector::kFAT32MinClusters clusters (without
    // metaclusters the cluster size is halved until it holds them; a disk
    // too small for them even at one sector a cluster is refused too);
    // else the first device or volume error. Under SyncSem() throughout; each call works on its own
    // template copy.
    err::Code InitializeForFAT32(int id, int format, int bytesPerCluster, const char *label, const char *systemPath,
                                 int reservedSectors, int interchange, int metaClusters);
    // The sectors of the smallest disk image (whole MiB) that takes a
    // native FAT32 volume of this cluster size and metacluster count; 0
    // when none does.
    static uint64_t SmallestFAT32Disk(int bytesPerCluster, int metaClusters);
    // Formats the volume's device as an empty HFS volume "MAC_HFS" (the
    // whole medium) and makes the slot an HFS volume; err::NoVolume
    // without a device, err::FormatError when the engine refuses.
    err::Code InitializeForHFS(int id);
    err::Code Format(int id, int format, int bytesPerCluster, const char *label, const char *systemPath,
                     ProgressReporter *reporter);
    // Starts the drive's own format; with `wait`, polls its progress
    // (0-65,535) through the poll function until it ends and reports the
    // gains. err::NoError, err::NoSCSIDevice without device, or the
    // start's (or reporter's) answer.
    err::Code FormatDVDDevice(int id, int wait, ProgressReporter *reporter);
    // Waits between two format polls (one second); null restores the real
    // wait. The sleep function gets milliseconds.
    using PollSleep = void (*)(int ms);
    static void FormatPollSleep(PollSleep sleep);
    // The drive's primary and grown defect list (short block format, at
    // most 1,024 descriptors): *count and a new array of count + 1 block
    // addresses (the caller deletes it with delete[]); the command's result.
    err::Code ReadVolumeDefects(int id, int *count, unsigned long **lbas);
    // Verifies the whole surface in steps of 1,024 sectors, reassigning
    // bad blocks: err::NoError, err::UserCancelled on a cancel request, or
    // the sector-count query's or reporter's answer.
    err::Code VerifyDevice(int id, ProgressReporter *reporter);
    // Verifies [first, end) in blocks of 128 sectors, counting (and where
    // possible reassigning) bad sectors into *errors (a bad sector is a
    // count, not a failure of the pass).
    void VerifyVolumeClusters(int id, unsigned long first, unsigned long end, unsigned long total, int *errors);
    // How often a block whose bad sector cannot be reassigned is verified
    // again before it is counted as bad and left.
    static constexpr int kMaxReverify = 3;
    static constexpr int kMaxDefects = 1024;

    // Copies one file between two drive paths, a cluster per read and write
    // (FileSystemCopy.cpp). The destination is written under a temporary
    // name in its folder and takes its own name (replacing a file there)
    // only when the whole file arrived; a failed copy removes it.
    // err::NoError; err::NoVolume for a path without volume;
    // err::DuplicateFilename for a destination that is the source;
    // err::UserCancelled for a cancel before the start; err::FileWriteError
    // when the copy fell short (a cancel during the copy, or an entry that
    // went away while other tasks had the semaphore); else the volume's
    // code.
    err::Code CopyFile(const char *to, const char *from, bool longNames, bool ftp, ProgressReporter *reporter);
    // Copies a folder tree to a new folder `to` (an existing one is
    // replaced). err::DuplicateFilename for a destination equal to or
    // inside the source; err::InvalidCluster when a damaged entry, or a
    // name that would leave the destination folder on the host, was passed
    // over (the rest is copied).
    err::Code CopyDir(const char *to, const char *from, bool longNames, bool ftp, ProgressReporter *reporter);
    // Re-creates a native audio volume on another disk and copies its
    // system area and tree (with `waveforms`, the waveform cache bytes of
    // the copied audio clusters too). err::NoVolume unless both are audio
    // volumes; err::FormatError for one volume or one device both ways;
    // err::DiskFull, before anything is written, when the source uses more
    // clusters than the destination disk can hold. Both end unmounted.
    err::Code CopyVolume(int sourceID, int destID, ProgressReporter *reporter, int waveforms);
    // Moves the waveform bytes of the clusters in the wave-data list from
    // the source volume's cache file to the destination's (made when
    // missing); the list is emptied whatever happens.
    err::Code CopyVolumeWaveData(unsigned char sourceID, unsigned char destID, int recreate);
    // Lets other tasks take SyncSem() for a moment when this thread holds
    // it (at any depth); it is held again as before on return.
    static void LetOthersIn();

    // Copies a disk block by block onto another (both left unmounted), as
    // far as the smaller reaches, 128 KiB per read and write: err::NoError;
    // err::NoVolume without volume or device; err::SectorSize for
    // different block sizes and err::FormatError for one device both ways
    // (nothing written); a volume's write-back failure when it is
    // unmounted first (nothing copied); err::UserCancelled on a cancel;
    // else the device's or reporter's code.
    err::Code CopyVolumeExact(int sourceID, int destID, ProgressReporter *reporter);

    // Makes a PDF of a text file with the configured tools (default
    // "enscript" to PostScript, then "ps2pdf"), each run from an argument
    // vector: err::NoError; err::FileWriteError when a tool fails or the
    // PDF was not made.
    static err::Code PDFWriter(const char *pdfPath, const char *textPath);
    // The two tools (program names or paths); empty keeps the current one.
    static void PDFTools(const char *toPostScript, const char *toPDF);

    // -------------------------------------------------------- volume slots
    // True when the device behind the id says its medium is formatted.
    bool IsFormatted(int id) const;
    // err::NoError for a protected id or a volume without device, else the device's
    // drive check (outputs may be null; waits up to 30 s for the medium).
    err::Code CheckVolume(unsigned id, unsigned long *count, unsigned long *size, int *kind, int *tagged);
    // Mounts a recording disk for the engine; null (logged) when the id is
    // protected, has no disk or cartridge, is not an audio volume, lacks
    // its audio folder, is not aligned to the streaming clusters, or when
    // rejectGroup is set. A good mount sets BytesPerCluster.
    FileVolume *MountVolume(int id, int readOnly, int rejectGroup);
    // Puts a new volume object of a kind into the slot (0 native audio, 1
    // FAT interchange, 4 UDF: native volume objects; 5 host; others a host
    // volume of that kind; id 10 always a FAT volume). The object it
    // replaces is unmounted and kept until shut-down, since another task
    // may still hold it.
    FileVolume *NewVolume(int id, int kind);
    // Rebuilds a slot under SyncSem(): device id (-1 keeps the volume's),
    // host device number, kind (-1 with a host device number: detected).
    // Kind 1 on a host id becomes a host volume (5), except on id 11 with
    // a writeable disk; on the unit's own disks it stays 1.
    FileVolume *ResetVolume(int id, int deviceID, int beID, int kind);
    // Gives the slot a browser of its volume's kind.
    void ResetExplorer(int id);
    // Resets the device behind the id; with a volume, tells the streaming
    // layer its cluster geometry.
    void ResetDevice(int id, FileVolume *v);
    bool IsRemovable(int id, int anyNonDisk) const;
    bool HasHostConnectedDVD() const { return DeviceForVolume(kDVDID) != nullptr; }
    // The retired volume objects (kept until shut-down).
    int RetiredCount() const { return volumes.RetiredCount(); }

    // -------------------------------------------------------- host volumes
    // Rebuilds the host part of the volume table from the volume roster,
    // in phases: (with rescanDevices) the device rescan, the roster's
    // volumes (known ones noted, new ones given a slot), the volumes gone
    // from the roster, a slot for each device without a volume, the log of
    // the table, and the record-recovery switch without an Archive
    // partition. The number of volumes added.
    int ScanVolumes(int rescanDevices);
    // The volume id a host volume belongs in (0: a free id is handed out,
    // kNoID: left out); name (256 bytes), device id, label (9 bytes) and
    // description (10 bytes) are filled.
    static constexpr int kNoID = -1;
    // Counts the volume on its device (the running scan's counts).
    int GetIDForVolume(const BVolume &v, char *name, int *deviceID, char *label, char *description)
        REQUIRES(FileSystemLock());
    // The network volume's name from its server settings (the server name,
    // or the share with protocol 0) into name (kNameSize bytes); false,
    // name untouched, when the settings are not valid.
    bool NetworkVolumeName(char *name) const;
    // Runs the host's mount tool for one volume (id -1: all) and waits.
    void MountHostVolume(int id);
    void MountAllHostVolumes(int resetDVD);
    // Syncs, then unmounts the host volumes of an id (-1: all those the
    // recorder's own mount tool mounted, never the host's own mounts, or
    // all optical ones); a volume still mounted after the tool is retried
    // once and then logged as busy and left. err::NoError, or the
    // refreshed disc's result for the DVD slot.
    err::Code UnmountHostVolume(int id, int opticalOnly);
    void UnmountAllHostVolumes(int opticalOnly);
    err::Code UnMountRemovableVolume(int id);
    void UnMountFloppy(int remount);
    bool IsBootVolume(const BVolume &v) const;
    static bool IsArchiveVolume(const BVolume &v);
    static bool IsFloppyVolume(const BVolume &v);
    bool IsOpticalVolume(const BVolume &v) const;
    static bool IsSDCardVolume(const BVolume &) { return false; }
    static bool IsNetworkVolume(const BVolume &v);
    static bool IsUnsupportedOSVolume(const BVolume &v);
    // What the host registration waits with (milliseconds) and how it has
    // the buses rescanned; null restores the real sleep and SCSI::Scan.
    using WaitFunction = void (*)(int ms);
    using RescanFunction = void (*)();
    static void HostWaits(WaitFunction wait, RescanFunction rescan);

    // ---------------------------------------------------------- ids, names
    static bool IsSCSI(int id) { return VolumeTable::IsSCSI(id); }
    static bool IsReserved(int id) { return VolumeTable::IsReserved(id); }
    static bool IsFloppy(int id) { return id == kFloppyID; }
    static bool IsHostConnectedDVD(int id) { return id == kDVDID; }
    // The host-connected optical drive's volume id.
    static int UseHostConnectedDVD() { return kDVDID; }
    static bool IsOpSysVolume(int id) { return id == kOpSysID; }
    static bool IsProtected(int id) { return VolumeTable::IsProtected(id); }
    static bool IsNetworkDrive(int id) { return id == kNetworkID; }
    static bool IsWebID(int id) { return id == kWebID; }
    static int FloppyVolume() { return kFloppyID; }
    static int OpSysVolume() { return kOpSysID; }

    // '0'-'9' give 0-9, a letter of either case 10-35; anything else 10.
    static int LetterToVolume(char c) { return VolumeTable::LetterToVolume(c); }
    // 0-9 give '0'-'9', 10-35 'A'-'Z'; any other id '?'.
    static char VolumeToLetter(int id) { return VolumeTable::VolumeToLetter(id); }
    // The volume of a drive path and, in `rest`, the path behind the colon.
    // Null (rest untouched) when the name is not a letter or digit and a
    // colon, or names no volume (logged); with `mount`, a volume that is
    // not mounted is mounted first.
    FileVolume *GetVolume(const char *name, const char **rest, bool mount);

    // ------------------------------------------------------ whole system
    // Writes back (with `update`) every mounted dirty volume, then unmounts
    // every volume by force; the first failure, else err::NoError.
    err::Code UnmountAll(int update);
    // True as soon as one mounted volume has unwritten changes.
    bool IsDirty() const;

    // ------------------------------------------------------ path operations
    // Each resolves the drive path (mounting the volume), forwards the rest
    // to the volume's same-named operation and returns its result; a path
    // that names no volume gives err::NoVolume (null for pointers, -1 for sizes, 0 for
    // IsFile). Capacity alone does not mount.
    err::Code FileOpen(FileBuffer **out, const char *path, int mode);
    // The handle's own Close(); a handle that closed is deleted, a failed
    // one stays alive.
    err::Code FileClose(FileBuffer *file);
    err::Code CreateFile(const char *path, unsigned char attributes);
    err::Code ReserveFile(const char *path, long long bytes);
    err::Code RemoveFile(const char *path);
    err::Code RenameFile(const char *path, const char *newName);
    err::Code AttribFile(const char *path, unsigned char attributes, int mode);
    err::Code CopyFile(const char *to, const Directory *dir, const DirEntry *entry, long long offset, long long length,
                       ProgressReporter *reporter);
    err::Code CopyFile(const char *to, const Directory *dir, const DirEntry *entry, ProgressReporter *reporter);
    err::Code LoadFile(const char *path, unsigned char **data, unsigned long *length);
    err::Code LoadFile(const char *path, FileImage *image);
    // Logs "Create Dir %s rc %d" whatever the outcome.
    err::Code CreateDir(const char *path, int attributes, bool longName);
    err::Code RemoveDir(const char *path, int mode, bool flag);
    Directory *LoadDir(const char *path);
    err::Code CountEntries(const char *path, int *entries, int *second, long long *bytes, int mode);
    // `path` is the caller's writable buffer: on a known volume the path
    // behind the colon is first moved to its start.
    err::Code CountMatches(char *path, int *count);
    err::Code InitFindFirst(DirMatch *match, const char *path, unsigned char mask);
    bool IsFile(const char *path, unsigned char mask);
    DirEntry *FindFile(const char *path, unsigned char mask);
    long long FileSize(const char *path);
    long long FreeBytes(const char *path);
    long long Capacity(const char *path);
    // The browser of a volume id: null without a log line outside 0-35,
    // null with one for an unused browser.
    MorvaDirExplorer *DirExplorer(int id);

    // ------------------------------------------------------ system folders
    // The recorder's folders live in "System Files" under a base folder:
    // "/<name>" on the Archive partition (D:) when it is the system volume,
    // else "/boot/home/!MORVA!" on the boot volume (C:). The three outputs
    // (1,024 bytes each, any may be null) are the drive letter, the base
    // and the "System Files" folder, without letter. Makes the named folder
    // when missing, moving an older layout's folder (in the base, or "Disk
    // Info File") into place: err::NoError or the failed creation's or
    // move's code.
    err::Code GetSystemPath(char *letter, char *base, char *system, const char *name);
    // The "System Files" folder of the system volume (recorder path), made
    // nothing and taking no lock: for callers that hold the file system
    // semaphore, which must not wait for the system browser's lock.
    std::string SystemFilesFolder() const;
    // The system volume's browser pointed at a named system folder (its
    // recorder path into path, 1,024 bytes, when given); with no name the
    // browser as it stands. Null without a system volume or when the
    // browser cannot go there.
    MorvaDirExplorer *SystemDirExplorer(const char *name, char *path);
    // Up to *count paths of the files in a system folder; *count becomes
    // the number stored (0 on every failure). err::NoError; err::BadValue
    // without count; err::NoVolume without a system volume;
    // err::DirectoryNotFound when the folder cannot be reached.
    err::Code GetFileList(const char *name, char (*paths)[1024], int *count);
    // The saved settings file of a project template into out (1,024
    // bytes); "" and 0 for the built-in templates, NoVolume without a
    // system volume, FileNotFound when the template holds no single backup.
    err::Code GetProjectTemplatePath(const char *templatePath, char *out);
    // A fresh scratch folder "Temp/<first>" (with "<second>" in it when
    // given); the system browser is left in it.
    err::Code ResetSystemTempPath(const char *first, const char *second);
    // Points a volume's browser at "\USER\<name>" on a native volume (mode
    // 0: the name is a path below USER; 1: made when missing; 2: made
    // afresh, empty); a host volume's browser goes to its top.
    void ResetUserPath(int id, const char *name, int mode);
    // "dev=" and the disc recorder's bus,target,unit of the optical drive
    // (IDE channels as 8 and 9); 128 bytes.
    void BuildCDRecordDevString(char *out);
    // The same for a driver path (null: none).
    static void CDRecordDevString(const char *driverPath, char *out);

    // Record-recovery folders (recorder paths). Removes the oldest entry
    // (by modification time) of a folder holding limit entries or more,
    // one per call: err::NoError, err::DirectoryNotFound for a folder that
    // cannot be read, or the host's code for the removal.
    err::Code PruneRecoveryDirectory(const char *folder, int limit);
    // The folder's path, "/" and its newest entry into out (1,024 bytes);
    // FileNotFound for an empty folder, "" then.
    err::Code MostRecentRecoveryFileName(const char *folder, char *out);

    // --------------------------------------------------------------- network
    // Slot 0 is the one network volume. Mounting and unmounting hold
    // SyncSem().
    // Checks the server settings, mounts its volume and points the 'N'
    // browser at it (its saved place, else the mount folder). err::NoError
    // when mounted. err::Failed when the server settings or the server
    // refused (the NetServer::Status in *serverAnswer, else kServerOK
    // there), without a volume or browser, while another server's volume
    // is mounted, when not mounted afterwards, or when the browser cannot
    // be set; a mount folder the host refused gives the host's status.
    err::Code MountNetVolume(int slot, int *serverAnswer = nullptr);
    // Unmounts the 'N' browser and the volume; the number of network
    // volumes still mounted.
    int UnMountNetVolume(int slot);
    // The browser of the network volume of a slot (id 14 + slot), or null.
    MorvaDirExplorer *NetworkExplorer(int slot) const { return slot == 0 ? volumes.Explorer(kNetworkID) : nullptr; }
    int UnMountAllNetVolumes() { return UnMountNetVolume(0); }
    bool IsNetVolumeMounted(int slot);
    // Counts (and logs) the network volumes the host shows; a shared one
    // becomes the host volume behind the 'N' slot.
    int NumNetVolumesMounted();
    // Opens the volume's FTP connection; whether it is connected.
    bool ConnectNetVolume(int slot);
    err::Code DisconnectNetVolume(int slot);
    // The volume's FTP connection record, or null.
    FTPConnectionInfo *NetVolumeConnectionInfo(int slot);
    bool IsDHCPEnabled() const;
    bool IsFTPEnabled() const;
    // The local address as dotted text (16 characters and a terminator).
    int GetLocalIPAddress(char *out) const;
    // The network card differs from the one the settings name (and the
    // settings were updated to it).
    bool NetworkCardHasChanged();

    // ---------------------------------------------------------- audio sizes
    // Bytes per audio sample (3 for 24-bit, 2 for 16-bit).
    static unsigned int byteRatio;

    // The streaming layer's answers (null restores the defaults); the
    // object must outlive its use.
    static void Streaming(const StreamingLayer *layer);
    static const StreamingLayer &Streaming();

    // Sets the sample width here and in the streaming layer.
    static void SampleSize(int bits);
    static unsigned int ByteRatio() { return byteRatio; }
    static unsigned long BytesPerCluster() { return bytesPerCluster; }
    static void BytesPerCluster(unsigned long bytes) { bytesPerCluster = bytes; }
    // Bytes per cluster over the sample width, brought down onto a cluster
    // boundary that the streaming layer accepts.
    static unsigned long SamplesPerCluster(unsigned int bytesPerSample);
    // Byte position of sample position n in an audio file (32-bit).
    static unsigned long Samples2Bytes(SampleNumber n);
    // Sample position of a byte position in an audio file.
    static SampleNumber Bytes2Samples(unsigned long bytes);
    static int MirrorActive() { return mirrorActive; }
    // Record mirroring (FileSystemCopy.cpp): the source and destination
    // devices of the volumes (-1 for a missing one), then the switch, which
    // tells the streaming engine and logs only a change.
    void SetMirrorParameters(int sourceID, int destID);
    static void MirrorActive(int on);
    static int CanMirrorDisks();

    // ------------------------------------------------------ selection lists
    // (FileSystemLists.cpp) Background operation codes the lists store.
    enum ListOperation : int { kOpNone = 0, kOpCopy = 25, kOpMove = 26, kOpDelete = 28, kOpBurn = 35 };
    // Orders of AddEntry: 0 ascending (folders first), 1 descending (files
    // first), 2 at the head; any other value appends at the tail.
    enum ListOrder : int { kOrderAscending = 0, kOrderDescending = 1, kOrderHead = 2 };

    // Each takes the list's own lock; none does file I/O while holding it.
    // err::NoError; err::WriteProtected for moving or deleting the USER
    // folder (or a read-only file in it) of a native audio volume;
    // err::NoMemory without memory; the counting status
    // of a damaged folder to be moved or deleted.
    err::Code AddEntry(CFileManagementList *list, const char *path, int current, int operation, int isDirectory,
                       int flags, int sequence, int order);
    // 1 when an entry went (every entry with `all`), else 0.
    int DelEntry(CFileManagementList *list, const char *path, int all);
    void ResetEntry(CFileManagementList *list);
    // The entry with exactly that source path, or null; hold the list's
    // lock while using it.
    CFileManagementData *GetEntry(CFileManagementList *list, const char *path);
    // Copies every entry (destinations not copied) over the destination's.
    err::Code ListCopy(CFileManagementList *dst, CFileManagementList *src);
    // 1 when the destination of some pending entry exists; each such
    // destination goes to the conflict list for deletion.
    int EntryCheck(CFileManagementList *list, CFileManagementList *conflicts);
    // Sets the operation of every entry whose operation is `only` (every
    // entry for 0), counting the entries still unknown.
    void SetEntryOperation(CFileManagementList *list, int operation, int only);
    int GetEntryOperation(CFileManagementList *list);
    // kUnknownSize as soon as an entry of that operation has an unknown size.
    static constexpr long long kUnknownSize = -1;
    long long GetEntryTotalSize(CFileManagementList *list, int operation);
    int GetEntryCount(CFileManagementList *list, int operation);
    FileVolume *GetEntrySrcVolume(CFileManagementList *list);
    FileVolume *GetEntryDestVolume(CFileManagementList *list);
    // The text stays valid while the caller holds the list's lock.
    const char *GetEntryDestPath(CFileManagementList *list);
    // Destination of each pending entry: folder + "/" + its last component.
    // err::DuplicateFilename when that is the entry itself: the folder buffer (kNameSize bytes)
    // then holds the entry's last component.
    err::Code SetEntryDestPath(CFileManagementList *list, char *folder);

    // Found-item lists. The orphan list takes over nothing but copies.
    err::Code AddOrphanFileEntry(int project, int track, const char *date, const char *time, SampleNumber start,
                                 DirEntry *entry) REQUIRES(FileSystemLock());
    void ClearOrphanFileEntries() REQUIRES(FileSystemLock());
    bool IsPotentialZU2424Volume(int id);
    err::Code AddZU2424ProjectEntry(const char *name, const char *id, const char *format) REQUIRES(FileSystemLock());
    void ClearZU2424ProjectEntries() REQUIRES(FileSystemLock());

    // ----------------------------------------------------------------- texts
    // A short size text ("  0MB", "  ?MB", "9.8KB", " 10KB", "1.0MB", ...);
    // `out` holds at least 10 bytes.
    static void SizeString(char *out, long long bytes);
    // Fills `len` places of dst with blanks, then copies at most len
    // characters of src in upper case; no terminator.
    static void TextCopy(char *dst, const char *src, int len);
    static void StripTrailingBlanks(char *s, int len);
    // The byte behind the field must be a terminator.
    static void StripLeadingBlanks(char *s, int len);
    // Blanks before the end become c, trailing c's are cut; the length
    // before the cut.
    static int ReplaceBlanks(char *s, int len, char c);
    // The nine characters a file name may not hold become c, trailing c's
    // are cut; the index of the last character kept (0 when none is kept).
    static int ReplaceInvalidChars(char *s, int len, char c);
    static bool IsValidChar(char c);
    // A '.' among the last four places of the text (never the first
    // place) is cut off; a pointer to the extension, or null.
    static char *StripFileExt(char *s, int len);
    // Turns a UTF-8 text into Mac Roman for logs and fixed-width displays
    // (characters it lacks become 'x'); *length is the room in dst on entry
    // and the bytes written on return. err::BadValue (length 0, dst untouched)
    // for a source over 1,024 bytes or longer than the room; else the
    // converter's result. Safe from any thread.
    static err::Code ConvertFromUTF8(const char *src, char *dst, long *length);

private:
    // Writes back the unwritten changes of every mounted volume before the
    // forced unmounts of shut-down.
    void WriteBackAll();
    // Resolves a drive path with mounting, for the forwarders.
    FileVolume *Resolve(const char *path, const char **rest, bool mount = true);

    // Volume scan phases (FileSystemHostVolumes.cpp), in this order.
    struct VolumeScan;
    void ScanRescanDevices() REQUIRES(FileSystemLock());
    // The device rescan of start-up and of the volume scan: the volumes
    // follow their device numbers to the new objects.
    void RescanDevices() REQUIRES(FileSystemLock());
    void ScanRosterVolumes(VolumeScan &scan);
    void ScanNoteKnownVolume(VolumeScan &scan, const BVolume &host, int id);
    void ScanAddRosterVolume(VolumeScan &scan, BVolume &host);
    void ScanDropVanishedVolumes(const VolumeScan &scan);
    void ScanCoverBareDevices(VolumeScan &scan);
    void ScanLogVolumes();
    void ScanCheckArchive();

    // Replaces a slot's object, retiring the old one (or deleting it).
    void InstallVolume(int id, FileVolume *v, bool retireOld);

    VolumeTable volumes;
    DeviceRegistry devices;
    // Made by the constructor and deleted by the destructor, so they stand
    // while any task can reach the manager.
    ::NetVolume *netVolume[1] = {};
    NetInterface *netSettings = nullptr;
    // Each list has its own lock (CFileManagementList).
    CFileManagementList fileList[kNumFileLists];
    CDList<CStorageDeviceData> deviceList GUARDED_BY(FileSystemLock());
    CDList<COrphanFileData> orphanFileList GUARDED_BY(FileSystemLock());
    CDList<CZU2424ProjectData> zu2424ProjectList GUARDED_BY(FileSystemLock());
    // Written only by Initialize at start-up, before any other task reaches
    // the file system; read-only afterwards.
    int bootDevice = -1;
    char bootVolumeName[kNameSize] = "";
    // Set by a volume scan: the one of start-up, and the rescans the device
    // lists ask for, while the system folders and record recovery read them
    // on other tasks. The id is one atomic word; the name changes only with
    // the id, both under systemVolumeMutex (a leaf lock: nothing else is
    // taken while it is held), and readers that need the two together take
    // a SystemVolumeNow() copy.
    struct SystemVolumeNow {
        int id;
        std::string name;
    };
    void SetSystemVolume(int id, const char *name);
    SystemVolumeNow SystemVolume() const;
    std::atomic<int> systemVolumeID{-1};
    mutable std::mutex systemVolumeMutex;
    char systemVolumeName[kNameSize] = "";  // under systemVolumeMutex

    static unsigned long bytesPerCluster;
    static int mirrorActive;
    static int mirrorSource;
    static int mirrorDest;
};

extern FileSystem *theFileSystem;

// The wave-cluster lists of each volume id, filled and read by the engine's
// waveform backup and restore.
extern CDList<CWaveClusterData> inWaveClusters[FileSystem::kNumVolumes];
extern CDList<CWaveClusterData> outWaveClusters[FileSystem::kNumVolumes];

// The file-system debug switch (0 or 1): conditional log lines are written
// while it is 1. Defined with the other option globals (settings/Options.h).
extern RelaxedInt FILESYS_DebugFlag;

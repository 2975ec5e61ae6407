// The one interface behind which every kind of volume stands: host-mounted
// volumes, the native FAT volumes, floppies and HFS volumes. The file system
// manager owns one object per volume id; everything above it (record files,
// open-file buffers, copying, browsing, the streaming engine) reaches volumes
// only through these operations. Paths are paths within the volume: the
// manager takes the drive letter and colon off before it calls the volume.
//
// The base class carries the data every volume has and supplies neutral
// bodies for the operations only some kinds support: a refusal returns
// err::NoVolume, a question gets 0, false, null or -1, and an action does
// nothing. Operations that succeed or fail return an err::Code; counts,
// sizes and answers stay plain numbers.
#pragma once

#include <atomic>

#include "rtx/ErrorCodes.h"

class SDevice;
class BootSector;
class BVolume;
class BDirectory;
class BeDirectory;
class Directory;
class DirEntry;
class DirMatch;
class FAT;
class TrackBuffer;
class FileBuffer;
class FileImage;
class ProgressReporter;
class Fault;
class ClusterID;
class CFileManagementData;

class FileVolume {
public:
    FileVolume(int volumeID, int fileSysType);
    virtual ~FileVolume();
    FileVolume(const FileVolume &) = delete;
    FileVolume &operator=(const FileVolume &) = delete;

    // Default cluster geometry of every volume kind.
    static constexpr unsigned long kBytesPerCluster = 131072;
    static constexpr unsigned long kSamplesPerCluster = 65536;
    // 2 GiB less 512 KiB.
    static constexpr unsigned long kMaxFileSize = 2146959360UL;

    // Plain accessors.
    int VolumeID() const { return volumeID; }
    int DeviceID() const { return deviceID; }
    void DeviceID(int id, SDevice *dev)
    {
        deviceID = id;
        device = dev;
    }
    SDevice *Device() const { return device; }
    int BeID() const { return beID; }
    void BeID(int id) { beID = id; }
    char DriveLetter() const { return driveLetter; }
    void DriveLetter(char letter) { driveLetter = letter; }
    const char *DriveLabel() const { return driveLabel; }
    void DriveLabel(const char *label);
    void GetVolumeName(char *out) const;
    void SetVolumeName(const char *name);
    const char *MountPath() const { return mountPath; }
    // The kind of file system (a VolumeKind, volume/VolumeKind.h).
    int FileSysType() const { return fileSysType; }
    int EjectFlag() const { return ejectFlag; }
    void EjectFlag(int flag) { ejectFlag = flag; }
    int IsReadOnly() const { return readOnlyFlag; }
    void IsReadOnly(int flag) { readOnlyFlag = flag; }
    int IsAudioVolume() const { return audioVolumeFlag; }
    void IsAudioVolume(int flag) { audioVolumeFlag = flag; }
    unsigned long MaxFileSize() const { return maxFileSize; }
    // A mount sets the limit again.
    void MaxFileSize(unsigned long bytes) { maxFileSize = bytes; }
    class BootSector *BootSector() const { return bootSector; }
    // Why the last mount refused the medium, in words for the log (a text
    // of the program's own); null when it did not. Set by the mount, read
    // by whoever reports the refusal.
    const char *MountRefusal() const { return mountRefusal.load(std::memory_order_relaxed); }

    // Capacity, host objects and geometry.
    virtual long long Capacity();
    virtual void Capacity(long long bytes);
    virtual void BeVol(BVolume *volume);
    virtual BeDirectory *AppDir();
    virtual BeDirectory *MatchDir();
    virtual const char *FloppyMountPoint();
    virtual Directory *RootDir() const;
    virtual class FAT *FAT() const;
    virtual class FAT *GetFAT() const;
    virtual class TrackBuffer *TrackBuffer() const;
    virtual bool IsValid() const;
    virtual unsigned long BytesPerCluster() const;
    virtual unsigned long SamplesPerCluster() const;
    virtual unsigned long UnusedBytesPerCluster() const;
    virtual bool IsRFSAligned() const;
    virtual bool IsNativeBWAV() const;
    virtual bool HasAudioMegaClusters() const;
    virtual unsigned long AudioMegaCount() const;
    virtual unsigned long BytesPerAudioCluster() const;
    virtual err::Code GetCapacity();
    virtual long long FreeBytes();
    virtual unsigned long FreeKBytes(int flag);

    // Mount and state.
    virtual void Dump() const;
    virtual err::Code SetMountPath();
    virtual err::Code Mount(int option);
    virtual err::Code Initialize(const char *name, unsigned short sectorSize);
    virtual err::Code TransferSystem(const char *path);
    virtual err::Code TransferSystem(const FileImage *image);
    virtual err::Code Unmount(int force);
    virtual void UnmountFloppy();
    virtual err::Code Update(int flag);
    virtual bool IsDirty() const;
    virtual bool IsMounted() const;
    // Rises each time the volume lets go of its folders and table (an
    // unmount, also one inside a format or a check that mounts again). A
    // copy that let other tasks in compares it to know that the folders it
    // holds are still the volume's. Read and changed under SyncSem().
    unsigned long MountSerial() const { return mountSerial; }
    virtual err::Code CheckIntegrity(Fault *fault);
    virtual err::Code GetRootDirectory(BDirectory *out);

    // Files.
    virtual err::Code GetFileBuffer(FileBuffer **out, const char *path, int mode, bool longName, bool ftp) = 0;
    virtual err::Code FileOpen(FileBuffer **out, const char *path, int mode, bool longName, bool ftp) = 0;
    virtual err::Code FileClose(FileBuffer *file) = 0;
    virtual err::Code CreateFile(const char *path, unsigned char attributes) = 0;
    virtual err::Code ReserveFile(const char *path, long long bytes) = 0;
    virtual err::Code RemoveFile(const char *path) = 0;
    virtual err::Code RenameFile(const char *from, const char *to) = 0;
    // Puts the file `from` in the place of `to` (a path in the same
    // folder), the old `to` going, as a save finishes: a rename, and when
    // `to` exists, its removal and the rename again. Volumes that can swap
    // the two in one step override it; the codes are RenameFile's.
    virtual err::Code ReplaceFile(const char *from, const char *to);
    virtual err::Code MoveFile(const char *from, const char *to) = 0;
    virtual err::Code AttribFile(const char *path, unsigned char attributes, int set) = 0;
    virtual err::Code CopyFile(const char *to, const Directory *dir, const DirEntry *entry,
                               ProgressReporter *reporter) = 0;
    virtual err::Code CopyFile(const char *to, const Directory *dir, const DirEntry *entry, long long offset,
                               long long length, ProgressReporter *reporter) = 0;
    virtual err::Code LoadFile(const char *path, unsigned char **data, unsigned long *size) = 0;
    virtual err::Code LoadFile(const char *path, FileImage *image, int flag) = 0;
    virtual err::Code RebuildFile(const FileImage *image) = 0;
    virtual err::Code CopyMorvaFileToHost(const char *from, const char *to, ProgressReporter *reporter) = 0;

    // Directories, counting and matching.
    virtual err::Code CreateDir(const char *path, int attributes, bool longName) = 0;
    virtual err::Code RemoveDir(const char *path, int recursive, bool flag) = 0;
    virtual Directory *LoadDir(const char *path) = 0;
    virtual err::Code ChangeDir(const char *path) = 0;
    virtual err::Code CopyDir(const char *from, const char *to, int flag, ProgressReporter *reporter) = 0;
    virtual err::Code CountEntries(const char *path, int *entries, int *damaged, long long *bytes, int recursive) = 0;
    virtual err::Code CountMatches(char *pattern, int *count) = 0;
    virtual err::Code InitFindFirst(DirMatch *match, const char *pattern, unsigned char attributes) = 0;
    virtual err::Code InitFindFirst(const char *pattern, unsigned char attributes) = 0;
    // Ends a find (the volume's own one for null); it cannot fail.
    virtual void DeInitFindFirst(DirMatch *match) = 0;
    virtual bool IsFile(const char *path, unsigned char attributes) = 0;
    virtual DirEntry *FindFile(const char *path, unsigned char attributes) = 0;
    virtual bool BeFindNext(DirMatch *match, char *name) = 0;

    // Browser operations, with the cluster and sector transfers among them.
    virtual err::Code InitExplorerPath(const char *path, int load);
    virtual err::Code ReadCluster(void *buffer, unsigned long cluster) = 0;
    virtual err::Code WriteCluster(const void *buffer, unsigned long cluster) const = 0;
    virtual err::Code WriteClusters(const void *buffer, unsigned long first, unsigned long sectors) const = 0;
    virtual err::Code ReadSectors(void *buffer, unsigned long sector, unsigned int count) = 0;
    virtual err::Code ReadSectors(void *buffer, unsigned long cluster, unsigned long offset, unsigned int count) = 0;
    virtual err::Code WriteSectors(const void *buffer, unsigned long sector, unsigned int count) const = 0;
    virtual err::Code WriteSectors(const void *buffer, unsigned long cluster, unsigned long offset,
                                   unsigned long count) const = 0;
    // Sets `count` sectors from `sector` to zero, as WriteSectors of zeroed
    // sectors would (from a bounded buffer); a volume on a device may let
    // the device do it more cheaply.
    virtual err::Code ZeroSectors(unsigned long sector, unsigned long count, unsigned short sectorSize) const;
    virtual unsigned long FirstLogicalCluster() = 0;
    virtual unsigned long NumLogicalClusters() = 0;
    virtual unsigned long LogicalCluster(unsigned long raw) = 0;
    virtual ClusterID RawAudioCluster(unsigned long logical) = 0;
    virtual ClusterID ReservedAudioCluster() = 0;
    virtual err::Code ReclaimReservedClusters(int writeBack) = 0;
    virtual void LockFreeClusters(int lock) = 0;
    virtual bool IsBadCluster(unsigned long cluster) = 0;
    virtual unsigned long BadClusterCount() = 0;
    virtual err::Code CheckCache(int writeBack) = 0;
    virtual err::Code GetDir(Directory **out, DirEntry *entry, Directory *parent) = 0;
    virtual err::Code GetShortName(const char *longName, char *shortName) = 0;
    virtual err::Code MakePathName(char *out) = 0;
    virtual err::Code MakeDirName(char *out) = 0;
    virtual err::Code MakeLongFileName(char *out) = 0;
    virtual bool IsSubdir() = 0;
    virtual bool HasDir() = 0;
    virtual bool RootDirFlag() = 0;
    virtual void SetToRootDir() = 0;
    virtual err::Code SetToParentDir(char *name, const char *a, const char *b, unsigned long *index) = 0;
    virtual err::Code OpenCurrentDirectory(char *path, char *name, unsigned long *index) = 0;
    virtual err::Code SelectFile(char *name, const char *wanted, int filter, unsigned long *index) = 0;
    virtual err::Code SelectFirstFile(char *name, int filter, unsigned long *index) = 0;
    virtual err::Code SelectLastFile(char *name, int filter, unsigned long *index) = 0;
    virtual err::Code SelectNextFile(char *name, char letter, int filter, unsigned long *index) = 0;
    virtual err::Code SelectNextFile(char *name, int filter, unsigned long *index, bool wrap) = 0;
    virtual err::Code SelectPrevFile(char *name, int filter, unsigned long *index) = 0;
    virtual unsigned long CurDirEntries() = 0;
    virtual int FindFirst() = 0;
    virtual int FindNext() = 0;
    virtual long long FileSize(const char *path) = 0;
    // Empties the browser's list of this volume; it cannot fail.
    virtual void ClearFileListEntries() = 0;
    virtual int LoadFileListEntries(const char *path, int a, int b) = 0;
    virtual void SetFileListIter() = 0;
    virtual CFileManagementData *GetCurrentFileListEntry() = 0;
    virtual CFileManagementData *GetNextFileListEntry() = 0;

    // Audio files and record recovery.
    virtual err::Code RawWaveDataFileName(char *out);
    virtual bool ClosedForCFT(char *mark);
    virtual void CloseForCFT();
    virtual void OpenForCFT();
    virtual int AudioDirMatch();
    virtual void AudioDirMatch(int setting);
    virtual err::Code CopyVolWaveFileToRecovery();
    virtual void CompareRecoveryDirs();
    virtual err::Code UpdateRecoveryDirs();
    virtual void DeleteRecoveryDirFile();

protected:
    int volumeID;
    int deviceID = -1;
    int beID = -1;
    char driveLetter = '?';
    char driveLabel[9] = "?";
    char volumeName[256] = "";
    char mountPath[1024] = "";
    int fileSysType;
    int removableFlag = 0;
    int ejectFlag = 0;
    int readOnlyFlag = 0;
    int audioVolumeFlag = 0;
    unsigned long maxFileSize = kMaxFileSize;
    int cachedDirCount = 0;
    int mountCount = 0;
    unsigned long mountSerial = 0;
    long long capacity = -1;
    SDevice *device = nullptr;
    class BootSector *bootSector = nullptr;
    std::atomic<const char *> mountRefusal{nullptr};
};

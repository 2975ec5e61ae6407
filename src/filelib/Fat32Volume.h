// The volume kind of every FAT volume on the unit's own storage devices:
// native audio volumes (type 0) and FAT12/16/32 interchange volumes (type
// 1). It owns the boot sector, the cluster table and, once mounted, the root
// folder, and reaches the disk through its device object.
//
// Fat32Volume.cpp holds the geometry answers, the audio-cluster calls and
// the cluster and sector I/O; Fat32VolumeMount.cpp mount, format, unmount,
// write-back and the folder cache of up to 99 open sub-folders (most
// recently used first).
//
// Concurrency: mount, unmount, update and the folder cache hold the file
// system semaphore (FAT::TableLock, the one the table's allocation state is
// guarded by); the cache is GUARDED_BY it, so the compiler's thread-safety
// analysis checks the rule. Asking whether the volume is dirty reads the
// folders under it too: another task's lookup may drop a cached folder at
// any moment. Cluster and sector I/O take no lock (the streaming engine and
// file buffers call them from their own tasks).
#pragma once

#include <string>
#include <vector>

#include "filelib/FAT.h"
#include "filelib/HostVolume.h"

class Fat32Volume : public HostVolume {
public:
    Fat32Volume(int volumeID, int fileSysType);
    ~Fat32Volume() override;

    // The protected host volumes and the network volume keep the host's
    // behaviour.
    bool IsHostManaged() const;

    Directory *RootDir() const override { return rootDir; }

    // The open-for-recording mark in the boot area: the unit's identifier
    // while a recording may be unsaved, empty once closed. A unit without
    // an identifier marks with kDefaultOpenMark, so an unclosed recording
    // is still told apart.
    static constexpr const char *kDefaultOpenMark = "KqMORVA";
    static void UnitIdentifier(const char *text);
    static std::string UnitIdentifier();
    void OpenForCFT() override;
    void CloseForCFT() override;
    // mark: 33 bytes. True when the volume was closed (empty mark, a mark
    // not beginning "Kq", or no readable boot sector).
    bool ClosedForCFT(char *mark) override;
    int AudioDirMatch() override { return audioDirMatch; }
    void AudioDirMatch(int setting) override { audioDirMatch = setting; }
    // The folders that keep recovery copies: each writes its changed
    // sectors (the first failure is returned), or drops its ".DIR" file.
    err::Code UpdateRecoveryDirs() override;
    void DeleteRecoveryDirFile() override;
    class FAT *FAT() const override { return fat; }
    class FAT *GetFAT() const override { return fat; }
    unsigned long BytesPerCluster() const override;
    unsigned long SamplesPerCluster() const override;
    unsigned long UnusedBytesPerCluster() const override;
    bool IsRFSAligned() const override;
    bool IsNativeBWAV() const override;
    bool HasAudioMegaClusters() const override;
    unsigned long AudioMegaCount() const override;
    long long FreeBytes() override;
    unsigned long FreeKBytes(int n) override;

    err::Code Mount(int remount) override;
    // Formats: an empty table, the root folder and the volume label over the
    // partition and boot sector the formatter wrote.
    err::Code Initialize(const char *label, unsigned short sectorSize) override;
    // The unmount that brings the count to 0 writes a dirty, writable
    // volume back first (a forced one or a read-only volume never writes).
    // The system transfer (Fat32VolumeSystem.cpp): the partition code
    // (BOOTPART.386) and boot loader (BOOTLOAD.386) of a system folder, or
    // of images, laid into the boot area. err::FormatError for images that
    // are not well formed (nothing written), err::DiskFull for a loader
    // larger than a reserved area of fewer than 16 sectors; a larger area
    // takes what fits.
    err::Code TransferSystem(const char *path) override;
    err::Code TransferSystem(const FileImage *images) override;
    err::Code Unmount(int force) override;
    err::Code Update(int arg) override;
    bool IsDirty() const override;
    // The disk check: every folder's chains claimed in a check table, then
    // strays and cross-links found; repairs with the fault's repair flag.
    // Ends unmounted.
    err::Code CheckIntegrity(Fault *fault) override;
    bool IsMounted() const override;
    void Dump() const override;

    // The browser (Fat32VolumeBrowse.cpp): the host volume's file list and
    // selection walk filled from the native folders; the volume match's
    // current entry follows the selection. Damaged entries (chains that are
    // no valid metacluster chain) are hidden unless in expert mode, where
    // they carry the flag 1.
    err::Code InitExplorerPath(const char *path, int loadList) override;
    int LoadFileListEntries(const char *pattern, int recursive, int order) override;
    err::Code OpenCurrentDirectory(char *path, char *name, unsigned long *flags) override;
    err::Code SetToParentDir(char *name, const char *from, const char *wanted, unsigned long *index) override;
    err::Code SelectFile(char *name, const char *wanted, int filter, unsigned long *index) override;
    err::Code SelectFirstFile(char *name, int filter, unsigned long *index) override;
    err::Code SelectLastFile(char *name, int filter, unsigned long *index) override;
    err::Code SelectNextFile(char *name, char letter, int filter, unsigned long *index) override;
    err::Code SelectNextFile(char *name, int filter, unsigned long *index, bool wrap) override;
    err::Code SelectPrevFile(char *name, int filter, unsigned long *index) override;
    bool IsHiddenEntry(DirMatch *match, DirEntry *entry) override;
    bool IsHiddenEntry() override;
    int GetValidEntry(char *name, int *flags, DirEntry *entry) override;
    int GetValidEntry(char *name, int *flags) override;
    // The entry's chain is no valid metacluster chain.
    bool IsDamaged(DirMatch *match, DirEntry *entry) const;

    // Cluster numbers are checked against the table always:
    // err::InvalidCluster outside 2..NumClusters-1, err::NoVolume without a
    // table; err::NoSCSIDevice without a device.
    err::Code ReadCluster(void *buffer, unsigned long cluster) override;
    err::Code WriteCluster(const void *buffer, unsigned long cluster) const override;
    err::Code WriteClusters(const void *buffer, unsigned long first, unsigned long sectors) const override;
    err::Code ReadSectors(void *buffer, unsigned long sector, unsigned int count) override;
    err::Code ReadSectors(void *buffer, unsigned long cluster, unsigned long offset, unsigned int count) override;
    err::Code WriteSectors(const void *buffer, unsigned long sector, unsigned int count) const override;
    // Through the device, which may free the blocks of an image instead.
    err::Code ZeroSectors(unsigned long sector, unsigned long count, unsigned short sectorSize) const override;
    err::Code WriteSectors(const void *buffer, unsigned long cluster, unsigned long offset,
                           unsigned long count) const override;

    unsigned long FirstLogicalCluster() override { return 2; }
    unsigned long NumLogicalClusters() override;
    unsigned long LogicalCluster(unsigned long raw) override;
    ClusterID RawAudioCluster(unsigned long logical) override;
    ClusterID ReservedAudioCluster() override;
    err::Code ReclaimReservedClusters(int writeBack) override;
    void LockFreeClusters(int lock) override;
    bool IsBadCluster(unsigned long cluster) override;
    unsigned long BadClusterCount() override;

    // Files, folders and the path search (Fat32VolumeFiles.cpp). Paths are
    // volume-relative with "/" or "\" between folders; on audio volumes new
    // names are 8.3 names unless long names are asked for.
    err::Code GetFileBuffer(FileBuffer **out, const char *path, int mode, bool longNames, bool ftp) override;
    err::Code CreateFile(const char *path, unsigned char attributes) override;
    err::Code RenameFile(const char *from, const char *to) override;
    // A native volume replaces by rename, removal and rename again, as
    // every volume does; the host's one-step rename is not for it.
    err::Code ReplaceFile(const char *from, const char *to) override { return FileVolume::ReplaceFile(from, to); }
    err::Code ReserveFile(const char *path, long long bytes) override;
    err::Code RemoveFile(const char *path) override;
    err::Code LoadFile(const char *path, unsigned char **data, unsigned long *size) override
    {
        return HostVolume::LoadFile(path, data, size);
    }
    err::Code LoadFile(const char *path, FileImage *image, int chainOnly) override;
    err::Code RebuildFile(const FileImage *image) override;
    err::Code CreateDir(const char *path, int attributes, bool longNames) override;
    // A folder already on the walked path (a loop on a damaged disk) is
    // refused with 28 by the recursive walks.
    err::Code RemoveDir(const char *path, int recursive, bool throughEntry) override;
    err::Code CountEntries(const char *path, int *entries, int *damaged, long long *bytes, int recursive) override;
    err::Code CountMatches(char *pattern, int *count) override;
    err::Code InitFindFirst(DirMatch *match, const char *path, unsigned char attributes) override;
    err::Code InitFindFirst(const char *path, unsigned char attributes) override;
    void DeInitFindFirst(DirMatch *match) override;
    bool IsFile(const char *path, unsigned char attributes) override;
    long long FileSize(const char *path) override;

    // The folder cache. CachedDir takes the semaphore; the helpers below
    // it are called with it held.
    static constexpr int kCacheSize = 99;
    err::Code CheckCache(int arg) override;
    err::Code GetDir(Directory **out, DirEntry *entry, Directory *parent) override;
    int CachedDirCount() const { return cachedDirCount; }
    Directory *CachedDir(int slot) const;
    void ResetCache() REQUIRES(::FAT::TableLock());
    // Drops the cached folder object of that first cluster. err::NoError;
    // err::DirectoryNotFound when none is cached; err::DirectoryNotEmpty
    // when it is locked or dirty (it then stays).
    err::Code UncacheDir(unsigned long firstCluster) REQUIRES(::FAT::TableLock());
    void MarkYoungest(int slot) REQUIRES(::FAT::TableLock());
    void FlushOldest() REQUIRES(::FAT::TableLock());
    err::Code UpdateCache(int arg) REQUIRES(::FAT::TableLock());
    bool IsCacheDirty() const REQUIRES(::FAT::TableLock());

    // A table of the boot sector's kind over this volume (1: a check table
    // without recovery copy); null for an unknown kind or no memory.
    class FAT *NewFAT(int check);
    int FaultTolerantFlag() const { return faultTolerant; }

protected:
    bool HasNativeFolders() const override { return !IsHostManaged(); }
    // FileOpen opens the buffers GetFileBuffer makes, as they are.
    err::Code FileOpenBuffer(FileBuffer **out, const char *path, int mode, bool longNames, bool ftp) override
    {
        return GetFileBuffer(out, path, mode, longNames, ftp);
    }
    // Lays a boot loader image into the boot sector's reserved sectors and
    // writes the sector: the blocks past a reserved area of at least 16
    // sectors are dropped, a smaller area refuses an oversized loader with
    // err::DiskFull. `tag` heads the log lines.
    err::Code WriteLoader(const FileImage &loader, const char *tag);
    // Ends a system transfer that has come to status rc: the volume is
    // updated after a success and the outcome logged; returns the outcome.
    err::Code FinishTransfer(err::Code rc, const char *tag);

private:
    // Puts the volume match's current entry on the entry of that short or
    // long name; false when the folder has none.
    bool StandOnNamed(const char *name);
    // After a selection step: the current entry follows the selection and a
    // damaged one adds the flag 1.
    err::Code Settle(err::Code status, unsigned long *index);
    // Lists one folder (and with `recursive` those below it); `walked`
    // holds the first clusters of the folders above it.
    int ListFolder(const char *pattern, int recursive, int order, std::vector<uint32_t> &walked);
    // Opens the folder of an entry found by a match, for a recursive walk:
    // err::InvalidCluster when it is already on the walked path.
    err::Code EnterDir(DirMatch &match, DirEntry *e, Directory **out);
    // Creates the entry a write-mode GetFileBuffer asks for.
    DirEntry *CreateFileEntry(Directory *dir, const char *name, const char *ext, bool longNames);
    // The sector range of a cluster, or err::InvalidCluster (err::NoVolume
    // without a table) when it is not one.
    err::Code CheckCluster(unsigned long cluster, const char *what) const;
    unsigned long ClusterSectors() const;
    void Release() REQUIRES(::FAT::TableLock());

    err::Code PrepareDevice(unsigned long *sectorSize, int *tagged);
    err::Code ReadStructures(unsigned long sectorSize) REQUIRES(::FAT::TableLock());
    // Reads and checks the boot sector of the device into bootSector.
    err::Code ReadBootSector(unsigned long sectorSize, const char *context);
    // Writes back what is dirty, or logs what is dropped.
    void WriteBackOnUnmount(int force) REQUIRES(::FAT::TableLock());
    void MarkDefects();

    Directory *rootDir = nullptr;
    class FAT *fat = nullptr;
    Directory *cache[kCacheSize] GUARDED_BY(::FAT::TableLock()) = {};
    int faultTolerant = 0;
    int audioDirMatch = 1;
    // First clusters of the folders a recursive walk stands in.
    std::vector<unsigned long> walkPath;
};

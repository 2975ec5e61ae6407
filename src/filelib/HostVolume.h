// A volume that the host operating system mounts itself (the boot volume,
// the Archive partition, USB disks, further host volumes). Files are
// reached by host paths and opened as BeOSFileBuffer objects; folders are
// counted, matched, found and removed through the volume's match folder (a
// BeDirectory each operation points first).
//
// The host volume object (BVolume) comes from the host's volume roster: the
// boot volume (id 12) takes its own at construction, with its application
// and match folders on the application's folder; the others get one from
// the volume scan (BeVol).
//
// Threads: the operations that change or walk folders hold the file system
// semaphore; the match folder is the volume's shared state between those
// operations. A host find keeps its enumeration in the caller's DirMatch,
// so finds of several threads on one volume run side by side.
#pragma once

#include <memory>
#include <string>

#include "platform/Status.h"
#include "rtx/ErrorCodes.h"
#include "util/CDList.h"
#include "volume/CFileManagementData.h"
#include "volume/DirMatch.h"
#include "volume/FileVolume.h"

enum class HostPathCheck;

class HostVolume : public FileVolume {
public:
    HostVolume(int volumeID, int fileSysType);
    ~HostVolume() override;

    // Id of the network volume, which counts as mounted whatever its type.
    static constexpr int kNetworkVolumeID = 14;
    // The host folder the network volume's server is mounted on.
    static constexpr const char *kNetMountFolder = "/boot/mnt";
    // The status of a path that leaves the unit's home (see HostPathOf).
    static constexpr err::Code kPathRefused = err::PermissionDenied;

    // Host objects.
    void BeVol(BVolume *volume) override;
    BeDirectory *AppDir() override { return appDir.get(); }
    BeDirectory *MatchDir() override { return matchDir.get(); }
    err::Code GetRootDirectory(BDirectory *out) override;
    err::Code SetMountPath() override;
    // The volume's own match state.
    DirMatch &VolumeMatch() { return volumeMatch; }

    // Capacity and state.
    err::Code GetCapacity() override;
    long long FreeBytes() override;
    unsigned long FreeKBytes(int flag) override;
    bool IsMounted() const override;
    err::Code Mount(int option) override;
    void Dump() const override;
    // Re-initialises in place the FAT32 file system on the volume's device
    // (raw device path): empty FATs, an empty root folder in cluster 2 with
    // the label (11 characters), free count of the data clusters.
    // err::WriteProtected for the protected and network volumes,
    // err::InvalidBoot when the boot sector is not a valid FAT32 one
    // (nothing written), err::Failed when the device cannot be opened or
    // written.
    err::Code Initialize(const char *label, unsigned short bytesPerSector) override;
    err::Code TransferSystem(const char *path) override;
    err::Code TransferSystem(const FileImage *image) override;
    err::Code Unmount(int force) override;
    err::Code Update(int flag) override;
    bool IsDirty() const override;
    err::Code CheckIntegrity(Fault *fault) override;

    // Files.
    // With `ftp` on the network volume an FTP buffer for the path within
    // the mount folder "/boot/mnt" (23, file not found, for a path outside
    // it).
    err::Code GetFileBuffer(FileBuffer **out, const char *path, int mode, bool longName, bool ftp) override;
    // The server's path of a path below the network volume's mount folder
    // (the rest after "/boot/mnt"), or null for a path outside it.
    static const char *NetVolumeRemotePath(const char *path);
    err::Code FileOpen(FileBuffer **out, const char *path, int mode, bool longName, bool ftp) override;
    err::Code FileClose(FileBuffer *file) override;
    err::Code CreateFile(const char *path, unsigned char attributes) override;
    err::Code ReserveFile(const char *path, long long bytes) override;
    err::Code RemoveFile(const char *path) override;
    err::Code RenameFile(const char *from, const char *to) override;
    // One host rename that swaps the new file in for the old.
    err::Code ReplaceFile(const char *from, const char *to) override;
    err::Code MoveFile(const char *from, const char *to) override;
    err::Code AttribFile(const char *path, unsigned char attributes, int set) override;
    err::Code CopyFile(const char *to, const Directory *dir, const DirEntry *entry,
                       ProgressReporter *reporter) override;
    err::Code CopyFile(const char *to, const Directory *dir, const DirEntry *entry, long long offset, long long length,
                       ProgressReporter *reporter) override;
    err::Code LoadFile(const char *path, unsigned char **data, unsigned long *size) override;
    err::Code LoadFile(const char *path, FileImage *image, int flag) override;
    err::Code RebuildFile(const FileImage *image) override;
    err::Code CopyMorvaFileToHost(const char *from, const char *to, ProgressReporter *reporter) override;

    // Directories, counting and matching.
    err::Code CreateDir(const char *path, int attributes, bool longName) override;
    err::Code RemoveDir(const char *path, int recursive, bool flag) override;
    Directory *LoadDir(const char *path) override;
    err::Code ChangeDir(const char *path) override;
    err::Code CopyDir(const char *from, const char *to, int flag, ProgressReporter *reporter) override;
    err::Code CountEntries(const char *path, int *entries, int *damaged, long long *bytes, int recursive) override;
    err::Code CountMatches(char *pattern, int *count) override;
    err::Code InitFindFirst(DirMatch *match, const char *pattern, unsigned char attributes) override;
    err::Code InitFindFirst(const char *pattern, unsigned char attributes) override;
    void DeInitFindFirst(DirMatch *match) override;
    bool IsFile(const char *path, unsigned char attributes) override;
    DirEntry *FindFile(const char *path, unsigned char attributes) override;
    bool BeFindNext(DirMatch *match, char *name) override;
    err::Code RawWaveDataFileName(char *out) override;

    // Cluster, sector and cache operations, which a host volume does not have.
    err::Code ReadCluster(void *buffer, unsigned long cluster) override;
    err::Code WriteCluster(const void *buffer, unsigned long cluster) const override;
    err::Code WriteClusters(const void *buffer, unsigned long first, unsigned long sectors) const override;
    err::Code ReadSectors(void *buffer, unsigned long sector, unsigned int count) override;
    err::Code ReadSectors(void *buffer, unsigned long cluster, unsigned long offset, unsigned int count) override;
    err::Code WriteSectors(const void *buffer, unsigned long sector, unsigned int count) const override;
    err::Code WriteSectors(const void *buffer, unsigned long cluster, unsigned long offset,
                           unsigned long count) const override;
    unsigned long FirstLogicalCluster() override;
    unsigned long NumLogicalClusters() override;
    unsigned long LogicalCluster(unsigned long raw) override;
    ClusterID RawAudioCluster(unsigned long logical) override;
    ClusterID ReservedAudioCluster() override;
    err::Code ReclaimReservedClusters(int writeBack) override;
    void LockFreeClusters(int lock) override;
    bool IsBadCluster(unsigned long cluster) override;
    unsigned long BadClusterCount() override;
    err::Code CheckCache(int writeBack) override;
    err::Code GetDir(Directory **out, DirEntry *entry, Directory *parent) override;

    // The browser's file list, selection walk, current folder and current
    // entry, and the entry tests (HostVolumeBrowse.cpp). The file list is
    // the manager's list of this volume id; the selection is where its
    // iterator stands. Selection results: 0, err::EntryNotFound when nothing
    // is selected or found, kEndOfWalk when a step finds no further entry
    // (the selection then stays where it was). The browser's thread drives
    // these; the walks take the list's lock.
    static constexpr err::Code kEndOfWalk = err::NoMoreFDs;
    err::Code InitExplorerPath(const char *path, int load) override;
    // The eight entry tests; a native kind adds its damage checks.
    virtual bool IsHiddenEntry(DirMatch *match, DirEntry *entry);
    virtual bool IsHiddenEntry();
    virtual bool IsValidEntry(int type);
    virtual int GetValidEntry(char *name, int *index, DirEntry *entry);
    virtual int GetValidEntry(char *name, int *index);
    virtual bool IsValidDir();
    virtual bool IsDSET(const char *folderPath, const char *name);
    virtual bool IsValidDir(DirMatch *match, DirEntry *entry);
    DirEntry *CurrentEntry() const { return currentEntry; }

    // Browser operations.
    err::Code GetShortName(const char *longName, char *shortName) override;
    err::Code MakePathName(char *out) override;
    err::Code MakeDirName(char *out) override;
    err::Code MakeLongFileName(char *out) override;
    bool IsSubdir() override;
    bool HasDir() override;
    bool RootDirFlag() override;
    void SetToRootDir() override;
    err::Code SetToParentDir(char *name, const char *a, const char *b, unsigned long *index) override;
    err::Code OpenCurrentDirectory(char *path, char *name, unsigned long *index) override;
    err::Code SelectFile(char *name, const char *wanted, int filter, unsigned long *index) override;
    err::Code SelectFirstFile(char *name, int filter, unsigned long *index) override;
    err::Code SelectLastFile(char *name, int filter, unsigned long *index) override;
    err::Code SelectNextFile(char *name, char letter, int filter, unsigned long *index) override;
    err::Code SelectNextFile(char *name, int filter, unsigned long *index, bool wrap) override;
    err::Code SelectPrevFile(char *name, int filter, unsigned long *index) override;
    unsigned long CurDirEntries() override;
    int FindFirst() override;
    int FindNext() override;
    // The size of a file; kNoFileSize for a folder or a missing file.
    static constexpr long long kNoFileSize = -1;
    long long FileSize(const char *path) override;
    void ClearFileListEntries() override;
    int LoadFileListEntries(const char *path, int a, int b) override;
    void SetFileListIter() override;
    CFileManagementData *GetCurrentFileListEntry() override;
    CFileManagementData *GetNextFileListEntry() override;

protected:
    // The native-entry group (HostVolumeEntries.cpp) works on the native
    // folder a find attaches to its match. A plain host volume has none:
    // its host find attaches no folder, so these answer "not found" there
    // and touch nothing.
    virtual bool HasNativeFolders() const { return false; }
    err::Code CreateNativeFile(const char *path, unsigned char attributes);
    err::Code RenameNativeFile(const char *from, const char *to);

    // How an operation uses a path. Reading follows links and may name
    // the volume's root; a change may not name the root; a removal or the
    // old name of a rename acts on a link itself, never on what it names.
    enum class PathUse { Read, Change, Remove };
    // The gate every host call of this volume passes first: the host path
    // a path of this volume names, "." and ".." resolved as text and links
    // checked (platform::ConfineToHome). A path that leaves the unit's
    // home, or a change or removal of the root itself, is refused with
    // kPathRefused and a log line, and nothing is touched.
    err::Code HostPathOf(const char *path, PathUse use, std::string &host) const;
    // HostPathOf for a path beside `checkedHost`, a host path HostPathOf
    // let through just before under the same hold of the file system
    // semaphore: a shared folder is not looked at again
    // (platform::ConfineBeside). The same answers as HostPathOf.
    err::Code HostPathBeside(const char *path, PathUse use, const std::string &checkedHost, std::string &host) const;
    // The buffer FileOpen makes and opens at once, under its hold of the
    // file system semaphore: GetFileBuffer's, whose host path is then not
    // checked a second time on opening. A path with no link on its way is
    // opened here already, in the call that makes sure of that
    // (platform::OpenWithoutLinks); any other gets the whole check. A kind
    // with buffers of its own makes them here as its GetFileBuffer does.
    virtual err::Code FileOpenBuffer(FileBuffer **out, const char *path, int mode, bool longName, bool ftp);

private:
    err::Code HostPathOf(const char *path, PathUse use, std::string &host, const std::string *beside) const;
    // GetFileBuffer's work; a host buffer made with HostPathCheck::Confined
    // must be opened under the same hold of the file system semaphore.
    err::Code NewFileBuffer(FileBuffer **out, const char *path, int mode, bool ftp, HostPathCheck check);
    // The boot volume's roster volume and folders.
    void TakeOpSysObjects();
    // Starts a host find on `match` (under both semaphores).
    err::Code StartFind(DirMatch *match, const char *pattern, unsigned char attributes);

    std::unique_ptr<BVolume> beVolume;
    std::unique_ptr<BeDirectory> appDir;
    std::unique_ptr<BeDirectory> matchDir;
    DirMatch volumeMatch;

protected:
    // This volume id's file list of the manager (null without a manager),
    // and the entry the iterator stands on while it is still in the list.
    CFileManagementList *OwnFileList() const;
    CFileManagementData *SelectedEntry() const;
    // Puts the iterator on `e` (past the end for null).
    void StandOn(CFileManagementData *e);

    // Set by ChangeDir, FindFirst and FindNext; owned by its folder.
    DirEntry *currentEntry = nullptr;
    CDListIterator<CFileManagementData> fileListIter;

private:
    // Adds the entries of one host folder (and with `recurse` those below
    // it) to the file list; the number added for that folder.
    int LoadHostFolder(BeDirectory &dir, const char *path, int recurse, int order);
};

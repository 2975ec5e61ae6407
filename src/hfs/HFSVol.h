// The file system manager's volume for a Mac disk: an HFS volume worked
// through the classic HFS engine (every operation names a colon path on
// the engine's volume record), or an HFS+ volume that is only shown (its
// name, size and free space from the MDB copy the HFS+ type test left in
// the mount table; its files belong to the ZU-2424 engine, so the file,
// folder and listing operations refuse it with err::NoVolume).
//
// Every engine call goes to the volume's device (the SCSI layer's device
// id, FileVolume::DeviceID()), never to the volume id: the manager numbers
// volumes, the SCSI layer devices. A volume without a device answers
// err::NoVolume.
//
// The browsing state (listing, cursor, current directory path, listed
// folder) belongs to the one browser of the volume. The calls that change
// files hold the manager's semaphore for the whole call; the listing,
// selection and path-name calls run without it.
#pragma once

#include "hfs/HFSDirEntry.h"
#include "rtx/ErrorCodes.h"
#include "util/CDList.h"
#include "volume/FileVolume.h"

struct _hfsvol_;
class HFSDirMatch;

class HFSVolume : public FileVolume {
public:
    // The status of an operation this kind does not support.
    static constexpr err::Code kUnsupported = err::ToCode(-1);
    // Paths are converted into this many characters and the terminator.
    static constexpr int kPathMax = 255;
    // The deepest folder tree MakePathName walks.
    static constexpr int kMaxDepth = 99;
    static constexpr unsigned long kRootID = 2;

    HFSVolume(int volumeID, int fileSysType);
    ~HFSVolume() override;

    unsigned long BytesPerCluster() const override;
    unsigned long SamplesPerCluster() const override;
    unsigned long UnusedBytesPerCluster() const override;
    err::Code GetCapacity() override;
    long long FreeBytes() override;
    unsigned long FreeKBytes(int flag) override;

    void Dump() const override;
    err::Code Mount(int option) override;
    err::Code Initialize(const char *name, unsigned short sectorSize) override;
    err::Code TransferSystem(const char *path) override;
    err::Code TransferSystem(const FileImage *image) override;
    err::Code Unmount(int force) override;
    void UnmountFloppy() override {}
    bool IsDirty() const override { return true; }
    bool IsMounted() const override { return vol != nullptr; }
    err::Code CheckIntegrity(Fault *) override { return err::ToCode(1); }

    err::Code GetFileBuffer(FileBuffer **out, const char *path, int mode, bool longName, bool ftp) override;
    err::Code FileOpen(FileBuffer **out, const char *path, int mode, bool longName, bool ftp) override;
    err::Code FileClose(FileBuffer *file) override;
    err::Code CreateFile(const char *path, unsigned char attributes) override;
    err::Code ReserveFile(const char *, long long) override { return kUnsupported; }
    err::Code RemoveFile(const char *path) override;
    err::Code RenameFile(const char *from, const char *to) override;
    err::Code MoveFile(const char *from, const char *to) override;
    err::Code AttribFile(const char *, unsigned char, int) override { return kUnsupported; }
    err::Code CopyFile(const char *to, const Directory *dir, const DirEntry *entry,
                       ProgressReporter *reporter) override;
    err::Code CopyFile(const char *, const Directory *, const DirEntry *, long long, long long,
                       ProgressReporter *) override
    {
        return kUnsupported;
    }
    err::Code LoadFile(const char *, unsigned char **, unsigned long *) override { return kUnsupported; }
    err::Code LoadFile(const char *, FileImage *, int) override { return kUnsupported; }
    err::Code RebuildFile(const FileImage *) override { return kUnsupported; }
    err::Code CopyMorvaFileToHost(const char *, const char *, ProgressReporter *) override { return kUnsupported; }

    err::Code CreateDir(const char *path, int attributes, bool longName) override;
    err::Code RemoveDir(const char *path, int recursive, bool flag) override;
    Directory *LoadDir(const char *) override { return nullptr; }
    err::Code ChangeDir(const char *path) override;
    err::Code CopyDir(const char *from, const char *to, int flag, ProgressReporter *reporter) override;
    err::Code CountEntries(const char *path, int *entries, int *damaged, long long *bytes, int recursive) override;
    err::Code CountMatches(char *pattern, int *count) override;
    err::Code InitFindFirst(DirMatch *, const char *, unsigned char) override { return kUnsupported; }
    err::Code InitFindFirst(const char *pattern, unsigned char attributes) override;
    void DeInitFindFirst(DirMatch *) override {}
    bool IsFile(const char *path, unsigned char attributes) override;
    DirEntry *FindFile(const char *, unsigned char) override { return nullptr; }
    bool BeFindNext(DirMatch *, char *) override { return false; }

    err::Code ReadCluster(void *buffer, unsigned long cluster) override;
    err::Code WriteCluster(const void *buffer, unsigned long cluster) const override;
    err::Code WriteClusters(const void *buffer, unsigned long first, unsigned long sectors) const override;
    err::Code ReadSectors(void *buffer, unsigned long sector, unsigned int count) override;
    err::Code ReadSectors(void *, unsigned long, unsigned long, unsigned int) override { return err::NoError; }
    err::Code WriteSectors(const void *buffer, unsigned long sector, unsigned int count) const override;
    err::Code WriteSectors(const void *, unsigned long, unsigned long, unsigned long) const override
    {
        return kUnsupported;
    }
    unsigned long FirstLogicalCluster() override { return 0; }
    unsigned long NumLogicalClusters() override { return 0; }
    unsigned long LogicalCluster(unsigned long) override { return 0; }
    ClusterID RawAudioCluster(unsigned long logical) override;
    ClusterID ReservedAudioCluster() override;
    err::Code ReclaimReservedClusters(int) override { return err::NoError; }
    void LockFreeClusters(int) override {}
    bool IsBadCluster(unsigned long) override { return false; }
    unsigned long BadClusterCount() override { return 0; }
    err::Code CheckCache(int) override { return kUnsupported; }
    err::Code GetDir(Directory **, DirEntry *, Directory *) override { return err::NoError; }
    err::Code GetShortName(const char *longName, char *shortName) override;
    err::Code MakePathName(char *out) override;
    err::Code MakeDirName(char *out) override;
    err::Code MakeLongFileName(char *out) override;
    bool IsSubdir() override;
    bool HasDir() override { return true; }
    bool RootDirFlag() override { return dirID == kRootID; }
    void SetToRootDir() override { dirID = kRootID; }
    err::Code SetToParentDir(char *out, const char *name, const char *ignored, unsigned long *count) override;
    err::Code OpenCurrentDirectory(char *path, char *name, unsigned long *count) override;
    err::Code SelectFile(char *out, const char *name, int kind, unsigned long *count) override;
    err::Code SelectFirstFile(char *out, int kind, unsigned long *count) override;
    err::Code SelectLastFile(char *out, int kind, unsigned long *count) override;
    err::Code SelectNextFile(char *out, char letter, int kind, unsigned long *count) override;
    err::Code SelectNextFile(char *out, int kind, unsigned long *count, bool wrap) override;
    err::Code SelectPrevFile(char *out, int kind, unsigned long *count) override;
    unsigned long CurDirEntries() override { return (unsigned long)err::EntryNotFound; }
    int FindFirst() override;
    int FindNext() override;
    // The data fork's size of a file; -1 when there is none. The manager's
    // copy asks it between blocks to know the source is still there.
    long long FileSize(const char *path) override;
    void ClearFileListEntries() override {}
    int LoadFileListEntries(const char *, int, int) override { return 0; }
    void SetFileListIter() override {}
    CFileManagementData *GetCurrentFileListEntry() override { return nullptr; }
    CFileManagementData *GetNextFileListEntry() override { return nullptr; }

    // The engine flush of a mounted volume, under the manager's semaphore.
    err::Code Update();
    // A volume path (drive prefix, backslashes or slashes) as an engine
    // colon path; the length of the result, -1 (and an empty `out`) for a
    // path longer than kPathMax characters. `out` holds kPathMax + 1.
    static int ConvertPathName(char *out, const char *path);
    // Lists a folder into the volume's listing (the cursor on its first
    // entry), or into a search object's list; invisible entries are left out.
    err::Code GetDirectory(const char *path, int, int);
    err::Code GetDirectory(HFSDirMatch *match, const char *path, int, int);
    // The manager's directory copy lists a folder of the volume through it.
    err::Code InitFindFirst(HFSDirMatch *match, const char *pattern, unsigned char attributes);
    int FindFirstDir();
    int FindNextDir();
    bool IsValidDir(const HFSDirEntry *) const { return true; }
    // Formats the volume's device as an empty HFS volume named "MAC_HFS".
    err::Code InitForHFSData();

    // The browsing state, for the manager and the browsers.
    CDList<HFSDirEntry> &Listing() { return listing; }
    HFSDirEntry *Cursor() const { return cursor; }
    const char *CurrentDirectoryPath() const { return curPath; }
    unsigned long ListedFolder() const { return dirID; }
    _hfsvol_ *Record() const { return vol; }

private:
    // The engine device of the volume; -1 when it has none.
    int EngineDevice() const;
    // Whether the classic engine works this volume: mounted and HFS.
    bool Engine() const { return vol != nullptr && fileSysType != 3; }
    err::Code ListInto(CDList<HFSDirEntry> &list, const char *path, bool ownListing);
    static bool Passes(const HFSDirEntry *e, int kind);
    static bool IsDir(const HFSDirEntry *e);
    err::Code Select(char *out, HFSDirEntry *e, unsigned long *count);
    // The first entry from `from` on (itself included), walking forward or
    // back, that `take` accepts; null when none does.
    template <class Take>
    HFSDirEntry *Scan(HFSDirEntry *from, bool forward, Take take)
    {
        for (HFSDirEntry *e = from; e; e = forward ? listing.next(e) : listing.prev(e))
            if (take(e))
                return e;
        return nullptr;
    }
    // The cursor moved to the first entry from `from` on that is (or is
    // not) a folder: 1, or 0 when there is none.
    int FindFrom(HFSDirEntry *from, bool folder);
    err::Code Walk(unsigned long id, char *out, size_t size, bool trailing);
    void ClearListing();

    _hfsvol_ *vol = nullptr;
    unsigned long sectorSize = 512;
    CDList<HFSDirEntry> listing;
    HFSDirEntry *cursor = nullptr;
    char curPath[kPathMax + 1] = "";
    unsigned long dirID = 0;
};

// The engine's volumes: named places holding data sets (files) on one
// medium. Every volume kind derives from Volume and overrides only what its
// medium needs; everything else reaches files through mxDataSet
// (DataSet.h), which calls the operations here.
//
// The base does three jobs itself:
//   - Open data sets. The opened-files table maps a data-set name to its one
//     OpenedDataSet, so every mxDataSet on one name shares one handle. The
//     opened-files lock guards the table; it is never held while a kind
//     opens, creates or deletes a file, so after an open the table is asked
//     again under the lock: when another thread entered the same name
//     meanwhile, the new handle is closed and the entry found is shared.
//   - Space and backup counters. The space figures are the manager's
//     (atomics: its loop sets them while any thread reads); the bytes still
//     to back up are guarded by the data lock.
//   - The default of every virtual operation (the order follows the engine's
//     slot table; the kinds name the ones they override).
//
// The data lock is every handle's resource: mxDataSet holds it around each
// handle operation, and the kinds take it for their copies. Lock order: the
// opened-files lock (closing a shared entry makes its data set forget the
// handle under the handle's resource), then the data lock, then the bus
// I/O lock; nothing takes the opened-files lock while holding the data lock.
//
// A volume is a string hash node under its name, so a VolumeList finds it
// by name.
#pragma once

#include <atomic>
#include <cstdint>

#include "zu2424/EngineTypes.h"
#include "zu2424rt/OsSync.h"
#include "zu2424rt/TwFIFOList.h"
#include "zu2424rt/TwHashTable.h"

class AttributeList;
class DataSetHandle;
class DeviceHandle;
class FileList;
class FileSpec;
class OpenedFiles;
class SoundFileList;
class TrackQueryList;
class mxDataSet;
class mxProject;

class Volume : public TwStringHashNode {
public:
    explicit Volume(const char *name, DeviceHandle *handle = nullptr, unsigned char partition = 0);
    // Deletes the opened-files table under its lock: every open handle is
    // closed and its data sets forget this volume.
    ~Volume() override;

    const char *GetVolumeName() const { return Name(); }
    const char *GetName() const { return Name(); }
    DeviceHandle *GetDeviceHandle() const { return mHandle; }
    unsigned char GetPartition() const { return mPartition; }

    // ---- the virtual operations, in slot order ----
    // Copies `path` unchanged into `out` (cMaxDataSetName + 1 bytes).
    virtual void GetJustFileName(const char *path, char *out);
    virtual VolumeType GetVolumeType() = 0;
    virtual bool SupportsEDLFormat(EDLFormat) { return false; }
    virtual bool SupportsSoundFormat(SoundDataType) { return false; }
    virtual bool SupportsWaveForms() { return false; }
    virtual Volume *GetWaveFormVol() { return mWaveFormVol; }
    // Prepares the volume's waveform data; 0 on success.
    virtual int32_t InitWaveFormVol() { return 0; }
    virtual void DeleteWaveFormVol() {}
    virtual bool WriteProtected() { return mWriteProtected.load() != 0; }
    // Widens a request to the medium's pages; answers the alignment code.
    // The base changes nothing and answers 4.
    virtual int32_t GetDataAlignmentSize(long long &offset, unsigned long &size);
    virtual bool vRemount() { return true; }
    virtual void UnmountIfTemporary() {}
    // Free bytes a user can fill: the free space less a reserve of one
    // fifteenth of the total, never below 0.
    virtual long long GetUserSpaceAvailable();
    // Free bytes as the medium reports them now (no medium here: 0).
    virtual long long GetAvailableSpace() { return 0; }
    // The user space less the bytes still to back up (unless told to ignore
    // them), never below 0.
    virtual long long GetLastAvailableSpace(unsigned char ignoreBackups);
    virtual long long GetTotalSpace() { return 0; }
    virtual uint32_t GetPageSize() { return 1; }
    virtual uint32_t GetMinIOSize() { return 1; }
    virtual uint32_t GetHoleSize() { return GetPageSize(); }
    virtual CMutex *GetIOResource() { return nullptr; }
    virtual bool CreateFolder(const char *) { return false; }
    // A new name (the caller's, delete[]) for a data set of its own.
    virtual char *GenerateUniqueDataSetName();
    virtual bool vDataSetExists(const char *) { return false; }
    // The kind's new file, or null.
    virtual DataSetHandle *vCreateNewDataSet(const char *name, mxDataSet *ds, unsigned char mode, unsigned long size);
    // Creates through the kind and enters the new handle in the table.
    virtual DataSetHandle *CreateNewDataSet(const char *name, mxDataSet *ds, unsigned char mode, unsigned long size);
    // The kind's open of an existing file, or null.
    virtual DataSetHandle *vOpenExistingDataSet(const char *name, mxDataSet *ds, unsigned char mode) = 0;
    // The kind's data-set name of `file` under the folder `root`, into
    // `out` (cMaxDataSetName + 1 bytes); the base takes the file name.
    virtual void vFileNameAndRootToDataSetName(const char *file, const char *root, char *out);
    // Lets go of `ds`'s share of its handle; the last share closes it.
    virtual void CloseDataSet(mxDataSet *ds);
    virtual bool vDeleteDataSet(const char *) { return true; }
    // The handle's cursor; 0 for null.
    virtual long long GetPosition(DataSetHandle *handle);
    virtual unsigned long ReadData(DataSetHandle *handle, long long offset, unsigned long itemSize,
                                   unsigned long itemCount, void *buf) = 0;
    virtual unsigned long WriteData(DataSetHandle *, long long, unsigned long, unsigned long, const void *, bool)
    {
        return 0;
    }
    // WriteData at the handle's size, without overview.
    virtual unsigned long WriteToEnd(DataSetHandle *handle, unsigned long itemSize, unsigned long itemCount,
                                     const void *buf);
    virtual long long MaxFileLength() { return cMaxFSByteLength; }
    virtual bool SupportsHoles() { return false; }
    virtual long long BlastHole(DataSetHandle *, long long, long long) { return 0; }
    virtual void CommitWrites(DataSetHandle *) {}
    virtual void Truncate(DataSetHandle *, long long) {}
    virtual void LoadAttributes(mxDataSet *) {}
    virtual bool StoreAttributes(mxDataSet *, AttributeList *) { return true; }
    virtual bool ClearAttributes(mxDataSet *) { return true; }
    // Adds the volume's tracks in `format` to `list`; nothing here.
    virtual void FillQueryList(EDLFormat format, TrackQueryList *list);
    // A new empty list (the caller's), keys in their own case.
    virtual SoundFileList *CreateSoundFileList();
    virtual SoundFileList *GetSoundFileList() { return CreateSoundFileList(); }
    virtual SoundFileList *GetSoundFileListInRootDir(const char *root);
    // A new empty list (the caller's).
    virtual FileList *GetFileListInRootDir(const char *root);
    virtual EDLFormat GetDefaultEDLFormat() { return kEDLNone; }
    // A new project "<volume>:<name>" (the caller's) with one file
    // spec on this volume, not yet on disk.
    virtual mxProject *CreateProject(EDLFormat format, const char *name, const char *, const char *);
    virtual void CreateProjectFolders(mxProject *) {}
    // Writes a changed project that has tracks; true when written.
    virtual bool UpdateTLProject(mxProject *project, FileSpec *spec);
    // False when write protected or not an OpenRI project.
    virtual bool UpdateProject(mxProject *project, FileSpec *spec);
    // Deletes the project file when the project's first file spec
    // is on this volume; false otherwise and for an unknown project.
    virtual bool DeleteProject(EDLFormat format, const char *projectId);
    virtual void DeleteEmptyDirs() {}
    // The data set's time stamp string into `out` (11 bytes): the base
    // answers the current time.
    virtual void GetTimeStampString(mxDataSet *ds, char *out);
    virtual void SetTimeStampString(mxDataSet *, const char *) {}
    // Seconds since 1970 of the data set's time stamp.
    virtual int64_t GetModificationTime(mxDataSet *ds);

    // ---- open data sets ----
    // Shares the handle of an open entry of that name, or opens through the
    // kind; null when the kind cannot.
    DataSetHandle *OpenExistingDataSet(const char *name, mxDataSet *ds, unsigned char mode);
    // Open here, or present on the medium.
    bool DataSetExists(const char *name);
    bool DataSetExists(const char *file, const char *root);
    // False for a missing name, and for an open one (reported: "Trying to
    // delete opened file"); otherwise the kind's delete.
    bool DeleteDataSet(const char *name);
    void FileNameAndRootToDataSetName(const char *file, const char *root, char *out);
    bool Remount() { return vRemount(); }
    // The entries of the table (for checks and reports).
    uint32_t OpenedCount();
    // The data sets sharing the entry of `name`; 0 when it is not open.
    uint32_t SharersOf(const char *name);
    // The shared handle of the entry of `name`; null when it is not open.
    DataSetHandle *GetOpenedHandle(const char *name);

    // ---- space and backups ----
    void SetSpaceAvailable(long long bytes) { mSpaceAvailable.store(bytes); }
    void SetSpaceRecoverable(long long bytes) { mSpaceRecoverable.store(bytes); }
    void SetSpaceTotal(long long bytes) { mSpaceTotal.store(bytes); }
    long long GetSpaceAvailable() const { return mSpaceAvailable.load(); }
    long long GetSpaceRecoverable() const { return mSpaceRecoverable.load(); }
    long long GetSpaceTotal() const { return mSpaceTotal.load(); }
    void ResetBytesToBackup();
    void IncrementBytesToBackup(long long bytes);
    // Subtracts when less than the counter holds; otherwise the counter is 0.
    void DecrementBytesToBackup(long long bytes);
    long long GetBytesToBackup();

    void SetWriteProtect(unsigned char on) { mWriteProtected.store(on != 0 ? 1 : 0); }
    bool IsWriteProtected() { return WriteProtected(); }
    CMutex *GetDataResource() RETURN_CAPABILITY(mDataLock) { return &mDataLock; }

    // The current time stamp string into `out` (11 bytes).
    static void GetCurrentStampString(char *out);
    // An eight-character form of `src` for media with short names; answers
    // the characters written, 0 (nothing written) when `outSize` is 7 or
    // less. See Volume.cpp for the mapping.
    static int MakeShortFileName(const char *src, char *out, int outSize);

protected:
    // Closes every open handle (their data sets forget this volume). A kind
    // whose handles need the kind to close calls it in its own destructor;
    // the base's destructor does it for the others.
    void CloseOpenedFiles();

private:
    DeviceHandle *mHandle;  // not owned: the manager's device list owns it
    unsigned char mPartition;
    CMutex mOpenedFilesLock;
    OpenedFiles *mOpenedFiles GUARDED_BY(mOpenedFilesLock);
    CMutex mDataLock;
    std::atomic<unsigned char> mWriteProtected{0};
    std::atomic<long long> mSpaceAvailable{0};
    std::atomic<long long> mSpaceRecoverable{0};
    std::atomic<long long> mSpaceTotal{0};
    long long mBytesToBackup GUARDED_BY(mDataLock) = 0;
    Volume *mWaveFormVol = nullptr;
};

// A volume whose medium is read and written in pages.
class PagedVolume : public Volume {
public:
    using Volume::Volume;

    uint32_t GetPageSize() override { return mPageSize; }
    uint32_t GetMinIOSize() override { return mMinIOSize; }
    // Takes the offset back to its page start (the difference goes to the
    // size), rounds the size up to whole pages and at least the minimum
    // I/O size; answers the alignment code.
    int32_t GetDataAlignmentSize(long long &offset, unsigned long &size) override;

protected:
    // A page size of 0 counts as 1.
    void SetPageSize(uint32_t bytes) { mPageSize = bytes != 0 ? bytes : 1; }
    void SetMinIOSize(uint32_t bytes) { mMinIOSize = bytes; }
    void SetAlignmentCode(uint32_t code) { mAlignment = code; }

private:
    uint32_t mPageSize = 1;
    uint32_t mMinIOSize = 1;
    uint32_t mAlignment = 4;
};

// A volume of a file system the host mounts (kind 1, "NON_STD").
class NativeVolume : public PagedVolume {
public:
    using PagedVolume::PagedVolume;
    VolumeType GetVolumeType() override { return kNonStdVolume; }
    DataSetHandle *vOpenExistingDataSet(const char *, mxDataSet *, unsigned char) override { return nullptr; }
    unsigned long ReadData(DataSetHandle *, long long, unsigned long, unsigned long, void *) override { return 0; }
};

// A volume of the host's file system. Its files and folders come with the
// host volume layer; until then it holds no files and answers the space
// figures the manager stored.
class StandardVolume : public NativeVolume {
public:
    StandardVolume(const char *name, DeviceHandle *handle) : NativeVolume(name, handle) {}
    static Volume *Creator(const char *name, DeviceHandle *handle) { return new StandardVolume(name, handle); }
    // "boot[%ld]" of the creation time of "/boot", made once.
    static const char *DefaultNativeVolumeName();
    long long GetAvailableSpace() override { return GetSpaceAvailable(); }
    long long GetTotalSpace() override { return GetSpaceTotal(); }
    EDLFormat GetDefaultEDLFormat() override { return kEDLOpenRI; }
};

// A partition of a Mac disk on the SCSI bus (kind 3). Its files come with
// the Mac volume layer; until then it holds none and answers the space
// figures the manager stored.
class MACVolume : public PagedVolume {
public:
    MACVolume(const char *name, DeviceHandle *handle, unsigned char partition) : PagedVolume(name, handle, partition) {}
    VolumeType GetVolumeType() override { return kHFSVolume; }
    DataSetHandle *vOpenExistingDataSet(const char *, mxDataSet *, unsigned char) override { return nullptr; }
    unsigned long ReadData(DataSetHandle *, long long, unsigned long, unsigned long, void *) override { return 0; }
    long long GetAvailableSpace() override { return GetSpaceAvailable(); }
    long long GetTotalSpace() override { return GetSpaceTotal(); }
    EDLFormat GetDefaultEDLFormat() override { return kEDLOpenRI; }
};

// One of the recorder's own volumes (the manager's table 8; it reports kind
// 1 itself). Its files come with the recorder volume layer.
class mxMorvaVolume : public NativeVolume {
public:
    mxMorvaVolume(const char *name, DeviceHandle *handle) : NativeVolume(name, handle) {}
    long long GetAvailableSpace() override { return GetSpaceAvailable(); }
    long long GetTotalSpace() override { return GetSpaceTotal(); }
    EDLFormat GetDefaultEDLFormat() override { return kEDLOpenRI; }
};

// The volumes of one kind: found by exact name, walked in order of
// addition. Adding and removing never delete; destroying the list deletes
// the volumes still in it. The volume manager's table lock guards it.
class VolumeList : public TwStringHashTable {
public:
    VolumeList() : TwStringHashTable(7, false) {}
    ~VolumeList() override;

    void AddVolume(Volume *volume);
    void RemoveVolume(Volume *volume);
    Volume *FindVolume(const char *name);
    Volume *GetFirstVolume() { return mOrder.Head(); }
    Volume *GetNextVolume(Volume *volume) { return mOrder.GetNext(volume); }
    uint32_t Count() const { return mOrder.Size(); }

private:
    TwFIFOList<Volume> mOrder;
};

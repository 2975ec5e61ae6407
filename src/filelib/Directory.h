// The in-memory image of one folder of a native FAT volume: the root (a
// fixed area of sectors on FAT12/16, a cluster chain on FAT32) or a
// sub-folder named by an entry in its parent. Entries are held in units of
// one cluster (the fixed root is one unit) with one dirty bit per sector.
//
// On native broadcast-wave volumes the audio folder keeps a second, parallel
// set of entries, the real entries, which are what the disk holds: a
// recording "n.WAV" whose first cluster is its broadcast-wave header. The
// entries every other part uses are derived from them: "n.SND", one
// cluster smaller, starting at the first audio cluster. Only real units are
// written, and only by a forced Update.
//
// A folder whose chain fails the metacluster test, is circular or is longer
// than the FAT folder limit of 65,536 entries (2 MiB) has a bad chain: it
// is shown as one empty unit and never written, so a damaged disk cannot
// make the volume allocate gigabytes for one folder.
//
// Concurrency: Update, NewEntry, NewRealEntry, SetDirty, NumEntries and the
// entry operations hold the file system semaphore; Read, Write, Grow,
// Initialize and CheckHotSwap run under the volume, which holds it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "filelib/DirEntry.h"
#include "filelib/DirtyMask.h"
#include "filelib/FileSystemLock.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ThreadSafety.h"

class BwavHeaderInfo;
class ChainCensus;
class FileBuffer;
class FileVolume;
class FAT;
class Fault;
class ProgressReporter;

// Hot swaps found, and folders moved under an open image. Raised by the
// disk layer on any task, taken by the root page's tick in one exchange.
extern std::atomic<int> FILEDIR_HackSwapCount;
extern std::atomic<int> FILEDIR_HackErrorCount;

class Directory {
public:
    // The FAT limit of entries in one folder.
    static constexpr long kMaxEntries = 65536;

    Directory(FileVolume *volume, DirEntry *entry, Directory *parent, unsigned int recovery);
    ~Directory();
    Directory(const Directory &) = delete;
    Directory &operator=(const Directory &) = delete;

    FileVolume *Volume() const { return volume; }
    DirEntry *Entry() const { return entry; }
    DirEntry *Entry(int i) const;
    DirEntry *RealEntry(int i) const;
    // The folder's own entry among its parent's real entries.
    DirEntry *RealEntry() const { return realEntry; }
    void RealEntry(DirEntry *e) { realEntry = e; }
    Directory *Parent() const { return parent; }
    int EntryCount() const { return entryCount; }
    int EntriesPerUnit() const { return unitSize / DirEntry::kSize; }
    // kNoIndex when the pointer lies in no unit.
    static constexpr int kNoIndex = -1;
    int EntryIndex(const DirEntry *e) const;
    bool RootDirFlag() const { return !entry || entry == &rootEntry; }
    bool SubDirFlag() const { return entry != nullptr; }
    bool IsDirty() const REQUIRES(FileSystemLock()) { return dirty.IsDirty() != 0; }
    bool IsLocked() const { return lockCount != 0; }
    void IncLockCount() { ++lockCount; }
    void DecLockCount() { --lockCount; }
    int AnAudioDir() const { return audioFlag; }
    void AnAudioDir(int flag) { audioFlag = flag; }
    int AUserSubDir() const { return userFlag; }
    void AUserSubDir(int flag) { userFlag = flag; }
    bool HasRealEntries() const;
    bool HasBadChain() const { return badChain; }
    int UnitCount() const { return unitCount; }
    int RealUnitCount() const { return realUnitCount; }
    int UnitSize() const { return unitSize; }
    unsigned SectorCount() const { return sectorCount; }

    // Clusters through the volume's table.
    uint32_t FirstCluster() const;
    uint32_t FirstCluster(const DirEntry *e) const;
    void FirstCluster(DirEntry *e, unsigned long c);
    uint32_t FirstRealCluster() const;
    uint32_t FirstRealCluster(const DirEntry *e) const;
    void FirstRealCluster(DirEntry *e, unsigned long c);

    // I/O.
    err::Code Read() REQUIRES(FileSystemLock());
    err::Code Write() REQUIRES(FileSystemLock());
    err::Code Update(int force);
    err::Code ReadSectors(unsigned long first, unsigned int count) REQUIRES(FileSystemLock());
    err::Code WriteSectors(unsigned long first, unsigned int count) const REQUIRES(FileSystemLock());
    uint64_t MapSector(unsigned long s) const;
    err::Code CheckHotSwap(int repair) REQUIRES(FileSystemLock());

    // Growth and allocation.
    err::Code Grow(int count) REQUIRES(FileSystemLock());
    err::Code GrowReal(int count) REQUIRES(FileSystemLock());
    err::Code UnitCount(int count) REQUIRES(FileSystemLock());
    void ResetUnit(DirEntry *unit);
    DirEntry *NewEntry(int atEnd);
    DirEntry *NewRealEntry(int atEnd);
    void SetDirty(const DirEntry *e);
    void SetDirty(int unit);
    // Marks e dirty after a write changed its size, first cluster or time.
    // Only the real entries of an audio folder reach the disk, so the real
    // entry follows: a plain copy takes the same values; one whose header
    // is linked ("WAV") keeps the header first, linked in front of the
    // data, and counts it in its size.
    void EntryDataChanged(DirEntry *e);
    err::Code Initialize(int audio, int user) REQUIRES(FileSystemLock());

    // Entries (DirectoryEntries.cpp).
    DirEntry *CreateEntry(const char *name, const char *ext, unsigned char attrib, int atEnd);
    DirEntry *CreateEntry(const char *pattern, unsigned char attrib);
    DirEntry *CreateRealEntry(const char *name, const char *ext, unsigned char attrib, bool atEnd);
    DirEntry *CreateRealEntry(const char *pattern, unsigned char attrib);
    DirEntry *CreateRealEntry(DirEntry *from);
    void Pattern(DirEntry *e, const char *pattern);
    void NameEntry(DirEntry *e, const char *name);
    // err::DuplicateFilename when another entry has the new name;
    // err::CantExecuteCommand when a recording whose
    // header is linked would lose its "SND" extension. The real entry
    // follows, so the rename reaches the disk.
    err::Code RenameEntry(DirEntry *e, const char *pattern);
    DirEntry *ResetEntry(const char *name, const char *ext, unsigned char attrib);
    DirEntry *ResetEntry(const char *pattern, unsigned char attrib);
    void FreeClusterChain(DirEntry *e);
    // Deletes the entry and the long-name run in front of it.
    err::Code RemoveEntry(DirEntry *e, int freeChain);
    err::Code MoveEntry(DirEntry *dst, Directory *from, DirEntry *src);
    // Moves an entry into this folder, its long name with it; err::NoError,
    // err::NoMemory or err::DuplicateFilename.
    err::Code MoveEntry(Directory *from, DirEntry *src);
    // Moves a sound file's entry (its clusters, never its data) from another
    // folder onto the new audio entry dst; the source's long name goes.
    err::Code MoveAudioEntry(DirEntry *dst, Directory *from, DirEntry *src);
    // The first entry (not empty, not a long-name part) with these 11 name
    // bytes; selector 1 takes plain files only.
    DirEntry *FindEntry(const uint8_t *name11, int selector) const;

    // Copies (DirectoryCopy.cpp). Each reports to a reporter that may be
    // null; a non-zero answer of the reporter stops the copy and is its
    // result. The copies that move clusters let other tasks take the file
    // system semaphore between batches of at most kCopyBatch clusters and
    // then check that both entries are still there (else err::FileWriteError), so a long
    // copy does not hold up recording.
    static constexpr int kCopyBatch = 8;
    // Into a new entry of the source's name: err::TooManyFiles when none can be made.
    err::Code CopyEntry(const Directory *from, const DirEntry *src, ProgressReporter *reporter);
    // Into a given entry: cluster to cluster between two aligned audio
    // volumes of one cluster size, else through open-file buffers.
    err::Code CopyEntry(DirEntry *dst, const Directory *from, const DirEntry *src, ProgressReporter *reporter);
    // The clusters of a byte range, dst's old chain freed first. dst's size
    // grows as clusters arrive, so a copy that fails keeps the size of what
    // was copied. With waveMap each cluster pair is recorded for the volume
    // copy's waveform data; with header the source's first cluster is a
    // broadcast-wave header made to describe the range.
    err::Code CopyEntry(DirEntry *dst, const Directory *from, const DirEntry *src, long long start, long long length,
                        ProgressReporter *reporter, int waveMap, int header);
    // Between two open files through the caller's buffer: err::FileReadError
    // when the source ends early, err::FileWriteError when nothing could be written.
    static err::Code CopyEntry(FileBuffer *dst, FileBuffer *src, long long start, long long length,
                               unsigned char *buffer, int bufferSize, ProgressReporter *reporter);
    // From a host path (or, viaFtp, the server path from its tenth
    // character on) into an entry of this folder.
    err::Code CopyEntry(DirEntry *dst, const char *path, unsigned char *buffer, int bufferSize, bool viaFtp,
                        ProgressReporter *reporter);
    // The same for audio files: in a folder with real entries the data go
    // into the real entry ("WAV") and dst becomes its derived "SND" entry.
    err::Code CopyAudioEntry(DirEntry *dst, const Directory *from, const DirEntry *src, ProgressReporter *reporter);
    err::Code CopyAudioEntry(DirEntry *dst, const char *path, unsigned char *buffer, int bufferSize, bool viaFtp,
                             ProgressReporter *reporter);
    // This folder's tree into another folder (of another volume). Damaged
    // chains and folders that lead back into the walk are passed over; err::InvalidCluster
    // when a folder loop was (the rest is copied). waveMap records the
    // cluster pairs of this folder's files and of its AUDIO subfolder, never
    // those of another subfolder's tree, whatever order the folders are in.
    err::Code CopyDir(Directory *to, ProgressReporter *reporter, int waveMap);
    // A file one cluster per call: block 0 opens it, lastBlock closes it.
    err::Code NetReadEntry(unsigned char *buffer, Directory *dir, DirEntry *e, int block, int lastBlock);
    err::Code NetWriteEntry(unsigned char *buffer, Directory *dir, DirEntry *e, int block, int lastBlock);

    // Tape transfers (DirectoryTape.cpp). The tape is a volume id whose
    // device is the tape drive of the same device id. Files go in batches
    // of at most 8 clusters; with partialTail the last cluster of a file
    // goes as only its sectors in use (request k + 0x8000), so a file
    // takes exactly its 512-byte blocks on tape.
    // Backup: a file's range (with header, a broadcast-wave header cluster
    // first, its RIFF sizes made those of the range).
    err::Code BackupEntry(int tape, const DirEntry *e, long long start, long long length, int partialTail,
                          ProgressReporter *reporter, int header) const;
    // Restore: `length` bytes into a fresh chain of e. A tape that ends
    // early keeps the clusters read and their size ("WHAT GIVES?").
    err::Code RestoreEntry(int tape, DirEntry *e, unsigned long length, int partialTail, ProgressReporter *reporter);
    err::Code RestoreAudioEntry(int tape, DirEntry *e, unsigned long length, int partialTail,
                                ProgressReporter *reporter);
    // The folder's own clusters ("."), then every valid file, in order.
    // Backup and Restore take no semaphore of their own (each file's
    // restore holds the file system semaphore): the archiver and the tar
    // writer call them.
    err::Code Backup(int tape, ProgressReporter *reporter);
    // The reverse: the saved folder is read and checked first, the files
    // come back under temporary names and replace the folder's files only
    // when every one came back; a blank or foreign tape changes nothing.
    err::Code Restore(int tape, ProgressReporter *reporter);
    // Passes over that many blocks of the tape behind a volume id.
    static err::Code SkipTapeBlocks(int tape, uint64_t blocks);

    // The folder check (DirectoryCheck.cpp), under the semaphore the
    // volume's check holds.
    err::Code CheckIntegrity(FAT *check, Fault *fault) REQUIRES(FileSystemLock());
    err::Code CheckFile(DirEntry *e, FAT *check, Fault *fault) REQUIRES(FileSystemLock());
    err::Code CheckNormalFile(DirEntry *e, FAT *check, Fault *fault) REQUIRES(FileSystemLock());
    err::Code CheckSubdirFile(DirEntry *e, FAT *check, Fault *fault) REQUIRES(FileSystemLock());
    void TruncateFile(DirEntry *e, FAT *check, unsigned long clusters);
    // Before a repairing check: counts every chain this folder and the
    // folders below it hold (ChainCensus.h); err::NoError or err::NoMemory.
    err::Code TakeCensus(ChainCensus *census) REQUIRES(FileSystemLock());

    // Long names (DirectoryLFN.cpp).
    DirEntry *CreateLFNEntry(const char *name, const char *ext, unsigned char attrib, bool forceLong);
    DirEntry *CreateLFNEntries(const char *shortName, const char *ucs2, int length);
    static uint8_t CreateLFNCheckSum(const char *shortName);
    // err::NoError when the folder holds an entry of that 11-byte short
    // name, else err::EntryNotFound.
    err::Code FindShortName(const unsigned char *shortName) const;
    err::Code UniqueShortName(const char *name, const char *ext, char *out);
    err::Code GetLongFileName(unsigned char *firstPart, char *out);
    // The short name of entry `index` and, when longOut is given, its long
    // name (the short one where it has none or it cannot be read).
    // err::NoError; err::EntryNotFound when the index holds no entry; the
    // long name's read failure.
    err::Code MakeFileName(char *shortOut, char *longOut, int index);
    DirEntry *RenameLFNEntry(DirEntry *e, const char *name, const char *unused, unsigned char unusedAttrib);
    DirEntry *RenameLFNEntries(DirEntry *e, const char *shortName, const char *ucs2, int length);
    // Marks the long-name run in front of entry i deleted.
    void RemoveLFNRun(int i);

    // Broadcast-wave header clusters (DirectoryBWAV.cpp). The header of the
    // file at entry n is written into cluster h and linked in front of the
    // audio through real entry n ("n.WAV", size + one cluster).
    // Queues a header for the next forced update; the list owns it.
    void AddNewBwavHeaderInfo(BwavHeaderInfo *info);
    static int PendingHeaderCount(int volumeID);
    // Writes the queued headers of this folder's volume; how many. A header
    // that finds no free cluster (a full disk) stays queued for the next
    // update, and its file is kept as plain audio meanwhile
    // (KeepAudioWithoutHeader).
    int FlushPendingHeaders();
    // Real entry n, not yet led by a header, made a plain copy of entry n:
    // its first cluster and size those of the audio, so the chain recorded
    // is the file's on the disk (until its header is linked the real
    // entry's first cluster is none, and its size counts the header).
    // False when entry n holds no file or already has its header.
    bool KeepAudioWithoutHeader(unsigned long fileNumber);
    // Drops the headers still queued for a volume whose table and folders
    // go: they name its files, and must never be written onto the next
    // disk mounted under the same volume number.
    static void DropPendingHeaders(const FileVolume *owner);
    int InsertWaveHeader(BwavHeaderInfo *info);
    // The header cluster written, 0 when none.
    unsigned long WriteBWAVHeader(BwavHeaderInfo *info, int useRecordCluster);
    unsigned long GetBWAVHeaderCluster(unsigned long fileNumber, int *isNew);
    int FixDirAndFatForWaveHdr(unsigned long headerCluster, unsigned long fileNumber);
    // Rewrites a header in place for a file of `fileBytes` audio bytes (its
    // data: their whole frames); a header that cannot be read (its status)
    // or holds no "RIFF" (err::DataCorrupted) is left as it is.
    err::Code BWAVHeaderNewInfo(unsigned long headerCluster, unsigned long fileBytes, unsigned long long timeReference,
                                const char *description, int originatorKind);
    // After e's size changed: the lengths its linked header gives (RIFF
    // size, data size) and the real entry's size follow, so the file ends
    // where its RIFF does. Nothing is done for a file without a header, or
    // over a cluster that is none.
    err::Code BWAVHeaderLengths(DirEntry *e);
    // BWAVHeaderLengths for every entry of the folder's dirty sectors.
    void FollowHeaderLengths() REQUIRES(FileSystemLock());
    int GetBWAVHeaderProjectNumber(unsigned long cluster) const;
    int GetBWAVHeaderTrackNumber(unsigned long cluster) const;
    void GetBWAVHeaderDate(unsigned long cluster, char *out) const;
    void GetBWAVHeaderTime(unsigned long cluster, char *out) const;
    unsigned long long GetBWAVHeaderStartSample(unsigned long cluster) const;
    static void DumpBWAVHeader(const unsigned char *header);

    // Record recovery (DirectoryRecovery.cpp). While record recovery is on
    // the audio folder of a volume whose table keeps a recovery copy keeps
    // one too: its entries (the real ones on broadcast-wave volumes) as of
    // the last read, changed by the recovery task's messages and mirrored
    // once a tick into a ".DIR" file; beside it the header records of new
    // recordings (".HDR") and the partial regions of each track (".REG").
    // The task changes the copy under the copy's own lock.
    bool KeepsRecoveryCopy() const { return recoveryParts != nullptr; }
    err::Code WriteRecoveryDir();
    // Writes the sectors changed since the last tick; 0 when there was
    // nothing to write, else the first failure (the marks then stay).
    err::Code UpdateRecoveryDir();
    // 1 when the newest ".DIR" file found when the folder was made agrees
    // with the copy just read, else 0 (also without such a file).
    int CompareRecoveryDir();
    // Entry `index` of the copy takes the 32 bytes; an index outside the
    // copy is dropped and logged (FileNotFound).
    err::Code CopyRecoveryEntry(const DirEntry *entry, int index);
    void SetRecoveryDirty(int unit);
    // err::NoMemory when the units cannot be had (the copy is then as before).
    err::Code GrowRecovery(int units);
    err::Code RecoveryUnitCount(int units);
    // Null outside the copy.
    const DirEntry *RecoveryEntry(int index) const;
    err::Code WriteRecoveryWavHeaderFile();
    err::Code AddRecoveryWavHeader(const BwavHeaderInfo *record, int count);
    err::Code DestroyRecoveryWavHeaders();
    void TruncateRecoveryWavHeaders();
    err::Code AddRecoveryRegion(int track, const char *data, int length);
    void TruncateRecoveryRegListFiles();
    err::Code DeleteRecoveryDirFile();
    // The files of the set (recorder paths); "" without a copy.
    std::string RecoveryDirPath() const;
    std::string RecoveryHeaderPath() const;
    std::string RecoveryRegionPath(int track) const;
    std::string PreviousRecoveryDirPath() const;

    // Counts and texts.
    int NumEntries() const;
    int FileCount() const;
    unsigned long ClusterCount() const;
    unsigned long ClusterCount(const DirEntry *e) const;
    bool IsClusterCrossLinked(unsigned long cluster, char *name);
    // "d:\PATH\NAME" of entry i (or of the folder itself for -1), each
    // part its long name where it has one. `out` holds 1,024 bytes.
    void MakePathName(char *out, int i) const;
    // The folder's own name as its parent holds it; "/" for the root.
    void MakeDirName(char *out) const;
    void Dump() const;

private:
    // The steps of a cluster copy of an entry and of a folder tree's copy
    // (DirectoryCopy.cpp).
    struct ClusterCopy;
    struct TreeCopy;
    // The steps of a folder's restore from tape (DirectoryTape.cpp).
    struct TapeRestore;
    class FAT *Table() const;
    err::Code RepairChain(DirEntry *e, FAT *check, Fault *fault, uint32_t expected, bool wave);
    unsigned long BytesPerSector() const;
    unsigned long BytesPerCluster() const;
    int SectorsPerUnit() const { return int(unitSize / BytesPerSector()); }
    bool Loaded() const REQUIRES(FileSystemLock()) { return loaded; }
    // This folder's changed sectors, then the volume's table and cache.
    err::Code WriteBack();
    // The first 1,024 bytes of a header cluster; zeros when unreadable.
    bool ReadBWAVHeader(unsigned long cluster, uint8_t *out) const;
    // Derives the entries of the sectors just read from the real entries.
    void DeriveEntries(unsigned long first, unsigned int count) REQUIRES(FileSystemLock());
    uint8_t *SectorBytes(std::vector<std::unique_ptr<uint8_t[]>> &from, unsigned long s) const;
    const uint8_t *SectorBytes(const std::vector<std::unique_ptr<uint8_t[]>> &from, unsigned long s) const;
    // Buffers for `count` units, the new ones zeroed; false when memory
    // runs out (the set is then as before).
    bool GrowUnits(std::vector<std::unique_ptr<uint8_t[]>> &set, int count) REQUIRES(FileSystemLock());
    DirEntry *FindNew(bool real, int atEnd) REQUIRES(FileSystemLock());
    std::string OwnName() const;
    std::string NameOf(int i) const;
    // The 11 bytes of a unique short name for `name` and its UCS-2 form;
    // needLong tells whether long-name parts are wanted. 0, or a failure.
    err::Code MakeShortName(const char *name, bool forceLong, unsigned char *out11, unsigned char *ucs2, int *length,
                            bool *needLong);

    // Fixed at construction.
    FileVolume *volume;
    DirEntry *entry;
    Directory *parent;
    DirEntry rootEntry{};
    int unitSize = 0;
    unsigned int recoveryFlag;
    DirEntry *realEntry = nullptr;

    // The cached folder. Its units and their counts change only under the
    // file system semaphore: every member that changes them REQUIRES it (or
    // takes it), which the analysis checks. They are read without it: the
    // entry and count accessors answer any task, as reading the table's
    // links does, so a folder another task is growing may be seen before
    // or after the growth, never torn within one unit.
    int entryCount = 0;
    unsigned sectorCount = 0;
    std::vector<std::unique_ptr<uint8_t[]>> units;
    std::vector<std::unique_ptr<uint8_t[]>> realUnits;
    // The record recovery task asks every registered folder whether it is
    // the audio folder while another task may still be reading it in.
    std::atomic<int> audioFlag{0};
    int userFlag = 0;
    bool badChain = false;
    int unitCount = 0;  // units of the folder (buffers come with Read or Initialize)
    int realUnitCount = 0;
    // The write-back state and the search hints: only ever touched under
    // the semaphore.
    DirtyMask dirty GUARDED_BY(FileSystemLock());
    int nextNewEntry GUARDED_BY(FileSystemLock()) = 0;
    int nextNewRealEntry GUARDED_BY(FileSystemLock()) = 0;
    uint64_t firstSector GUARDED_BY(FileSystemLock()) = 0;
    bool loaded GUARDED_BY(FileSystemLock()) = false;
    std::vector<uint8_t> sectorBuffer GUARDED_BY(FileSystemLock());
    // Tasks that keep the folder in its volume's cache (open files, a copy
    // walking it); taken and given back with or without the semaphore.
    std::atomic<int> lockCount{0};
    // The open file of a network transfer (NetReadEntry, NetWriteEntry).
    FileBuffer *transferFile = nullptr;

    // Record recovery (DirectoryRecovery.cpp).
    struct RecoveryParts;
    void SetUpRecovery();
    // Fills the copy from the units just read (real units where kept).
    void RefreshRecovery();
    // The copy takes the sectors just written back and marks them.
    void RecoverWrittenSectors(const DirtyMask &written);
    // Posts a message about this folder when it keeps a recovery copy.
    void PostRecovery(int code, unsigned long value) const;
    err::Code RecoveryDirWriteSectors(void *file, unsigned long first, unsigned int count) const;
    struct RecoveryPartsDeleter {
        void operator()(RecoveryParts *parts) const;
    };
    std::unique_ptr<RecoveryParts, RecoveryPartsDeleter> recoveryParts;
};

// The archive task: backup, restore, export, import, discard and salvage run
// on it. Any thread asks it for work through a request operation; the task
// answers each request on its own thread and runs the handler, and keeps a
// state, a mode, a status line and a mailbox of two-line messages that the
// archive dialogs and the network remote read on their ticks.
//
// Requests. Each request operation (Reset, Abort, Ready, Set, Resume,
// Confirm, Backup, Restore, Export, Import, Discard, Salvage) takes the
// "Archiver::Sync" semaphore, so one request is in flight at a time, raises
// its flag, wakes the task and waits on the reply event "Archiver::Sync".
// Main takes the flags in that order, one pass after another until a pass
// finds none: reset, abort and confirm are answered after their handler
// ran, every other request before its handler starts. The job requests
// (Backup ... Salvage) are refused with -1 unless the archiver is IDLE;
// the others log when the state is not the one they expect and go on.
//
// Sleeping. The flags are one atomic word; the task sleeps only in a wait
// whose condition is "no flag raised", checked under the lock the waking
// side takes after raising its flag, so a request raised between a pass and
// the sleep is seen (the task never sleeps on a raised flag). Idle, it
// waits without a time limit (no wake-ups at all); waiting for a tape, it
// polls the drive every 145 ticks.
//
// Reading from other threads. State, mode, error code, the abort and stop
// flags are atomics. The status line (19 characters at most) is written and
// read whole under a lock of its own; readers get a copy. The mailbox is
// guarded by the "Archiver::Message" semaphore.
//
// Handlers. The request handlers (ArchiverRequests.cpp) and the medium
// check (ArchiverMedia.cpp) are whole; the work of each job (backing up a
// set, exporting a project, restoring, importing, deleting and recovering
// sets) is reached through steps whose least forms log their call and
// leave the state where the next step expects it (ArchiverStandIns.cpp,
// docs/archiver.md).
//
// The settings are set by the archive dialogs before they send the
// controller a command and read by the controller while the dialog waits
// for its answer: one writer, then one reader, so they are plain atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "archiver/CProjectData.h"
#include "archiver/OldTapeDirectory.h"
#include "archiver/OldTapeHeader.h"
#include "archiver/TapeCatalog.h"
#include "archiver/TapeReporter.h"
#include "file/CImportFileData.h"
#include "file/CWaveClusterData.h"
#include "model/ChannelMask.h"
#include "model/DataSet.h"
#include "model/FileID.h"
#include "model/FileMap.h"
#include "model/OffsetMap.h"
#include "model/SampleNumber.h"
#include "model/TrackMap.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTask.h"
#include "rtx/ThreadSafety.h"
#include "util/CDList.h"
#include "volume/FileVolume.h"

class AudioFile;
class DirEntry;
class Directory;
class FileBuffer;
class FileNameTemplate;
class FileVolume;
class FlatMap;
class MorvaDirExplorer;
class ProgressReporter;
class Project;
class Region;
class RegionList;
class SampleConverter;
class Song;
class TarHeader;

namespace platform {
class WaitCell;
}

class Archiver : public RTXTask {
public:
    // The archiver's states; the engine tests for restoring files.
    enum StateKind {
        kIdle = 0,
        kReady = 1,
        kPreparing = 2,
        kBackingUpFiles = 3,
        kRestoringFiles = 4,
        kExportingFiles = 5,
        kImportingFiles = 6,
        kDiscardingFiles = 7,
        kSalvagingFiles = 8,
        kPaused = 9,
        kWaitingForTape = 10,
        kLoadingTape = 11,
        kChangingPartitions = 12,
        kFormatting = 13,
        kInitializing = 14,
        kChecking = 15,
        kConfirming = 16,
        kRewindingTape = 17,
        kUnloadingTape = 18,
        NumStates = 19
    };
    // The operation kinds.
    enum ModeKind { kBackup = 0, kRestore = 1, kExport = 2, kImport = 3, kDiscard = 4, kSalvage = 5, NumModes = 6 };
    // The log names of states and modes, and the status line of each state.
    static const char *StateName(int state);
    static const char *ModeName(int mode);
    static const char *StateStatus(int state);

    // The status line holds 19 characters, a formatted message 43, each
    // line of a message 19; longer texts are cut.
    static constexpr int kStatusSize = 20;
    static constexpr int kMessageSize = 44;
    static constexpr int kMessageLineSize = 20;
    static constexpr int kMailboxSlots = 8;
    // Tape polls: every 145 ticks while waiting for a tape; a resume waits
    // 120 polls before the archiver pauses again.
    static constexpr int kTapePollTicks = 145;
    static constexpr int kResumePolls = 120;

    Archiver();
    ~Archiver() override;
    void Main() override;

    // ---- requests (any thread but the archiver's own) ----------------------
    // Each answers the reply wait's result (0), or -1 when refused. Reset
    // called before the task runs, or on the task itself (a mount from a
    // restore), runs the reset in place.
    int Reset();
    int Abort();
    int Ready();
    int Set();
    int Resume();
    int Confirm(int answer);
    int Backup();
    // selection: 0 every set, 1 the sets picked, 2 the projects picked; a
    // start block other than -1 makes a rescue restore from that block.
    int Restore(int selection, unsigned long startBlock);
    int Export();
    int Import();
    int Discard();
    int Salvage();
    // Resumes the task when it idles or sleeps.
    void Wakeup();

    // ---- state, mode, status and messages (any thread) ---------------------
    int State() const { return state.load(std::memory_order_acquire); }
    void State(int newState);
    int Mode() const { return mode.load(std::memory_order_acquire); }
    void Mode(int newMode) { mode.store(newMode, std::memory_order_release); }
    void Status(const char *format, ...) __attribute__((format(printf, 2, 3)));
    // A copy of the status line.
    struct StatusText {
        char text[kStatusSize] = {};
        const char *c_str() const { return text; }
    };
    StatusText Status() const;
    // The text with every "TAPE" made "DISK" while the device is a disk;
    // else the text itself. The result lives in a ring of four buffers of
    // the calling thread: valid until four further translations there.
    const char *TranslateText(const char *text) const;
    void Message(const char *format, ...) __attribute__((format(printf, 2, 3)));
    // Takes the oldest message into title and text (kMessageLineSize bytes
    // each); both empty when none waits.
    void GetMessage(char *title, char *text);
    void MessageReset();
    int MessageCount() const;
    // Returns once the mailbox is empty, looking every 29 ticks.
    void WaitForMessages();
    // For err::SCSICheckCondition posts the last sense data as a message.
    void CheckSense(int error);
    int ErrorCode() const { return errorCode.load(std::memory_order_acquire); }
    void ErrorCode(int code) { errorCode.store(code, std::memory_order_release); }
    // The abort request is raised until its handler has run: a running
    // job that polls this between blocks stops at once.
    bool IsAborting() const
    {
        return (requests.load(std::memory_order_acquire) & (kAbortRequest | kSelfAbortRequest)) != 0;
    }
    bool Stopping() const { return IsAborting() || stopFlag.load(std::memory_order_acquire) != 0; }
    // Raised by the restore when it must stop; Stopping() reads it.
    void StopRequest(int flag) { stopFlag.store(flag, std::memory_order_release); }

    // ---- free space ---------------------------------------------------------
    // What the space checks read of the engine's disk groups; the shell's
    // default reads the engine, a test gives a table.
    struct DiskGroups {
        std::function<unsigned long(int group)> blocksFree;
        std::function<unsigned long(int group)> reservedKBytes;  // of the volume serving the group
        std::function<long(int group)> total;
        std::function<int(int group)> installed;
    };
    static constexpr int kDiskGroups = 8;
    void Groups(DiskGroups groups);
    // Whether the audio disks have room for the selected sets of the catalog;
    // the first short group, its shortfall and the mask of short groups not
    // installed go to the out-arguments (each may be null).
    bool IsSpaceAvailable(int *group, unsigned long *shortfall, unsigned long *uninstalled) const;
    bool IsOldSpaceAvailable() const;
    bool DeviceIsTape() const;

    // ---- read accessors -----------------------------------------------------
    ::DataSet *DataSet() { return dataSet.get(); }
    TapeCatalog *Catalog() { return catalog.get(); }
    const TapeCatalog *Catalog() const { return catalog.get(); }
    int MediaFormat() const { return mediaFormat; }
    int TapeType() const { return tapeType; }
    const OffsetMap *BackupMap() const { return backupMap.get(); }
    OffsetMap *BackupMap() { return backupMap.get(); }
    // The file identifiers of a restore: old (on the medium) to new.
    FileMap *RestoreMap() { return restoreMap.get(); }
    TapeReporter *Reporter() { return reporter.get(); }
    int OverwritePrompt() const { return overwritePrompt; }
    int RescueFlag() const { return rescueFlag.load(std::memory_order_relaxed); }
    int RestoreSelection() const { return restoreSelection.load(std::memory_order_relaxed); }
    int DiskBackupFlag() const { return diskBackupFlag.load(std::memory_order_relaxed); }
    int RestoredPartialFlag() const { return restoredPartial; }
    int RestoredDataFlag() const { return restoredData; }
    int DataSetNumber() const { return dataSetNumber; }
    // The device's transfer rate in KB/s (0: a device never timed).
    int DeviceXferRate() const { return deviceXferRate.load(std::memory_order_relaxed); }
    void DeviceXferRate(int rate) { deviceXferRate.store(rate, std::memory_order_relaxed); }
    unsigned long TotalBlockCount() const { return totalBlockCount; }
    void AddBlockCount(int blocks) { totalBlockCount += (unsigned)blocks; }
    static const char *StartHeader() { return "!TAPE"; }
    static const char *ContFooter() { return "!CONT"; }
    static const char *EndFooter() { return "!END"; }
    CDList<CProjectData> *ProjectList() { return &projectList; }
    // The import queue of track 0 to 47 (null outside), for the import
    // that consumes it on the archive task while no dialog adds files.
    CDList<CImportFileData> *ImportFileList(int track) NO_THREAD_SAFETY_ANALYSIS;
    CDList<CWaveClusterData> *WaveClusterList() { return &waveClusters; }

    // The project list owns the name copies of its records.
    void AddProjectEntry(const char *name, int projectNumber, int lastAudioTrack, bool selected);
    void ClearProjectEntries();
    // Marks project n of the data set's project list for the next backup
    // (the backup itself reads the marks); 0 until a project is chosen.
    void SelectProject(int project);
    int SelectedProject() const { return selectedProject; }
    // The export selection (ArchiverSelection.cpp). Its least form is the
    // data set's project flags, which SelectProject raises: project n (1
    // to 999) is selected while its flag is; UnselectProject(0) clears
    // every flag. The count is of the flags raised.
    void UnselectProject(int project);
    bool IsSelected(int project) const;
    int SelectedProjectCount() const;

    // ---- the archive device (ArchiveDevice.cpp) ----------------------------
    // Choosing the device (any thread). Device(int) stores the volume and
    // resets the archiver for it through the reset request, so the reset
    // runs on the archiver task between passes; while the archiver is not
    // IDLE the change is refused (logged, the device kept), and so is
    // ResetDevice(). The reset count is read by tests of the mounts.
    void ResetDevice();
    void Device(int volume);
    int Device() const { return device.load(std::memory_order_relaxed); }
    int DeviceResets() const { return deviceResets.load(std::memory_order_relaxed); }
    // The device operations run on the archiver task (tests call them on an
    // archiver whose loop is not running). Each failure is logged, posted as
    // a message (then the sense data of a CHECK CONDITION), stored as the
    // error code and returned.
    err::Code LockTape();
    err::Code UnlockTape(int eject, int wait);
    // The media format code 0 to 9 of the medium (also MediaFormat()).
    int GetFormat();
    err::Code RewindTape();
    // format 9: a FAT32 data disk of `clusterBytes`; else an archive disk,
    // or a tape with its 20480 KB catalog partition.
    err::Code FormatTape(int clusterBytes, int format);
    err::Code EraseTape();
    err::Code SelectPartition(int partition, unsigned long block);
    err::Code MarkEOD();
    err::Code SpaceEOD(unsigned long *block);
    err::Code SkipBlocks(const char *name, int count);
    long long TapeBlocksLeft();
    void GetNextTape();
    void WaitForTape();
    void TapeNumber(int number) { tapeNumber = number; }
    int FirstTape() const { return firstTape; }
    unsigned long CurrentBlock() const { return currentBlock; }
    OldTapeHeader *OldHeader() { return oldHeader.get(); }
    OldTapeDirectory *OldDirectory() { return oldDirectory.get(); }
    // The catalog of the medium (ArchiveCatalog.cpp): each set folder's
    // record ("DSET%02d<ext>" in a "DSET" folder, else "DSET<ext>" in its
    // "MORVA System Files") copied into the save volume's \\RESTORE as
    // "DSET%03d<ext>" and read. Listed: in RECOVER the unfinished sets
    // (".TMP", ".BYE"), else the complete ones (".TXT"; every set with the
    // expert flag); during BACKUP and EXPORT a ".BYE" set's folder is
    // removed. A "DSET<n>" folder's set gets number n. A record that cannot
    // be read is skipped with "CAN'T LOAD FILE"; a record that cannot be
    // copied ends the reading (eject). err::DuplicateFilename when the
    // controller's archive folder holds the set the running backup writes.
    err::Code ReadMediumCatalog();
    // One past the last set's blocks (its StartBlock + BlockCount + 2).
    unsigned long CatalogDataEnd() const { return catalogDataEnd; }

    // The set markers on the medium, and the catalog of the medium
    // (ArchiveMarkers.cpp). On a disk-style medium the start marker is an
    // empty "!TAPE.%03d" (the medium number) in the root dated with the
    // backup time, written with archive format 3 only; the end marker an
    // empty "!END.%03d" in the set folder. On tape both are tar entries of
    // no data.
    err::Code BackupStartHeader();
    err::Code BackupEndFooter(unsigned long block);
    err::Code UpdateCatalog(::DataSet *set, const char *suffix, int flag);

    // ---- the set writer (ArchiveSetWriter.cpp) -----------------------------
    // Each failure is logged, posted (except a cancel, and a file that does
    // not fit: err::WaitingForTapeOrDisk without a message) and kept as the
    // error code. The destination is the set folder: the archive folder the
    // explorer stands in with its selection, and for the native formats 4
    // to 6 the subfolder the step writes ("Audio Files" ...).
    //
    // One file of the save volume into the set folder under the tar
    // header's name. A sound file ("SND"/"WAV") copies its range of the
    // backup offset map (none, or length 0: nothing copied, success); from a
    // native broadcast-wave folder its header cluster goes first, its RIFF
    // size made audio + header - 8 and its last four bytes the audio
    // length, and ".snd" in the name becomes ".wav". A file needing more
    // than the blocks left less 2 is refused with err::WaitingForTapeOrDisk.
    err::Code BackupFile(Directory *dir, DirEntry *entry, ProgressReporter *reporter, int flag);
    // The same under a given name (the header filled from the entry).
    err::Code BackupFile(Directory *dir, DirEntry *entry, const char *name);
    // A data set record file (record version 258) at a path of the save volume.
    err::Code CreateDataSetFile(const ::DataSet *set, const char *path);
    // "\BACKUP\DSET.TXT" into the set as "DSET%02d<ext>" (format 3) or "DSET<ext>".
    err::Code BackupDataSetFile(const char *ext);
    // Project n's "\BACKUP\PROJ%02d<ext>" as "PROJ%02d.TXT"; for formats 4
    // to 6 "\BACKUP\PROJ%02d.TXT" as "PROJ%03d-<name>.TXT" (trailing
    // blanks cut, characters a file name may not hold made "_", "UNTITLED"
    // when empty).
    err::Code BackupProject(int format, int project, const char *ext);
    err::Code BackupFlatMap();
    err::Code BackupProjNotes(int project);
    err::Code BackupDiskNotes();
    // Notes, the set's record (written as ".TMP") and its project files;
    // format 9 (the project export) writes the project notes only.
    err::Code BackupMetaData(int format, int project);
    // Every audio file of the save volume's AUDIO folder, lower-case names;
    // the archive attribute of each file copied is cleared.
    err::Code BackupAudio();
    // "PWAVE00.BIN" of \BACKUP and "WAVE00.RAW" of \WAVEFORM.
    err::Code BackupWaveforms(int format);
    // The largest last audio track of the selected project list entries
    // (0 when none), and an entry's name (null when there is none).
    int SelectedProjectsLastAudioTrack() const;
    const char *ProjectName(int project) const;
    // No archive device: none chosen, or the chosen volume is not there
    // (ArchiverSelection.cpp).
    bool NoDevice() const;

    // ---- the restore of audio files (ArchiverRestore.cpp, ArchiverClusters.cpp)
    // One audio file of a set onto the audio disks under a new id, the old
    // id mapped to it in the restore map. `path` is the tape entry's name or
    // the file's path on a disk set ("X:" drive letter allowed); `size` its
    // bytes; `blockLayout` 1 when the data ends at a 512-byte block (tar
    // sets), 0 when it fills whole clusters of the restore folder's volume
    // (legacy tapes); `network` passes the FTP transfer to path copies.
    // Files no selected project uses (by the restore track map) and files
    // already restored are passed over. 0, or err::EndOfFile,
    // err::UserCancelled or err::DiskFull, which end the set; any other
    // failure is posted ("CAN'T READ FILE") and answered with 0.
    int RestoreAudioFile(::DataSet *set, const char *path, unsigned long size, int blockLayout, bool network);
    // The legacy tape in the drive (media format 2): its directories' files
    // into the restore folder and onto the audio disks, its projects
    // renumbered by the first catalog set's new indexes into PROJnn.TMP.
    void RestoreOldAudio();
    // Converts every PROJ*.TMP of the restore folder from the set's audio
    // files in the archive explorer's folder, cluster by cluster; failures
    // are posted. `clusterBytes` is the set's cluster size.
    void RestoreProjectClusters(int backupFormat, int clusterBytes);
    // The audio of one region of logical track `track` into the open
    // output file, from `sourceOffset` bytes into its source; 0 or a code.
    int RestoreAudioClusters(int backupFormat, int track, Region *region, SampleNumber sourceOffset);
    // Raised by a restore that could not bring back all of a file's audio:
    // the set then ends partial.
    int RestoredAudioFlag() const { return restoredAudio; }
    void RestoredAudioFlag(int flag) { restoredAudio = flag; }
    void RestoredPartialFlag(int flag) { restoredPartial = flag; }
    // The tracks each old file id is used by in the selected projects;
    // the restore of a set fills it before its audio files.
    TrackMap *RestoreTrackMap() { return trackMap.get(); }
    // The output files of the cluster restore are begun before they would
    // pass this many bytes (2 GB less 96 KB); tests lower it.
    static constexpr long long kClusterFileBytes = 2147385344LL;
    static void ClusterFileLimit(long long bytes);
    static long long ClusterFileLimit();
    // Makes the cluster restore's buffer allocations fail (tests).
    static void RefuseRestoreBuffers(bool refuse);

    // ---- settings -----------------------------------------------------------
    // Time range: 0 the project without audio, 1 from mark-in to mark-out,
    // 2 the multi-mark ranges, 3 (and any other) the whole song.
    enum TimeRangeKind { kNoAudio = 0, kMarkInOut = 1, kMultiMarks = 2, kWholeSong = 3 };
    int TimeRange() const { return timeRange.load(std::memory_order_relaxed); }
    void TimeRange(int range) { timeRange.store(range, std::memory_order_relaxed); }
    // Undo levels written into a project's backup copy.
    int IncludeUndoLevels() const { return undoLevels.load(std::memory_order_relaxed); }
    void IncludeUndoLevels(int levels) { undoLevels.store(levels, std::memory_order_relaxed); }
    // The logical tracks chosen for export. All tracks until a dialog sets
    // them: the flatten estimate reads them before any dialog has.
    LogicalChannelMask ArchiveTracks() const { return archiveTracks.load(std::memory_order_relaxed); }
    void ArchiveTracks(LogicalChannelMask tracks) { archiveTracks.store(tracks, std::memory_order_relaxed); }
    // Silence fill of exported files: 0 none, 6 front only, 1 front, gaps
    // and back, 5 gaps and back, 4 front and gaps, 3 gaps only.
    int LinearMode() const { return linearMode.load(std::memory_order_relaxed); }
    void LinearMode(int mode) { linearMode.store(mode, std::memory_order_relaxed); }
    // The set carries the volumes' waveform files.
    int WaveformFlag() const { return waveformFlag.load(std::memory_order_relaxed); }
    void WaveformFlag(int on) { waveformFlag.store(on, std::memory_order_relaxed); }
    // The volume a restore writes to (null: none chosen).
    FileVolume *SaveVolume() const { return saveVolume.load(std::memory_order_relaxed); }
    void SaveVolume(FileVolume *volume) { saveVolume.store(volume, std::memory_order_relaxed); }
    // The sound-file format of an export: -1 not chosen, 0 the broadcast
    // wave, else the chosen one.
    int WaveFormat() const { return waveFormat.load(std::memory_order_relaxed); }
    void WaveFormat(int format) { waveFormat.store(format, std::memory_order_relaxed); }
    // Raised when the tape drive asks to be cleaned; the root page takes it
    // in one exchange and shows it once.
    void NeedsCleaningFlag(int flag) { needsCleaning.store(flag); }
    int NeedsCleaningFlag() const { return needsCleaning.load(); }
    int TakeNeedsCleaningFlag() { return needsCleaning.exchange(0); }
    int Grouping() const { return grouping.load(std::memory_order_relaxed); }
    void Grouping(int group) { grouping.store(group, std::memory_order_relaxed); }
    int ProjectNumber() const { return projectNumber.load(std::memory_order_relaxed); }
    void ProjectNumber(int project) { projectNumber.store(project, std::memory_order_relaxed); }
    int SaveProjectNumber() const { return saveProjectNumber.load(std::memory_order_relaxed); }
    void SaveProjectNumber(int project) { saveProjectNumber.store(project, std::memory_order_relaxed); }
    // The running operation was started by the network remote.
    int WasStartedByDQT() const { return startedByRemote.load(std::memory_order_relaxed); }
    void WasStartedByDQT(int flag) { startedByRemote.store(flag, std::memory_order_relaxed); }
    // The operation runs without the dialogs (background jobs).
    int BackgroundModeFlag() const { return backgroundMode.load(std::memory_order_relaxed); }
    void BackgroundModeFlag(int flag) { backgroundMode.store(flag, std::memory_order_relaxed); }

    // The progress percentage of a job the network remote started goes
    // through this hook (the shell installs one that reaches the remote).
    static void ProgressHook(std::function<void(unsigned long percent)> hook);
    static void SendProgress(unsigned long percent);

    // The most bytes of samples one exported file holds (0x7FFE8000, below
    // 2 GB); tests lower it to split small exports. The dither of the
    // CD-audio conversion is switched off only for measurements. Both are
    // read when a file is made.
    static constexpr long long kMostFileBytes = 0x7FFE8000LL;
    static void MostFileBytes(long long bytes);
    static long long MostFileBytes();
    static void ConversionDither(bool on);
    static bool ConversionDither();

    // ---- WAV and broadcast-wave files (ArchiverWave.cpp) --------------------
    // The wave-header record: what the header of the sound file being
    // written or read says. The writer and the reader share it; its fields
    // keep the last file's values until the next one. The texts are kept
    // terminated (a file may fill its fields to the last byte).
    struct WaveHeader {
        uint16_t formatTag = 0;
        uint16_t channels = 1;
        uint32_t sampleRate = 0;
        uint32_t byteRate = 0;
        uint16_t blockAlign = 0;
        uint16_t bitsPerSample = 0;
        uint16_t bytesPerSample = 0;
        uint32_t dataLength = 0;
        uint32_t riffLength = 0;
        int bwavFlag = 0;  // 1: a "bext" chunk is written or was read
        char originator[33] = {};
        char originatorRef[33] = {};
        char date[11] = {};
        char time[9] = {};
        SampleNumber timeReference = SampleNumber::Invalid();
        int trackRatio = 1;  // physical tracks per logical track at the import rate
    };
    static constexpr int kPlainHeaderBytes = 44;
    static constexpr int kBextHeaderBytes = 910;
    static constexpr int kBextChunkBytes = 858;
    // The sound-file error codes come from the program-wide code space; a
    // message goes to the mailbox only from this message level on.
    static constexpr int kMessageLevel = 2;

    WaveHeader &Wave() { return wave; }
    const WaveHeader &Wave() const { return wave; }
    // The open sound file: handed over by whoever created it (the export),
    // or opened by ReadChunks. With a volume the file is closed through the
    // volume; without, closed and deleted here. A file already open is
    // closed first.
    void WaveFile(FileBuffer *file, FileVolume *volume);
    FileBuffer *WaveFile() const { return waveFile; }
    void CloseWaveFile();

    // Writes the header of the open file for `track`, starting at `start`
    // on the timeline, with `bits` and `rate`; the channels, the data length
    // and the broadcast-wave flag are taken from the record. Plain: 44
    // bytes. Broadcast wave: "bext" at 36, the samples at 910; in the
    // broadcast-wave backup formats (5 and 6) a "DUMM" filler makes the
    // header fill one audio cluster (BufferSize()). The label is not used.
    // 0, or the first write failure (err::NoVolume without an open file).
    int WriteWAVHeader(int track, SampleNumber start, const char *label, int bits, int rate);

    // Opens the sound file `name` and, unless `openOnly`, reads its chunks
    // up to the first sample, filling the record and `data` (file rate and
    // bits, targets, start sample from the time reference). `rate` and
    // `bits` are the targets (0: the file's own). A name with a drive letter
    // ("F:dir/x.wav") is opened on that volume; any other name must be one
    // entry of the archive folder (no "/" or "\\", not "." or "..", else
    // err::FileNotFound before anything is opened). The file stays open in
    // the record, also after an error. Messages at `level` 2 or more.
    err::Code ReadChunks(const char *name, CImportFileData *data, int rate, int bits, int level, bool openOnly,
                         bool ftp);
    // ReadChunks, then the file closed whatever the result.
    err::Code CheckFile(const char *name, CImportFileData *data, int rate, int bits, int level, bool ftp);

    // ---- the export (ArchiverExport.cpp) ------------------------------------
    // Lays `samples` samples of `bytes` bytes from each of `ratio` sub-track
    // buffers into `out` in turn: sample 0 of each, then sample 1 of each.
    static void InterleaveSamples(unsigned char *out, const unsigned char *const *subTracks, int ratio, int bytes,
                                  long long samples);

    // ---- the import list (ArchiverImportList.cpp) --------------------------
    // One list per logical track of the files to import; a file of n
    // channels has an entry in the lists of its n tracks. The dialog and
    // network tasks fill and read it while the archiver is idle; one lock
    // guards the lists, the mask and the wave-header record meanwhile. The
    // tracks with files are the controller's edit mask.
    //
    // AddFile checks the file (CheckFile) and places it: `track` -1 chooses
    // (the number after "T" or "t" at the start of the name, else the first
    // free tracks), another value is the track wanted; either counts the
    // unit's first track when linked, and is set to the start track used.
    // `rate` and `bits` are the targets (0: the file's own). The start and
    // data length are converted to the target exactly (64-bit integers,
    // rounded to the nearest sample). err::NoError, the check's code,
    // err::BadTimeStamp, err::BadTrackRange, err::TrackIsTaken,
    // err::AudioOverlaps or err::NoMemory. The same name again refreshes the
    // file's entries.
    err::Code AddFile(const char *name, int *track, int rate, int bits, int level);
    // Removes the entries of a name, or every entry when `all`; 1 when
    // something was removed.
    int DelFile(const char *name, int all);
    // The first entry of a name in track order: 1 with its track (plus the
    // unit's first track when linked) and start, else 0.
    int LookupFile(const char *name, int *track, SampleNumber *start) const;
    // Entries of one track's list; for a negative track, of all lists.
    int CountFiles(int track) const;
    // Entries whose rate or bits differ from their targets.
    int GetReformatFileCount() const;
    // The value every entry shares; -1 (file values) or 0 (targets) when
    // the list is empty or they differ.
    int GetFileSampleRate() const;
    int GetFileBitsPerSample() const;
    int GetTargetSampleRate() const;
    int GetTargetBitsPerSample() const;
    void SetTargetSampleRate(int rate);
    void SetTargetBitsPerSample(int bits);
    // The tracks whose list holds a file.
    LogicalChannelMask ImportMask() const;

    // The file-name template of exported track files the user chose, null
    // when none; the controller saves and loads it by name.
    FileNameTemplate *CustomFileName() const { return customTemplate.get(); }
    void CustomFileName(std::unique_ptr<FileNameTemplate> chosen);

    // Folder names devised for a project. Mode 8, the folder of a
    // flattened project: "P%03d_%s" of the project number and its name, the
    // name cut to 22 characters, trailing blanks stripped, every character
    // but letters, digits, "-" and "_" made "_", "UNTITLED" when empty.
    // `name` has room for kDirNameSize bytes. err::NoError, or
    // err::NotSupported for another mode (the name left empty).
    static constexpr int kFlattenDir = 8;
    static constexpr int kDirNameSize = 32;
    static err::Code DeviseDirName(char *name, int project, const char *projectName, int mode);

    // Mode 7, the folder a flatten publishes into (ArchiverNames.cpp):
    // "%s%s%02d-%02d%s%s" of the base name (the archive file name when
    // set, else the project name; 16 characters, trailing blanks cut,
    // characters a file name may not hold and blanks made "_", "UNTITLED"
    // when empty), "_" unless the first track is 100 or more, the first
    // track, the last track, "_" unless the last track is 100 or more, and
    // "FLAT". First track: 1, or the unit's first link track + 1; last: the
    // first + ((last audio track + 24) / 24) * 24 - 1. A name in use (the
    // plain name is version 1) moves on to the version after the highest
    // one in use, 2 to 99 appended as "%02d", wrapping; with 99 versions in
    // use the name is left at the plain one and err::TooManyFiles returned.
    static constexpr int kFlattenFolder = 7;
    struct DirNameRequest {
        int project = 0;
        const char *projectName = "";
        const char *archiveFileName = "";
        int linked = 0;          // the unit is on the multi-unit link
        int linkFirstTrack = 0;  // its first track there, from 0
        int lastAudioTrack = 0;  // the project's highest track with audio, from 0
        // True when a folder of that name already exists.
        std::function<bool(const char *name)> inUse;
        // Kind 3: in, the number to start from; out, the number used.
        int *setNumber = nullptr;
    };
    // Kind 0, an export: "<base>_EXPORT", versions "<base>_EXPORT02" on,
    // by the rule of kind 7. Kinds 4 ("MORVA"), 5 and 6 ("BWAV") and any
    // other kind but 3 and 8: the form of kind 7 with that tag. Kind 3, a
    // data set's folder: "DSET%02d" of the first number from *setNumber on,
    // modulo 100, whose folder is not in use (err::TooManyFiles when all
    // hundred are).
    static constexpr int kExportFolder = 0;
    static constexpr int kDataSetFolder = 3;
    static err::Code DeviseDirName(char *name, const DirNameRequest &request, int mode);
    // The archiver's form: the request made from the project (its entry in
    // the system's project array, else in the data set, else the song), the
    // archive file name, the link, and folders of the archive folder (the
    // explorer's selection inside it) as the names in use; kind 3 starts
    // from DataSetNumber() and sets it. 99 versions in use post "MAX 99
    // VERSIONS" / "   PER FOLDER   " and set ErrorCode 25. The name becomes
    // the controller's archive folder name (not for kind 8).
    err::Code DeviseDirName(char *name, int project, Song *song, int kind);
    // Creates the folder of an export or backup set in the archive folder
    // (inside the explorer's selection when that is a folder) and stands
    // the explorer on it, so the set writer writes into it. Write modes 2
    // and 3 first make the explorer's current folder; mode 3 writes into it
    // and makes nothing more. The name is the controller's archive folder
    // name when set, else devised for the kind; the image name becomes the
    // folder (or the selection). err::DuplicateFilename (34) when the
    // folder exists; else the creation's or the selection's result.
    err::Code CreateArchiveDir(int kind);
    // A project whose export goes on in a further step (a file cut at the
    // room of the medium, or the next medium) stands the explorer on the
    // folder CreateArchiveDir made for it, making it again on a medium
    // that lacks it; nothing when no folder was made.
    err::Code ReenterArchiveDir();

    // The name of a mono track file (ArchiverNames.cpp): from the template
    // (option 1) or by the file-name format 0 to 5 (any other value reads
    // as 1). `name` has room for kFileNameSize bytes. err::NoError.
    static constexpr int kFileNameSize = 256;
    struct FileNameRequest {
        const FileNameTemplate *custom = nullptr;  // option 1 without a template falls back to the format
        int option = 0;
        int format = 1;
        int trackNumber = 1;  // as shown: track + 1 (+ the link's first track)
        const char *trackName = "";
        const char *trackNotes = "";
        const char *projectName = "";
        const char *projectNotes = "";
        int displayMode = 0;  // 0 timecode, 1 bars and beats, 2 film
        int stamp[5] = {};    // the display counter's fields, [0] the finest
        int chunk = 0;        // the file's piece number, shown + 1
        // A stereo file: the archive file name typed (characters a file
        // name may not hold made "_", its extension kept, none added), else
        // "Track%02d.WAV" of the chunk for the CD-audio staging, else
        // "<song name>-stereo.WAV"; then unique among the names in use: a
        // version "%02d" before the extension, counting on from a number
        // the base ends in. err::TooManyFiles after 99 more tries.
        bool stereo = false;
        bool cdAudio = false;
        const char *archiveFileName = "";
        const char *songName = "";
        std::function<bool(const char *name)> inUse;
    };
    static err::Code DeviseFileName(char *name, const FileNameRequest &request);
    // The archiver's form for track `track` of a project's song, starting at
    // `position`, its `chunk`-th file: the file-name option, template and
    // format of the preferences, the link's first track, the display
    // mode's counter; a stereo name is made unique in the archive folder.
    err::Code DeviseFileName(char *name, int project, Song *song, int track, SampleNumber position, int chunk,
                             bool stereo);

    // ---- the request state and the medium check (ArchiverMedia.cpp) --------
    // The medium check decided to format (or overwrite) the medium first.
    int FormatFirst() const { return formatFirst; }
    // The expected medium number (-1 any), the medium's number, its id and
    // the backup time of the set being written.
    int ExpectedTape() const { return wantedTape; }
    int TapeNumber() const { return tapeNumber; }
    unsigned long MediumId() const { return mediumId; }
    unsigned long BackupTime() const { return backupTime; }
    // Bytes and samples per cluster of the save volume (131,072 and 65,536
    // until the working folders were found).
    int BufferSize() const { return bufferSize; }
    int ClusterSamples() const { return clusterSamples; }
    // The archive explorer's folder path ("" at the root) and selected
    // entry ("" for the folder itself), as SetArchiveDir took them.
    const char *ArchiveDirPath() const { return archiveDirPath; }
    const char *SelectionName() const { return selectionName; }
    FileVolume *ArchiveVolume() const { return archiveVolume; }
    // Project files (record version 292, 48 tracks) and flattened-file maps
    // (record version 1) at dir + "\\" + name on a volume. err::NoError,
    // err::NoMemory when no stream can be made (no volume), else the
    // stream's or the record's failure; end of file counts as success.
    int LoadSong(FileVolume *volume, const char *dir, const char *name, Song *song);
    int SaveSong(FileVolume *volume, const char *dir, const char *name, Song *song);
    int LoadFlatMap(FileVolume *volume, const char *dir, const char *name);
    int SaveFlatMap(FileVolume *volume, const char *dir, const char *name);
    ::FlatMap *FlatMap() { return flatMap.get(); }
    void FlatMap(std::unique_ptr<::FlatMap> map);
    // 0 when `blocks` (512 bytes) fit on the medium with 2,048 to spare,
    // else err::WaitingForTapeOrDisk (65) with the messages posted.
    int CheckSize(unsigned long blocks);
    // Finds the save volume, its working folders and its cluster size.
    void InitDirs();
    // The medium number of a backup disk's root entry "!TAPE.<number>"
    // (at most nine digits), or -1 for any other name (ArchiverDisk.cpp).
    static int BackupDiskNumber(const char *name);

    // ---- test seams ---------------------------------------------------------
    // Called on the task after a pass that found no request, just before it
    // sleeps; and before each handler with the handler's name.
    struct Hooks {
        std::function<void()> beforeSleep;
        std::function<void(const char *handler)> beforeHandler;
        // Called by each step that a later part of the archiver fills in
        // (StartBackup, RestoreSet ...) with its name, after its least form.
        std::function<void(const char *step)> standIn;
        // Reads the medium's catalog in place of the catalog reader.
        std::function<err::Code(TapeCatalog &catalog)> readCatalog;
    };
    void TestHooks(Hooks hooks);
    // Times the task came back from a sleep or an idle wait.
    long Wakeups() const { return wakeups.load(std::memory_order_relaxed); }
    // Whether the request loop runs.
    bool Running() const { return mainRunning.load(std::memory_order_acquire); }

private:
    friend class ArchiverTestAccess;
    // The request flags, one bit each, in the order Main takes them.
    enum Request : unsigned {
        kResetRequest = 1u << 0,
        kAbortRequest = 1u << 1,
        kReadyRequest = 1u << 2,
        kSetRequest = 1u << 3,
        kResumeRequest = 1u << 4,
        kConfirmRequest = 1u << 5,
        kBackupRequest = 1u << 6,
        kRestoreRequest = 1u << 7,
        kExportRequest = 1u << 8,
        kImportRequest = 1u << 9,
        kDiscardRequest = 1u << 10,
        kSalvageRequest = 1u << 11,
        // An abort the task raised itself (a lost network link): taken
        // with the abort flag, answered to nobody.
        kSelfAbortRequest = 1u << 12,
    };
    struct RequestRow;
    static const RequestRow kRequests[];

    // Raises a request, wakes the task and waits for its answer; the
    // caller holds the sync semaphore.
    int Raise(unsigned request) REQUIRES(syncSemaphore);
    void AwaitLoopStart() const;
    int JobRequest(unsigned request, const char *name, const std::function<void()> &parameters = {});
    int StepRequest(unsigned request, const char *name, int expected, const char *complaint);
    bool RequestPass(int &pollsLeft);
    void Take(const RequestRow &row, int &pollsLeft);
    void SleepStep(int &pollsLeft);
    bool TapeStep(int &pollsLeft);
    void RunHandler(const char *name, void (Archiver::*handler)());
    void AnswerRequest();
    int UnitNumber() const;
    void DisconnectNetworkOnIdle(int oldState);
    void FreeImportNames();
    void FreeWaveClusters();

    // Handlers, on the task.
    void DoReset();
    void DoAbort();
    void DoReady();
    void DoSet();
    void DoConfirm();
    void DoBackup();
    void DoRestore();
    void DoExport();
    void DoImport();
    void DoDiscard();
    void DoSalvage();
    void CheckTape();
    void SetArchiveDir();
    int Unload(int how);
    void Eject(int how);
    // The device layer's helpers (ArchiveDevice.cpp).
    err::Code DeviceFailure(err::Code code, const char *message);
    void AssertTapeDrive();
    int DiskFormat();
    int DiskKind(FileVolume *volume) const;
    void TakeArchiveVolume();
    // Gives up the medium for the next one without ending the operation:
    // Eject's unmount, unlock and tray steps, no abort.
    void ReleaseForNextMedium();

    // The request state's handlers and the medium check's steps.
    struct JobRow;
    void StartJob(const JobRow &row);
    void ConfirmMedium(int format, int overwrite);
    // The chunk bodies of ReadChunks, each read from the open file.
    err::Code OpenWaveFile(const char *name, bool ftp);
    err::Code ReadFmtChunk(unsigned long length, CImportFileData *data, int rate, int bits, int level);
    err::Code ReadBextChunk(unsigned long length);
    err::Code ReadListChunk(unsigned long length);
    err::Code ReadUnknownChunk(unsigned long length);
    err::Code SkipChunk(unsigned long length, const char *what, bool show);
    // The import list's steps, under its lock.
    struct Placement;
    err::Code PlaceFile(const char *name, Placement &p, int *track, int level) REQUIRES(importLock);
    void RefreshFile(const char *name, const Placement &p) REQUIRES(importLock);
    void PublishImportMask() REQUIRES(importLock);
    void RejectMedium(const char *line, const char *message);
    bool ReadCatalog();
    void CheckBackupMedium();
    void CheckRestoreMedium();
    void CheckDiscardMedium();
    int FirstSelectedSet() const;
    bool ProjectsSelected() const;
    int ArchiveFormat() const;
    int ArchiveWriteMode() const;
    int BackupMode() const;
    bool NetworkTransfer() const;
    bool IsRemovableDevice() const;
    bool IsMountedAudioDevice() const;
    FileVolume *ChooseSaveVolume() const;
    char DeviceLetter() const;
    // Raises the abort flag from the task itself: the loop runs DoAbort
    // and answers no sender.
    void SelfAbort();

    // The steps later parts of the archiver build; each least form logs
    // its call and leaves the State as the next step expects
    // (ArchiverStandIns.cpp).
    void StartBackup();
    void FormatAndBackup();
    void StartDataSetBackup();
    void StartExport();
    void FormatAndExport();
    void StartProjectExport();
    void RestoreSelectedSets();
    void RestoreSet();
    void DiscardSet();
    void SalvageSet();
    void StandIn(const char *name);
    void SetStandIn(const char *name);
    // The import (ArchiverImport.cpp): StartImport prepares the
    // destination (a new project named after the folder, or the clipboard)
    // and the buffers; StartFileImport copies every listed file, track by
    // track, through ImportFile, closes each track's audio files with
    // FinishFile and ends the operation. Each returns 0 or an error code.
    void StartImport();
    void StartFileImport();
    int ImportFile(const char *name, int track, int rate, int bits, unsigned long length, int convert);
    int FinishFile(int rate, int bits);
    // The import's steps.
    // The archive folder of the import: the explorer's place is kept for
    // its return at the end, and a folder the dialogs left selected is
    // opened, so the listed names are read in the folder they came from.
    MorvaDirExplorer *EnterImportFolder();
    int ImportPrepareProject(int rate, int bits);
    int OpenImportFiles(int rate, int bits, unsigned long long bytesLeft);
    int CloseImportFiles(int last);
    int WriteImportCluster(unsigned long bytesPerTrack, int bits);
    void ImportWaveLevels(FileVolume *volume, Directory *dir, DirEntry *entry);
    void FreeImportBuffers();
    // Reads (or converts) up to `bytes` bytes of the current file into
    // `out`; the bytes made, 0 at the end of the data.
    unsigned long ImportPiece(unsigned char *out, unsigned long bytes, int *error);
    // The export (ArchiverExport.cpp). Each returns 0 or an error code.
    int ExportProject();
    int ExportAudio(int track, Region *region);
    int ExportZeros(int track, SampleNumber to);
    // The stereo and CD-audio export (ArchiverStereo.cpp): one file of two
    // chosen tracks per project or multi-mark range, window by window; 27
    // when the file was cut at its size limit and the next step goes on in
    // a new file.
    int ExportStereo();
    // Reads the window from the current position to fileEnd of one side (0
    // left, 1 right) of a physical sub-track into its read buffer.
    int ReadTrackCluster(int side, int subTrack);
    void CloseStereoSources();
    int WriteStereoBytes(const unsigned char *bytes, size_t size);
    int CreateArchiveFile(int track, int rightTrack);
    int CloseArchiveFile();
    int DetermineFileSize(int track, long long *rawSize, unsigned long *fileSize, int bits, int rate);
    // DetermineFileSize of a stereo file, counted in whole output frames;
    // sets fileStop, the position the file's last frame comes from.
    int StereoFileSize(long long *rawSize, unsigned long *fileSize, int bits, int rate);
    // The room on the medium for the next file, in whole clusters, at most
    // MostFileBytes(); 0 when nothing fits.
    long long FileRoom();
    // One walk of a track's regions from `position` to `end`, as the export
    // writes them: each stretch of audio or silence of the current file,
    // and a break where a gap ends the file. Both the export and the size
    // prediction walk this way, so the size foretold is the size written.
    enum class Stretch { kAudio, kZeros, kBreak };
    using StretchStep = std::function<int(Stretch kind, Region *region, SampleNumber to)>;
    int WalkRegions(RegionList *list, const SampleNumber &position, const SampleNumber &end, const StretchStep &step);
    bool BackupFormat() const;
    void ChooseFileStart(RegionList *list);
    void FreeExportBuffers();
    void ExportProgress(unsigned long bytes, bool force);
    void RecordWaveCluster(unsigned long sourceFile, unsigned long sourceCluster);
    // The backup's helpers (ArchiverBackup.cpp).
    bool MediumWritable();
    void UnselectWritten();
    void RecordSet(int format);

    // The set writer's helpers (ArchiveSetWriter.cpp).
    struct FileCopy {
        std::string path;  // on the archive volume
        std::string name;
        long long offset;
        long long length;
        long long headerLength;
    };
    // Writes go into a native set's subfolder until the scope ends.
    static constexpr const char *kSystemFolder = "MORVA System Files";
    void EnterSetSubDir(int format, const char *name);
    class SubDirScope {
    public:
        SubDirScope(Archiver &a, int format, const char *name) : archiver(a) { a.EnterSetSubDir(format, name); }
        ~SubDirScope() { archiver.setSubDir[0] = '\0'; }
        SubDirScope(const SubDirScope &) = delete;
        SubDirScope &operator=(const SubDirScope &) = delete;

    private:
        Archiver &archiver;
    };
    // The names of the plain files (or the subfolders) of a folder of the
    // archive volume, at most TapeCatalog::kMaxSets subfolders.
    std::vector<std::string> ListArchiveEntries(const std::string &folder, bool folders);
    // A file a volume handed out; closed (and freed) once.
    struct OpenFile {
        FileVolume *volume = nullptr;
        FileBuffer *file = nullptr;
        err::Code Close();
        ~OpenFile() { (void)Close(); }
    };
    // The catalog reader's working copy of a set's record.
    struct CatalogCopy {
        std::string name;    // in the save volume's restore folder
        std::string folder;  // the set's folder on the medium
        std::string ext;     // the record's extension
    };
    bool FindSetRecord(const std::string &folderPath, const std::string &folderName, std::string *path,
                       std::string *ext);
    err::Code CopyToSaveVolume(const std::string &from, const std::string &to);
    void ClearRestoreFolder();
    err::Code CopySetRecords(std::vector<CatalogCopy> &copies);
    err::Code AddCatalogSet(const CatalogCopy &copy, int number);
    std::string SetDisplayName(const ::DataSet &set) const;
    std::string CatalogSetPath(int index);
    void FinishSetStep(::DataSet *set);
    err::Code RewriteSetRecord(::DataSet *set, const std::string &setPath, const std::string &folderName,
                               const std::string &oldRecord);
    err::Code RemoveProjectFiles(int project);
    err::Code RecordExport(int format);
    err::Code CopyOneFile(Directory *dir, DirEntry *entry, const FileCopy &copy, ProgressReporter *reporter);
    bool FindSaveFile(const char *path, Directory **dir, DirEntry **entry);
    std::string SetFolderPath() const;
    std::string NotesPath(const char *name) const;
    std::string NativeProjectName(int project) const;
    bool FtpTransfer() const;
    void FillDataSet(int format);
    err::Code WriteSetRecord(int format);
    err::Code DiskStartHeader();
    err::Code MarkerFailure(const char *name, err::Code status);
    err::Code BackupWaveformFile(const char *path, const char *kind);
    // The names' helpers (ArchiverNames.cpp).
    const Project *SetProject(int project) const;
    const char *NamingProjectName(int project, const Song *song) const;
    int NamingLastAudioTrack(int project, const Song *song) const;
    std::string ArchiveEntryPath(const char *name) const;
    bool ArchiveEntryExists(const char *name, unsigned char mask) const;

    // The restore's helpers (ArchiverRestore.cpp, ArchiverClusters.cpp).
    unsigned long RestoreSkipBlocks(unsigned long size, int blockLayout) const;
    unsigned long OldFileID(::DataSet *set, const std::string &shortName);
    int PassFile(const std::string &display, unsigned long blocks);
    int CopyWholeAudio(Directory *dir, DirEntry *entry, const std::string &path, const std::string &display,
                       const std::string &shortName, unsigned long size, int blockLayout, bool network);
    int SplitAudio(int group, int track, unsigned long oldId, const std::string &path, const std::string &display,
                   unsigned long size, int blockLayout, bool network);
    int CopyRangeFromPath(Directory *dir, DirEntry *entry, const char *path, unsigned long offset, unsigned long length,
                          bool network);
    FileBuffer *OpenSourcePath(const char *path, bool ftp);
    err::Code MakeArchiveBuffer(unsigned long bytes);
    void RenumberOldProjects(::DataSet *set, Directory *restoreDir);
    int ConvertProject(int backupFormat, const std::string &name);
    int ConvertRegion(int backupFormat, int t, Region *region);
    int CloseClusterOutput(bool discard);
    int OpenClusterSource(int k, unsigned long id, long long *offset);
    void CloseClusterSource(int k);

    RTXSemaphore syncSemaphore{"Archiver::Sync"};
    RTXEvent syncEvent{"Archiver::Sync"};
    mutable RTXSemaphore msgSemaphore{"Archiver::Message"};
    bool usable = true;  // the semaphores and the event were made

    int messageCount GUARDED_BY(msgSemaphore) = 0;
    int messageWrite GUARDED_BY(msgSemaphore) = 0;
    int messageRead GUARDED_BY(msgSemaphore) = 0;
    char messageTitles[kMailboxSlots][kMessageLineSize] GUARDED_BY(msgSemaphore) = {};
    char messageTexts[kMailboxSlots][kMessageLineSize] GUARDED_BY(msgSemaphore) = {};
    // MessageCount reads it without the semaphore.
    std::atomic<int> waitingMessages{0};

    std::atomic<int> state{kIdle};
    std::atomic<int> device{-1};
    std::atomic<int> newDevice{0};
    std::atomic<int> deviceResets{0};
    int wantedTape = -1;
    unsigned long currentBlock = 0;
    std::unique_ptr<OldTapeHeader> oldHeader;
    std::unique_ptr<OldTapeDirectory> oldDirectory;
    unsigned long setIdentifier = 0;
    int firstTape = 0;
    std::atomic<int> mode{kBackup};
    std::atomic<int> errorCode{0};
    std::unique_ptr<::DataSet> dataSet;
    int selectedProject = 0;
    std::unique_ptr<TapeCatalog> catalog;

    mutable CheckedMutex statusLock;
    char statusText[kStatusSize] GUARDED_BY(statusLock) = {};

    // -1 while Main runs, 0 while it idles, else the ticks of its sleep.
    std::atomic<int> sleepTicks{-1};
    std::atomic<unsigned> requests{0};
    std::atomic<int> stopFlag{0};
    std::atomic<int> confirmAnswer{0};
    std::atomic<int> restoreSelection{1};
    std::atomic<long> restoreStartBlock{-1};
    std::atomic<int> rescueFlag{0};
    std::shared_ptr<platform::WaitCell> wakeCell;
    std::atomic<bool> mainRunning{false};
    std::atomic<bool> loopEnded{false};
    std::atomic<int> taskThread{-1};
    std::atomic<long> wakeups{0};
    Hooks hooks;

    std::unique_ptr<TarHeader> tarHeader;
    std::unique_ptr<unsigned char[]> blockBuffer;
    int tapeNumber = -1;
    int mediaFormat = 0;
    int dataSetNumber = 0;
    std::atomic<int> projectNumber{0};
    std::atomic<int> saveProjectNumber{0};
    int restoredData = 0;
    int restoredPartial = 0;
    std::atomic<int> undoLevels{0};
    std::atomic<int> waveformFlag{0};
    int overwritePrompt = 0;
    unsigned long totalBlockCount = 0;
    std::atomic<FileVolume *> saveVolume{nullptr};
    std::unique_ptr<FileMap> restoreMap;
    std::unique_ptr<OffsetMap> backupMap;
    std::unique_ptr<TrackMap> trackMap;
    std::unique_ptr<::FlatMap> flatMap;
    std::unique_ptr<Song> songs[2];
    std::unique_ptr<TapeReporter> reporter;
    std::atomic<int> needsCleaning{0};
    int tapeType = 0;
    std::atomic<int> deviceXferRate{1024};
    std::atomic<int> diskBackupFlag{1};
    FileVolume *archiveVolume = nullptr;
    std::atomic<int> grouping{0};
    std::unique_ptr<unsigned char[]> archiveBuffer;
    std::atomic<int> waveFormat{-1};
    std::atomic<int> linearMode{0};
    std::atomic<int> timeRange{kWholeSong};
    std::atomic<LogicalChannelMask> archiveTracks{LogicalChannelMask::AllTracks()};
    static constexpr int kTracks = 48;
    mutable CheckedMutex importLock;
    CDList<CImportFileData> importLists[kTracks] GUARDED_BY(importLock);
    LogicalChannelMask importMask GUARDED_BY(importLock);
    CDList<CWaveClusterData> waveClusters;
    CDList<CProjectData> projectList;
    std::unique_ptr<FileNameTemplate> customTemplate;
    std::atomic<int> startedByRemote{0};
    std::atomic<int> backgroundMode{0};
    DiskGroups groups;

    // The request state of a job and the medium check.
    int formatFirst = 0;
    unsigned long mediumId = 0;
    unsigned long backupTime = 0;
    int newTapes = 0;
    int bufferSize = int(FileVolume::kBytesPerCluster);
    int clusterSamples = int(FileVolume::kSamplesPerCluster);
    FileVolume *saveDirsVolume = nullptr;
    Directory *projectDir = nullptr;
    Directory *backupDir = nullptr;
    Directory *catalogDir = nullptr;
    bool dummyEntry = false;
    static constexpr int kArchivePathSize = 1024;
    static constexpr int kSelectionSize = 256;
    char archiveDirPath[kArchivePathSize] = {};
    char selectionName[kSelectionSize] = {};
    WaveHeader wave;
    FileBuffer *waveFile = nullptr;
    FileVolume *waveFileVolume = nullptr;
    bool archiveListed = false;  // the volume's own find lists the archive folder
    unsigned long catalogDataEnd = 0;
    // The data-set backup's block position after the start marker (0 until
    // it is written) and the blocks written to the current medium.
    unsigned long endOfData = 0;
    unsigned long mediumBlocks[2] = {};
    // The export's working fields: the export song is songs[0], the flat
    // song of a broadcast-wave backup songs[1], its map flatMap.
    static constexpr int kSubTracks = 4;
    SampleNumber exportStart = SampleNumber::Invalid();
    SampleNumber exportEnd = SampleNumber::Invalid();
    SampleNumber rangeStart = SampleNumber::Invalid();
    SampleNumber rangeEnd = SampleNumber::Invalid();
    SampleNumber currentPosition = SampleNumber::Invalid();
    SampleNumber fileEnd = SampleNumber::BeyondEndOfTime();
    SampleNumber fileStart = SampleNumber::Invalid();  // the open file's time reference
    int currentTrack = 0;
    int chunkCounter = 0;
    int multiMarkIndex = 0;
    int projectFolderMade = 0;
    // The folder CreateArchiveDir made, and the selected folder it went
    // into ("" for none): where a resumed export writes.
    std::string madeDirName, madeDirInside;
    int exportChannels = 1;
    int exportBytes = 2;  // bytes per sample
    int exportClusterSamples = int(FileVolume::kSamplesPerCluster);
    int trackRatio = 1;
    int conversionFlag = 0;
    unsigned long predictedSize = 0;
    long long predictedRawSize = 0;
    unsigned long long dataWritten = 0;  // sample bytes in the open file
    long headerBytes = 0;                // the open file's header, up to its first sample
    bool exportFtp = false;              // the open file goes to the FTP server
    // The stereo export: where the open file stops (its announced length),
    // the frames it announces, and the source file of each side and
    // physical sub-track, kept open from one window to the next while its
    // region goes on.
    SampleNumber fileStop = SampleNumber::Invalid();
    struct StereoSource {
        FileVolume *volume = nullptr;
        FileBuffer *file = nullptr;
        const Region *region = nullptr;
        unsigned long id = 0;
        long long next = -1;  // the byte of the file the next read starts at
    };
    StereoSource stereoSources[2][kSubTracks];
    std::unique_ptr<unsigned char[]> readBuffers[kSubTracks * 2];
    std::unique_ptr<unsigned char[]> exportBuffer;
    size_t exportBufferBytes = 0;
    unsigned long writtenBlocks = 0;
    unsigned long waveClusterCount = 0;
    int flatFileId = 0;
    long long lastReportTime = 0;
    unsigned long long reportedBytes = 0;
    unsigned long long bytesSinceReport = 0;
    // The import's working fields: the physical tracks per logical track,
    // the current file's tracks and first physical track, the bytes of the
    // cluster buffer already filled (the leading silence, then data not yet
    // written), and per physical track of the open audio files their
    // engine file, directory entry and open buffer.
    struct ImportTrackFile {
        AudioFile *audio = nullptr;
        DirEntry *entry = nullptr;
        FileBuffer *file = nullptr;
    };
    int importChannels = 1;
    int importTrackBase = 0;
    int importWidest = 0;
    unsigned long importFill = 0;
    int importFilesOpen = 0;
    unsigned long long importFileBytes = 0;
    unsigned long long importFileSamples = 0;
    SampleNumber importTimeReference = SampleNumber::Invalid();
    FileVolume *importVolume = nullptr;
    unsigned long importClusterBytes = 0;       // one cluster of the audio volume
    unsigned long importSamplesPerCluster = 0;  // at the target's bytes per sample
    std::unique_ptr<unsigned char[]> importBuffer;
    size_t importBufferBytes = 0;
    std::vector<std::unique_ptr<unsigned char[]>> importWriteBuffers;
    std::vector<ImportTrackFile> importFiles;
    // The conversion of the current file: its stage, the source bytes
    // still to read, and the converted bytes not yet taken.
    std::unique_ptr<SampleConverter> importConverter;
    unsigned long long importSourceLeft = 0;
    bool importSourceDone = false;
    std::vector<unsigned char> importConverted;
    size_t importConvertedAt = 0;
    FileBuffer *importWaveforms = nullptr;  // the volume's waveform file
    FileVolume *importWaveVolume = nullptr;
    int restoredAudio = 0;
    int archiveBufferBytes = 0;
    // The cluster restore's working state: the set's sample layout, the
    // output file being written and where it stands on the archive time
    // line, and each sub-track's source and read buffer.
    struct ClusterRestore {
        int bitsPerSample = 16;
        int bytesPerSample = 2;
        int clusterBytes = int(FileVolume::kBytesPerCluster);
        int clusterSamples = int(FileVolume::kSamplesPerCluster);
        int trackRatio = 1;
        int logicalTrack = 0;
        SampleNumber fileStart = SampleNumber::Invalid();
        SampleNumber writePosition = SampleNumber::Invalid();
        SampleNumber regionEnd = SampleNumber::BeyondEndOfTime();
        long long firstClusterOffset = 0;
        unsigned long long bytesWritten = 0;
        std::unique_ptr<AudioFile> outFile;
        FileBuffer *outBuffer = nullptr;
        FileID outId;
        struct Source {
            FileBuffer *file = nullptr;
            FileVolume *volume = nullptr;  // null: a host or FTP file, deleted here
            std::string path;
            bool streamed = false;  // an FTP download: read on from its start, never seeks
        };
        Source sources[4];
        std::unique_ptr<unsigned char[]> readBuffers[4];
    };
    ClusterRestore clusters;
    std::string setFolderOverride;  // a recovered set's record folder, while it is written
    char setSubDir[32] = {};        // the native set's subfolder being written
};

// Null until the task is made; a second archiver is published in
// auxArchiver.
extern Archiver *theArchiver;
extern Archiver *auxArchiver;

// The engine on the real hardware: RI8 over the streaming engine, the audio
// hardware and the synchroniser, with the recorder's audio volumes.
//
// Bring-up: Init (system start-up, before the object exists) makes and
// starts the three drivers and sets MORVA_initStatus; RI8::Create makes the
// object; Initialize makes it the one the six card callbacks reach (before
// that, each report is logged and dropped); Quit takes the drivers down.
// The callbacks run on the controller task, from the heartbeat's message
// poll or from PollWhileWaiting; the timer thread writes the card status
// and the pausing modes the controller task reads (atomics).
//
// This slice holds the mounted audio volume of each volume id and its held
// "\AUDIO" folder, disk group 0 built from the volume the preferences name
// (Prefs::SingleDiskConfigID), and the audio files on it: picking the volume
// for a new file, making the file and its identifier, opening and deleting
// files by identifier, rewriting their broadcast-wave header and sharing a
// region's file between projects.
//
// Ownership: the volumes belong to the file system manager and the folders
// to their volume's folder cache; the engine only holds them (a raised lock
// count keeps a folder in the cache). Files handed out (AudioFile) belong
// to the caller.
//
// Audio file names: the file number of an identifier is the index of the
// file's entry in "\AUDIO"; the entry is named "%08lx.SND" after the
// identifier. Indexes 0 and 1 ("." and ".."), indexes at or beyond the
// folder's entry count, empty entries and long-name parts name no file.
//
// Threads: the volume and file operations run on the controller task, which
// serialises them with all other engine operations; nothing here locks
// beyond what the folders and volumes take themselves.
#pragma once

#include <vector>

#include <memory>

#include "audio/Audio.h"
#include "engine/ClusterStream.h"
#include "engine/PlayStream.h"
#include "engine/RI8.h"
#include "engine/RecordStream.h"
#include "engine/Shared.h"
#include "engine/WaveBackupList.h"

class Audio;
class DirEntry;
class RTXEvent;
class Storage;
class OffsetMap;
class RunningAverage;
class SyncSlaveVesk;

class RealRI8B : public RI8 {
public:
    // Progress of a stop (pausingMode, endOfTapeMode); the names are also
    // the texts the mode log prints.
    enum PausingKind : int { NoPausing = 0, Wait4Done = 1, Wait4Tick = 2 };
    static const char *PausingName(int mode);

    // Made by RI8::Create after Init has brought the drivers up.
    RealRI8B();
    ~RealRI8B() override;

    // ---- bring-up and shut-down (main thread) ------------------------------
    // Brings the streaming engine, the audio hardware and the synchroniser
    // up, stores the status word in MORVA_initStatus and logs it, then
    // finishes the file system manager's start-up and sets the card's
    // 24-bit sample word.
    static void Init();
    // Creates and initialises the three drivers in that order and installs
    // the card callbacks; the status word (0, or the bits 0x0001, 0x0002,
    // 0x0004, 0x0010, 0x0020, 0x0040; 0x1000 alone for a missing driver).
    static int InitHardware();
    // Shuts the synchroniser, the audio hardware and the streaming engine
    // down and deletes them, then unmounts the host volumes.
    static void Quit();
    // A driver's initialisation result as status bits; `otherBit` for a
    // result the table does not list.
    static int FoldStatus(int result, int otherBit);
    // What InitHardware calls to make a driver that does not exist yet
    // (each sets its singleton): the drivers' own Create by default; a test
    // may put makers in that leave a driver out.
    struct DriverMakers {
        Storage *(*storage)(int mode);
        Audio *(*audio)(int mode);
        Synchronize *(*synchronizer)(int kind);
    };
    static void UseDriverMakers(const DriverMakers &makers);
    static DriverMakers StandardDriverMakers();

    // From now on the card callbacks reach this object.
    void Initialize() override;
    // Binds a new sync slave to this engine and hands it to the
    // synchroniser; the synchroniser, or null without one.
    Synchronize *NewSynch() override;
    // The first held audio folder by volume id; null when none is held.
    Directory *AnAudioDir() const override;

    // ---- card callbacks (controller task) ----------------------------------
    // Installed into the streaming engine and the audio hardware; each
    // passes its report to theRealRI8B, or logs and drops it before
    // Initialize.
    static void RouteDone(unsigned char code);
    static void RouteMoreLists(unsigned char track, unsigned char direction);
    static void RouteMoreClusts(unsigned char group);
    static void RouteRecClust(unsigned char track, Playlist *entry);
    static void RoutePunch(unsigned char track, SampleNumber first, SampleNumber second, int flags);
    static void RouteError(unsigned char code);

    // The handlers. Done: the cards finished a command (64 stop flushed,
    // 65 delayed go, 66 delayed arm, 67 stopped at a limit).
    err::Code Done(unsigned char code);
    // Track 127: every track changed direction.
    err::Code MoreLists(unsigned char track, unsigned char direction);
    err::Code MoreClusts(unsigned char group, int count);
    err::Code RecClust(unsigned char track, Playlist *entry);
    // Flag bit 0: punch out (else in); bit 7: no fade-out.
    err::Code Punch(unsigned char track, SampleNumber first, SampleNumber second, int flags);
    err::Code Error(unsigned char code);

    // One poll of the card messages (the callbacks run on the caller); the
    // read's status.
    static err::Code ProcessAudioMessages();
    // One step of a waiting loop: the poll's status when it failed; else
    // err::Failed once more than 11 s have passed since `startTime`, else
    // NoError. One quiet poll in 21 sleeps 2 ticks.
    static err::Code PollWhileWaiting(long long startTime);

    void SetPausingMode(int mode, const char *why);
    void SetEndOfTapeMode(int mode, const char *why);
    int PausingMode() const { return pausingMode.Load(); }
    int EndOfTapeMode() const { return endOfTapeMode.Load(); }
    int PauseEventWanted() const { return pauseEventWanted.Load(); }
    RTXEvent *PauseEvent() const { return pauseEvent.get(); }
    unsigned short CardStatus() const { return cardStatus.Load(); }
    int CurDirection() const { return curDirection; }
    PhysicalChannelMask FullGroupsMask() const { return fullGroupsMask; }
    PhysicalChannelMask PlayChannelsMask() const { return playChannelsMask; }
    PhysicalChannelMask PunchOutDoneMask() const { return punchOutDoneMask; }
    PhysicalChannelMask ClosingTakes() const { return closingTakes; }
    long long PunchOutDoneTime() const { return punchOutDoneTime; }
    PhysicalChannelMask CuePendingMask() const { return cuePendingMask; }
    int SlipErrorHold() const { return slipErrorHold; }
    PlayStream &PlayStreamOf(int track) { return playStreams[track]; }
    RecordStream &RecordStreamOf(int track) { return recordStreams[track]; }
    ClusterStream &ClusterStreamOf(int group) { return clusterStreams[group]; }

    // The engine the card callbacks reach; null until Initialize.
    static RealRI8B *theRealRI8B;

    // ---- volumes (group 0 only) -------------------------------------------
    // Mounts the volume of the preferred disk slot into group 0, makes it
    // the save volume and the streaming engine's current audio device, and
    // holds its audio folder. NoError, or err::UnknownError for any failure
    // (err::NoVolume included) except err::WrongOpSystem,
    // err::DiskInWrongIDSlot, err::ProjectCountsDiffer and
    // err::AudioFilesNotWritten, which pass through.
    err::Code Mount() override;
    // Lets go of the folders, unmounts every audio volume, clears the
    // groups; the op-sys volume stays mounted.
    err::Code Unmount(int eject) override;
    // The mounted audio volume of an id; null outside 0 to 35.
    FileVolume *Volume(int volume) const override;
    // The held "\AUDIO" folder of an id; null outside 0 to 35.
    Directory *AudioDir(int volume) const override;
    int IsMountedAudioVolume(int volume) const override;

    // ---- audio files ------------------------------------------------------
    int GetBestVolume(int group) override;
    // The group's current volume when it has room for `bytes` more beside
    // the reserve (no test for 0 bytes or without a volume), else -1.
    int GetBestVolume(int group, unsigned long bytes) override;
    AudioFile *GetNewFile(FileID *fid, int track, unsigned long bytes, int rate, int bytesPerSample) override;
    AudioFile *GetNewVolumeFile(const NewFileRequest &request) override;
    AudioFile *GetFile(FileID fid) override;
    // Rewrites the broadcast-wave header of a file on a native
    // broadcast-wave volume: `offset` (bytes into the file where the region
    // starts) as the header's spare word, the data running to the region's
    // end (`offset` + `length`); nothing on other volumes.
    err::Code UpdateFileInfo(AudioFile *file, const FileInfo &info) override;
    // Deletes the file and frees its clusters. err::NoVolume without a
    // volume or audio folder; NoError for an identifier that names no file.
    err::Code DeleteFile(FileID fid, int quiet) override;
    void ShareRegion(Region *region, FileMap *map) override;
    ClusterID Logical(ClusterID cluster) const override;
    // Renders queued crossfade operations through the streaming engine;
    // a failure is logged as "Storage Munge" and returned.
    err::Code MungeClusters(const MungeOp *ops, int count, int samplesPerCluster) override;
    void SetFileParameters(int useArgument, int audioFormat) override;

    // ---- reversed and gain-changed regions, routing and I/O settings ------
    // Every region of `source` rewritten into a new audio file of the
    // track: reversed (the new regions mirrored within the clipboard's span
    // and added at the head of `destination`), or times a gain that runs
    // linearly from `beginGain` to `endGain` dB over the edit selection
    // (added at the tail). A region that cannot be done whole is not added
    // and ends the operation: NoError, or the failure.
    err::Code ReverseAudio(int track, ::RegionList *source, ::RegionList *destination) override;
    err::Code GainChange(int track, ::RegionList *source, ::RegionList *destination, double beginGain,
                         double endGain) override;
    // 0 16-bit, 2 24-bit; AC3 (1) is taken as 16-bit. Sets the file
    // system's, the streaming engine's and the cards' sample size (see
    // UseSampleSize). NoError.
    err::Code SetAudioFormat(int format) override;
    // The sample size in bits for the file system, the streaming engine's
    // track rings and the cards at once: a ring of another width than the
    // card's transfers would take each period's samples at the wrong
    // offsets. The card's status.
    err::Code UseSampleSize(int bits);
    // The song's input and output routing with the two-channel digital
    // slots of lastRouting laid over it, sent to the cards.
    err::Code SetIORouting() override;
    // Recomputes the two-channel digital slots and resends the routing;
    // the monitoring is muted around a change. NoError.
    err::Code SetDigitalRouting(int enableMask) override;
    // The play, punch-in and punch-out crossfades (ms) as sample counts on
    // the cards' edit grid, at least its 80-sample boundary.
    err::Code SetXfadeTime(unsigned long t1, unsigned long t2, unsigned long t3) override;
    err::Code SetVerifyFlag(int flag) override;
    // Digital slot `slot` (0 to 3) of the input (group 0) or output (1)
    // routing: a physical track, or -1.
    int LastRouting(int group, int slot) const;
    unsigned long XfadeSamples(int i) const { return i >= 0 && i < 3 ? xfadeSamples[i] : 0; }
    // The least time between two arms of the cards (microseconds): twice
    // the play crossfade. Each engine keeps its own, as it keeps its own
    // last arm time.
    long long M_MinArmSysTime = 0;
    // How long the controller task's waits on the cards last before they
    // give up (microseconds): a cue or a stop waiting for the cards and the
    // disks (11 s), a stop waiting for the takes it ends (2 s). The
    // product's values; a test driving a simulated card on a loaded machine
    // widens them, since the host threads that finish the simulated card's
    // stop may then wait seconds for a processor.
    static Shared<long long> M_CardWaitLimitUs;
    static Shared<long long> M_ClosingTakesWaitUs;
    // How long a stop, a cue, an unmount or the quit waits for the cluster
    // writes a stalled disk made the streaming engine hold back (5 s).
    static Shared<long long> M_HeldWritesWaitUs;

    // The entry at `index` of a folder when it names a file, else null.
    DirEntry *GetEntry(Directory *dir, int index) const;

    // Whether the archiver is restoring files (a new file may then use the
    // reserve). Installed at start-up by whoever makes the archiver; null
    // answers no.
    static void RestoringFilesSource(bool (*query)());

protected:
    static bool ValidVolumeID(int id) { return id >= 0 && id < kVolumeIDs; }
    // Group 0's current volume and audio folder; false when either is
    // missing.
    bool CurrentAudioDir(FileVolume **volume, Directory **dir) const;
    void ClearGroup(int group);
    void JoinGroup0(int id, FileVolume *volume);
    // Takes "\AUDIO" of every mounted audio volume; the first failure.
    err::Code HoldAudioFolders();
    void ReleaseAudioFolder(int id);
    // The project's broadcast-wave description (256 bytes, zero-filled).
    static void Description(char *buffer, int project, int track, SampleNumber start);

    FileVolume *volumes[kVolumeIDs] = {};
    Directory *audioDirs[kVolumeIDs] = {};

    // ---- transport and card state ------------------------------------------
    // Counts a silent punch-out entry as the end of the track's recording.
    void NotePunchOutDone(int track, const Playlist &entry);
    // Reads card messages until every track in `closingTakes` has had its
    // punch-out, or a time limit passes (the tracks are then given up on).
    void WaitForClosingTakes();
    // The tracks whose record stream has a take open (punched in, not yet
    // punched out).
    PhysicalChannelMask OpenTakes() const;

    // ---- gaps in the host audio path (RealRI8BGaps.cpp) ---------------------
    // A run starts (Go): the host path's counters are taken as the run's
    // start and the run's takes are forgotten.
    void BeginRunCounts();
    // The take track `track`'s record stream writes joins the run's takes.
    void NoteRunTake(int track);
    // Logs one line with the run's periods, late buffers, lost records and
    // missed periods ("stop"), or those of the whole program ("quit"); when
    // the run had a gap or late disk writes, one line names each take
    // recorded in it.
    void LogRunCounts(bool atQuit);
    // At quit: the run in progress (if any) and the whole program's counts.
    static void LogQuitCounts();
    // The cards stopped: the cluster writes the streaming engine held back
    // while the disk took none are written (Storage::WriteHeldClusters,
    // waiting up to `waitMicros`, M_HeldWritesWaitUs when negative), and
    // each take whose clusters the disk still did not take is named.
    // `last`: nothing will queue them again (an unmount, the quit).
    void WriteHeldClusters(bool last, long long waitMicros = -1);
    struct RunTake {
        int track;
        FileID fid;
    };
    static constexpr int kRunTakes = 2 * kTracks;
    // Controller task only.
    bool runCounting = false;
    HostPathCounts runStart;
    RunTake runTakes[kRunTakes] = {};
    int runTakeCount = 0;
    int runTakesUnnamed = 0;
    FileID runLastTake[kTracks] = {};
    // The late disk writes counted when the run began: writes the disk
    // could not keep up with leave gaps in the run's takes too.
    int runDiskWrites = 0;

    // The last transport status word of the cards, bit 7 cleared; 4 while
    // they are going. Written by the timer thread.
    Shared<unsigned short> cardStatus{0};
    unsigned char curDirection = 1;
    PhysicalChannelMask fullGroupsMask;
    PhysicalChannelMask playChannelsMask;
    PhysicalChannelMask punchOutDoneMask;
    long long punchOutDoneTime = 0;
    // Tracks taken out of record at once while rolling whose closing
    // punch-out entry has not arrived yet: a stop waits for them, so their
    // takes are finished files when it returns. Controller task only.
    PhysicalChannelMask closingTakes;
    Shared<int> endOfTapeMode{NoPausing};
    Shared<int> pausingMode{NoPausing};
    Shared<int> pauseEventWanted{0};
    // A stop asked after the cards stopped by themselves at a limit, before
    // that stop's flush completed, is answered twice with 64: by the cards
    // (nothing rolls) and by the flush. The wait takes the first; this
    // counts the second, which then arrives while no stop is waited for and
    // is passed over. A go starts the count afresh.
    Shared<int> secondStopCompletions{0};
    std::unique_ptr<RTXEvent> pauseEvent;
    PhysicalChannelMask cuePendingMask;
    // Ticks until the timecode output starts; the controller task cancels it
    // (PauseAndWait) while the timer thread counts it down (Tick).
    Shared<int> smpteOutDelay{0};
    PlayStream playStreams[kTracks];
    RecordStream recordStreams[kTracks];
    ClusterStream clusterStreams[kVolumeIDs];
    // Set by a wind (controller task), read by the status poll.
    Shared<unsigned long> jogRate{0};
    int slipErrorHold = 0;
    int trackSlip[kTracks] = {};
    SampleNumber pendingSlipSample = SampleNumber(0);
    unsigned long latchedSyncCounter = 0;
    unsigned long previousSyncCounter = 0;
    // The sync slave handed to the synchroniser (NewSynch).
    std::unique_ptr<SyncSlaveVesk> syncSlave;

    // Routing and I/O settings (controller task only).
    static constexpr int kRoutingSlots = 4;
    int lastRouting[2][kRoutingSlots] = {{-1, -1, -1, -1}, {-1, -1, -1, -1}};
    unsigned long xfadeSamples[3] = {};
    // What the last SetDigitalRouting was given, to notice a change; the
    // first call always counts as one.
    struct DigitalRouting {
        int enableMask = -1;
        LogicalChannelMask tracks;
        int inLeft = -1, inRight = -1, outLeft = -1, outRight = -1;
    } lastDigital;

    // ---- volumes: folder layout, passes over the volumes, disks -----------
    // (RealRI8BVolumes.cpp)
public:
    // The held "\PROJECTS", "\BACKUP", "\RESTORE", "\RECOVERY" and
    // "\WAVEFORM" folders of an id; null outside 0 to 35.
    Directory *ProjectDir(int volume) const override;
    Directory *BackupDir(int volume) const override;
    Directory *RestoreDir(int volume) const override;
    Directory *RecoveryDir(int volume) const override;
    Directory *WaveDir(int volume) const;
    // Deletes every entry of each "\PROJECTS" that is not the system
    // record or a numbered project file; NoError.
    err::Code CleanupProjects() override;
    err::Code SwitchVolume(int group, int volume) override;
    int AreVolumesDirty() const override;
    err::Code MakeDirtyVolumes() override;
    // Writes every mounted audio volume, then the op-sys volume, when any
    // is dirty; the first failure.
    err::Code UpdateVolumes() override;
    using RI8::CheckVolumes;
    // The hot-swap check of every mounted audio volume; the first failure.
    err::Code CheckVolumes(int flag);
    // Frees the clusters reserved but never used on every mounted volume.
    err::Code ResetSpaceOnVolumes();
    unsigned long VolumeSeconds(int volume) const override;
    err::Code ResetVolume(int volume) override;
    // 512-byte blocks of the archive-flagged files of every audio folder.
    unsigned long BlockCount() const override;
    // Kinds: 1 and 64 native audio volumes (with the folder layout, for
    // waveforms when `waves` is set), 8 an archive volume, 16 HFS, 32 a
    // plain FAT32 volume; any other kind does nothing. The volume is left
    // unmounted.
    err::Code InitDisk(const DiskSetup &setup) override;
    err::Code InitArchiveDisk(int volume, int unused, int clusterBytes) override;
    // Loads the seven system image parts from the volume of the path's
    // drive letter; a missing boot loader or partition code is rebuilt from
    // the volume's own sectors.
    err::Code LoadSystem(const char *path, FileImage *image, int skipFiles, int flag) override;
    void SetChannelsPerDisk() override;
    // Makes or marks the folder layout; mode 2 also the waveform folder
    // and files. The fourth argument is not used. The first failure.
    static err::Code CreateDirectories(FileVolume *volume, int id, int mode, int unused);
    // The folder part of that layout alone (no files): what a new volume
    // needs to be mounted, made before any engine runs. The first failure.
    static err::Code CreateFolders(FileVolume *volume, bool waves);
    // err::DiskInWrongIDSlot when an audio file of a mounted volume names
    // another disk slot.
    err::Code CheckAudioFiles();
    // Logs project files one volume has and another lacks; NoError.
    err::Code CheckProjectFiles();

    // The peers above the engine a mount and an unmount reset: the
    // archiver (forget its device; reset it) and the edit menu. Installed at
    // start-up; a null hook is skipped.
    struct MountPeers {
        void (*archiverResetDevice)() = nullptr;
        void (*archiverReset)() = nullptr;
        void (*enableEdits)() = nullptr;
    };
    static void Peers(const MountPeers &peers);
    // A volume's size in kilobytes from its boot sector.
    static long DriveKBytes(const class BootSector *bs);

protected:
    // The group's cluster stream and the record streams of its tracks as a
    // mount and a switch drive them: reset the stream, bind it to the
    // volume (-1: none) and give the record streams that volume as their
    // previous disk. The streams belong to the bring-up; until it binds
    // them here these do nothing.
    virtual void BindGroupStream(int group, int volume);
    // The group's first clearing refill of free clusters; NoError or its
    // status.
    virtual err::Code RefillGroupStream(int group);
    // The steps of Mount: the preferred volume mounted into group 0 (false
    // when there is none), the op-sys volume mounted, the save volume
    // chosen (err::NoVolume without one), the track groups cleared, the
    // reservations freed and the folder layout made, the folders held, and
    // each installed group given its tracks and cluster stream. Each
    // returns the first failure.
    bool MountPreferredVolume(int wanted);
    void MountOpSysVolume();
    err::Code ChooseSaveVolume(int wanted);
    err::Code PrepareVolumes();
    err::Code HoldAllFolders();
    err::Code BindGroups();
    // The mount's waveform step: holds "\WAVEFORM" of each volume and
    // sizes the overview cache for all of them.
    void SetUpWaveforms();
    err::Code HoldFolders(Directory **table, const char *pattern, bool audio);
    static void Release(Directory **slot);
    // Lets go of every folder held for an id.
    void ReleaseFolders(int id);

    // ---- whole-disk file jobs and the disk-full state (RealRI8BJobs.cpp) --
    // The marks live in each audio file's folder entry: the archive bit
    // (used by a marked project), byte 14 the marking project's sample
    // width (0x10 or 0x18), bytes 15-16 its number, high byte first, or
    // 0xFF 0xFF for a file more than one project uses.
public:
    // Group 0's free space (kilobytes beyond each volume's reserve, a
    // volume at or below its reserve counting 0) and its tracks in the
    // disk-full mask: added when the space is gone, removed when it comes
    // back, the group then asked for clusters again.
    err::Code UpdateDiskFull(int mode) override;
    // Clears the archive bit of every project file and of every audio file,
    // and the mark bytes of every audio entry; the first failure.
    err::Code ClearMarks() override;
    // Marks the region's file as used by `project` (format 0 16-bit, 2
    // 24-bit); with a map, the region's clusters too. err::FileNotFound for
    // a file that is not on group 0's current volume.
    err::Code MarkRegion(Region *region, int format, int project, ClusterMap *map) override;
    // Only with the overview cache active: rebuilds the waveform slots of
    // every marked audio file from its audio (only each file's last valid
    // cluster with lastOnly), then clears the marks, writes the volumes and
    // reloads the cache. Progress shows in the block when one is given.
    err::Code MakeWaves(LongOpBlock *block, int lastOnly) override;
    // One pass of one group: the files whose identifier (folder index)
    // modulo the pass count is `pass`; bits per sample from each file's
    // mark, or for the last-cluster form from the song's audio format.
    err::Code CreateWaveClusterData(unsigned int pass, int group, LongOpBlock *block) override;
    err::Code CreateLastClusterWaveData(unsigned int pass, int group, LongOpBlock *block) override;
    // One pass of a restore of group `group` from the source volume: the
    // records of the group's "\RESTORE\PWAVE*.BIN" lists whose old file
    // identifier modulo the pass count is `pass` take the levels of their
    // old clusters from the group's "\RESTORE\WAVE*.RAW" files, the map
    // gives each file its new identifier, and the levels go to the slots of
    // the new file's clusters. A list the reader refuses is skipped with
    // its log line. NoError, or the code of a failed slot write.
    err::Code RestoreWaveClusterData(unsigned int pass, int group, FileVolume *source, FileMap *map) override;
    // The backed-up clusters of every marked audio file of the group's
    // volume that the archiver's backup map holds, in folder order, each a
    // record {disk, 0, file, 0, cluster, 0, position in the file's range}
    // without levels. NoError (nothing listed without a map or a volume).
    err::Code MakeBackupClusterList(CDList<CWaveClusterData> &list, int group, int disk) override;
    // Writes the list as the group's "\BACKUP\PWAVE<group><disk>.BIN"
    // (header count = the records written). err::FileOpenError ("Unable to
    // create Wave backup file") without the volume or the file, or the
    // write's code.
    err::Code BackupWaveClusterData(CDList<CWaveClusterData> &list, int group, int disk) override;
    // The volume id of a group's disk: the engine's own volume for group
    // 0 disk 0 (the preferences' recording disk), else -1.
    static int M_VolumeForGroupDisks(int group, int disk);
    // Where the engine finds the archiver's map of the current backup.
    // Installed at start-up by whoever makes the archiver; null: no backup.
    static void BackupMapSource(const OffsetMap *(*query)());
    // Marked files used by several projects become shared, shared ones used
    // by one project local; each rename is added to the map. NoError.
    err::Code MapSharedFiles(FileMap *map) override;
    // Deletes every unmarked audio file and clears the marks of the rest,
    // then asks each group for clusters. A failed delete ends the job with
    // its code.
    err::Code ReclaimSpace() override;
    // Parks every unmarked audio file as ".~ND" and clears the other marks.
    err::Code MakePortable() override;
    // Names every audio file after its entry index (parked ones made
    // ".SND" again, six-digit names widened first); each changed identifier
    // is added to the map. A failed rename ends the job with its code.
    err::Code ConvertAll(FileMap *map) override;
    // Deletes all audio, project and recovery files, makes "\AUDIO" again,
    // then reclaims space; ReclaimSpace's code.
    err::Code EraseAll() override;

protected:
    // What the jobs call to delete one audio entry with its clusters, and to
    // ask a group for clusters; a test may put a failure or a count in.
    virtual err::Code RemoveAudioEntry(Directory *dir, DirEntry *entry);
    // Making waves: one cluster's levels, the slot's size.
    struct ClusterLevels {
        unsigned long cluster = 0;
        std::vector<unsigned char> levels;
    };
    // The pass count, MORVA_waveDither raised to 1 when below.
    static unsigned int WavePasses();
    FileVolume *GroupWaveVolume(int group, int *id) const;
    err::Code MakeGroupWaves(unsigned int pass, int group, LongOpBlock *block, bool lastOnly);
    void FileWaves(FileVolume *volume, Directory *dir, DirEntry *e, bool lastOnly, std::vector<ClusterLevels> *made);
    err::Code WriteClusterLevels(FileVolume *volume, const std::vector<ClusterLevels> &made);
    // A restore's record with its levels and the volume it goes to.
    struct RestoredLevels {
        wavebackup::Record record;
        std::vector<unsigned char> levels;
        FileVolume *volume = nullptr;
    };
    // One marked file the backup map holds, and its backed-up range.
    struct BackupFile {
        FileVolume *volume = nullptr;
        Directory *dir = nullptr;
        DirEntry *entry = nullptr;
        int disk = 0;
        unsigned long id = 0;
        long long offset = 0;
        long long length = 0;
    };
    static void BackupFileClusters(const BackupFile &file, CDList<CWaveClusterData> &list);
    void ReadRestoredLevels(int group, FileVolume *source, std::vector<RestoredLevels> *records);
    void RemapRestoredLevels(FileMap *map, std::vector<RestoredLevels> *records);
    err::Code WriteRestoredLevels(const std::vector<RestoredLevels> &records);
    virtual void AskForClusters(int group);

    Directory *projectDirs[kVolumeIDs] = {};
    Directory *backupDirs[kVolumeIDs] = {};
    Directory *restoreDirs[kVolumeIDs] = {};
    Directory *recoveryDirs[kVolumeIDs] = {};
    Directory *waveDirs[kVolumeIDs] = {};

    // ---- status poll, heartbeat, counters and headroom --------------------
    // (RealRI8BPoll.cpp)
public:
    // Every firing of the controller's queue timer (runtime timer thread):
    // the status poll, the seamless-cycle wrap and the end of a requested
    // stop.
    void TimerThread() override;
    bool PollNeeded() const override;
    // The cards' and the streaming engine's status: card status, busy
    // average, measured rate, position, meters and the overview of
    // recording tracks. NoError or the failing driver's code.
    err::Code GetStatus();
    // Every heartbeat (controller task): slip decay, timecode start, stops
    // at limits, card messages, punch-out channels, full disks and the
    // periodic streaming-error report. NoError.
    err::Code Tick() override;
    int IsGoing() const override { return cardStatus.Load() == 4; }
    int IsRolling() const override;
    long CurrentVelocity() override;
    err::Code ReadCounter(unsigned long *counter) override;
    // The counter of the last status poll; the cards are not asked.
    err::Code ReadLastCounter(unsigned long *counter) override;
    err::Code ReadSyncTime(unsigned long *counter, SampleNumber *sample) override;
    err::Code GetHardwareSample(SampleNumber *sample, unsigned long *counter, long long *sysTime, int card) override;
    SampleNumber RecStreamInSample(int track) const override;
    SampleNumber GetThresholdSample(int track) override;
    err::Code SetThresholdLevel(unsigned long level) override;
    void SetSyncMarkTriggerMode(int mode) override;
    // 144 samples on the cards' edit grid.
    unsigned long CounterHeadroom() const override;
    // A command counter (0xFFFFFFFF: now) too close to the cards' counter
    // moves to the next safe go boundary; `headroom` gets the distance. The
    // counter read's failure (logged; the counter stays as given), else
    // NoError.
    err::Code CheckCounterHeadroom(unsigned long *counter, const char *who, long *headroom);
    // A command sample too close to the position moves to the next safe
    // cue boundary in the direction of play.
    void CheckSampleHeadroom(SampleNumber *sample, const char *who);
    // Bits: 1 the two cards' samples differ, 2 their counters, 4 their
    // times; 0 on one card or while not stopped.
    int IsMultiProcessorUnaligned() override;
    void ShowDebugStatus() override;
    // Zeroes the four per-group error tallies.
    static void M_ResetErrors();
    unsigned long LatchedSyncCounter() const { return latchedSyncCounter; }
    unsigned long PreviousSyncCounter() const { return previousSyncCounter; }
    int ErrorTimeout() const { return errorTimeout; }
    // Where the error report's date and time come from (seconds since
    // 1970); null restores the unit's clock.
    static void ReportClock(long (*clock)());

protected:
    // One reading of the cards' and the streaming engine's status.
    struct CardReading {
        unsigned short status = 2;  // bit 7: the streaming engine is busy
        SampleNumber sample{SampleNumber::ZeroBias()};
        unsigned short load = 0;
        long levels[kTracks] = {};
        unsigned long counter = 0;
        unsigned long cardTime = 0;
        PhysicalChannelMask recording;
    };
    // The steps of GetStatus: the drivers' reading (the failing driver's
    // code), the output rate over the card's time, and the meters with the
    // record in/out samples and the overview of recording tracks.
    err::Code ReadCardStatus(CardReading *r);
    void MeasureOutputRate(unsigned long counter, unsigned long cardTime);
    void FeedMeters(const CardReading &r);
    void NoteRecordEdges(int track, bool records, SampleNumber cur);
    // Writes the level at `waveIndex` and into the indexes skipped since
    // the last poll (at most 21).
    void FillOverview(int track, int magnitude, unsigned int waveIndex, SampleNumber cur);
    // The steps of Tick: the video reference's sync time read, the slip
    // accounts' decay, a delayed slip reached, a stop at a limit finished,
    // the record channels of punched-out tracks handed back a second
    // later, and the periodic streaming-error report.
    void ReadVideoSyncTime();
    void DecaySlips();
    void CheckPendingSlip();
    void FinishEndOfTape();
    // Where a stop at a limit leaves the transport: the first or last valid
    // sample when the current sample lies within `margin` of it, else the
    // current sample.
    SampleNumber MaterialEnd(long long margin);
    // The margin inside the valid range at which a go arms the cards' stop.
    long long StopLimitMargin() const;
    void ReleasePunchOutChannels();
    void ReportErrors();

    // The poll's module state, touched only by the timer thread; the last
    // sample clock count is also read by the controller task's position
    // reads (ReadLastCounter), so it is one shared word.
    long long lastSysTime = 0;
    unsigned long lastDSPTime = 0;
    Shared<unsigned long> M_LastDSPSampleClockCounter{0};
    std::unique_ptr<RunningAverage> timeAvg;
    std::unique_ptr<RunningAverage> freqAvg;
    unsigned int lastWaveIndex = 0;
    // Where each track's pass in progress began (0: none); the screen reads
    // it while the card's poll writes it.
    Shared<long long> recInSamples[kTracks];
    SampleNumber recOutSamples[kTracks] = {};
    // Heartbeat state (controller task).
    long long lastSyncReadSysTime = 0;
    int errorTimeout = 0;
    int lastErrorCount = 0;
    unsigned long maxCounterHeadroom = 0xFFFFFFFFul;
    unsigned long maxSampleHeadroom = 0x7FFFFFFFul;
    // ---- transport: cue, go, pause and play-list feeding -------------------
    // (RealRI8BTransport.cpp)
public:
    // Locates every valid play stream and the cards to `sample` and waits
    // (11 s at most: "CUEING TIMEOUT", err::Failed) until the cards asked for every
    // track's first play lists; then sets the sample counts. A cue in
    // reverse runs forward and turns back; every pending slip is cleared.
    err::Code Cue(SampleNumber sample) override;
    // GoWithLimits, then the base Go; a refused start returns its error
    // and leaves the engine stopped.
    err::Code Go(int direction, unsigned long counter) override;
    // Arms the stop at the automatic pause sample or at the end-of-material
    // margin and starts the cards; inside the margin nothing starts and the
    // controller hears of the end (at once, or at the next heartbeat).
    err::Code GoWithLimits(unsigned long counter);
    // A delayed pause (a sample, flag 0) is armed on the cards; otherwise
    // PauseAndWait stops them. The base's bookkeeping follows either way;
    // the cards' failure is returned, else the base's result.
    err::Code Pause(SampleNumber sample, int flag) override;
    // Stops the cards and waits for the stop to complete (Done 64, the
    // timer routine, pauseEvent); err::Failed after 11 s ("PAUSING
    // TIMEOUT").
    err::Code PauseAndWait(SampleNumber sample) override;
    err::Code FakeCue(SampleNumber sample, int flag) override;
    // On a save volume with clusters above 64 KB, the chase cue time
    // preference (hundredths of a second); else 1.1 s.
    long long FixedCueMicroSecs() const override;
    long long SaveStateMicroSecs() const override;
    // The counter value at which a start from `startSample` lands on a
    // timecode frame boundary, `frameDelay` frames later; the frame
    // reference re-aligned to the command count when one is given.
    // kFrameReferenceTooFar when the command count lies more than 0xFFFFF
    // counter units from the reference; the latch read's failure.
    static constexpr err::Code kFrameReferenceTooFar = err::UnknownError;
    err::Code GetFrameBoundary(const FrameBoundaryRequest &request, unsigned long *startCount) override;
    err::Code Reload(PhysicalChannelMask mask) override;
    err::Code SetRegionList(int track, ::RegionList *list) override;
    // The first audible batch of a track gives it a streaming channel.
    err::Code SendMorePlaylists(int track, const Playlist *entries, int count) override;
    err::Code SendMoreClusters(int group, const ClusterID *clusters, int count) override;
    err::Code CuePlayStream(int track, unsigned char index, unsigned long offset) override;
    err::Code SlipPlayStream(int track, SampleNumber amount) override;
    // Both samples valid: cycle (the end moved to the start's position
    // modulo 64); otherwise off. kWrapStillSent when cycling stopped while
    // a stream's wrap was still in the cards; err::Failed when the cards
    // refused.
    static constexpr err::Code kWrapStillSent = err::UnknownError;
    err::Code SeamlessCycle(SampleNumber start, SampleNumber end) override;
    int OpenRecordStreams() override;
    bool IsRecordingInto(FileID file) override;
    void SetSMPTEOut(SampleNumber sample) override;

protected:
    // The steps of Cue, each returning its failure (logged): the streaming
    // channels released and the request queue emptied; every valid play
    // stream located and filled (each marked pending); the wait for the
    // cards to ask for every pending track's lists; the sample counts set;
    // every track marked as scrubbing after a cue in reverse; and the
    // settle wait that ends the timecode output and clears the slips.
    err::Code ClearCueChannels();
    err::Code CuePlayStreams(SampleNumber sample);
    err::Code WaitForFirstLists();
    err::Code SetCueSampleCounts(SampleNumber sample);
    err::Code ScrubAllAfterCue();
    void SettleAfterCue();

    // ---- arming, solo and mute (RealRI8BArming.cpp) -------------------------
public:
    // Arms on the cards (at once or at a sample), keeping the streaming
    // engine's record channels in step; two arms are at least
    // M_MinArmSysTime apart. In live record mode an immediate re-arm of a
    // track still holding its record channel is refused (0, nothing armed).
    err::Code Arm(PhysicalChannelMask arm, PhysicalChannelMask monitor, SampleNumber sample) override;
    err::Code CancelAutoPunch() override;
    err::Code SetTrackSolo(PhysicalChannelMask tracks) override;
    err::Code SetZoomTrackSolo(PhysicalChannelMask tracks, int flag) override;
    err::Code MuteAudio(int flag) override;
    using RI8::MuteAudio;
    void MuteTracksMask(PhysicalChannelMask mask) override;
    using RI8::MuteTracksMask;
    // When the cards were last armed (runtime microseconds; 0: never).
    long long M_LastArmSysTime = 0;

protected:
    // The monitor mask the cards get: none while stopped or winding when
    // the preference mutes the I/O on stop.
    PhysicalChannelMask CardMonitorMask(PhysicalChannelMask monitor) const;
    // Re-sends the current arm and monitor masks with `solo`.
    err::Code ReArm(PhysicalChannelMask solo, const char *what);

    // ---- winding, scrubbing, sync jog and direction (RealRI8BWind.cpp) ----
public:
    // 1 forward, 0 reverse.
    int GetDirection() override;
    // Turns the cards and the streaming engine; the streaming engine's code.
    err::Code ForceDirection(int direction) override;
    // ForceDirection, every valid play stream restarted in the new
    // direction, then every track marked as scrubbing; NoError or the first
    // error.
    err::Code SetDirection(int direction) override;
    // The same with no track marked as scrubbing (marked before the
    // streams restart).
    err::Code SetJogDirection(int direction) override;
    // Enters the seek state at speed 0 and starts the cards in jog mode.
    err::Code Seek() override;
    // A new wind or scrub speed while seeking: a start from standstill
    // turns the transport when needed and arms the stop near the end of the
    // timeline (or stands still when already that close); a speed falling
    // to 0 stops the timecode output. Then SetVCO.
    err::Code SeekSpeed(long speed, unsigned long changeCount) override;
    using RI8::SeekSpeed;
    // While seeking: the cards' jog rate from the seek speed (within the
    // scrub limits, below the cards' largest jog factor), at the change
    // count; otherwise the base clock setting.
    err::Code SetVCO(unsigned long changeCount) override;
    // Flag set: follow a moving reference (seeking, compensation off, or
    // just the seek state when the cards are stopped); flag 0: play on at
    // the change count with compensation on. NoError.
    err::Code SyncJog(int flag, int velocity, unsigned long changeCount) override;
    // Ends a sync jog at once: the engine stops; the cards are not told.
    err::Code AbortSyncJog(unsigned long) override;
    unsigned long JogRate() const { return jogRate; }

    // ---- track slips (RealRI8BSlip.cpp) -------------------------------------
    // The tracks of the mask (empty: every installed storage track) that
    // cannot slip `count` samples in real time; the largest real-time slip
    // left each way over the mask.
    PhysicalChannelMask CheckSlip(PhysicalChannelMask mask, int count, int *forward, int *reverse) override;
    // Slips the masked tracks in real time where their account allows, else
    // by slip-and-cue while rolling or by a cue where the transport stands.
    // NoError or the streaming engine's code for the real-time part.
    err::Code Slip(PhysicalChannelMask mask, int count) override;
    // Slips every track in real time: kCannotSlip (nothing done) when one
    // cannot take it, else the streaming engine's code.
    static constexpr err::Code kCannotSlip = err::UnknownError;
    err::Code SlipDelta(int count, int direction, unsigned short *word) override;
    // Half the controller's largest slip: the most a track's real-time
    // account may hold.
    int SlipLimit() const;
    int TrackSlip(int track) const { return track >= 0 && track < kTracks ? trackSlip[track] : 0; }
    SampleNumber PendingSlipSample() const { return pendingSlipSample; }

protected:
    // ChangeDir on every valid play stream at the current sample.
    err::Code RestartPlayStreams();
    // Tells the streaming engine and the cards which tracks scrub; the
    // cards' code.
    err::Code MarkScrubbing(PhysicalChannelMask tracks, const char *what);
    // Cues the tracks ahead of the rolling position; they play slipped
    // from pendingSlipSample on.
    void SlipAndCue(PhysicalChannelMask cueSet);
};

// The disk load average of the status poll (16 values); made by Init,
// deleted by Quit.
extern RunningAverage *M_BusyStatus;
// Streaming-error reports since the last reset, per disk group: play
// lists, record clusters, disk reads, disk writes.
extern int M_ErrorList[RI8::kGroups];
extern int M_ErrorClust[RI8::kGroups];
extern int M_ErrorRead[RI8::kGroups];
extern int M_ErrorWrite[RI8::kGroups];
// Set while a cue polls the cards for its first play lists.
extern int M_PollWhileCueingFlag;
// Set while the transport cycles seamlessly between two points (the last
// SeamlessCycle switched it on).
extern int M_SeamlessCycleFlag;

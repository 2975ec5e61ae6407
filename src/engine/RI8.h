// The transport engine as the rest of the recorder sees it: the one object
// between the controller and the drivers (audio interface, synchroniser,
// streaming engine). It holds the transport state, the current sample, the
// track masks, play and seek speeds, auto-punch and auto-pause points, the
// disk group table, meter readings, error counters and the queue of newly
// recorded regions.
//
// Every virtual operation has a body here, either real bookkeeping or a
// harmless default, so the engine can be built and commanded without
// hardware; the hardware engine derives from it and often calls these
// bodies for the bookkeeping after its own work.
//
// Threads. The engine has no thread of its own. The controller task calls
// the virtual operations and is the only writer of the transport settings;
// the runtime's timer thread runs TimerThread every tick; the controller's
// heartbeat runs Tick; other tasks read the accessors without a lock. The
// fields those readers see (state, position, masks, levels, counters) are
// Shared values, read and written whole. The trigger owner is guarded by the
// owner-recursive "RI8::Trigger" semaphore. The new-region queue is filled
// by the record streams and drained by the controller, both on the thread
// that delivers the cards' messages (the controller task).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "engine/Shared.h"
#include "model/ChannelMask.h"
#include "model/FileID.h"
#include "model/SampleNumber.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXSemaphore.h"
#include "util/CDList.h"

class AdatParameters;
class AudioFile;
class CRecInOutSample;
class CWaveClusterData;
class FlattenCluster;
class ClusterMap;
class Directory;
class FileBuffer;
class FileImage;
class FileMap;
class FileVolume;
class LongOpBlock;
class MungeOp;
class Playlist;
class Region;
class RegionList;
class RTXSemaphore;
class RunningAverage;
class Synchronize;
class WaveClusterID;
class WaveEntry;
class WaveRegion;

class RI8 {
public:
    // Transport states: 0 stopped, 1 going (play speed: playing or
    // recording), 2 seeking (wind, scrub or sync jog).
    enum StateType : int { Stopped = 0, Going = 1, Seeking = 2 };

    static constexpr int kTracks = 48;
    static constexpr int kGroups = 2;
    static constexpr int kVolumeIDs = 36;
    // 24 hours at 48 kHz: the provisional end of the timeline until the
    // sample rate is set.
    static constexpr long long kProvisionalWrapSample = 4147200000LL;
    static constexpr long long kProvisionalLastValidSample = kProvisionalWrapSample - 1;
    // Results of the minimum and per-track capacity figures when no track
    // or no disk group counts.
    static constexpr unsigned long kNoLimit = 0xFFFFFFFFul;

    RI8();
    RI8(const RI8 &) = delete;
    RI8 &operator=(const RI8 &) = delete;

    // ---- virtual operations, in slot order --------------------------------
    virtual ~RI8();
    virtual void MuteTracksMask(PhysicalChannelMask tracks);
    virtual int IsRolling() const;
    virtual unsigned long CounterHeadroom() const;
    virtual unsigned long VolumeSeconds(int volume) const;
    virtual err::Code LoadSystem(const char *path, FileImage *image, int skipFiles, int flag);
    // What InitDisk lays down on a volume.
    struct DiskSetup {
        int volume = 0;
        int clusterBytes = 0;
        int metaClusters = 0;
        // 1 and 64 native audio volumes, 8 an archive volume, 16 HFS, 32 a
        // plain FAT32 (export) volume.
        int kind = 0;
        // Native volumes: with the waveform folder layout.
        bool waves = false;
        // The export volume's label ("FAT32" when null or empty).
        const char *label = nullptr;
    };
    virtual err::Code InitDisk(const DiskSetup &setup);
    virtual err::Code InitArchiveDisk(int volume, int unused, int clusterBytes);
    virtual err::Code ClearMarks();
    virtual err::Code MarkRegion(Region *region, int format, int project, ClusterMap *map);
    virtual err::Code MapSharedFiles(FileMap *map);
    // Makes the region's file a shared (library) file and notes the old and
    // new IDs in the map; nothing without hardware.
    virtual void ShareRegion(Region *region, FileMap *map);
    virtual ClusterID Logical(ClusterID cluster) const;
    // With enable set, switches the file system's and the card's sample
    // size to the audio format's (2: 24-bit, else 16-bit) for the audio
    // files about to be read; with enable 0 back to the song's. Nothing
    // without hardware.
    virtual void SetFileParameters(int enable, int audioFormat);
    virtual int GetBestVolume(int group);
    virtual int GetBestVolume(int group, unsigned long bytes);
    virtual AudioFile *GetNewFile(FileID *fid, int track, unsigned long bytes, int rate, int bytesPerSample);
    // A new audio file on a given volume.
    struct NewFileRequest {
        int volume = 0;
        // Takes the new file's ID (0 when none was made); may be null.
        FileID *fid = nullptr;
        int track = 0;
        // Audio bytes the header announces.
        unsigned long bytes = 0;
        // Sample rate and bytes per sample; 0 takes the song's.
        int rate = 0;
        int bytesPerSample = 0;
        // The recording's first sample, for the header's time reference.
        SampleNumber start;
    };
    virtual AudioFile *GetNewVolumeFile(const NewFileRequest &request);
    // A new audio file object for an existing file, owned by the caller;
    // null when there is none (always, without hardware).
    virtual AudioFile *GetFile(FileID fid);
    // What UpdateFileInfo writes into an audio file's broadcast-wave header.
    struct FileInfo {
        unsigned long length = 0;  // bytes of audio from `offset` on
        unsigned long offset = 0;  // bytes into the file where the region starts
        SampleNumber start{0};     // the region's timeline position
        int track = 0;
        int project = 0;  // 0: the current project
        int originatorKind = 0;
        int flattened = 0;  // 0 marks the flattened project dirty
    };
    virtual err::Code UpdateFileInfo(AudioFile *file, const FileInfo &info);
    virtual err::Code DeleteFile(FileID fid, int flag);
    virtual err::Code UpdateDiskFull(int group);
    virtual err::Code ConvertAll(FileMap *map);
    virtual Directory *AudioDir(int volume) const;
    virtual Directory *AnAudioDir() const;
    virtual Directory *ProjectDir(int volume) const;
    virtual Directory *BackupDir(int volume) const;
    virtual Directory *RestoreDir(int volume) const;
    virtual Directory *RecoveryDir(int volume) const;
    virtual err::Code CleanupProjects();
    virtual err::Code SwitchVolume(int group, int volume);
    virtual int GetDirection();
    virtual err::Code ForceDirection(int direction);
    virtual int AreVolumesDirty() const;
    virtual err::Code MakeDirtyVolumes();
    virtual err::Code UpdateVolumes();
    virtual err::Code CheckVolumes();
    virtual SampleNumber RecStreamInSample(int track) const;
    virtual FileVolume *Volume(int volume) const;
    virtual int Volumes();
    virtual unsigned long BlockCount() const;
    virtual err::Code ResetVolume(int volume);
    virtual err::Code GetHardwareSample(SampleNumber *sample, unsigned long *counter, long long *sysTime, int request);
    virtual err::Code SetDirection(int direction);
    virtual err::Code SetJogDirection(int direction);
    // Copies the source list into the destination (no audio is changed).
    virtual err::Code ReverseAudio(int track, ::RegionList *source, ::RegionList *destination);
    virtual err::Code GainChange(int track, ::RegionList *source, ::RegionList *destination, double beginGain,
                                 double endGain);
    virtual err::Code MakeBackupClusterList(CDList<CWaveClusterData> &list, int group, int disk);
    virtual err::Code BackupWaveClusterData(CDList<CWaveClusterData> &list, int group, int disk);
    virtual err::Code RestoreWaveClusterData(unsigned int pass, int group, FileVolume *source, FileMap *map);
    virtual err::Code CreateWaveClusterData(unsigned int pass, int group, LongOpBlock *block);
    virtual err::Code CreateLastClusterWaveData(unsigned int pass, int group, LongOpBlock *block);
    virtual err::Code WriteWaveClusterData(int sort);
    virtual int OpenRecordStreams();
    // Whether a record stream is still recording into `file` (its take
    // not yet punched out).
    virtual bool IsRecordingInto(FileID file);
    virtual err::Code MakeWaves(LongOpBlock *block, int lastOnly);
    // The table of the song's asynchronous clips the clip player starts
    // from (a project switch asks for it when the song plays clips): each
    // track's audible stretches as clips (at most 99 a track), given to the
    // controller's AddAsyncClip. err::NoError.
    err::Code CreateClipArray();
    // Once, from the controller's initialisation: makes the synchroniser
    // (NewSynch), selects the timecode source and sync reference, logs
    // whether the TDIF and MADI outputs are present.
    virtual void Initialize();
    virtual void TimerThread();
    // Whether the status poll (TimerThread) must run at its full rate: the
    // transport moves, or a stop, a delayed go or the time code's start is
    // pending. The controller polls an engine that says no at its
    // heartbeat's rate.
    virtual bool PollNeeded() const { return true; }
    // From the controller's heartbeat: the synchroniser's pass and the PLL
    // lock indication deadline.
    virtual err::Code Tick();
    // Mutes the analogue I/O; with restore set, unmutes it again at once.
    virtual err::Code ResetConverters(int restore);
    // The region list a track plays (not owned).
    virtual err::Code SetRegionList(int track, ::RegionList *list);
    virtual err::Code ReadCounter(unsigned long *counter);
    virtual err::Code ReadLastCounter(unsigned long *counter);
    virtual err::Code ReadSyncTime(unsigned long *counter, SampleNumber *sample);
    virtual int IsMultiProcessorUnaligned();
    virtual void ShowDebugStatus();
    // Where a start lands on a timecode frame boundary.
    struct FrameBoundaryRequest {
        // 0 reverse (the boundary at or after the start), else forward.
        int direction = 1;
        SampleNumber startSample;
        // The counter at a frame edge; 0xFFFFFFFF reads the latch.
        unsigned long frameReference = 0;
        // The counter the command came at; 0xFFFFFFFF: no re-alignment.
        unsigned long commandCount = 0;
        // Frames to wait after the boundary.
        int frameDelay = 0;
    };
    virtual err::Code GetFrameBoundary(const FrameBoundaryRequest &request, unsigned long *startCount);
    virtual long long SaveStateMicroSecs() const;
    virtual long long FixedCueMicroSecs() const;
    virtual long CurrentVelocity();
    virtual err::Code Cue(SampleNumber sample);
    virtual err::Code Go(int direction, unsigned long counter);
    // With the immediate sample (-1) or `now` set: stops and cancels the
    // auto punch; otherwise arms the auto-pause point.
    virtual err::Code Pause(SampleNumber sample, int now);
    virtual err::Code Arm(PhysicalChannelMask punchIn, PhysicalChannelMask punchOut, SampleNumber sample);
    virtual err::Code PunchIn(PhysicalChannelMask tracks, SampleNumber sample);
    virtual err::Code PunchOut(PhysicalChannelMask tracks, SampleNumber sample);
    virtual err::Code MonitorMute(int mute);
    virtual err::Code MonitorRestore();
    virtual err::Code CancelAutoPunch();
    virtual err::Code Seek();
    virtual err::Code Sync(int n);
    virtual err::Code Chase(int on);
    virtual err::Code RechaseMode(int mode);
    virtual err::Code PlaySpeed(unsigned long hz);
    virtual err::Code SeekSpeed(long speed, unsigned long changeCount);
    virtual err::Code FastWind(unsigned long speed, int direction);
    virtual err::Code Slip(PhysicalChannelMask tracks, int delta);
    // Moves the current sample by a signed delta.
    virtual err::Code SlipDelta(int delta, int goDirection, unsigned short *result);
    virtual PhysicalChannelMask CheckSlip(PhysicalChannelMask tracks, int delta, int *a, int *b);
    virtual err::Code Reload(PhysicalChannelMask tracks);
    virtual err::Code SyncJog(int flag, int velocity, unsigned long changeCount);
    virtual err::Code AbortSyncJog(unsigned long changeCount);
    virtual err::Code FakeCue(SampleNumber sample, int flag);
    virtual err::Code SetXfadeTime(unsigned long play, unsigned long recStart, unsigned long recStop);
    virtual err::Code SetTrackSolo(PhysicalChannelMask tracks);
    virtual err::Code SetZoomTrackSolo(PhysicalChannelMask tracks, int flag);
    virtual err::Code ConfigureIO();
    virtual err::Code SetAudioFormat(int format);
    virtual err::Code SetSampleRate(unsigned long rate, unsigned long ioRate, unsigned int *out);
    virtual err::Code SetSMPTERate(int rate);
    virtual err::Code SetSMPTELockSpeed(int speed);
    virtual err::Code SetFreewheelFrames(int frames);
    virtual err::Code SetVideoRate(int rate);
    virtual err::Code SetBiphaseBus(int bus);
    virtual err::Code SetBiphaseRate(int rate);
    virtual err::Code SetBiphaseCounter(SampleNumber counter);
    virtual SampleNumber GetBiphaseCounter() const;
    virtual err::Code SetDigitalFormat(int format);
    virtual err::Code SetMultiTrackDigitalInFormat(int format);
    virtual err::Code SetDigitalRouting(int routing);
    virtual err::Code SetIORouting();
    virtual err::Code SetSyncOutput(int output);
    virtual err::Code SetSyncFrames(int frames);
    virtual err::Code SetSyncOffset(SampleNumber offset, int sign);
    virtual err::Code SetSynchronizer(int kind);
    virtual err::Code SetSynchronizerChase();
    virtual err::Code SetAnalogLevels(int input, int output);
    virtual err::Code SetVerifyFlag(int flag);
    virtual err::Code MuteAudio(int mute);
    virtual err::Code EraseAll();
    virtual err::Code ReclaimSpace();
    virtual err::Code MakePortable();
    virtual err::Code Mount();
    virtual err::Code Unmount(int eject);
    virtual SampleNumber GetThresholdSample(int track);
    virtual err::Code SetThresholdLevel(unsigned long level);
    virtual void SetSyncMarkTriggerMode(int mode);
    virtual err::Code PauseAndWait(SampleNumber sample);
    virtual err::Code SendMoreClusters(int group, const ClusterID *clusters, int count);
    virtual err::Code SendMorePlaylists(int track, const Playlist *lists, int count);
    virtual err::Code CuePlayStream(int track, unsigned char direction, unsigned long counter);
    virtual err::Code SlipPlayStream(int track, SampleNumber sample);
    virtual err::Code SeamlessCycle(SampleNumber start, SampleNumber end);
    virtual err::Code MungeClusters(const MungeOp *ops, int count, int flag);
    virtual void SetChannelsPerDisk();
    virtual int IsMountedAudioVolume(int volume) const;
    virtual void State(StateType state);
    virtual Synchronize *NewSynch();
    // The clock follows the seek speed within the scrub limits.
    virtual err::Code SetVCO(unsigned long hz);
    virtual void SetSMPTEOut(SampleNumber sample);
    // Non-zero once the transport plays at play speed (what the sync slave
    // reports); the base answers from the transport state.
    virtual int IsGoing() const;

    // ---- class-wide operations -------------------------------------------
    // Makes the one engine object, the hardware engine (RealRI8B), and
    // stores it in theRI8.
    static RI8 *Create();
    // System start-up step before the engine object exists, and shut-down.
    static void Init();
    static void Quit();

    // ---- transport core ---------------------------------------------------
    StateType State() const { return state.Load(); }
    SampleNumber CurSample() const { return SampleNumber(curSample.Load()); }
    // Stores the current sample and passes it to the controller.
    void CurSample(SampleNumber sample);
    SampleNumber FixedCueSamples() const;
    // Runs the synchroniser's pass and hands its lock status to the
    // controller.
    void HandleSync();
    // `seconds` 0: shows or hides the PLL lock indication at once;
    // otherwise hides nothing now and switches the indication back on at
    // the first Tick after that many seconds.
    void DisablePLLLockInd(int mode, int seconds);
    SampleNumber GetSyncJog(SampleNumber *position, int *direction) const;
    int CanSaveState();
    // One shared hardware trigger: 1 when `id` now owns it, 0 when another
    // owner holds it. Owner IDs are non-zero.
    int ClaimTrigger(int id);
    void ReleaseTrigger(int id);
    int TriggerOwner() const NO_THREAD_SAFETY_ANALYSIS { return triggerOwner.Load(); }

    // ---- new-region queue -------------------------------------------------
    // Queues a copy of a recorded region on its track.
    void AddNewRegion(Region *region, int track, unsigned int fade);
    // With record recovery on, posts a copy to the recovery task.
    void AddNewPartialRegion(Region *region, int track, int volume);
    // The lowest track's first queued region (owned by the caller from
    // now on); 0 and a null region when the queue is empty.
    int GetNewRegion(Region **region, int *track, unsigned int *fade);
    bool IsNewRegions() const;
    void ResetNewRegions();

    // ---- rewritten clusters -----------------------------------------------
    // Queues a cluster (its logical id) whose audio was rewritten and whose
    // waveform overview is to be computed.
    void AddNewWaveCluster(int logicalCluster);
    int NewWaveClusterCount() const { return waveClusters.numberOfItems(); }

    // ---- meters -----------------------------------------------------------
    // Hands every track's reading (taken and cleared) to the meters, the
    // screen's peak display and the link; the form with an argument takes
    // the physical tracks per logical track the caller has read already.
    void SendLevels();
    void SendLevels(int physicalPerLogical);
    void ResetLevels();
    // Return a track's last reading and clear it; 0 outside 0 to 47.
    short PeakLevel(int track);
    short PowerLevel(int track);
    void ResetLevel(int track);

    // ---- I/O, clock and sync settings -------------------------------------
    // The varispeed range the card and converters allow at the project rate.
    unsigned long MinVariSpeedRate() const;
    unsigned long MaxVariSpeedRate() const;
    // Start and stop the timecode output at the transport's position.
    void StartSMPTEOut();
    void StopSMPTEOut(SampleNumber at);
    // The digital I/O preferences, passed to the synchroniser in this
    // order; NoError.
    struct DigitalIOPrefs {
        int emphasis = 0;
        int tdifSamplePoint = 0, tdifSamplePoint48 = 0;
        int tdifTrackGroup = 0, tdifTrackGroup48 = 0;
        int tdifRephase = 0, tdifRephase48 = 0;
        int tdifClockSource = 0;
        int aesSyncPair = 0, aesStatusPair = 0;
        AdatParameters *adat = nullptr, *adat48 = nullptr;
        int madiLegacy96k = 0, madiInterlace = 0, madiOptical = 0;
    };
    err::Code SetDigitalIOPrefs(const DigitalIOPrefs &prefs);
    err::Code SetAdatParameters(AdatParameters *first, AdatParameters *second);

    // ---- error counters ---------------------------------------------------
    void ResetErrors();
    void IncErrorDiskRead(int volume);
    void IncErrorDiskWrite(int volume);
    void IncErrorHostPlay(int group);
    void IncErrorHostRecord(int group);
    void IncErrorHostSlow();
    // Counted by every failed runtime assertion.
    void IncErrorAssert();
    int ErrorTotal() const { return errors[kErrTotal].Load(); }
    int ErrorCritical() const { return errors[kErrCritical].Load(); }
    int ErrorHostPlay() const { return errors[kErrHostPlay].Load(); }
    int ErrorHostRecord() const { return errors[kErrHostRecord].Load(); }
    int ErrorHostSlow() const { return errors[kErrHostSlow].Load(); }
    int ErrorAssert() const { return errors[kErrAssert].Load(); }
    // Per volume id (0 to 35); 0 outside.
    int ErrorDiskRead(int volume) const;
    int ErrorDiskWrite(int volume) const;
    int ErrorDiskRead() const { return errors[kErrDiskRead].Load(); }
    int ErrorDiskWrite() const { return errors[kErrDiskWrite].Load(); }
    // Per disk group (0 to 35); 0 outside.
    int ErrorHostPlay(int group) const;
    int ErrorHostRecord(int group) const;

    // ---- tracks and disk groups ------------------------------------------
    void SetAllTracksMask();
    bool IsValidAudioTrack(int track) const;
    bool IsValidTrack(int track) const;
    int InstalledFlag(int group) const;
    int CurrentVolume(int group) const;
    // Free and total space of a group in kilobytes; free in 512-byte blocks.
    long DiskFree(int group) const;
    long DiskTotal(int group) const;
    unsigned long DiskBlocksFree(int group) const { return (unsigned long)DiskFree(group) * 2; }

    // ---- track, capacity and offset arithmetic ---------------------------
    static int TrackCount(BaseChannelMask mask);
    static int TrackCount(unsigned long word);
    static int TrackCount(LogicalChannelMask mask);
    static int TrackCount(PhysicalChannelMask mask);
    // Tracks one disk group carries; 0 is refused (logged, 24 used).
    virtual int TracksPerDisk() const;
    int TracksPerDisk(int n);
    int Track2Group(int track) const;
    int Group2Track(int group) const;
    // The physical tracks of a disk group; empty outside the group table.
    virtual PhysicalChannelMask GroupMask(int group) const;
    // Recording seconds of one track in `kb` kilobytes at the project rate.
    unsigned long Kbytes2Seconds(unsigned long kb) const;
    unsigned long TrackSeconds(int group) const;
    unsigned long TrackKsamples(int group) const;
    unsigned long RecSeconds(int group, PhysicalChannelMask tracks) const;
    unsigned long RecKsamples(int group, PhysicalChannelMask tracks) const;
    unsigned long LeastTrackSeconds() const;
    unsigned long LeastRecSeconds(PhysicalChannelMask tracks) const;
    unsigned long LeastRecKsamples(PhysicalChannelMask tracks) const;
    // Kilobytes to keep free on a volume.
    unsigned long ReservedDiskSpace(FileVolume *volume) const;
    // x moved forward (back) by offset on the circular range first..last.
    static SampleNumber AddOffset(SampleNumber x, SampleNumber offset, SampleNumber first, SampleNumber last);
    static SampleNumber SubtractOffset(SampleNumber x, SampleNumber offset, SampleNumber first, SampleNumber last);
    SampleNumber AddOffset(SampleNumber x, SampleNumber offset) const;
    SampleNumber SubtractOffset(SampleNumber x, SampleNumber offset) const;
    // Timeline to timecode position, and back.
    SampleNumber AddSyncOffset(SampleNumber x) const;
    SampleNumber SubtractSyncOffset(SampleNumber x) const;
    // Sum and difference of two 24-bit hardware counters as a signed 24-bit
    // number.
    static long AddCounters(unsigned long a, unsigned long b);
    static long SubtractCounters(unsigned long a, unsigned long b);

    // ---- accessors --------------------------------------------------------
    int IsReal() const { return isReal; }
    int NumTracks() const { return numTracks; }
    bool IsMultiProcessor() const { return numTracks > processorTracks; }
    int PlaybackTracks() const { return playbackTracks.Load(); }
    int LiveRecordMode() const { return liveRecordMode.Load(); }
    PhysicalChannelMask InstalledAudioTracksMask() const { return installedAudioTracks.Load(); }
    PhysicalChannelMask InstalledStorageTracksMask() const { return installedStorageTracks.Load(); }
    PhysicalChannelMask PlaybackTracksMask() const { return playbackTracksMask.Load(); }
    PhysicalChannelMask ArmMask() const { return armMask.Load(); }
    PhysicalChannelMask SoloMask() const { return soloMask.Load(); }
    PhysicalChannelMask ZoomSoloMask() const { return zoomSoloMask.Load(); }
    PhysicalChannelMask MonitorMask() const { return monitorMask.Load(); }
    PhysicalChannelMask MuteTracksMask() const { return muteTracks.Load(); }
    PhysicalChannelMask WaveRecordTracks() const { return waveRecordTracks.Load(); }
    void WaveRecordIn(int track);
    void WaveRecordOut(int track);
    // Queues a copy of a newly recorded region for its waveform levels,
    // while the overview cache is active.
    void AddNewWaveRegion(Region *region, int track, int flag);
    // Once no record stream is open and the cache is active, queues save
    // entries (the track's levels) for every queued region, then empties
    // the region queue.
    void GenerateWaveEntries();
    int NewWaveRegionCount() const { return waveRegions.numberOfItems(); }

    // ---- waveform overviews on the volumes -------------------------------
    // How a region's cluster entries are made.
    struct WaveEntryOptions {
        // Save entries: take the cache's levels into the entry now.
        bool allocate = true;
        // Take the levels from the track's clipboard buffer.
        bool clipboard = false;
        // Whole-file entries: one for every cluster of the file from its
        // first to the region's last, with its position in the file (save
        // entries carry unknown levels).
        bool wholeFile = false;
    };
    // Empties every volume's entry queue (logging each length), resets the
    // per-volume records and empties the rewritten-cluster queue.
    void ResetWaveClusterLists();
    // Queue one entry per cluster of the region's file that the region
    // plays, on the queue of the file's volume. A region without a file
    // logs and queues nothing.
    void AddSaveWaveEntry(Region *region, int track, const WaveEntryOptions &options);
    void AddReadWaveEntry(Region *region, int track, const WaveEntryOptions &options);
    // Entries queued for a volume (0 outside 0 to 35).
    int WaveEntryCount(int volume) const
    {
        return volume >= 0 && volume < kVolumeIDs ? volumeWaveEntries[volume].numberOfItems() : 0;
    }
    // Writes every queued entry into its slot of its volume's waveform
    // file (sorted by cluster), then empties the queues. With bufferFirst,
    // the rewritten clusters are queued first.
    void SaveWaveEntries(int bufferFirst);
    // Saves the levels of queued rewritten clusters that the track's
    // regions play, then empties the cluster queue.
    void SaveTrackWaveClusterData(int track);
    // Mode 0: queues save entries for the queued rewritten clusters found
    // on any track, else on any clipboard list, and empties the cluster
    // queue. Mode 1: save entries (clipboard levels) for every region of
    // the 48 clipboard lists, as after a reversed clip.
    void BufferWaveClusterData(int mode);
    // Completes the slots of a flattened file's clusters in the volume's
    // waveform file (the list sorted by cluster; kinds of FlattenCluster):
    // a cluster taken for silence gets silent levels, any other cluster of
    // kind above Interior has its unknown levels made silent; the first
    // `fill` levels of a filled front stay unknown. Only while the cache is
    // active. NoError, err::FileOpenError without the waveform file, or the
    // first failed read or write's code (the rest of the list is left).
    err::Code SaveFlattenedWaveEntries(CDList<FlattenCluster> &list, FileVolume *volume, int fill);
    // Reload the levels of all 48 tracks, or one track.
    void GetWaveData();
    void GetWaveData(int track);
    // Clears the track's levels and queues read entries for its regions.
    void BulkWaveEntries(int track);
    // Reads every queued entry into the cache, then checks every track.
    void ReadWaveEntries();
    // Has the cache mend single missing levels in each run of adjoining
    // regions of the track.
    void CheckWaveIntegrity(int track);
    // Leading unknown bytes in the slot of the first cluster of the
    // region's file; 0 when the file cannot be read.
    int GetFirstRegionFillOffset(Region *region);
    // 1 when any level of the track's cache for the region's cluster k
    // (counted from the region's start) is unknown.
    int CheckClusterForFFs(Region *region, int track, unsigned long unused, unsigned long cluster);
    void PrintWaveEntries();
    // Loads the levels of the clipboard's 48 lists into their clipboard
    // buffers, while the cache is active and the clipboard lasts at most an
    // hour (a longer one keeps its buffers as they are, and says so).
    void GetClipBoardWaveData();
    // Loads one list's levels into clipboard buffer `clipTrack`.
    void GetWaveData(::RegionList *list, int clipTrack);

    // ---- locating by waveforms -------------------------------------------
    // Biased timeline samples in and out, bounded by FirstValidSample and
    // LastValidSample. A searched track is one that IsValidWavesTrack
    // passes and that has a region list.
    //
    // With SLIP_asyncPlaybackTrack naming a track, only that track and only
    // when the cache has levels for it; else, while the controller's track
    // solo is on, the soloed tracks; else those the cache has levels for.
    int IsValidWavesTrack(int track) const;
    // 1 when a searched track has a region at the sample that the cache
    // calls audible there.
    int IsAudibleWavesSample(SampleNumber sample) const;
    // Earliest audible sample at or after `from`; LastValidSample if none.
    SampleNumber CueNextStart(SampleNumber from) const;
    // First sample after `from` at which no searched track is audible any
    // more (overlapping stretches of tracks are one); LastValidSample when
    // `from` is not audible.
    SampleNumber CueNextEnd(SampleNumber from) const;
    // First audible sample of the stretch that holds `from`; at least
    // FirstValidSample, and FirstValidSample when the search did not move.
    SampleNumber CuePrevStart(SampleNumber from) const;
    // One past the latest audible sample before `from`; FirstValidSample
    // + 1 when none lies after FirstValidSample.
    SampleNumber CuePrevEnd(SampleNumber from) const;
    // Not audible at the sample: the next start; audible: the sample itself
    // when acceptHere is set, else the stretch's end.
    SampleNumber SearchWavesForwards(SampleNumber sample, int acceptHere) const;
    // From the cue boundary before the sample: the start of the stretch
    // that holds it, or the end of the one before.
    SampleNumber SearchWavesBackwards(SampleNumber sample) const;
    int MuteAudio() const { return muteAudio.Load(); }
    unsigned long PlaySpeed() const { return playSpeed.Load(); }
    unsigned long OutputSpeed() const { return outputSpeed.Load(); }
    long SeekSpeed() const { return seekSpeed.Load(); }
    int AudioFormat() const { return audioFormat.Load(); }
    int DiskTach() const { return diskTach.Load(); }
    int DSPTach() const { return dspTach.Load(); }
    ::RegionList *RegionList(int track) const;
    // Regions newly recorded on a track and not yet taken by the
    // controller; null outside 0 to 47 or before the first recording.
    ::RegionList *NewRegions(int track) const { return ValidTrack(track) ? newRegions[track].get() : nullptr; }
    // The track's completed record passes of this roll, walked only by the
    // thread that keeps them (the card's poll).
    CDList<CRecInOutSample> *RecInOutSampleList(int track);
    // A copy of the track's completed record passes, for readers on other
    // threads (the screen draws them while the poll adds and drops them).
    struct RecordPass {
        SampleNumber in;
        SampleNumber out;
    };
    std::vector<RecordPass> RecInOutSamples(int track) const;
    SampleNumber SyncOffset() const { return SampleNumber(syncOffset.Load()); }
    int SyncSignFlag() const { return syncSign.Load(); }
    int MinScrubRate() const { return minScrubRate.Load(); }
    int MaxScrubRate() const { return maxScrubRate.Load(); }
    int MinVCOFreq() const { return minVCOFreq.Load(); }
    int MaxVCOFreq() const { return maxVCOFreq.Load(); }
    SampleNumber FirstWrapSample() const { return SampleNumber(firstWrapSample.Load()); }
    SampleNumber LastWrapSample() const { return SampleNumber(lastWrapSample.Load()); }
    SampleNumber FirstValidSample() const { return SampleNumber(firstValidSample.Load()); }
    // The last position of the timeline the engine can address (biased).
    SampleNumber LastValidSample() const { return SampleNumber(lastValidSample.Load()); }
    void LastValidSample(SampleNumber s) { lastValidSample = (long long)s; }
    int GetSynchronizer() const { return synchronizer.Load(); }
    int GetTimecodeSource() const { return timecodeSource.Load(); }
    SampleNumber StartSmpteOutSample() const { return SampleNumber(startSmpteOutSample.Load()); }
    FileVolume *OpSysVolume() const { return opSysVolume; }
    FileVolume *SaveVolume() const { return saveVolume; }
    int MountedFlag() const { return mounted.Load(); }
    int DelayedGoFlag() const { return delayedGo.Load(); }
    SampleNumber AutoPauseSample() const { return SampleNumber(autoPauseSample.Load()); }
    SampleNumber AutoPunchInSample() const { return SampleNumber(autoPunchInSample.Load()); }
    SampleNumber AutoPunchOutSample() const { return SampleNumber(autoPunchOutSample.Load()); }
    PhysicalChannelMask AutoPunchInTracks() const { return autoPunchInTracks.Load(); }
    PhysicalChannelMask AutoPunchOutTracks() const { return autoPunchOutTracks.Load(); }
    PhysicalChannelMask DelayedSlipMask() const { return delayedSlipMask.Load(); }
    int DelayedGoDirection() const { return delayedGoDirection.Load(); }
    int DelayedGoCount() const { return delayedGoCount.Load(); }
    long long DelayedGoSysTime() const { return delayedGoSysTime.Load(); }
    int CueAndGoFlag() const { return cueAndGo.Load(); }
    int CueFlag() const { return cueInProgress.Load(); }
    SampleNumber CueSample() const { return SampleNumber(cueSample.Load()); }
    SampleNumber CueStartSample() const { return SampleNumber(cueStartSample.Load()); }
    long long CueStartSysTime() const { return cueStartSysTime.Load(); }
    long long LockIndicationDeadline() const { return lockIndicationDeadline.Load(); }
    int WrongDiskID() const { return wrongDiskID.Load(); }

protected:
    struct DiskGroup {
        Shared<int> installed;
        Shared<int> currentVolume;
        Shared<long> diskFree;  // kilobytes
        Shared<long> diskTotal;
        Shared<PhysicalChannelMask> mask;
    };
    enum ErrorCounter {
        kErrTotal,
        kErrCritical,
        kErrDiskRead,
        kErrDiskWrite,
        kErrHostPlay,
        kErrHostRecord,
        kErrHostSlow,
        kErrAssert,
        kErrCounters
    };

    static long long Now();
    // The four timeline limits for a sample rate and timecode rate code.
    void SetTimelineLimits(unsigned long rate, int code);
    // The playback tracks and live-record mode a rate allows, applied to
    // the card, the streaming engine and the controller when they change.
    void ApplyPlaybackTracks(unsigned long rate);
    static bool ValidTrack(int track) { return track >= 0 && track < kTracks; }
    // The volume's waveform file opened in a FileBuffer mode; null (logged)
    // when it cannot be. Close with CloseWaveFile.
    virtual FileBuffer *OpenWaveFile(FileVolume *volume, int mode);
    static void CloseWaveFile(FileVolume *volume, FileBuffer *file);
    void QueueWaveEntry(FileVolume *volume, WaveEntry *entry);
    void AddWaveEntries(Region *region, int track, const WaveEntryOptions &options, bool save);
    static bool ReadWaveEntry(FileBuffer *file, const WaveEntry &entry, int slotBytes);
    bool RegionHoldsCluster(Region *region, unsigned long cluster) const;
    Region *RegionOfCluster(const ::RegionList *list, unsigned long cluster) const;
    bool BufferClusterOf(int track, unsigned long cluster);
    void QueueWholeFileEntries(AudioFile *file, FileID fid, int clusters, int samples, bool allocate);
    static std::vector<Region *> RegionsOf(const ::RegionList &list);
    void LoadClipboardList(::RegionList *list, int clipTrack, long long rate, const char *failure);
    void ReadClipBoardWaveEntries(int clipTrack, const char *failure);
    bool SearchedTrack(int track) const;
    bool AudibleOn(int track, SampleNumber sample) const;
    SampleNumber NextAudibleOn(int track, SampleNumber from, SampleNumber best) const;
    SampleNumber PrevAudibleOn(int track, SampleNumber from, SampleNumber best) const;
    SampleNumber StretchEdgeOn(int track, SampleNumber candidate, bool forward) const;
    SampleNumber WalkStretch(SampleNumber from, bool forward) const;
    void CreateTrackClips(int track);
    static bool ValidGroup(int group) { return group >= 0 && group < kGroups; }

    int isReal = 0;
    int numTracks = kTracks;
    int processorTracks = kTracks;
    Shared<int> playbackTracks{24};
    Shared<int> liveRecordMode{0};
    Shared<StateType> state{Stopped};
    Shared<long long> curSample{SampleNumber::ZeroBias()};
    Shared<PhysicalChannelMask> installedAudioTracks;
    Shared<PhysicalChannelMask> installedStorageTracks;
    Shared<PhysicalChannelMask> playbackTracksMask{PhysicalChannelMask(0xFFFFFF, 0)};
    Shared<PhysicalChannelMask> armMask;
    Shared<PhysicalChannelMask> soloMask{PhysicalChannelMask::AllTracks()};
    Shared<PhysicalChannelMask> zoomSoloMask;
    Shared<PhysicalChannelMask> monitorMask;
    Shared<PhysicalChannelMask> muteTracks;
    Shared<PhysicalChannelMask> waveRecordTracks;
    PhysicalChannelMask savedArmMask;
    PhysicalChannelMask savedMonitorMask;
    Shared<int> analogIOAvailable{1};
    Shared<int> analogMutedByMonitor{0};
    Shared<int> muteAudio{0};
    Shared<unsigned long> playSpeed{48000};
    Shared<unsigned long> outputSpeed{48000};
    Shared<long> seekSpeed{0};
    Shared<int> audioFormat{2};
    Shared<short> powerLevel[kTracks];
    Shared<short> peakLevel[kTracks];
    DiskGroup groups[kGroups];
    Shared<int> diskTach{0};
    Shared<int> dspTach{100};
    ::RegionList *regionLists[kTracks] = {};
    std::unique_ptr<::RegionList> newRegions[kTracks];
    CDList<WaveClusterID> waveClusters;
    CDList<WaveEntry> waveEntries;
    CDList<WaveRegion> waveRegions;
    // Changed only through AddRecInOutSample and ClearRecInOutSamples,
    // which hold recInOutLock, so RecInOutSamples copies whole lists.
    CDList<CRecInOutSample> recInOutSamples[kTracks];
    mutable std::mutex recInOutLock;
    void AddRecInOutSample(int track, SampleNumber in, SampleNumber out);
    void ClearRecInOutSamples(int track);
    Shared<long long> syncOffset{0};
    Shared<int> syncSign{0};
    Shared<int> minScrubRate{24000};
    Shared<int> maxScrubRate{50000};
    Shared<int> minVCOFreq{24000};
    Shared<int> maxVCOFreq{50000};
    Shared<long long> firstWrapSample{0};
    Shared<long long> lastWrapSample{kProvisionalWrapSample};
    Shared<long long> firstValidSample{0};
    Shared<long long> lastValidSample{kProvisionalWrapSample};
    Shared<int> synchronizer{0};
    Shared<int> timecodeSource{1};
    Shared<long long> startSmpteOutSample{0};
    // Changed under triggerSemaphore; TriggerOwner reads the one word without it.
    Shared<int> triggerOwner GUARDED_BY(triggerSemaphore){0};
    FileVolume *opSysVolume = nullptr;
    FileVolume *saveVolume = nullptr;
    Shared<int> mounted{0};
    Shared<int> tracksPerDisk{kTracks};
    Shared<int> errors[kErrCounters];
    Shared<int> diskReadErrors[kVolumeIDs];
    Shared<int> diskWriteErrors[kVolumeIDs];
    Shared<int> hostPlayErrors[kVolumeIDs];
    Shared<int> hostRecordErrors[kVolumeIDs];
    Shared<int> volumesDirty{0};
    Shared<int> delayedGo{0};
    Shared<long long> autoPauseSample{-1};
    Shared<long long> autoPunchInSample{-1};
    Shared<long long> autoPunchOutSample{-1};
    Shared<PhysicalChannelMask> autoPunchInTracks;
    Shared<PhysicalChannelMask> autoPunchOutTracks;
    Shared<PhysicalChannelMask> delayedSlipMask;
    Shared<int> delayedGoDirection{0};
    Shared<int> delayedGoCount{0};
    Shared<long long> delayedGoSysTime{0};
    Shared<int> cueAndGo{0};
    Shared<int> cueInProgress{0};
    Shared<long long> cueSample{0};
    Shared<long long> cueStartSample{0};
    Shared<long long> cueStartSysTime{0};
    Shared<long long> lockIndicationDeadline{0};
    Shared<int> wrongDiskID{0};
    std::unique_ptr<RTXSemaphore> triggerSemaphore;
    CDList<WaveEntry> volumeWaveEntries[kVolumeIDs];
    // Beside each volume's entry queue: the last cluster and the number of
    // entries queued, and the volume they go to (set when an entry is
    // queued, reset when the queue is written or read).
    struct WaveVolume {
        int lastCluster = -1;
        int count = 0;
        FileVolume *volume = nullptr;
    };
    WaveVolume waveVolumes[kVolumeIDs];
};

// Whether the engine has muted the analogue I/O.
extern Shared<int> analogIOMuteFlag;

// The track the waveform searches look at alone while it names one (0 to
// 47); -1 otherwise. Set by the clip array's build for each track.
extern Shared<int> SLIP_asyncPlaybackTrack;

// The engine object; null until the controller has made it.
extern RI8 *theRI8;

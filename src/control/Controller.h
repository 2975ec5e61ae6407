// The controller task: every operation of the recorder runs on it, one
// after the other. Any thread calls a sender (Play, Record, ... the rows of
// control/ControllerCommandList.h); the sender builds its command on its own
// stack and SendCommand queues the command's address to the task and waits
// for the reply. The task's Main takes one message at a time and runs it
// through ExecuteMessage, which checks the message's cookie and calls the
// command's Execute, which calls the matching Do method. Beside the
// commands, the controller's queue timer (ContQueueTimer) runs the engine's
// timer work on the timer thread and posts the heartbeat (DoTick) into the
// same queue, only while the queue is empty.
//
// Rules of the room:
// - One command is in flight at a time: a sender holds the send semaphore
//   "Cont::Sync" from before it posts until it has its reply, so the single
//   reply event cannot be overwritten. A caller that must send a series
//   without another thread's command between holds SyncSem() around it.
// - Code on the controller task calls the Do methods directly, never a
//   sender: a sender called there answers WrongState (45) at once.
// - A sender whose controller cannot be reached (the post or the wait for
//   the reply fails) answers CantExecuteCommand (46), never a false 0.
// - The engine calls the Async* methods and the state, direction, position
//   and slow-disk setters directly, on its own threads; they are recorded in
//   the call log.
// - Settings, flags and masks are read by any task without a lock; each is
//   read and written whole (one word, or one atomic two-word value).
//
// A controller built with the Bare tag is the object alone (its preference
// record, masks and flags), without queue, song or engine: for tests of
// other layers that only read the controller's settings.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control/ContCommand.h"
#include "control/ControllerCommandList.h"
#include "model/ChannelMask.h"
#include "model/SampleNumber.h"
#include "model/TrackConfig.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXTask.h"
#include "rtx/ThreadRole.h"

class AdatParameters;
class AudioFile;
class CImportFileData;
class ClusterID;
class ClusterMap;
class Animator;
class ContQueueTimer;
class ControllerCounterContext;
class ControllerEngineContext;
class DirEntry;
class DirMatch;
class Directory;
class FileID;
class FileMap;
class FileNameTemplate;
class FileVolume;
class LocatePoint;
class LongOpBlock;
class NPEData;
class OffsetMap;
class Prefs;
class Project;
class ProjectArray;
class ProjectReader;
class Region;
class RegionList;
class RovazUriz;
class RTXEvent;
class RTXSemaphore;
class SampleCounter;
class SMPTECounter;
class Song;
class System;
struct ProjectLoadState;
struct ProjectPiece;

class Controller : public RTXTask {
public:
    struct Bare {};
    // The whole controller: queue, preferences, system record, song and
    // the engine object (RI8::Create; an engine a test installed first is
    // kept). Sets theController.
    Controller();
    // The object alone (see above). Sets theController.
    explicit Controller(Bare);
    ~Controller() override;
    // Initialize, then one message at a time until asked to stop.
    void Main() override;
    // Start-up on the controller task: the animator, the queue timer, the
    // engine's initialisation, the preferences, system and project settings
    // and a new song.
    void Initialize();

    // ---- the command queue --------------------------------------------------
    // Queues the command, waits for its result and returns its low 15 bits;
    // 46 when the controller cannot be reached, 45 on the controller task.
    // The second argument is not used.
    err::Code SendCommand(const ContCommand *command, int);
    // Runs one queued message on the controller task: the command's result,
    // or err::Failed (-1) for a message whose cookie is wrong.
    err::Code ExecuteMessage(const RTXMessage *message);
    // Word 3 of a message (the cookie) such that words 1 to 3 (command,
    // reply flag, cookie) add up to one constant, as pointer-sized words.
    static RTXMessage *SetMagicCookie(RTXMessage *message);
    static bool IsValidMagicCookie(const RTXMessage *message);
    static constexpr uintptr_t kCookieSum = uintptr_t(0x4D4F52564354524CULL);
    RTXSemaphore *SyncSem() const { return syncSemaphore.get(); }
    RTXQueue *SyncQueue() const { return syncQueue.get(); }
    RTXEvent *SyncEvent() const { return syncEvent.get(); }
    ContQueueTimer *QueueTimer() const { return queueTimer; }
    // The animator task (made by Initialize).
    Animator *AnimatorTask() const { return animator; }
    // The command trace: while on, each command is traced as it runs and a
    // non-zero result is logged. A developer's switch (off at start).
    void TraceFlag(int on) { traceFlag.store(on, std::memory_order_relaxed); }
    int TraceFlag() const { return traceFlag.load(std::memory_order_relaxed); }
    // Debug report: position, the engine's and the link's reports.
    void ShowDebugStatus();

    // ---- the catalogue: senders and work methods ------------------------------
#define MORVA_SENDER_DECL_OWN(N, Params) [[nodiscard]] err::Code N Params;
#define MORVA_SENDER_DECL_HEARTBEAT(N, Params)
#define MORVA_DECLARE_COMMAND_METHODS(kind, N, Params, Args)                                                           \
    MORVA_SENDER_DECL_##kind(N, Params) [[nodiscard]] err::Code Do##N Params;
    MORVA_CONTROLLER_COMMANDS(MORVA_DECLARE_COMMAND_METHODS)
#undef MORVA_DECLARE_COMMAND_METHODS
#undef MORVA_SENDER_DECL_OWN
#undef MORVA_SENDER_DECL_HEARTBEAT

    // ---- the call log -----------------------------------------------------------
    // The engine's direct calls (name and argument), oldest first; the newest
    // kCallLogSize are kept. The engine's lock report, which every
    // heartbeat makes, is kept only when its value differs from the last
    // one kept since the log was last cleared.
    struct Call {
        std::string name;
        std::vector<uintptr_t> words;
    };
    static constexpr size_t kCallLogSize = 4096;
    std::vector<Call> Calls() const;
    void ClearCalls();
    // Stand-ins for commands, for tests that judge a caller of the
    // controller: the sender of a command with a stub (by its catalogue
    // name, "Play") records the call in the call log with its five words
    // and, instead of queuing it, answers the stub's result or runs the
    // stub's action on the sender's thread; a bare controller answers too.
    // The words point into the sender's frame: an action reads them while
    // it runs, the log keeps them as numbers only.
    using StubFunction = std::function<err::Code(const ContCommand &)>;
    void StubResult(const std::string &name, err::Code result);
    void StubAction(const std::string &name, StubFunction action);
    void ClearStubs();
    // ---- the files of the application folder and the templates
    // (ControllerPrefsFiles.cpp) ----------------------------------------------
    // Writes the preference file in the form `text` (0 binary) and removes
    // the other form's: err::NoVolume without the operating-system volume
    // mounted, err::NoMemory without a stream, else the save's status (a
    // failed save leaves the old file as it was).
    [[nodiscard]] err::Code SavePrefs(int text);
    // Reads the macro file, binary first; a file of another version is
    // passed over (err::NoError, nothing read). err::NoError when neither
    // file exists.
    [[nodiscard]] err::Code LoadMacros();
    // What the controller asks of the archiver, which sits above it: the
    // current file-name template (null when none) and the folder name it
    // devises for a project. The shell installs them; unset, there is no
    // template and no name.
    // The settings of the current backup or restore, as the archiver holds
    // them (ArchiveSettings below), the choice of the volume it works on,
    // and its check of a sound file for import.
    struct ArchiveSettings {
        // 0 the project without audio, 1 mark-in to mark-out, 2 the
        // multi-mark ranges, 3 (and any other) the whole song.
        int timeRange = 3;
        int undoLevels = 0;
        LogicalChannelMask tracks = LogicalChannelMask::AllTracks();
        // Silence fill of exported files (see FlatFileEstimate.h).
        int linearMode = 0;
        int waveforms = 0;
        OffsetMap *backupMap = nullptr;
        FileMap *restoreMap = nullptr;
        FileVolume *saveVolume = nullptr;
    };
    struct ArchiverPeers {
        std::function<FileNameTemplate *()> customFileName;
        std::function<err::Code(char *name, int project, const ::Song *song, int mode)> deviseDirName;
        // The name of a flattened track file (at least 256 bytes), from the
        // user's file-name template or format; the piece shows as piece + 1.
        std::function<err::Code(char *name, int project, const ::Song *song, int track, SampleNumber start, int piece)>
            deviseFileName;
        std::function<ArchiveSettings()> settings;
        // Forgets the archiver's device, then points it at a volume (the
        // volume names are devised on and archive sets are read from).
        std::function<void(int volume)> useDevice;
        std::function<err::Code(const char *path, CImportFileData *data)> checkFile;
    };
    static void InstallArchiverPeers(ArchiverPeers peers);
    static ArchiverPeers InstalledArchiverPeers();
    // DoRebuildWaves's answer while the waveform overview cache is not
    // active: a status of its own, outside the program-wide table.
    static constexpr int kWaveCacheInactive = 77;
    // The archiver's settings (the defaults above without an archiver).
    static ArchiveSettings CurrentArchiveSettings();
    // Has the archiver check an import file; err::NotSupported without one.
    static err::Code CheckImportFile(const char *path, CImportFileData *data);
    static void UseArchiveDevice(int volume);
    // The menu tree, above the controller, shows the network share entries
    // only while the transfer protocol is CIFS (0); the recall of the
    // preferences tells it the protocol they hold, since the tree is built
    // before they load. The shell installs it; unset, nothing is told.
    static void InstallProtocolPeer(std::function<void(int cifs)> peer);
    // The menu tree opens its edit entries again after an audio-format
    // change (they follow MORVA_allowEditsFlag). The shell installs it;
    // unset, only the flag is set.
    static void InstallEnableEditsPeer(void (*peer)());
    // The archiver's mode of the folder names of flattened projects.
    static constexpr int kFlattenDirMode = 8;
    // The archiver's flatten folder name of `project` into `name` (at least
    // 64 bytes; empty without an archiver).
    err::Code DeviseFlattenDirName(char *name, int project);
    // The archiver's mode of the folder a flatten publishes into, and that
    // name for the song (at least 64 bytes; empty without an archiver);
    // err::TooManyFiles, with "MAX 99 VERSIONS" shown, when every version
    // of it is taken.
    static constexpr int kFlattenFolderMode = 7;
    err::Code DeviseFlattenFolderName(char *name, int project, const ::Song *song, bool show = true);
    static constexpr int kFlattenNameSize = 256;
    // The archiver's name of a flattened track file; "T%02d-%04d.WAV" of
    // the track and piece without an archiver.
    void DeviseFlattenFileName(char *name, int project, const ::Song *song, int track, SampleNumber start, int piece);

    // Heartbeats run (DoTick).
    int TickCount() const { return tickCount.load(std::memory_order_relaxed); }

    // ---- projects: load, save and state (ControllerProjectStore.cpp) ----------
    // Project numbers of the directory, and the dirty mask's bits.
    static constexpr int kFirstProject = 1, kLastProject = 999;
    static constexpr int kDirtyProject = 1, kDirtySystem = 2, kDirtyPrefs = 4;
    // Loads project 1 to 999 from its text file on the save volume into the
    // live song (`live` 1: replaced, the project-loaded flag set, the
    // number shown) or the temporary song (0); mode 2 reads the restore
    // copy. With a file map the song's file references are mapped and the
    // project saved again. A missing file loads as the empty song and gives
    // err::FileNotFound when `reportMissing`, else err::NoError. Any other
    // failure returns its status and leaves an empty song (live: the flag
    // clear, so the state saver never writes it over the file);
    // err::ProjectLoadError for a number outside 1 to 999, err::NoVolume
    // without a save volume.
    // A controller given a ProjectReader hands every load to it instead
    // (null: its own files again); the reader outlives its use.
    [[nodiscard]] err::Code LoadProject(int project, int live, FileMap *map, int reportMissing, int mode);
    void UseProjectReader(ProjectReader *reader) { projectReader.store(reader, std::memory_order_release); }
    // Writes the live (1) or temporary (0) song as project `project` to
    // every engine volume with its recovery copy (ControllerSave.cpp), in
    // the form `form` (0 binary; text forms also write the "\BACKUP" copy,
    // whose failure is only logged): the first failure; later volumes keep
    // their old files.
    [[nodiscard]] err::Code SaveProject(int project, int live, int form);
    // ---- saving the recorder state (ControllerSave.cpp) ----------------------
    // Dirty-mask bits and the marks' rules are in ControllerSave.cpp: a mark
    // is cleared only when what it marks was written.
    // Writes the main system record to every engine volume with its recovery
    // copy, in the form `form`: the first failure (later volumes keep their
    // old files).
    [[nodiscard]] err::Code SaveSystem(int form);
    // Stamps the project's directory entry (main and local-group systems)
    // and marks the system dirty.
    void TimestampProject(int project);
    // Stores the highest track (0 to 47) of the current song that has
    // regions into the project's directory entry and marks the system dirty.
    void SetLastAudioTrack(int project);
    // Gives the project files of `from` (main and recovery, both forms) the
    // names of `to` on every engine volume; every file is tried and each
    // failure logged. err::NoError, or the first rename failure.
    err::Code RenameProj(int from, int to);
    // ---- flattening (ControllerFlatten.cpp, ControllerFlattenTrack.cpp) -----
    // A flattened project is a folder under "\USER" of the audio volume with
    // one read-only broadcast-wave file per continuous run of each track,
    // made by relinking the clusters of the recordings (no audio is
    // copied), and the project notes document.
    //
    // Whether `project` may be flattened (0: whether the disk allows it):
    // 1, or 0 with the two LCD lines of the reason and whether a backup is
    // the thing to offer instead (each pointer may be null). The project is
    // loaded and tested on the controller task.
    int CanFlattenProject(int project, char *line1, char *line2, int *backupInstead);
    // Removes a flattened folder's published files (entries that share a
    // chain with an audio file keep it) and, with `all`, its folders, the
    // project's stored flat name with them. `path` is "X:\USER/name".
    err::Code DeleteFlattenFolderFiles(int project, const char *path, bool all);
    // One track's regions relinked into continuous files published in
    // `folder` (the "Audio Files" folder; null publishes nothing), in the
    // fill mode of FlattenFillFront and FlattenFillGaps.
    void FileFlatten(::Song *song, RegionList *list, int project, int track, Directory *folder, SampleNumber earliest,
                     int frontOffset);
    // The clusters flattening the list takes beyond those it uses.
    unsigned long FileFlattenAddClusters(::Song *song, RegionList *list, int track, SampleNumber earliest,
                                         int frontOffset);
    // Cuts every region whose file passes the wave size limit into pieces
    // of files of their own and publishes every file of the list.
    void SplitLongFlattenFiles(::Song *song, RegionList *list, int project, int track, Directory *folder);
    // Publishes one file as a read-only ".WAV" long-name entry starting at
    // its header cluster; a failure is logged and counted.
    void CreateFlattenedLFNEntry(::Song *song, int project, int track, Region *region, unsigned long headerCluster,
                                 unsigned long clusters, int piece, Directory *folder);
    int FlattenPublishFailures() const { return flattenPublishFailures.load(std::memory_order_relaxed); }
    // Set after every project save of save state, cleared by a flatten:
    // while clear, the next save keeps the project's flattened files.
    int FlattenCleanupFlag() const { return flattenCleanupFlag; }
    void FlattenCleanupFlag(int flag) { flattenCleanupFlag = flag; }
    // Whether the named project template may make a project on the save
    // volume: its data set's cluster size must be the drive's (or expert
    // mode on). Every failure is a false answer with a log line.
    bool IsValidProjectTemplate(const char *name) const;
    // The check itself, on the template's path on the system volume: an
    // empty path (no template) is valid unread.
    static bool ProjectTemplateFits(const char *name, const char *path, FileVolume *systemVolume,
                                    unsigned long driveBytesPerCluster);

    // ---- start-up members (their full forms come with the project code) --------
    // The preference file of the application folder on the operating-system
    // volume: "PREFS.BIN", else "PREFS.TXT". Without that volume mounted:
    // err::FileNotFound, the record unchanged. A file that cannot be read
    // (or none): the record reset to its defaults and err::NoError.
    [[nodiscard]] err::Code LoadPrefs();
    [[nodiscard]] err::Code RecallPrefs();
    [[nodiscard]] err::Code RecallSystemSettings();
    [[nodiscard]] err::Code RecallProjectSettings();
    void NewTempSong();
    void NewSong();
    // Refreshes the transport lights, the LCD, the macro lights and, while
    // the track lights are driven (0x04), the arm lights.
    void Update();
    // The animator's two steps: one blink step on the timer thread, then
    // one refresh of the LCD, lights and meters on its task.
    void AnimationTimer();
    void AnimationTick();
    int AnimationTimerCount() const { return animationTimers.load(std::memory_order_relaxed); }
    int AnimationTickCount() const { return animationTicks.load(std::memory_order_relaxed); }
    int DirtyMask() const { return dirtyMask.load(std::memory_order_relaxed); }
    // Adds marks to the dirty mask (what DoDirtyState does on the task).
    void MarkDirty(unsigned int bits) { dirtyMask.fetch_or(int(bits), std::memory_order_relaxed); }
    // Forgets every mark (a system reset drops what the old records held).
    void ClearDirtyMask() { dirtyMask.store(0, std::memory_order_relaxed); }
    int ProjectLoaded() const { return projectLoaded; }
    ::Song *TempSong() const { return tempSong.get(); }

    // The live preference record.
    ::Prefs *Prefs() const { return prefs_.get(); }
    // Scroll count of the project display.
    void ScrollProjectLEDCount(int count) { scrollProjectLEDCount_ = count; }
    int ScrollProjectLEDCount() const { return scrollProjectLEDCount_; }

    // The live song (null until one is made). Other tasks call this while
    // the controller task replaces the song: one atomic load of the pointer.
    ::Song *Song() const { return std::atomic_ref<::Song *>(const_cast<::Song *&>(song)).load(); }
    // Number and type of the locate point the transport last located to;
    // 0 and 0 when none.
    int LastLocateID() const { return lastLocateID; }
    int LastLocateType() const { return lastLocateType; }

    // ---- logical and physical tracks (ControllerTracks.cpp) ---------------
    // Hardware channels one track takes at a rate (0: the song's rate, or
    // 48000 without a song): the card's interleave factor when it is 2 or
    // 4, else 1.
    int PhysicalTracksPerLogicalTrack(int sampleRate) const;
    // With k channels per track: logical track i is physical tracks i*k to
    // i*k + k - 1 (24 logical tracks at k = 2, 12 at k = 4); a logical track
    // is set when all its channels are.
    PhysicalChannelMask Logical2PhysicalMask(LogicalChannelMask m) const;
    LogicalChannelMask Physical2LogicalMask(PhysicalChannelMask m) const;
    // The compact layout of a link master and up to three slaves: this
    // unit's tracks 0-23 of `master`, slave 1's tracks 24-47 of `master`,
    // slaves 2 and 3 in `slaves`, each group read with its own factor (0:
    // absent) and packed one after the other, set or not, so every group's
    // tracks keep fixed positions.
    LogicalChannelMask Physical2LogicalMask(PhysicalChannelMask master, PhysicalChannelMask slaves, int masterFactor,
                                            int slave1Factor, int slave2Factor, int slave3Factor) const;
    // The engine's track count, at most 24 in link mode.
    int NumPhysicalTracks() const;
    // Logical tracks at a rate (0: the song's): the physical count divided
    // by the interleave factor, or by SDQFactor where the factor is 1.
    int NumLogicalTracks(int sampleRate) const;
    // The first physical track of a logical track at the song's rate.
    int DisplayTrack(int track) const { return track * PhysicalTracksPerLogicalTrack(0); }
    // Logical tracks backed by this unit's storage, and the same (and the
    // audio hardware's) with the link slaves' tracks merged in. Without an
    // engine every track counts.
    LogicalChannelMask LocalValidTracks() const;
    LogicalChannelMask ValidTracks() const;
    LogicalChannelMask ValidAudioTracks() const;
    // This unit's logical audio track count when it leaves room for slave
    // tracks (24 or fewer), else 0.
    int RequestedTrackCount() const;
    // Extra horizontal zoom levels the screen offers at high rates.
    int PellucorPlusAddZoomLevels() const;
    // Track-arm grouping kinds: 0 plain (a master up to 48 kHz), 1 compact.
    bool IsTrackArmGroupingAllowed(int kind) const;
    bool IsCompactGroupingOnAndAllowed() const;
    // The disk configuration text ("None (Invalid)" without a mounted
    // volume) and the percentage used; returns err::NoError. `text` holds at least
    // kDiskConfigTextSize characters.
    static constexpr int kDiskConfigTextSize = 128;
    err::Code DiskConfigInfo(char *text, int *percentUsed, int saveVolume) const;
    // Digital I/O wires per track at the current rate: 1, 2 or 4; 1 at
    // construction, set by the sample-rate change.
    int SDQFactor() const { return sdqFactor.load(std::memory_order_relaxed); }
    void SDQFactor(int factor) { sdqFactor.store(factor == 2 || factor == 4 ? factor : 1, std::memory_order_relaxed); }

    // ---- transport state, position and counters (ControllerTransport.cpp) --
    // Transport states. State(state, sendArm) enters a state with no check
    // of the transition, refreshes the lights and the screen and, when
    // sendArm is non-zero, hands the arm masks to the engine.
    enum StateType { Stopped = 0, Playing = 1, Recording = 2, Winding = 3, Shuttling = 4, Jogging = 5 };
    void State(StateType state, int sendArm);
    StateType State() const { return state.load(std::memory_order_relaxed); }
    // True while the transport rolls; false while only clips of an asynchronous
    // project play.
    bool IsRolling() const;
    // The position now, with the card counter and system time of the
    // reading: the stored position while stopped or winding, else the
    // engine's, unless that is more than SampleRate()/20 away from the
    // stored one (logged; the stored one is used). During a 9-pin cue the
    // timecode output is faked to move steadily to the target. Returns err::NoError.
    err::Code GetCurSample(SampleNumber *sample, unsigned long *counter, long long *sysTime);
    // Timecode output (ControllerSmpteOut.cpp), on the interface chip's
    // interrupt thread; both only read controller and engine state.
    // The card counter at which the next timecode frame leaves, from the
    // position's counter and system time: 0, or the synchroniser's failure
    // (1 without a synchroniser or a usable rate).
    err::Code NextSmpteOut(unsigned long count, long long sysTime, unsigned long *outCount);
    // The synchroniser's update callback: hands it the timecode of the
    // next frame's position. 0, or 1 without a controller or when the next
    // frame's time cannot be had.
    static int UpdateSmpteOut();
    // Installs UpdateSmpteOut as the synchroniser's update callback once
    // the synchroniser exists (at construction in the running program,
    // where the engine's bring-up made it; else at start-up, once the
    // engine's Initialize has).
    static void InstallSmpteOutUpdate();
    // Display modes: 0 timecode, 1 bars and beats, 2 feet and frames.
    static constexpr int DISPLAY_MAX = 3;
    int DisplayMode() const { return displayMode.load(std::memory_order_relaxed); }
    void DisplayMode(int mode);
    // 128: the second LCD line shows the external timecode position.
    int SyncDisplay() const { return syncDisplay.load(std::memory_order_relaxed); }
    void SyncDisplay(int mode) { syncDisplay.store(mode, std::memory_order_relaxed); }
    // Has each counter recompute its settings after a rate, offset or tempo
    // change.
    void RecalcCounters();
    // The counter of the display mode (null on a bare controller, or for a
    // mode outside 0 to 2).
    SampleCounter *Counter() const { return Counter(DisplayMode()); }
    SampleCounter *Counter(int mode) const;
    // The timecode counter (Counter(0)): positions, counter texts and packed
    // start marks in timecode; null on a bare controller.
    SMPTECounter *SmpteCounter() const;
    // The recording time left on a disk for some tracks as text (and its
    // minutes); false when the tracks said nothing and logical track 1 was
    // asked instead, else true.
    bool FormatRecordTime(int disk, PhysicalChannelMask tracks, char *text, int *minutes);
    // The value FormatRecordTime(0, ArmMask(), …) hands back, as the
    // heartbeat last worked it out on the controller task: for other tasks,
    // which must not call FormatRecordTime (it reads the counter and the
    // song the controller task changes).
    int RecordTimeValue() const { return recordTimeValue.load(std::memory_order_relaxed); }
    // The LCD's time line, external-timecode line and locate-point line.
    void ShowSMPTE(SampleNumber sample);
    void ShowExtSMPTE();
    void ShowDisplay(LocatePoint *point, const char *label);
    void ShowDisplay(int id, int type, const char *name, const char *label);
    // True when mark-in (-1) or mark-out (-2) lies at least minimumMs ahead of
    // the hardware position (a point behind it counts as 200 ms ahead).
    bool IsPunchingAllowed(int which, unsigned int minimumMs) const;
    // True when arming records at once: rolling forward in play or record with
    // the arm-mode preference 1.
    bool IsInstantRecordMode() const;
    // The song's mark-in and mark-out positions; invalid when unset.
    SampleNumber MarkIn() const;
    SampleNumber MarkOut() const;
    // The slow blink flag the LCD and lights follow.
    int FlashFlag() const { return flashFlag.load(std::memory_order_relaxed); }
    void FlashFlag(int on) { flashFlag.store(on, std::memory_order_relaxed); }
    // Asynchronous projects: where the synchronous tracks stopped (invalid
    // while they play) and their cumulative slip.
    SampleNumber SyncStopSample() const { return SampleNumber(syncStopSample.load(std::memory_order_relaxed)); }
    void SyncStopSample(SampleNumber s) { syncStopSample.store(s.Sample(), std::memory_order_relaxed); }
    SampleNumber SyncSlipSamples() const { return SampleNumber(syncSlipSamples.load(std::memory_order_relaxed)); }
    void SyncSlipSamples(SampleNumber s) { syncSlipSamples.store(s.Sample(), std::memory_order_relaxed); }

    // True while the recording volume is held open for playback or
    // recording (its open mark set); the record-recovery task handles most
    // of its messages only then. Read from that task.
    bool DoPlayOpenVol() const { return playOpenVol.load(std::memory_order_acquire); }
    void DoPlayOpenVol(bool open) { playOpenVol.store(open, std::memory_order_release); }

    // Reports of the engine. Each is counted (ReportCount) so the reports can
    // be observed before the transport acts on them.
    enum Report { Ready, PunchIn, PunchOut, EndOfTape, OutOfSpace, NewRegions, LockFlag, NumReports };
    void AsyncReady();
    void AsyncPunchIn();
    void AsyncPunchOut();
    void AsyncEndOfTape(int notSeeking);
    void AsyncOutOfSpace();
    void AsyncNewRegions();
    void AsyncLockFlag(int locked);
    int ReportCount(Report report) const;
    int LockStatus() const { return lockStatus.load(std::memory_order_relaxed); }
    void AddAsyncClip(int track, int clip, SampleNumber start, SampleNumber end);

    // Position (biased) and direction (1 forward, 0 reverse). The engine's
    // pause path and the link receiver store positions too: while winding
    // only an unsoloed link slave takes one.
    void CurSample(SampleNumber sample);
    SampleNumber CurSample() const;
    void Direction(int forward);
    int Direction() const { return direction.load(std::memory_order_relaxed); }
    int IsPunchingOut() const { return punchingOut; }

    // The per-physical-track sample rate: the song's rate (48000 without a
    // song or outside 32000 to 192000) divided by the interleave factor.
    unsigned long SampleRate() const;
    // The timecode rate code, 0 to 7 (any other code reads as 5).
    int SmpteRate() const;
    // The largest project rate allowed: a link master's slaves' largest
    // when that is at most 192000, else 192000 (ControllerSampleRate.cpp).
    unsigned long MaxProjectSampleRate() const;
    // On a dual-wire 192 kHz layout the second and third tracks of every
    // group of four are kept swapped: exchanges them in the song when
    // `force` is set or that layout is in use; true when it swapped.
    bool Dual192kTrackSwap(int force);
    // Reads the digital input's rate and two-channel format and records a
    // mismatch as the bad sample rate or bad input format
    // (ControllerIOSettings.cpp).
    void DigitalInputCheck();
    // The incoming timecode rate code; the whole-frame codes 0, 4 and 5 are
    // confirmed against the output speed only after 5 s of timecode lock,
    // and read plus 10 until then.
    int IncomingSmpteRate();
    // Varispeed conversions at the per-track rate R (ControllerVariSpeed.cpp):
    // a factor in the preferred unit (cents when Prefs::VariSpeedUnits is 1,
    // else hundredths of a percent) to a play speed in Hz and back.
    unsigned long FactorToFreq(int factor) const;
    int FreqToFactor(unsigned long freq) const;
    unsigned long PercentToFreq(int hundredths) const;
    int FreqToPercent(unsigned long freq) const;
    unsigned long CentsToFreq(int cents) const;
    int FreqToCents(unsigned long freq) const;
    // The system time (µs) at which the clock lock last became 2; 0 while
    // it is not 2. SyncLockFlag(int) keeps it.
    long long LockTime() const { return lockTime.load(std::memory_order_relaxed); }
    // 2 for 16-bit songs, 3 for 24-bit, 0 for any other format; 2 without
    // a song.
    int AudioBytesPerSample();
    int MaxSlipSamples() const { return maxSlipSamples; }
    void MaxSlipSamples(int samples) { maxSlipSamples.store(samples, std::memory_order_relaxed); }
    int TimecodeReference() const { return timecodeReference; }
    void TimecodeReference(int source) { timecodeReference.store(source, std::memory_order_relaxed); }
    // Sync settings: the timecode rate lives in the song when there is one,
    // else in the preferences; the others in the preferences.
    int SyncTimecodeRate() const;
    void SyncTimecodeRate(int code);
    int SyncFreewheelFrames() const;
    void SyncFreewheelFrames(int frames);
    int SyncVideoRef() const;
    void SyncVideoRef(int rate);
    int SyncBiphaseRate() const;
    void SyncBiphaseRate(int rate);
    int SyncBiphaseBus() const;
    void SyncBiphaseBus(int bus);
    // The chosen sync source (the slave-sync preference).
    int SyncSource() const;
    void SyncSource(int source);
    // The timecode source: the song's when there is one, else the
    // preferences'; a change writes the preferences and the song.
    int SyncTimecodeSource() const;
    void SyncTimecodeSource(int source);
    int SyncSmpteLockSpeed() const;
    void SyncSmpteLockSpeed(int speed);
    // The video reference code that goes with a timecode rate code.
    static int VideoRefOfTimecodeRate(int code);
    // Whether the unit follows external sync (kept by the slave-sync
    // setter; the project recall reads it).
    int SlaveSyncState() const { return slaveSyncFlag.load(std::memory_order_relaxed); }
    void SlaveSyncState(int flag) { slaveSyncFlag.store(flag, std::memory_order_relaxed); }
    // Both ADAT parameter records, unchanged, to the engine.
    [[nodiscard]] err::Code SetAdatParameters(AdatParameters *first, AdatParameters *second);
    // The start time the next full re-download of save all uses.
    SampleNumber SaveAllStartTime() const { return saveAllStartTime; }

    PhysicalChannelMask ArmMask() const { return armMask.load(std::memory_order_relaxed); }
    void OfflineMask(PhysicalChannelMask mask) { offlineMask.store(mask, std::memory_order_relaxed); }
    PhysicalChannelMask OfflineMask() const { return offlineMask.load(std::memory_order_relaxed); }

    ::System *System() const { return system; }
    // The local-group system records (group 0 and 1; null when absent)
    // beside the main one: every change of the project directory is made
    // in each that exists, entry for entry. The controller does not own
    // them.
    ::System *LocalGroupSystem(int group) const;
    void LocalGroupSystem(int group, ::System *record);
    // The name of the automatic take after a project named `current` (null
    // or empty: no name): its first 12 characters padded with blanks, then
    // "T" and the next three-digit take number (T001 after T999). `take`
    // holds 17 bytes.
    static void TakeName(const char *current, char *take);
    int StartupComplete() const { return startupComplete.load(std::memory_order_relaxed); }
    int BlinkRecordFlag() const { return blinkRecordFlag; }
    void SlowDiskFlag(int flag);
    int SlowDiskFlag() const { return slowDiskFlag.load(std::memory_order_relaxed); }
    int SlaveChaseFlag() const { return slaveChaseFlag; }
    // Link mode: this unit runs on the multi-unit link (24 tracks at most).
    int RovazUrizFlag() const { return rovazUrizFlag; }
    void RovazUrizFlag(int on) { rovazUrizFlag = on; }
    int TrackSoloFlag() const { return trackSoloFlag; }
    // Whether the track (0 to 47; any other number reads 0) is set in the
    // solo mask.
    int Solo(int track) const
    {
        return IsTrackNumber(track) ? soloMask.load(std::memory_order_relaxed).Track(track) : 0;
    }
    static bool IsTrackNumber(int track) { return track >= 0 && track < 48; }
    void FlattenedProjDirty(int flag) { flattenedProjDirty = flag; }
    int FlattenedProjDirty() const { return flattenedProjDirty; }

    // The broadcast-wave description of a track's file (at most 249
    // characters): "PROJ%03d " with the project, its name padded to 16
    // ("UNTITLED" when unnamed), " TRK%03d " with the track from 1, the
    // track name padded to 16, the start as timecode ("hh:mm:ss:ff.ss",
    // ";" at the drop-frame rates), " Notes: " and the track's notes (at
    // most 178 characters). The names are the song's of that project.
    void BuildBWAVHeaderDescription(char *buffer, int size, int project, int track, SampleNumber start);
    // The engine reports a completed delayed slip (from its tick, on the
    // controller task): in an asynchronous project the slip-complete flag
    // is set for SlipAudio. Every report is also counted.
    void SlipComplete();
    int SlipCompletes() const { return slipCompletes.load(std::memory_order_relaxed); }
    int SlipCompleteFlag() const { return slipCompleteFlag.load(std::memory_order_relaxed); }

    // ---- slips (ControllerSlips.cpp) ------------------------------------------
    // A slip moves a track's playback against the others by a number of
    // samples without touching its regions. The song keeps the total slip
    // of each physical track (Song::SlipSample, saved with the project);
    // the controller keeps the part the engine has not yet been given (the
    // pending slip) and the mask of tracks that have one. Both are changed
    // only under the slip semaphore "Cont::Slip", from any thread; the
    // heartbeat's SlipAudio hands them to the engine on the controller
    // task, one engine call per distinct amount, smallest first, and never
    // holds the slip semaphore across the engine call. Sums wrap as 32-bit
    // sample counts.
    //
    // Slips a logical track mask (each of its physical tracks) by a signed
    // amount. Any thread.
    err::Code NPESlip(LogicalChannelMask tracks, int amount);
    // Slips each physical track i by amounts[i] (48 amounts). Any thread;
    // err::Failed for a null table.
    err::Code NPEBatchSlip(const int *amounts);
    // The pending slip of a physical track (0 outside 0 to 47).
    int PendingSlip(int track) const;
    // Hands the pending slips to the engine when the transport allows it;
    // in an asynchronous project first stops the clips that have ended and
    // ends the playback a completed delayed slip finishes. Controller task
    // (the heartbeat).
    void SlipAudio();

    // ---- asynchronous clips (ControllerAsyncClips.cpp) --------------------------
    // In an asynchronous project single tracks play clips on a trigger:
    // starting a clip slips its track so that the clip's first sample plays
    // one cue time (Prefs::AsyncCueTime tenths of a second) from now;
    // stopping it slips the track back. While clips play, a stop holds the
    // other (synchronous) tracks offline instead of stopping the transport,
    // and a play slips them back in where they stopped. Controller task.
    //
    // Stops the synchronous tracks at a sample (invalid: where the engine
    // is, unless a stop position is held); true when clips play and the
    // transport is to keep running for them.
    bool StopSynchronousTracks(SampleNumber at);
    // Slips the synchronous tracks back in where they stopped, one cue
    // time from now; true when they were stopped and clips play.
    bool StartSynchronousTracks();
    // The engine's sync slave cues and goes to `cue` at `startCounter`:
    // while clips play, the synchronous tracks are slipped to the master's
    // present position instead (true), and timecode output starts.
    bool ChaseSynchronousTracks(int ignored, unsigned long startCounter, SampleNumber cue);
    // Undoes every asynchronous slip in the engine at once and, when the
    // synchronous tracks were stopped or slipped, cues the engine to where
    // they stand. err::NoError.
    err::Code ResetSynchronousTracks();
    // Holds silent the tracks outside the playing clips while the
    // synchronous tracks are stopped (none otherwise). The audio
    // hardware's result; err::NoError in a synchronous project.
    err::Code SetOfflineTracks();
    // The physical tracks playing a clip, and where each playing clip ends
    // on the engine's timeline (invalid when none).
    PhysicalChannelMask AsyncClipMask() const { return asyncClipMask.load(std::memory_order_relaxed); }
    SampleNumber ClipEndSample(int track) const;
    // The cue time in samples: the rate times Prefs::AsyncCueTime / 10.
    int AsyncCueSamples() const;
    // The slave-chase switch without the settle (ControllerSyncFlags.cpp):
    // stores the flag (and the slave-sync flag on a timecode clock) and
    // starts or stops the chase even when the flag did not change. 1 without
    // a sync processor, else 0.
    err::Code DoQuickSlaveChaseFlag(int on);

    // ---- slave sync, chase, link and network (ControllerSyncFlags.cpp) ----------
    int SlaveSyncFlag() const { return slaveSyncFlag.load(std::memory_order_relaxed); }
    // The arm mask kept while slave sync takes a link slave's tracks away,
    // and whether it is to be put back.
    PhysicalChannelMask ArmMaskCopy() const { return armMaskCopy.load(std::memory_order_relaxed); }
    int RestoreSlaveArmMaskFlag() const { return restoreSlaveArmMaskFlag.load(std::memory_order_relaxed); }
    // A linked slave saves its arm mask when broadcast mode starts and
    // re-arms it at the next cue the master sends.
    void ArmMaskCopy(PhysicalChannelMask mask) { armMaskCopy.store(mask, std::memory_order_relaxed); }
    void RestoreSlaveArmMaskFlag(int flag) { restoreSlaveArmMaskFlag.store(flag, std::memory_order_relaxed); }
    // The soloed link unit (-1: none).
    int RovazUrizSolo() const;
    int TCPNetworkLinkFlag() const { return tcpNetworkLinkFlag.load(std::memory_order_relaxed); }
    // The network remote sits above the controller: the composition root
    // installs how its mode is selected (unset, nothing is selected).
    enum NetworkMode { kNetworkIdle, kNetworkMaster, kNetworkSlave };
    static void InstallNetworkModePeer(std::function<void(NetworkMode)> select);
    // The transport-mode switches of the root dialog, the link receiver and
    // the preference recall: each tells the linked units (parameters 13,
    // 14 and 36), stores the preference under the link block and sets its
    // light (72, 69, 380). Auto punch switched off while recording inside
    // the punch range cancels the scheduled punch. The caller's task.
    void AutoPlayFlag(int on);
    void AutoPunchFlag(int on);
    void SnapMode(int mode);

    // ---- chase operations (ControllerChaseOps.cpp) ------------------------------
    // Starts a stopped transport by cueing to `sample` moved by the lateness
    // of the go and going at a new counter; past the valid range it cues to
    // its end without a go. 1 when refused for the rate, else the start's or
    // cue's status.
    err::Code CueAndGo(int direction, SampleNumber sample, unsigned long goCount);
    // Starts a parked transport by slipping it instead of cueing: 1 when the
    // slip cannot be made (the caller cues instead), else its status.
    err::Code SlipAndGo(int direction, SampleNumber sample, unsigned long goCount);
    // Slips a parked transport (or a jog at rest) to the target; 1 when not
    // allowed, else the slip's status.
    err::Code SlipToSample(SampleNumber target);
    // Sync lost while recording with continuing chosen: internal sync, chase
    // off and a "LostSync" locate point. 0.
    err::Code LostSyncHandler();
    // The shut-down; flag 0x4000 first calls the engine's emergency exit.
    static constexpr int kEmergencyExit = 0x4000;

    // ---- settings, flags and file names -------------------------------------
    // X() returns a member, X(value) stores it: no check, no lock, no side
    // effect, except where said.
    // File names of the archive, notes and image dialogs: at most 31
    // characters are kept (the template name at most 256).
    static constexpr int kNameLength = 31;
    static constexpr int kTemplateLength = 256;
    void ImageName(const char *name);
    void ArchiveDirName(const char *name);
    void ArchiveFileName(const char *name);
    void ProjNotesFileName(const char *name);
    void DiskNotesFileName(const char *name);
    void ZipFileName(const char *name);
    void NewProjectTemplate(const char *name);
    const char *ImageName() const { return imageName; }
    const char *ArchiveDirName() const { return archiveDirName; }
    const char *ArchiveFileName() const { return archiveFileName; }
    const char *ProjNotesFileName() const { return projNotesFileName; }
    const char *DiskNotesFileName() const { return diskNotesFileName; }
    const char *ZipFileName() const { return zipFileName; }
    const char *NewProjectTemplate() const { return newProjectTemplate; }
    // Sets the disk notes name from the drive's vendor and serial
    // ("%s_%s", at most 27 characters); "DEVICE_XXX" when the drive's
    // identification cannot be read.
    void DefaultDiskNotesFileName(int volume);
    // True when `time` (microseconds) is less than half a second after the
    // last wind-key time, or before it.
    bool IsDoubleClick(long long time) const;
    void LastWindKeyTime(long long time) { lastWindKeyTime.store(time, std::memory_order_relaxed); }
    long long LastWindKeyTime() const { return lastWindKeyTime.load(std::memory_order_relaxed); }
    // Passes the lock to the linked units, stores it and starts the screen
    // saver (non-zero) or restarts its wait (0).
    void ScreenSaverLock(int lock);
    int ScreenSaverLock() const { return screenSaverLock.load(std::memory_order_relaxed); }
    void StartupComplete(int done) { startupComplete.store(done, std::memory_order_relaxed); }
    StateType PrevState() const { return prevState.load(std::memory_order_relaxed); }
    // The update mask (see the LCD and lights block below): read and
    // replace it whole.
    unsigned long UpdateMask() const { return updateMask.load(std::memory_order_relaxed); }
    // Replaces the mask. Once it returns, no draw of a line the new mask
    // leaves out is in flight, so the caller may write that line.
    void UpdateMask(unsigned long mask);
    int AsyncSlipSamples(int track) const { return track >= 0 && track < 48 ? asyncSlipSamples[track] : 0; }
    void ChangeTrack(int track);
    PhysicalChannelMask ChangedTracks() const { return changedTracks.load(std::memory_order_relaxed); }
    LogicalChannelMask EditMask() const { return Physical2LogicalMask(PhysEditMask()); }
    PhysicalChannelMask PhysEditMask() const { return editMask.load(std::memory_order_relaxed); }
    void TrackSelectMask(LogicalChannelMask mask) { trackSelectMask.store(Logical2PhysicalMask(mask)); }
    LogicalChannelMask TrackSelectMask() const;
    SampleNumber WindRate() const { return SampleNumber(windRate.load(std::memory_order_relaxed)); }
    void WindRate(SampleNumber rate) { windRate.store((long long)rate, std::memory_order_relaxed); }
    // The warning flags and values the root page shows: raised on the
    // controller's task, taken (read and cleared in one exchange) by the
    // dialogs' tick, so a raise between the read and the clear is never lost.
    int CantScrubFlag() const { return cantScrubFlag.load(std::memory_order_relaxed); }
    void CantScrubFlag(int flag) { cantScrubFlag.store(flag, std::memory_order_relaxed); }
    int TakeCantScrubFlag() { return cantScrubFlag.exchange(0); }
    int CantChaseFlag() const { return cantChaseFlag.load(std::memory_order_relaxed); }
    void CantChaseFlag(int flag) { cantChaseFlag.store(flag, std::memory_order_relaxed); }
    int TakeCantChaseFlag() { return cantChaseFlag.exchange(0); }
    int NetworkLinkFlag() const { return networkLinkFlag.load(std::memory_order_relaxed); }
    int NumViewableTracks() const { return numViewableTracks; }
    // The screen's track count (the screen tells it; the go-to's zoom
    // reads it), passed on to the screen.
    void NumViewableTracks(int count);
    int Tracks49_96Flag() const { return tracks49_96Flag; }
    // -1 when there is nothing to report.
    int BadSampleRate() const { return badSampleRate.load(std::memory_order_relaxed); }
    void BadSampleRate(int rate) { badSampleRate.store(rate, std::memory_order_relaxed); }
    int TakeBadSampleRate() { return badSampleRate.exchange(-1); }
    int BadInputFormat() const { return badInputFormat.load(std::memory_order_relaxed); }
    void BadInputFormat(int format) { badInputFormat.store(format, std::memory_order_relaxed); }
    int TakeBadInputFormat() { return badInputFormat.exchange(-1); }
    int ConvertMask() const { return convertMask; }
    void ConvertMask(int mask) { convertMask = mask; }
    // ---- mounting and the system reset (ControllerMount.cpp) ----------------
    // Reloads the system record of the mounted volumes (status 23, no
    // system file, counts as success), recalls the system settings and
    // starts an empty song (newSong) or clears the current one in place;
    // the song-loaded flag is cleared. A system that cannot be read
    // unmounts the volumes. Holds the graphics song semaphore.
    [[nodiscard]] err::Code ResetSystemAndSong(int newSong);
    // A name a device reported, made one safe file name: path separators,
    // ':' and unprintable characters become '_', as does every dot of a run
    // of two or more; an empty name becomes "_".
    static std::string SafeFileName(const char *name);
    // Reads the system record of the mounted volumes and installs it; a
    // record that cannot be read leaves the old one in place. With no
    // conversion pending, the directory check follows.
    [[nodiscard]] err::Code LoadSystem();
    // Checks the project directory against the project files of the
    // engine's volumes: sets EmptyProjectCount and UnknownProjectCount and
    // gives each file without an entry an "UNKNOWN" one (ControllerLoadSystem.cpp).
    [[nodiscard]] err::Code CheckProjectList();
    // The system record read from the disks themselves; null when no disk
    // holds one.
    ::System *LocalSystem() const { return localSystem.get(); }
    // The portable disk, made by a shut-down that saves in a form of its
    // own (after the notes documents of every project).
    [[nodiscard]] err::Code DoMakePortable(LongOpBlock *progress);
    // ---- marking audio, reclaim, recovery and remapping
    // (ControllerMarkAudio.cpp, ControllerRecoverAudio.cpp) ------------------
    // The engine marks each audio file a region names, with the project's
    // number (and, given a map, the clusters the region covers). A song
    // marks its 48 track lists and the lists of every undo level that holds
    // an operation, undone levels included (a redo plays them again), with
    // the clipboard copy of each clipboard operation's level. The first
    // failure; every list is still marked.
    [[nodiscard]] err::Code MarkAll(::Song *target, int project, ClusterMap *map);
    // Clears the marks and marks every defined project 1 to 999: the
    // current one as the live song holds it (undone levels and all), the
    // others read into the temporary song (one without files is skipped).
    // With dropUndo each project's undo levels are dropped and the project
    // saved first. The first project that fails stops the pass; its number
    // goes to *failedProject. The marks stay for the caller.
    [[nodiscard]] err::Code MarkAllProjects(ClusterMap *map, int *failedProject, LongOpBlock *progress, int dropUndo);
    // Empties the clipboard, saves state and marks all projects, the marks
    // left for the dialog step that follows. Called from another task, the
    // work runs on the controller task (queued like a command) and the
    // caller waits for it.
    [[nodiscard]] err::Code DoMarkAllAudioFiles(LongOpBlock *progress);
    // Marks every project, lets the engine make files several projects use
    // shared and the others local, and remaps the projects to the renamed
    // files; the marks are cleared.
    [[nodiscard]] err::Code MarkSharedFiles(LongOpBlock *progress);
    // Maps the system record, the clipboard and every defined project's
    // files through the map (each project read through it and saved); goes
    // on after a failure and answers the first.
    [[nodiscard]] err::Code ReMap(LongOpBlock *progress, FileMap *map);
    // Puts every unused audio file of at least minSeconds into a new
    // project "RECOVERED" (largest first; files of one size side by side as
    // one take); run after the projects were marked. err::NoMemory without
    // a free project number; a failed load of the new project stores its
    // number in *failedProject.
    [[nodiscard]] err::Code RecoverAudio(int minSeconds, int *failedProject, LongOpBlock *progress);
    // Reads the "\BACKUP" copy of a backed-up project, shifts its file
    // offsets through the archiver's backup map and writes it back. Called
    // from another task, the work runs on the controller task.
    [[nodiscard]] err::Code AdjustProject(int project);
    // The archiver's map of the current backup and its time range (1: from
    // mark-in to mark-out; else the whole song); the shell installs it.
    struct BackupMapView {
        OffsetMap *map = nullptr;
        int timeRange = 0;
    };
    static void BackupMapSource(BackupMapView (*query)());
    int EmptyProjectCount() const { return emptyProjectCount; }
    int UnknownProjectCount() const { return unknownProjectCount; }
#define MORVA_PLAIN_SETTING(X, member)                                                                                 \
    int X() const { return member; }                                                                                   \
    void X(int value) { member = value; }
    MORVA_PLAIN_SETTING(ArchiveFormat, archiveFormat)
    MORVA_PLAIN_SETTING(ArchiveWriteMode, archiveWriteMode)
    MORVA_PLAIN_SETTING(ArchiveReadMode, archiveReadMode)
    MORVA_PLAIN_SETTING(ArchiveFinalizeCD, archiveFinalizeCD)
    MORVA_PLAIN_SETTING(ArchiveDefaultGap, archiveDefaultGap)
    MORVA_PLAIN_SETTING(DriveSelectMode, driveSelectMode)
    MORVA_PLAIN_SETTING(ProjNotesFormat, projNotesFormat)
    MORVA_PLAIN_SETTING(DiskNotesFormat, diskNotesFormat)
    MORVA_PLAIN_SETTING(SaveDebugFormat, saveDebugFormat)
    MORVA_PLAIN_SETTING(FlattenFillFront, flattenFillFront)
    MORVA_PLAIN_SETTING(FlattenFillGaps, flattenFillGaps)
#undef MORVA_PLAIN_SETTING
    void LastLocateID(int id) { lastLocateID = id; }
    void LastLocateType(int type) { lastLocateType = type; }

    // ---- LCD, key lights and meters (ControllerLights.cpp) -----------------
    // The outputs the updates drive, one bit each; a dialog clears bits to
    // take the LCD lines or lights over while it runs.
    static constexpr unsigned long kUpdateLine1 = 0x01;        // time line and its warnings
    static constexpr unsigned long kUpdateLine2 = 0x02;        // locate point, record time, warnings
    static constexpr unsigned long kUpdateTrackLights = 0x04;  // track, mode and arm lights
    static constexpr unsigned long kUpdateMeters = 0x08;
    static constexpr unsigned long kUpdateTransport = 0x10;
    static constexpr unsigned long kUpdateMacros = 0x20;
    static constexpr unsigned long kUpdateMeterBridge = 0x40;  // arm, solo, input and edit keys
    static constexpr unsigned long kUpdateAll = 0x7f;
    // Sets (set non-zero) or clears bits; clearing 0x04 darkens the track
    // and edit key lights at once (unless track naming owns them).
    void UpdateMask(unsigned long bits, int set);
    void UpdateTransport() const;
    void UpdateTransport(StateType state, int speed, int direction) const;
    void UpdateLCD();
    void UpdateSMPTE();
    void UpdateDisplay();
    void UpdateMeters();
    void ResetPeaks();
    void UpdateArmLights();
    void UpdateArmLight(int track, int on);
    void UpdateSoloLights();
    void UpdateTrackAndMeterBridgeLights();
    void UpdateMacroLights();
    // True while a warning is pending (low or slow disk, lost sync, the
    // autopunch range warning, a failed hardware start-up).
    bool ShowWarningFlag() const;
    // Re-phases the blink to the link master's blink stamp (a 24-bit card
    // counter value); returns err::NoError.
    err::Code SynkenBlinken(unsigned long counter);
    // Slave track naming: the dialog owns the track and edit key lights.
    void SlaveTrackNameMode(bool leave);
    void SlaveTrackNameButtonLight(int track);
    // One step of the project number light: 0 blank, 1 the last two
    // digits, 2 a step of the scroll of a three-digit number (hundreds,
    // hundreds and tens, tens and units (a pass counted off the scroll
    // count), units, five dark steps; nine steps a pass).
    void AnimateProjectID(int project, int mode);
    // Shows a project on the light (a number of 100 or more scrolls three
    // passes with the "3X" preference, or while a project is made per
    // take) and its name on the main screen.
    void ShowProject(int project);
    // Marks every track changed and hands the song to the engine at its
    // start time.
    void ReCue();
    // The blink state the timer thread steps.
    int PulseFlag() const { return pulseFlag.load(std::memory_order_relaxed); }
    int FastFlag() const { return fastFlag.load(std::memory_order_relaxed); }
    int WarningPhase() const { return warningPhase.load(std::memory_order_relaxed); }
    // Warnings and the LCD's modes.
    int LowDiskFlag() const { return lowDiskFlag.load(std::memory_order_relaxed); }
    void LostSyncFlag(int flag) { lostSyncFlag.store(flag, std::memory_order_relaxed); }
    int LostSyncFlag() const { return lostSyncFlag.load(std::memory_order_relaxed); }
    void DisplayTimeRemaining(int on) { displayTimeRemaining.store(on, std::memory_order_relaxed); }
    int DisplayTimeRemaining() const { return displayTimeRemaining.load(std::memory_order_relaxed); }
    void NamingTrackFlag(int flag) { namingTrackFlag.store(flag, std::memory_order_relaxed); }
    int NamingTrackFlag() const { return namingTrackFlag.load(std::memory_order_relaxed); }
    // Heartbeats the autopunch range warning still shows (the record
    // operations set 30).
    void AutopunchRangeWarning(int count) { autopunchRangeWarning.store(count, std::memory_order_relaxed); }
    int AutopunchRangeWarning() const { return autopunchRangeWarning.load(std::memory_order_relaxed); }
    // State the transport, solo, arming, slip and sync operations keep and
    // the lights show.
    int SyncLockFlag() const { return syncLockFlag; }
    int RecordOnChasePendingFlag() const { return recordOnChasePendingFlag; }
    int ZoomTrackSoloFlag() const { return zoomTrackSoloFlag; }
    int EditFlag() const { return editFlag; }
    PhysicalChannelMask SoloMask() const { return soloMask.load(std::memory_order_relaxed); }
    PhysicalChannelMask ZoomSoloMask() const { return zoomSoloMask.load(std::memory_order_relaxed); }
    int ZoomSolo(int track) const { return IsTrackNumber(track) ? ZoomSoloMask().Track(track) : 0; }
    // Whether the logical track is armed (0 for a number outside 0 to 47).
    int Arm(int track) const { return IsTrackNumber(track) ? Physical2LogicalMask(ArmMask()).Track(track) : 0; }
    // Whether the logical track plays a clip (0 or 1), and for how long: 0
    // without a clip (or outside an asynchronous project), 1 for a clip
    // without end, else the samples left until it ends (low 32 bits).
    int AsyncClip(int track) const;
    int AsyncClipPlaying(int track) const;
    void GetOfflineStatus(LogicalChannelMask *out) const { *out = Physical2LogicalMask(OfflineMask()); }
    // 1 while the sync-mark trigger waits for its moment.
    int SyncMarkTriggerPending() const { return syncMarkTriggerPending; }
    // The chased machine's motion the fake cue keeps: 0 stopped, 1 play,
    // -1 reverse play, 2 or -2 wind.
    int FakeCueMotion() const { return fakeCueMotion; }
    int GetShuttleSpeed() const { return shuttleSpeed; }
    PhysicalChannelMask SlippedTracksMask() const { return slippedTracksMask.load(std::memory_order_relaxed); }
    PhysicalChannelMask PendingSlipMask() const { return pendingSlipMask.load(std::memory_order_relaxed); }
    // ---- arming, monitoring, solo, mute and edit masks -----------------------
    // (ControllerArming.cpp, ControllerSolo.cpp.) Track numbers from outside
    // are logical tracks 0 to 47; any other number is ignored.
    // The arming rules of one track (no record-safe, link or validity test,
    // no meters or lights): toggles its arming or, rolling forward with the
    // record arm mode, drops it into record or out of it.
    void ArmOneTrack(int track);
    // True (and logged, once while record safe stays on) when record safe
    // refuses an arming.
    bool RecSafeRefuses();
    // Record safe: while on, the arm keys, multi-track arming and arm all
    // do nothing.
    int RecSafeFlag() const { return recSafeFlag.load(std::memory_order_relaxed); }
    // Key 431 "TK ARM 49-96": the track keys address tracks 49 to 96 of a
    // linked machine.
    void Tracks49_96Light(int on);
    // The armed and monitored tracks as the link master sees them (slave
    // 1's tracks in 25 to 48 in the link's more-tracks mode); without auto
    // input the upper 24 monitored tracks are the armed ones.
    void GetArmStatus(LogicalChannelMask *armed, LogicalChannelMask *monitored) const;
    // Logical forms of the offline, solo and the engine's muted masks.
    int Offline(int track) const { return IsTrackNumber(track) ? Physical2LogicalMask(OfflineMask()).Track(track) : 0; }
    void GetSoloStatus(LogicalChannelMask *out) const { *out = Physical2LogicalMask(SoloMask()); }
    void GetMuteStatus(LogicalChannelMask *out) const;
    // When a timed audio mute ends (microseconds of the runtime clock; the
    // largest value: never).
    long long AudioMuteEndTime() const { return audioMuteEnd.load(std::memory_order_relaxed); }
    // The heartbeat's part: lifts the engine's audio mute once its end time
    // has passed. True when it lifted it.
    bool LiftTimedAudioMute();

    // ---- stop, play and record (ControllerStopPlay.cpp); locate, cycle,
    //      snippets and the foot switches (ControllerLocate.cpp) -------------
    // True when the transport may not run (disk mirror on and the project
    // above 96 kHz); with `show` non-zero the LCD says why.
    bool CheckCapabilities(int show);
    // Record now, punch in later or play, for the armed logical tracks.
    void StartRecord(LogicalChannelMask armed);
    // DoRecord's steps, in order (ControllerStopPlay.cpp).
    [[nodiscard]] err::Code CheckAutoPunchRange();
    [[nodiscard]] err::Code CheckRecordRoom();
    bool PrepareRecordNow(unsigned long *startCounter, err::Code *result);
    [[nodiscard]] err::Code RecordUnderLink(unsigned long startCounter);
    // Hands the record and monitor masks of the transport state to the
    // engine when they differ from the engine's (or `force`); with the sync
    // reference unlocked only mutes the monitors. The engine's result or
    // err::NoError.
    [[nodiscard]] err::Code SendArmCommand(int force);
    // Shuttle, jog and cycle off.
    void ResetTransport();
    // Cycle play: the switch (passed to the linked units; switching a
    // seamless cycle off clears the engine's loop and, through `reload`,
    // says whether the play position must be reloaded), the range last
    // given, and where the running cycle or snippet turns (invalid: none).
    int CycleFlag() const { return cycleFlag; }
    void CycleFlag(int on, int *reload);
    SampleNumber CycleIn() const { return cycleIn; }
    SampleNumber CycleOut() const { return cycleOut; }
    SampleNumber CycleTurnPoint() const { return cycleTurnPoint; }
    int UseSeamlessCycle() const { return useSeamlessCycle; }
    // Transport flags the stop, play and record operations keep; the
    // shuttle, jog, sync and punch operations set theirs through these.
    int AbortRecordFlag() const { return abortRecordFlag; }
    void AbortRecordFlag(int flag) { abortRecordFlag = flag; }
    // The wheel's modes (ControllerWind.cpp): at most one is on. Setting
    // the value a flag has does nothing; a change shows on the key's light
    // (150 "SHUTTLE", 151 "JOG"), switching one on clears the other and its
    // light, and switching jog on starts the jog servo afresh (JogInit).
    int JogFlag() const { return jogFlag; }
    void JogFlag(int on);
    int ShuttleFlag() const { return shuttleFlag; }
    void ShuttleFlag(int on);
    // A pending one-step nudge of the jog servo: 1 forward, -1 none, any
    // other value backward. The next servo step takes it and sets -1.
    void NudgeScrub(int nudge) { nudgeScrub.store(nudge, std::memory_order_relaxed); }
    int NudgeScrub() const { return nudgeScrub.load(std::memory_order_relaxed); }
    int SyncShuttleFlag() const { return syncShuttleFlag; }
    void SyncShuttleFlag(int flag) { syncShuttleFlag = flag; }
    int SyncJogFlag() const { return syncJogFlag; }
    void SyncJogFlag(int flag) { syncJogFlag = flag; }
    int LostSyncRecordingFlag() const { return lostSyncRecordingFlag; }
    void LostSyncRecordingFlag(int flag) { lostSyncRecordingFlag = flag; }
    int AsyncPausedFlag() const { return asyncPausedFlag; }
    void AsyncPausedFlag(int flag) { asyncPausedFlag = flag; }
    void RecordOnChasePendingFlag(int flag) { recordOnChasePendingFlag = flag; }
    void SyncLockFlag(int flag);
    void SlaveChaseFlagValue(int flag) { slaveChaseFlag = flag; }
    void TrackSoloFlagValue(int flag) { trackSoloFlag = flag; }
    void ArmMask(PhysicalChannelMask mask) { armMask.store(mask, std::memory_order_relaxed); }
    // Set while an asynchronous clip starts the transport: play then skips
    // the synchronous tracks' start.
    void ReallyPlayIMeanIt(int flag) { reallyPlayIMeanIt = flag; }
    // The margin before the last valid sample at which play ends a cycle:
    // the play crossfade plus 1200 samples, at least 1360.
    long long CycleEndMargin() const;
    // Locate plays on to a target at most this far ahead (or behind in
    // reverse) instead of cueing, and stops this many samples short of it.
    static constexpr long long kLocateMargin = 224;
    // Lead-in of a snippet whose start has no pre-roll.
    static constexpr long long kSnippetLeadIn = 100;

    // ---- mark points, locate queries and the sync-mark trigger (ControllerMarks.cpp)
    // Marks are locate points of the song with fixed numbers: mark-in -1,
    // mark-out -2, reference -3, record-in -8, record-out -9 (type 0);
    // multi mark-in n is 2n + 99 (type -1), multi mark-out n 2n + 100
    // (type -2). Getters read the song from any thread without a lock and
    // answer the invalid position for an absent mark. (MarkIn() const and
    // MarkOut() const are declared with the punch tests above.)
    static constexpr int kMarkIn = -1, kMarkOut = -2, kMarkRef = -3, kMarkRecIn = -8, kMarkRecOut = -9;
    SampleNumber MarkPoint(int id) const;
    SampleNumber MarkRef() const { return MarkPoint(kMarkRef); }
    SampleNumber MarkRecIn() const { return MarkPoint(kMarkRecIn); }
    SampleNumber MarkRecOut() const { return MarkPoint(kMarkRecOut); }
    // Setters, on the controller task. Each puts the position on the card's
    // edit boundary; an invalid position removes the mark. Mark-in and
    // mark-out stay in order by removing the other point of the pair when
    // the new one reaches it, never by moving it. Mark-in and mark-out are
    // passed to the linked units at once (link parameter 22), or parked in
    // the link while a transport operation holds its block flag; the
    // reference mark is always passed at once; record-in and record-out
    // never. Each change refreshes the screen's mark status.
    void MarkIn(SampleNumber position);
    void MarkOut(SampleNumber position);
    void MarkRef(SampleNumber position);
    void MarkRecIn(SampleNumber position);
    void MarkRecOut(SampleNumber position);
    // Multi mark pair n (1 to 99): named "IN %02d" and "OUT %02d"; the
    // other point of the pair is removed when the new one reaches it. An
    // invalid position removes the point; a pair number outside 1 to 99 is
    // refused (logged).
    void MarkMultiIn(SampleNumber position, int pair);
    void MarkMultiOut(SampleNumber position, int pair);
    // Any point: moved (and renamed) or added, passed to the linked units;
    // no screen update (callers update); an invalid position changes
    // nothing.
    void MarkPoint(SampleNumber position, int id, int type, const char *name);
    // Automatic marks at the start and the end of a recording: record-in
    // and record-out (with the auto-mark preference, mark-in and mark-out
    // too), or with auto punch the punch range copied. Each acts only across
    // a change into or out of record, and logs why it did not otherwise.
    void AutoMarkIn(SampleNumber position);
    void AutoMarkOut(SampleNumber position);
    // Queries for any thread; they read the song and the settings only.
    // The start of a play with pre-roll: the position less the project's
    // pre-roll while the pre-roll switch is on, never before the biased
    // origin; on the cue boundary. An invalid position stays invalid.
    SampleNumber ApplyPreRoll(SampleNumber position) const;
    // The end with post-roll (only while the pre-roll switch is on), on the
    // cue boundary.
    SampleNumber ApplyPostRoll(SampleNumber position) const;
    // The position snapped to the present counter's grid while snapping is
    // on; direction -1 backward, -2 or -3 forward (from mark-in when there
    // is one), any other nearest; always put on the edit boundary.
    SampleNumber ApplySnap(SampleNumber position, int direction) const;
    // The sync-mark trigger: armed, it waits for audio on the trigger tracks
    // to cross the threshold; the heartbeat then sets the reference mark at
    // the threshold sample. The setter toggles whatever its argument (arming
    // reloads the threshold from the preference and clears the sample);
    // key light 88 follows it.
    int SyncMarkTriggerWaitingFlag() const { return syncMarkTriggerWaiting.load(std::memory_order_relaxed); }
    void SyncMarkTriggerWaitingFlag(int ignored);
    // The level in dB below full scale as the engine's 15-bit amplitude
    // (at most 32767); clears the threshold sample. The engine's result.
    static unsigned long ThresholdAmplitude(long decibels);
    err::Code SetThresholdLevel(long decibels);
    SampleNumber ThresholdSample() const { return SampleNumber(thresholdSample.load(std::memory_order_relaxed)); }
    void ThresholdSample(SampleNumber sample) { thresholdSample.store(sample.Sample(), std::memory_order_relaxed); }
    void SetSyncMarkTriggerMode(int mode);

    // ---- the heartbeat and the engine's callbacks (ControllerTick.cpp,
    // ControllerCallbacks.cpp) ---------------------------------------------
    // DoTick (the heartbeat, on the controller task, about 72.75 a second
    // while no command waits) runs in order: the record-space check, the
    // engine's tick, the chase-lost check, jog, shuttle, the 9-pin slip
    // speed, the audio-mute end, wind, the automatic save, the screen's
    // busy indicator and saver, the slipped tracks, the link's autopunch
    // cancel and record follow, the sync-mark trigger and the slow light
    // refresh. The engine's callbacks run on the controller task too (the
    // engine's tick and its wait for the card); the card's three (ready,
    // punch in, punch out) check it and count a call from elsewhere as a
    // failed assertion.
    //
    // One step toward the 9-pin slip speed (samples per second, signed):
    // at most one step per 250 ms, a whole number of frames (1 to 4 either
    // way by how far the speed is from the rate), frame-aligned while
    // chasing or on video sync; `mute` mutes the audio half a second
    // around it. The slip's result, or 0 when nothing was done.
    err::Code SlipSpeedTick(int speed, int mute);
    // User activity: restarts a running idle count-down while stopped (any
    // thread; one word the heartbeat also writes).
    void ResetIdle();
    // Heartbeats left before the next automatic save (0: blocked or just
    // loaded), and whether the previous heartbeat found saving blocked.
    int IdleCountDown() const { return idleCountDown.load(std::memory_order_relaxed); }
    int SaveBlockedLatch() const { return saveBlockedLatch; }
    // Heartbeats while winding, 0 to MORVA_mvlinkJogTick - 1 (the wind
    // step reads it).
    int WindTickCounter() const { return windTickCounter; }
    // The chase has locked: a pending record-on-chase starts now.
    void AsyncGo();
    // Hands the changed tracks' region lists to the engine (ascending,
    // under the song semaphore), takes the song's end, locates to `at` and
    // tells the screen which tracks changed.
    void DownloadChanges(SampleNumber at);
    // The song end last handed to the engine.
    SampleNumber SongEnd() const { return SampleNumber(songEnd.load(std::memory_order_relaxed)); }
    // The asynchronous clip table: 48 tracks x 99 clips, start and end.
    static constexpr int kAsyncClips = 99;
    SampleNumber AsyncClipStart(int track, int clip) const;
    SampleNumber AsyncClipEnd(int track, int clip) const;
    // What the heartbeat asks of the archiver and the network remote,
    // which sit above the controller: the archiver's state (0 idle) and
    // whether the remote allows a save (non-zero). Unset, both allow.
    struct IdlePeers {
        std::function<int()> archiverState;
        std::function<int()> networkCanSaveState;
    };
    static void Peers(IdlePeers peers);
    // Set when a recording stopped because the disk filled.
    int DiskFullPunchOutFlag() const { return diskFullPunchOutFlag.load(std::memory_order_relaxed); }
    void DiskFullPunchOutFlag(int flag) { diskFullPunchOutFlag.store(flag, std::memory_order_relaxed); }
    int TakeDiskFullPunchOutFlag() { return diskFullPunchOutFlag.exchange(0); }
    // Takes the engine's new regions into the song as one RECORD level
    // (ControllerPunch.cpp); an aborted recording is thrown away. 0.
    err::Code NPEPunchIn();
    // Writes the macro file in the form `flag` (0 binary) and removes the
    // other form's (ControllerPrefsFiles.cpp): err::NoVolume without the
    // operating-system volume, else the save's status; a failure leaves the
    // macro task's dirty flag set, so the next save tries again.
    err::Code SaveMacros(int flag);
    // The key-log file "KEYLOG.TXT" in the application folder of the
    // operating-system volume (ControllerKeylog.cpp), each run on the calling
    // task inside a blinking long-operation block and one at a time.
    // NewKeylog makes the file hold only its version record; TimeStampKeylog
    // appends an "Enable Keylog" record (making the file first when it is
    // missing); AppendKeylog appends the buffered key events; DumpKeylog
    // prints the file to the debug output. A file that cannot be opened to
    // stamp or append switches logging off. err::NoVolume without the
    // volume, err::FileNotFound without a stream, else the file's status.
    err::Code NewKeylog();
    err::Code TimeStampKeylog();
    err::Code AppendKeylog();
    err::Code DumpKeylog();
    // A new project per take (ControllerAutoTake.cpp): the next free
    // project becomes current, named with the next take number, with the
    // song's settings and track names and empty tracks. err::ProjectLoadError
    // when no number is free (nothing changes), else the final save's status;
    // nothing on a broadcast-mode link slave.
    err::Code AutoTakeProject();
    // ---- winding, shuttle and jog (ControllerWind.cpp) -------------------------
    // The jog servo: JogInit takes the wheel's count (or the sync jog's
    // position) as its reference and the current sample as its base;
    // JogBrake holds the target until the wheel moves again. JogTick is the
    // heartbeat's servo step (at most one per 5 ms, on every second
    // heartbeat or every link-tick-th on a broadcasting master): it turns
    // the wheel's distance from its reference into a target, and the
    // position error into a scrub speed through two gears.
    void JogInit();
    void JogBrake();
    void JogTick();
    // Each heartbeat: follows the 9-pin master's shuttle speed (a wind above
    // 150000 samples per second, else a sync jog) until it gives none.
    void SyncShuttleTick();
    // Each heartbeat in wind: the position moves one step (wind rate /
    // MORVA_timerFreq) toward the wind's end and sits on the cue boundary;
    // a step past the valid audio locates exactly to its end instead.
    void WindSample();
    // ---- edits, undo and redo (ControllerUndo.cpp, ControllerEdit.cpp) -----
    // Every edit runs in one frame (EditFrame): link broadcast and block,
    // stop, the song semaphore, the per-group disk-space check, an undo
    // level, the per-track work, the crossfade render, PostEdit and the
    // hand-over of the changed lists to the engine. An undo level keeps,
    // per track, the list from before the edit's first change of it.
    // Closes an edit: drops the level at once with undo off, frees what no
    // level needs any more, waits for linked slaves.
    void PostEdit();
    // Makes the next level current and stamps it with the operation, the
    // position, the pending-edit record and (clipboard operations) the
    // clipboard.
    void InitUndo(int operation);
    // The track's list from before its first change in this edit, kept at
    // the current level (null when the song has no list for the track).
    ::RegionList *SaveUndo(int track);
    // Exchanges the song's list of the track with the level's.
    void SwapUndo(int level, int track);
    // Drops every undone level and all but the `keep` newest levels in
    // effect of `song`, without the song semaphore.
    void ResetUndo(::Song *target, int keep);
    // Copies the pending-edit record out; copies one in, keeping the
    // pending crossfade type, and passes its track masks to the link.
    void NPEGetData(NPEData *record) const;
    void NPESetData(const NPEData *record);
    // Stores the four crossfade times in the record and the edit crossfade
    // length at the controller's rate.
    void NPEXfadeTime(int edit, int play, int punch, int donePunch);
    // Settles which project owns the clipboard's audio files.
    void OwnClipboard();
    // Import (ControllerImport.cpp): places the file of a volume's entry
    // (its name the file identifier in hexadecimal, its size the length)
    // as one region at `start` on physical track 0 to 47 of the song, or of
    // the clipboard with the import destination preference 1 (`normalise`
    // then moves the clipboard list to begin at its margin). No undo copy
    // is kept and the engine is not told (the caller's part). err::NoError;
    // err::SectorSize for a file of no length and err::BadTrackRange for a
    // track outside the valid physical tracks, nothing changed; err::Failed
    // without an entry, a start, a song or a system record. The caller
    // holds the song semaphore.
    [[nodiscard]] err::Code ImportFileEntry(DirEntry *entry, int track, SampleNumber *start, int normalise);
    // Listening to the clipboard: on between DoListen(1) and DoListen(0),
    // which the clipboard and edit operations call first.
    bool Listening() const { return listening; }
    // The display draws the clipboard's overview instead of the song's.
    void WavesFromClip(int on) { wavesFromClip.store(on, std::memory_order_relaxed); }
    int WavesFromClip() const { return wavesFromClip.load(std::memory_order_relaxed); }
    // The physical track of the n-th set bit of the mask (0 = first), or -1
    // (asserted) when the mask has no such bit.
    int NPEGetTrack(PhysicalChannelMask mask, int n) const;
    // True when a source track would land on a track of another disk group.
    bool IsTrackBounce(LogicalChannelMask from, LogicalChannelMask to) const;
    // The per-track steps of erase and insert (inside their frame).
    // Each per-track step returns err::NoError or the first failure of its
    // crossfades; the frame then puts the edit back.
    [[nodiscard]] err::Code NPEErase(int track);
    [[nodiscard]] err::Code NPEInsert(int track);
    // The per-track steps of copy, cut and paste (ControllerClipboard.cpp):
    // the track's range with its handles onto the clipboard; the same and
    // the gap closed; one clipboard track onto a destination at ToStart.
    [[nodiscard]] err::Code NPECopy(int track);
    [[nodiscard]] err::Code NPECut(int track);
    [[nodiscard]] err::Code NPEPaste(int source, int destination, int type, int load);
    // Writes FromStart..FromEnd of `list` (a copy of the source track, or
    // clipboard material when `fromClip` is set) into the destination's
    // live list at ToStart by the paste type, the crossfade type and the
    // edit mode (ControllerMove.cpp).
    [[nodiscard]] err::Code NPEMove(int source, int destination, int type, ::RegionList *list, int fromClip, int load,
                                    int clipIndex);
    // The per-track step of a re-punch: the take of `track` between ToStart
    // and ToEnd laid there again; a track the take has no list for keeps
    // what it has. `load` asks for the clipboard's overview first.
    [[nodiscard]] err::Code NPERePunch(int track, int load);
    // The per-track steps of loop, slide, reverse and gain change
    // (ControllerLoopSlide.cpp, ControllerRender.cpp). Loop and gain change
    // save the track's list at the level on their first change; a slide
    // rebuilds the track from the copy its slide start saved; a reverse
    // turns one clipboard track around. Each returns err::NoError, the
    // first failure of its crossfades, or (reverse, gain change)
    // err::Failed when the engine rendered less than it was given: the
    // track then keeps the material it had.
    [[nodiscard]] err::Code NPELoop(LongOpBlock *block, int track);
    [[nodiscard]] err::Code NPESlide(int track);
    // Gives the engine the song's list of the track after the list object
    // itself was replaced (the engine holds a pointer to it).
    void HandEngineList(int track);
    [[nodiscard]] err::Code NPEReverse(int track);
    [[nodiscard]] err::Code NPEGainChange(int track);

    // ---- project repair (ControllerRepair.cpp) ---------------------------------
    // One region list to check and, with `fix`, to repair: `track` 0 to 47,
    // `undoLevel` 0 for a track or clipboard list, else the undo level
    // counted from 1; `project` only names the list in the progress text.
    struct RepairListRequest {
        bool fix = false;
        int project = 0;
        ProjectErrors *errors = nullptr;
        LongOpBlock *progress = nullptr;
        int track = 0;
        int undoLevel = 0;
    };
    // Counts the list's length, file and overlap errors (a list of a track
    // the engine does not have: one disk error and nothing else) into the
    // request's record and, with `fix`, removes or shortens bad regions and
    // rebuilds an overlapping list with crossfades. err::Failed for a
    // missing list; err::DiskFull, before any rebuild, when a minute of
    // recording time or less is left; else the rebuild's status. A rebuild
    // that fails puts the list back as it was.
    [[nodiscard]] err::Code RepairRegionList(const RepairListRequest &request, ::RegionList *list);

    // ---- undo depth (ControllerUndoDepth.cpp) ----------------------------------
    // Rebuilds the song's undo ring with `levels` levels: the newest levels
    // that fit are kept, carried through the transfer file
    // "\PROJECTS\UNDO<nn>.TMP" of the save volume, which is removed once
    // read. Nothing happens for a song without a ring or at its own depth.
    // A transfer file that cannot be written leaves the ring as the drop
    // of the surplus levels left it and returns the write's status.
    [[nodiscard]] err::Code ReloadUndo(::Song *target, int levels);

    // ---- notes documents (ControllerNotes.cpp) ---------------------------------
    // The project's notes name without extension ("MYSONG_01-24_P007").
    void ProjNotesName(char *buf, size_t size, int project, ::Song *notesSong);
    // The header lines for the network remote, each ended by a NUL, one after
    // the other in `out` (kNotesHeaderBytes); the number of lines (11).
    static constexpr int kNotesHeaderLines = 11;
    static constexpr size_t kNotesHeaderBytes = 1024;
    int GetProjNotesHeader(int project, ::Song *notesSong, char *out);
    // The current song for the current project, else the temporary song
    // with the project loaded into it; null when that load fails.
    ::Song *NotesSong(int project);

private:
    // Steps of DoRepairProject (ControllerRepair.cpp): the project's report
    // line and error count; the system clipboard's lists and the errors
    // they added; the renders, re-cue and dirty marks of a fix.
    int ReportProject(int project, err::Code status, ProjectErrors &errors);
    int RepairSystemClipboard(RepairListRequest request, err::Code *status);
    void FinishRepair(const ProjectErrors &errors, int projectErrors, int clipErrors);
    // Punch-in and re-punch (ControllerPunch.cpp).
    struct PunchRun;
    void AbortRecording();
    void PrepareTakeClipboard();
    unsigned long PunchXfadeCount(int ms) const;
    void TakeNewRegion(PunchRun &run, Region *region, int track, unsigned int flags);
    void EndPunch(PunchRun &run, int track);
    void NoteTakeRange(PunchRun &run, const RegionList *punch);
    void CopyPunchToTake(PunchRun &run, int track, SampleNumber in, SampleNumber out);
    void DescribeRecording(const PunchRun &run);
    void KeepTake(const PunchRun &run);
    void HandOverRecording(PunchRun &run);

    // The waveform overviews kept in step (ControllerWaves.cpp). Each step
    // runs only while OverviewsOn(): the waveform switch on, an engine and
    // an active overview cache.
    bool OverviewsOn() const;
    // Has the engine write its queued overview entries (rewritten clusters
    // first) into the volumes' waveform files.
    void SaveOverviewEntries();
    // Clears the track's overview and queues the reading of its regions'
    // levels; ReadOverviewEntries reads everything queued into the cache.
    void QueueTrackOverview(int track);
    void ReadOverviewEntries();
    // Loads the clipboard's overview from the waveform files.
    void LoadClipboardOverview();
    // Drops the engine's queued entries and reloads every track's overview.
    void ReloadOverviews();
    // After a project switch: every track's overview, the clipboard's when
    // it has the engine's audio format, and the song's noise floor.
    void LoadProjectOverviews();
    // Moves every track's overview index to a biased position (the cache
    // active, whatever the switch).
    void FollowOverviewIndex(SampleNumber position);
    // Tells the overview cache (when active) the auto-punch range: the
    // record path writes levels only inside it, from the punch-in on.
    void FollowAutoPunch(SampleNumber in, SampleNumber out);
    // The overview steps of the range edits, on the pending-edit record as
    // the edit holds it (each only while OverviewsOn()): the track's range
    // widened by `handle` samples on each side into its clipboard overview;
    // the cut's closed gap, crossfaded at FromStart; the erase's emptied
    // range with its fades; the insert's opened gap with its fades.
    void CopyClipOverview(int track, long long handle);
    void CutOverview(int track);
    void EraseOverview(int track);
    void InsertOverview(int track);
    // The move's overview: the source's range (with a crossfade's width
    // either side) into its move clipboard and blanked on the track; then,
    // for each placing, the faded edges at the source and the material
    // (from the move clipboard, or for a paste the clipboard's overview)
    // crossfaded into the destination at the biased landing point `at`.
    void SaveMoveOverview(int track);
    void PlaceMoveOverview(int source, int destination, int type, long long at, int xfadeType, int fromClip, int load,
                           int clipIndex);
    void ClearMoveOverviews();
    // The gain change's overview: the range's bytes (with half a crossfade
    // either side) scaled by the ramp of startGain to endGain dB, their
    // edges blended from the old levels into the new.
    void GainOverview(int track, double startGain, double endGain);
    // The reverse's clipboard overview, reversed over the clipboard's span.
    void ReverseClipOverview(int track);
    // The loop's overview, in three steps around its region-list work:
    // before it, the far join's bytes (returned) and the range with its
    // lead-in into the move clipboard, each copy starting with the
    // crossfade from the end of the one before; the insert's shift; and
    // the copies with the far join after them.
    std::vector<unsigned char> PrepareLoopOverview(int track);
    void ShiftLoopOverview(int track);
    void PlaceLoopOverview(int track, const std::vector<unsigned char> &farJoin);
    // The slide's overview: each slide first puts back the bytes the one
    // before it changed, so that, as with the region lists, every slide
    // starts from the overview as it was at the slide start; then the
    // range moves to ToStart as a move within the track does.
    void ForgetSlideOverviews();
    void RestoreSlideOverview(int track);
    void SlideOverview(int track);

private:
    // The frame around an edit's per-track work (see above): err::NoError;
    // err::Failed (-1) with nothing changed when a disk group lacks the
    // space; or the first failure of the work or of the crossfade render,
    // after the song's lists, the clipboard, the pending-edit record and
    // the undo ring are put back as they were before the edit (its level
    // is not kept).
    // Which undo level an edit works in: a new one (every edit), a new
    // one that is only opened and filled with the tracks' copies (the slide
    // start: no render, no close), or the current one (each slide, which
    // rebuilds its tracks from the copies its slide start saved).
    enum class EditLevel { Open, OpenOnly, Current };
    struct EditSteps {
        EditLevel level = EditLevel::Open;
        int linkOperation = 0;                         // what the link hears when not the operation
        PhysicalChannelMask tracks;                    // the working mask
        SampleNumber spaceLength{0};                   // the length the space check passes
        std::function<void()> prepare;                 // after the level opens (may be empty)
        std::function<err::Code(int track)> perTrack;  // the work on one track
        bool marksEdits = false;                       // cut, erase, insert: mark the lists edited
        std::function<err::Code()> spaceCheck;         // replaces the per-track space check (paste, move)
        std::function<err::Code()> work;               // replaces the per-track loop (paste, move)
        // EditLevel::Current: puts the tracks back as they were before this
        // step when its work or render fails (there is no level of its own
        // to drop).
        std::function<void()> putBack;
        // A failure the edit keeps its level and its finished tracks for
        // (a render that came back short): asked after the close; a
        // failure is sent to the link and returned.
        std::function<err::Code()> shortfall;
    };
    [[nodiscard]] err::Code EditFrame(int operation, LongOpBlock *block, const EditSteps &steps);
    // The frame's steps: the per-track loop (or the edit's own work) up to
    // its first failure, and the put-back of a failed edit.
    [[nodiscard]] err::Code RunEditWork(LongOpBlock *block, const EditSteps &steps);
    struct EditRollback;
    void SaveBeforeEdit(EditRollback &before);
    void RollBackEdit(EditRollback &before);
    void CommitEdit(EditRollback &before);
    // The end of an edit run: a failed run (`result`) is logged under
    // `name`, put back (`putBack` then restores what the caller changed
    // besides the song) and reported to the linked units; a good one is
    // committed. The engine gets the changes either way. `result`.
    [[nodiscard]] err::Code EndEdit(EditRollback &before, err::Code result, const char *name,
                                    const std::function<void()> &putBack = {});
    // Refuses with err::Failed (-1) when a group lacks the space for
    // `crossfades` fades of `length` per track of the mask.
    [[nodiscard]] err::Code EditSpaceCheck(int operation, PhysicalChannelMask tracks, SampleNumber length);
    // The same with the kilobytes each track needs given by `kbytes(track,
    // group)`, summed per disk group against the group's free space.
    [[nodiscard]] err::Code GroupSpaceCheck(int operation, PhysicalChannelMask tracks,
                                            const std::function<unsigned long(int track, int group)> &kbytes);
    // The frame's branches for a slide (the current level) and for a new
    // level, after the space check.
    [[nodiscard]] err::Code EditInCurrentLevel(int operation, LongOpBlock *block, const EditSteps &steps);
    [[nodiscard]] err::Code EditInNewLevel(int operation, LongOpBlock *block, const EditSteps &steps);
    // A render that came back short is sent to the link and returned.
    err::Code Shortfall(const EditSteps &steps);
    // The loop's copies of `loop` after (or before) the range, each merged
    // with crossfades of `count`; overwrite mode erases their span first.
    [[nodiscard]] err::Code PlaceLoopCopies(LongOpBlock *block, int track, ::RegionList *loop, long long copies,
                                            unsigned long count);
    // Reverse and gain change: the per-track steps in order up to the first
    // failure or the first render that came back short (renderCameShort).
    [[nodiscard]] err::Code RenderTracks(PhysicalChannelMask tracks, LongOpBlock *block,
                                         const std::function<err::Code(int track)> &perTrack);
    // True when the engine rendered all of `source` into `rendered`; else
    // logs it, deletes the new files of the short render, destroys
    // `rendered` and sets renderCameShort.
    bool RenderIsWhole(const char *what, int track, err::Code status, const ::RegionList *source,
                       ::RegionList *rendered);
    bool renderCameShort = false;  // controller task only
    // Empties the clipboard and stamps it with the pending range's length
    // and reference delta, the project, rate and format (copy, cut).
    void ResetClipboardForCopy();
    // Undo and redo share their steps; `redo` picks the differences: the
    // level to undo or redo (-1, asserted, when there is none), its log
    // line, and the exchange of its lists, record and clipboard.
    [[nodiscard]] err::Code UndoRedo(bool redo);
    int UndoRedoLevel(bool redo) const;
    void LogUndoRedo(int level, bool redo) const;
    void ExchangeUndoLevel(int level, bool redo);
    // Audio bookkeeping with the super-reclaim preference on
    // (ControllerReclaim.cpp); with it off they delete nothing.
    // SmartUndo deletes the audio files only the level about to be dropped
    // names (never a library file, nor one the song elsewhere or the live
    // clipboard names), each file once; 0, as the lists examined answer.
    int SmartUndo(::Song *target, int level);
    int SmartUndo(::Song *target, int level, const ::RegionList *list);
    // The same, a file also kept when `namedElsewhere` names it (lists
    // outside the ring while an edit commits).
    using SharedFiles = std::function<bool(const FileID &)>;
    int SmartUndo(::Song *target, int level, const SharedFiles &namedElsewhere);
    // Trims the clusters no region uses out of the audio files the project
    // names and remaps every reference; err::NoError (a failing step ends
    // the trim, logged).
    err::Code SmartReclaim();
    void RemapReclaimedFiles(FileMap *files);
    // Deletes the files of the set nothing names; empties the set always.
    void SmartDelete(const char *why, FileMap *map);
    // Files of a clipboard whose promotion failed, kept for the retry.
    std::shared_ptr<FileMap> clipPromotionMap;

private:
    // Steps of the recalls (ControllerRecall.cpp).
    void RecallSongDefaults();
    void RecallPrefSetters();
    void RecallSyncSources();
    void RecallSyncSettings();
    bool RecallDiskIDs();
    void RecallMachineControl();
    void RecallNetServer();
    void RecallDisplayPrefs();
    void RecallProjectSyncSource(int videoRefBefore, int videoRefNow);
    void RecallProjectTransport(::Song &s);
    void RecallProjectDisplay();
    std::atomic<int> slaveSyncFlag{0};
    SampleNumber saveAllStartTime;
    int syncDisplayMode = 0;

    // Steps of mount and unmount (ControllerMount.cpp).
    void ScanOldGenerationFiles();
    [[nodiscard]] err::Code MountEngine();
    bool HostDiskNotesBase(int volumeID, char *out, size_t size);
    void RefreshHostDiskNotes();
    void WriteDiskNotesToDisk(FileVolume *save);
    void RemoveHostDiskNotes(int volumeID);

    // Steps of the system load (ControllerLoadSystem.cpp).
    [[nodiscard]] err::Code ReadSystemRecord(::System *record, FileVolume *volume, int local);
    int ReadLocalSystems();
    void FindProjectFiles(std::vector<std::string> *projectFiles);
    void RecoverUnknownProject(Project *entry, ProjectArray *group, int number, const std::string &path);
    std::unique_ptr<::System> localSystem;

    // Steps of the project load (ControllerProjectStore.cpp).
    [[nodiscard]] err::Code LoadProjectFiles(int project, int live, FileMap *map, int reportMissing, int mode);
    FileVolume *ProjectDisk() const;
    ProjectPiece LoadPiece(int mode, int *readerGroup) const;
    void MarkLostRegions(::Song *into, FileMap *map, int project);
    [[nodiscard]] err::Code ReadProjectPiece(std::unique_ptr<::Song> &loaded, int project, FileMap *map,
                                             ProjectLoadState *state, unsigned long *bytesPerCluster);
    [[nodiscard]] err::Code FinishProjectLoad(int project, int live, FileMap *map, const ProjectLoadState &state);
    // Set by the first good load on mounted volumes since start-up.
    bool biphaseCounterSet = false;

private:
    // Recovery steps (ControllerRecoverAudio.cpp): the new project's name,
    // one audio folder's unused files as takes from *running on, one
    // region of a take, the take's locate point, and the orphans placed in
    // the new project (the current one again afterwards).
    struct RecoveredOrphan {
        DirEntry *entry;
        int track;
        SampleNumber sample;
    };
    void NameRecoveredProject(int project);
    void RecoverFolder(Directory *dir, unsigned long minBytes, long second, SampleNumber *running);
    void AddRecoveredRegion(Directory *dir, DirEntry *e, int track, SampleNumber start, SampleNumber length);
    void AddTakePoint(SampleNumber start);
    [[nodiscard]] err::Code PlaceOrphans(int source, int target, const std::vector<RecoveredOrphan> &orphans);
    // Winding, shuttle and jog steps (ControllerWind.cpp).
    [[nodiscard]] err::Code StartWind(int forward);
    [[nodiscard]] err::Code ShuttleSpeedAsWind(int speed);
    bool AsyncClipsPlaying() const;
    // The largest scrub speed: the rate (times the card's jog factor when
    // the preference allows) and at most the engine's largest.
    long MaxShuttleSpeed() const;
    long long JogSamplesPerCount() const;
    bool JogServoDue();
    // JogTick's gear choice (step by step in ControllerWind.cpp).
    int JogGear(int velocity, int moved, bool *stop) const;
    void JogRebase(int *error);
    long JogSpeed(int error, int velocity, int syncDirection, bool stop) const;
    void JogProcessSyncPunches();
    void FollowSyncShuttle(int speed);
    // The heartbeat's steps that are more than a flag test, in order.
    void WindTick();
    void AutoSaveTick();
    bool SaveBlocked() const;
    void SaveIdleState();
    void ScreenTick();
    void SlippedTracksTick();
    void LinkAutopunchCancelTick();
    void LinkRecordFollowTick();
    void TriggerTick();
    // The count-down a save (or the first idle heartbeat) loads.
    int FullIdleDelay() const;
    // A stop or locate made as an engine event: the 9-pin count raised
    // when `asMachineControl` and the port is enabled, AsyncPausedFlag set.
    void PausedStop();
    void PausedLocate(SampleNumber at, bool asMachineControl);
    // Arm lights and the blink-record flag after a punch.
    void PunchLights();
    // The card's callbacks run on the controller task (false elsewhere;
    // true while the task is not running).
    bool OnControllerTask() const;
    // The controller task's role for the thread-safety analysis: fields
    // only the task may touch are GUARDED_BY(taskRole), and a function
    // that touches them first calls AssertOnTask, which checks
    // OnControllerTask at run time (the owner is the controller's own task
    // id, so the role is never claimed).
    ThreadRole taskRole{"controller task"};
    void AssertOnTask() const ASSERT_CAPABILITY(taskRole);
    // Makes `fresh` the live song (the pointer swapped whole) and the
    // position its start.
    void InstallSong(std::unique_ptr<::Song> fresh);
    // The go-to's steps, in order (ControllerGotoProject.cpp): stop, drop
    // the undo levels and save; make the project current and load it, with
    // its fallbacks (the first load's status, err::NoError for a project
    // never saved); the link's burst; the screen and zoom; the sync.
    void SaveBeforeSwitch();
    // `prepare`, when given, works on the target's loaded song before its
    // settings are applied (not on the fallbacks').
    [[nodiscard]] err::Code SwitchProject(int project, const std::function<void(::Song &)> &prepare = {});
    void MakeCurrentProject(int project);
    [[nodiscard]] err::Code LoadLiveProject(int project, const std::function<void(::Song &)> &prepare = {});
    void BringSlavesToProject();
    // An automatic take keeps the screen's default zoom without zoom recall
    // and builds no clip array.
    void ShowSwitchedProject(bool autoTake = false);
    void ResumeSyncAfterSwitch(int chasing);
    // The link's parameter burst of a switch to the live song's settings,
    // up to the slaves' first-track assignment (ControllerGotoProject.cpp).
    void SendProjectBurst(RovazUriz &link, ::Song &live);
    // Project directory operations (ControllerProjectOps.cpp,
    // ControllerAutoTake.cpp): a change to the main directory and to each
    // local-group one; the copy's steps inside its link block; the checked
    // renames of a swap; the deletion's flattened folder, audio files and
    // project files.
    void ForEachDirectory(const std::function<void(ProjectArray &)> &change);
    // Steps of the archive commands (ControllerArchive.cpp): the backup copy
    // of a project written and counted (one card, or several); the volumes'
    // waveform files counted; the merge's placing of one restored project,
    // its waveform pass, and its check and repair of the merged projects.
    void WriteBackupCopy(int project, DataSet *set, int withAudio, int undoLevels, const ArchiveSettings &archive);
    void WriteGroupBackupCopy(DataSet *set, const ArchiveSettings &archive);
    struct MergeRun;
    [[nodiscard]] err::Code MergeOneProject(MergeRun &run, DataSet *set, int j, LongOpBlock *progress);
    void MergeWaves(const MergeRun &run, LongOpBlock *progress);
    [[nodiscard]] err::Code CheckMergedProjects(MergeRun &run, FileMap *fileMap, LongOpBlock *progress);
    // Steps of the interchange import (ControllerZU2424.cpp): the volume of
    // a source folder with the archiver pointed at it, and one sound file
    // moved into the audio folder and placed.
    FileVolume *ImportVolume(const char *path, const char **rest);
    struct InjectRun;
    [[nodiscard]] err::Code InjectOneFile(InjectRun &run, DirMatch &match, LongOpBlock *progress);
    [[nodiscard]] err::Code CopyProjectSteps(int from, int to, bool shareAudio);
    [[nodiscard]] err::Code SwapProjectFiles(int a, int b);
    struct FlattenFolder {
        char path[128] = {};      // D:\USER/name, as the deletion takes it
        char onVolume[128] = {};  // \USER\name on the save volume
    };
    bool FlattenFolderOf(int project, const FileVolume &save, FlattenFolder *folder);
    void DeleteFlattenedFolder(int project);
    [[nodiscard]] err::Code DeleteProjectAudio(int project);
    [[nodiscard]] err::Code RemoveProjectFiles(int project);
    // Import and listen steps (ControllerImport.cpp).
    void LogImportedRegion(int track, const Region &region) const;
    // The region's line "TRACK nnH: time Adding Region(...)", the start as
    // timecode at the controller's rates.
    void LogAddedRegion(int track, const Region &region) const;
    void ImportToClipboard(int track, Region *region, SampleNumber length, int normalise);
    void ImportToTrack(int track, Region *region);
    void StartListening(SampleNumber p, SampleNumber xf, bool drivenByMaster);
    void StopListening(SampleNumber p, SampleNumber xf, bool drivenByMaster);
    void EndListening();
    bool listening = false;             // controller task
    SampleNumber listenOldPosition{0};  // controller task
    std::atomic<int> wavesFromClip{0};  // read by the screen

    // Values the heartbeat keeps from one heartbeat to the next (touched
    // only by the controller task; each controller starts from 0).
    struct HeartbeatMemory {
        SampleNumber lastCurSample{0};
        SampleNumber lastCurOffset{0};
        int lastCurDisplay = 0;
        int longOpFlag = 0;
        int masterRecording = 0, slaveRecording = 0;
        int masterWasRecording = 0, slaveWasRecording = 0;
        int count = 0;
        SampleNumber minSample{0}, getSample{0};
        PhysicalChannelMask triggerMask;
        int filter = 0;
    };
    HeartbeatMemory heartbeat GUARDED_BY(taskRole);
    long long lastSlipSysTime = 0;
    std::atomic<int> idleCountDown{0};
    int saveBlockedLatch = 0;
    int windTickCounter = 0;
    std::atomic<long long> songEnd{0};
    // [track][clip] start and end.
    SampleNumber asyncClips[48][kAsyncClips][2] = {};

protected:
    // Kept by the record operations.
    std::atomic<int> diskFullPunchOutFlag{0};

private:
    // Arming and solo helpers (ControllerArming.cpp, ControllerSolo.cpp).
    // The arm mask takes its new value; with track-arm recall the song gets
    // it and the project is marked dirty.
    void StoreArmMask(PhysicalChannelMask mask);
    // Puts the transport into record and the track into the engine's
    // record and monitor masks (logical forms read before).
    void DropIntoRecord(int track, LogicalChannelMask record, LogicalChannelMask monitor, bool insidePunchRange);
    // Ends a recording whose armed tracks are gone: cancels the auto punch,
    // plays on and sets the automatic mark-out.
    void EndRecordingByDisarm();
    // The engine's record and monitor masks again, effective now.
    void ResendEngineMasks();
    // Flips one logical track of the edit mask.
    void ToggleEditTrack(int track);
    void MarkStatusChanged(bool inOutChanged);
    // Moves the point (id, type) to the position, or adds it, inside a link
    // block. The name, when given, replaces an existing point's.
    void PlaceMark(SampleNumber position, int id, int type, const char *name);
    // How a single mark reaches the linked units.
    enum class MarkLink { Parkable, AlwaysSent, NotSent };
    void SetSingleMark(SampleNumber position, int id, MarkLink link);
    void SetMultiMark(SampleNumber position, int pair, bool in);
    // A front-panel key light: set on the display's LED when there is one,
    // and kept in the call log.
    void KeyLight(unsigned key, int on);
    // Record recovery: the first play or record opens the save volume for
    // the recovery task (logging `line`) until a clean stop closes it.
    void OpenSaveVolumeForRecovery(const char *line);
    // A go on a video frame boundary `frames` ahead: fills the start counter
    // and slips the position onto the boundary. The engine's error or 0.
    [[nodiscard]] err::Code FrameBoundaryStart(int goDirection, unsigned long *startCounter, int frames);
    // DoStopAt's steps, in order (ControllerStopPlay.cpp).
    bool StopSynchronousPart(SampleNumber *at);
    StateType PrepareStop();
    void ClearStopFlags(SampleNumber *at, int *relocate);
    [[nodiscard]] err::Code HaltTransport(SampleNumber *at, StateType stopPrev);
    void BackToLinkedStop(SampleNumber at, StateType stopPrev);
    void SettleBroadcastRecord(int punchPending);
    void FinishStop(StateType stopPrev, err::Code result, int relocate);
    // DoPlay's steps, in order (ControllerStopPlay.cpp).
    bool PrepareRestart(int goDirection);
    [[nodiscard]] err::Code PrepareImmediateStart(int goDirection, unsigned long *startCounter, bool restart,
                                                  bool *stopped);
    void PunchOutToPlay();
    [[nodiscard]] err::Code GoUnderLink(int goDirection, unsigned long startCounter, bool restart);
    std::atomic<int> syncMarkTriggerWaiting{0};
    std::atomic<long long> thresholdSample{-1};

protected:
    // The engine's timer thread reads which song is live (its rate sets the
    // interleave of physical tracks); the controller task replaces it. The
    // pointer is stored and read as one atomic word there, and a replaced
    // song of the controller's own stays alive until the next replacement,
    // so a reader that has just loaded the old pointer still reads a song.
    ::Song *song = nullptr;
    // The last locate point: the model reads it on the task that edits
    // the song, the controller's locates set it.
    std::atomic<int> lastLocateID{0};
    std::atomic<int> lastLocateType{0};
    ::System *system = nullptr;
    ::System *localGroupSystems[2] = {};
    std::atomic<StateType> state{Stopped};
    std::atomic<long long> curSample{0};
    // The position lies before the biased origin: logged once on the way
    // there, not on every update while it stays.
    std::atomic<bool> curBeforeOrigin{false};
    std::atomic<int> direction{1};
    std::atomic<int> lockStatus{0};
    std::atomic<int> startupComplete{0};
    std::atomic<int> slowDiskFlag{0};
    std::atomic<int> slipCompletes{0};
    std::atomic<bool> playOpenVol{false};
    std::atomic<int> reports[NumReports] = {};
    // Read by the engine's threads (its file writer and its poll).
    std::atomic<int> punchingOut{0};
    std::atomic<int> maxSlipSamples{0};
    std::atomic<int> timecodeReference{0};
    // Read by the lights and animator tasks: one atomic word each.
    std::atomic<int> blinkRecordFlag{0};
    std::atomic<int> slaveChaseFlag{0};
    std::atomic<int> rovazUrizFlag{0};
    std::atomic<int> trackSoloFlag{0};
    std::atomic<int> flattenedProjDirty{0};  // set by the engine's file writer too
    // Masks other tasks read: each one atomic two-word value.
    std::atomic<PhysicalChannelMask> armMask{PhysicalChannelMask()};
    std::atomic<PhysicalChannelMask> offlineMask{PhysicalChannelMask()};
    std::atomic<PhysicalChannelMask> soloMask{PhysicalChannelMask()};
    // LCD, key lights and meters: the state other operations keep. The
    // lights and animator tasks read these flags while the controller task
    // sets them, so each is one atomic word.
    std::atomic<int> syncLockFlag{0};
    std::atomic<int> recordOnChasePendingFlag{0};
    std::atomic<int> zoomTrackSoloFlag{0};
    std::atomic<int> editFlag{0};
    std::atomic<int> syncMarkTriggerPending{0};
    int fakeCueMotion = 0;
    int shuttleSpeed = 0;
    std::atomic<PhysicalChannelMask> zoomSoloMask{PhysicalChannelMask()};
    // Arming and solo state (controller task; the flags read anywhere).
    std::atomic<int> recSafeFlag{0};
    PhysicalChannelMask recSafeArmMask;
    // An arming that record safe refused has been logged since record safe
    // went on (controller task).
    bool recSafeRefusalLogged = false;
    std::atomic<long long> audioMuteEnd{0x7FFFFFFFFFFFFFFFLL};
    TrackSelector soloSelector;
    TrackSelector zoomSoloSelector{[] {
        TrackSelector additive;
        additive.Mode(1);
        return additive;
    }()};
    std::atomic<PhysicalChannelMask> slippedTracksMask{PhysicalChannelMask()};
    // Written under the slip semaphore, read anywhere.
    std::atomic<PhysicalChannelMask> pendingSlipMask{PhysicalChannelMask()};
    std::atomic<int> slipCompleteFlag{0};
    // The playing clips: mask and engine-timeline ends (the lights task
    // reads them while the controller task writes them).
    std::atomic<PhysicalChannelMask> asyncClipMask{PhysicalChannelMask()};
    std::atomic<long long> clipEnds[48] = {};
    // The blink state: the timer thread writes it, every task reads it.
    std::atomic<int> slowCounter{0};
    std::atomic<int> pulseCounter{0};
    std::atomic<int> pulseFlag{0};
    std::atomic<int> fastCounter{0};
    std::atomic<int> fastFlag{0};
    std::atomic<int> warningPhase{0};
    // Warnings and modes of the LCD.
    std::atomic<int> lowDiskFlag{0};
    std::atomic<int> lostSyncFlag{0};
    std::atomic<int> autopunchRangeWarning{0};
    std::atomic<int> displayTimeRemaining{0};
    std::atomic<int> namingTrackFlag{0};
    // The animator's own memory: FlashFlag as it last saw it, the project
    // light's scroll phase and whether the blinking ID was left dark.
    int oldFlashFlag = 0;
    int projectScrollPhase = 0;
    // The step (0 to 8) of the three-digit scroll the next AnimateProjectID
    // shows; ShowProject starts it again.
    int projectScrollStep = 0;
    int projOffFlag = 0;
    // Stop, play, record and cycle (ControllerStopPlay.cpp,
    // ControllerLocate.cpp); the controller task alone writes them.
    int cycleFlag = 0;
    SampleNumber cycleIn = SampleNumber::Invalid();
    SampleNumber cycleOut = SampleNumber::Invalid();
    SampleNumber cycleTurnPoint = SampleNumber::Invalid();
    int useSeamlessCycle = 0;
    int calledFromPlay = 0;
    int reallyPlayIMeanIt = 0;
    int abortRecordFlag = 0;
    int jogFlag = 0;
    int shuttleFlag = 0;
    int syncShuttleFlag = 0;
    int syncJogFlag = 0;
    // The jog servo and the wind, shuttle and 9-pin following counters
    // (ControllerWind.cpp; the controller task alone touches them).
    struct JogServo {
        int referenceWheel = 0;  // the wheel's count at the start
        int previousWheel = 0;   // where the wheel came to rest
        SampleNumber base{0};
        SampleNumber target{0};
        long long lastTickTime = 0;  // 0 after a start: no step yet
        int lastError = 0;
        int gear = 0;  // 0 fine, 1 coarse
        int lastVelocity = 0;
        int brake = 0;
    };
    struct WindMemory {
        JogServo jog;
        int shuttleWheelRate = 0;  // built up by the shuttle wheel; 0 when shuttle starts
        int shuttleDivider = 0;
        int accumulatedMovement = 0;  // wheel movement the link thinning held back
        int jogDivider = 0;
        int jogToggle = 0;
        int syncLinkDivider = 0;
        int syncShuttleActive = 0;
        long long lastHighSpeedSyncWind = 0;
    };
    WindMemory wind;
    std::atomic<int> nudgeScrub{-1};
    int lostSyncRecordingFlag = 0;
    int asyncPausedFlag = 0;
    int relocating = 0;

private:
    friend class ContQueueTimer;
    // A transport command reached a controller without an audio engine
    // (a bare controller, or a start-up that failed before making one):
    // logs it and gives err::Failed (-1) instead of touching the missing engine.
    static err::Code NoEngine(const char *command);
    void LogCall(const char *name, std::initializer_list<uintptr_t> words);
    // A stubbed command (see StubResult): recorded and answered by its stub
    // (true, *result set); false for any other.
    bool RunStub(const ContCommand *command, err::Code *result);
    // The lock report's entry in the call log (see Calls).
    void LogLockReport(int lock);
    // A sender called on the controller task, or on a bare controller.
    void Refuse(const ContCommand *command, const char *why);

    std::unique_ptr<::Prefs> prefs_;
    std::atomic<int> scrollProjectLEDCount_{0};  // set by the preferences, read by the animator

    std::atomic<StateType> prevState{Stopped};
    std::atomic<int> sdqFactor{1};
    std::atomic<int> displayMode{0};
    std::atomic<int> syncDisplay{0};
    std::atomic<int> flashFlag{0};
    std::atomic<long long> syncStopSample{-1};
    std::atomic<long long> syncSlipSamples{0};
    // The counters by display mode (timecode, bars and beats, film) and
    // the context they read; made by the full constructor.
    std::unique_ptr<ControllerCounterContext> counterContext;
    // The engine's view of this controller, installed while it lives.
    std::unique_ptr<ControllerEngineContext> engineContext;
    std::unique_ptr<SampleCounter> counters[DISPLAY_MAX];
    std::unique_ptr<RTXSemaphore> syncSemaphore;
    std::unique_ptr<RTXEvent> syncEvent;
    std::unique_ptr<RTXQueue> syncQueue;
    std::unique_ptr<RTXMessage> tickMessage;
    std::unique_ptr<ContCommand> tickCommand;
    std::atomic<int> traceFlag{0};
    uint16_t sendSequence GUARDED_BY(syncSemaphore.get()) = 0;
    std::unique_ptr<::System> ownSystem;
    std::unique_ptr<::Song> ownSong;
    std::unique_ptr<::Song> retiredSong;  // the own song NewSong replaced last
    std::unique_ptr<::Song> tempSong;
    int projectLoaded = 0;
    std::atomic<ProjectReader *> projectReader{nullptr};  // null: the project's own files
    std::atomic<unsigned long> updateMask{0x7f};
    std::atomic<int> dirtyMask{0};
    std::atomic<PhysicalChannelMask> editMask{PhysicalChannelMask()};
    std::atomic<PhysicalChannelMask> trackSelectMask{PhysicalChannelMask()};  // invalid after construction
    std::atomic<PhysicalChannelMask> changedTracks{PhysicalChannelMask()};
    int asyncSlipSamples[48] = {};
    // The slip semaphore "Cont::Slip" (made by the full constructor; a bare
    // controller has none and takes nothing) and the pending slips.
    std::unique_ptr<RTXSemaphore> slipSemaphore;
    int pendingSlip[48] GUARDED_BY(slipSemaphore.get()) = {};
    // Adds a slip to a physical track's pending slip and the song's slip,
    // and marks the track pending when the amount is not 0.
    void AddSlip(int track, int amount) REQUIRES(slipSemaphore.get());
    // SlipAudio's steps, in order (ControllerSlips.cpp).
    void AsyncSlipStep();
    bool SlipAllowed() const;
    // The table SlipAudio sorts: (physical track, amount) pairs.
    using SlipTable = int[48][2];
    bool TakePendingSlips(SlipTable &table);
    void ApplySlipRun(PhysicalChannelMask tracks, int amount);
    // The synchronous tracks (valid tracks outside the clips) slipped by an
    // amount, as a play or a chase brings them back in; their mask.
    PhysicalChannelMask SlipSynchronousTracks(int amount);
    // Starts one clip on a physical track (ControllerAsyncClips.cpp); false
    // when the table has no such clip.
    bool StartClipOnTrack(int track, int clip, SampleNumber cur, int cueSamples);
    std::atomic<long long> windRate{48000};
    std::atomic<long long> lastWindKeyTime{0};
    std::atomic<int> screenSaverLock{0};
    std::atomic<int> cantScrubFlag{0};
    std::atomic<int> cantChaseFlag{0};
    // Written on the controller task, read by the network receiver.
    std::atomic<int> networkLinkFlag{1};
    std::atomic<int> tcpNetworkLinkFlag{0};
    std::atomic<PhysicalChannelMask> armMaskCopy{PhysicalChannelMask()};
    std::atomic<int> restoreSlaveArmMaskFlag{0};
    int numViewableTracks = 24;
    int tracks49_96Flag = 0;
    std::atomic<int> badSampleRate{-1};
    // The song rate the engine was last set up for, kept beside the
    // synchroniser's copy for a unit without one (0: none yet).
    long setUpRate = 0;
    // The biphase rate last passed to the engine (-1: none yet).
    int lastBiphaseRate = -1;
    std::atomic<long long> lockTime{0};
    std::atomic<int> badInputFormat{-1};
    int convertMask = 0;
    int emptyProjectCount = 0;
    int unknownProjectCount = 0;
    int archiveFormat = 0, archiveWriteMode = 0, archiveReadMode = 0, archiveFinalizeCD = 0, archiveDefaultGap = 0;
    int driveSelectMode = 0, projNotesFormat = 0, diskNotesFormat = 0, saveDebugFormat = 0;
    int flattenFillFront = 0, flattenFillGaps = 0;
    char imageName[kNameLength + 1] = {};
    char archiveDirName[kNameLength + 1] = {};
    char archiveFileName[kNameLength + 1] = {};
    char projNotesFileName[kNameLength + 1] = {};
    char diskNotesFileName[kNameLength + 1] = {};
    char zipFileName[kNameLength + 1] = {};
    char newProjectTemplate[kTemplateLength + 1] = {};

    // Made by Initialize; owned by the runtime's timer table and task list
    // once scheduled, deleted here.
    ContQueueTimer *queueTimer = nullptr;
    Animator *animator = nullptr;

    std::atomic<int> tickCount{0};
    std::atomic<int> recordTimeValue{0};
    std::atomic<int> animationTimers{0};
    std::atomic<int> animationTicks{0};
    mutable std::mutex callMutex;
    // Per track, the overview bytes the last slide changed and where they
    // start (controller task only; emptied by each slide start).
    struct SlideOverviewBytes {
        int start = 0;
        std::vector<unsigned char> bytes;
        int lastAudible = 0;  // the track's last audible index before it
    };
    std::vector<SlideOverviewBytes> slideOverviews;
    std::deque<Call> calls;                     // guarded by callMutex
    std::map<std::string, StubFunction> stubs;  // guarded by callMutex
    std::atomic<bool> anyStubs{false};
    // The lock report last kept in the call log; kNoLockReport after a
    // clear. Written with callMutex held, read first without it.
    static constexpr long long kNoLockReport = -1LL << 40;
    std::atomic<long long> loggedLock{kNoLockReport};

private:
    // Save state's and save all's steps (ControllerSave.cpp).
    err::Code SaveProjectBackup(const ::Song *source);
    void FlattenCleanup(int project);
    // Flattening's steps (ControllerFlatten.cpp, ControllerFlattenTrack.cpp).
    struct FlattenRun;
    struct FlattenTarget {
        int project;
        int track;
        Directory *folder;
    };
    struct FlattenCheck;
    void CheckFlattenLocally(int project, FlattenCheck *check);
    void CheckFlattenOnSlaves(int project, FlattenCheck *check);
    err::Code FlattenLoad(int project, bool current);
    err::Code FlattenTracks(int project, ::Song *song, LongOpBlock *block);
    err::Code MakeFlattenFolders(int project, ::Song *song, FileVolume *volume, char *folder, size_t size);
    void PrepareFlattenNaming(FileVolume *volume);
    bool RemovePreviousFlattenFolder(int project, FileVolume *volume, bool remove);
    bool TakeSilenceClusters(AudioFile *file, int count, std::vector<unsigned long> *clusters,
                             std::vector<ClusterID> *ids);
    bool AppendSilence(FlattenRun &run, AudioFile *file, long long count, unsigned long then);
    void FlattenRegion(FlattenRun &run, Region *cur, Region *next, bool joinedBefore, SampleNumber earliest,
                       bool *joinedAfter);
    void EndRun(FlattenRun &run);
    void RemoveMergedRegions(FlattenRun &run, unsigned long headNum, bool filled);
    void LinkNodes(FlattenRun &run, AudioFile *file, bool relinkHead);
    void FinishFilledTrack(FlattenRun &run, int frontOffset);
    void GiveBackUnusedClusters(FlattenRun &run);
    AudioFile *NewFlattenFile(FlattenRun &run, Region *region, unsigned long cluster);
    void SplitRegion(::Song *song, RegionList *list, Region *r, const FlattenTarget &to, int *piece);
    // The song of the project being flattened, whose names the headers
    // carry (null outside a flatten).
    ::Song *flattenSong = nullptr;
    int flattenProject = 0;
    std::atomic<int> flattenPublishFailures{0};
    err::Code SaveStateProject(int project);
    unsigned SaveMarked(unsigned mask, err::Code *status);
    void CloseSaveVolumeForRecovery();
    err::Code SaveOtherProjects(int form, FileVolume *save);
    int flattenCleanupFlag = 1;
};

// The controller's queue timer: fires every `period` ticks on the timer
// thread, runs the engine's timer work (the status poll) each time, and
// posts the heartbeat message at every second firing, only while the queue
// is empty. While the controller stands stopped and the engine needs no
// poll at the full rate (RI8::PollNeeded) the timer fires every second
// period and posts the heartbeat at every firing: the heartbeat keeps its
// rate, the poll runs at the heartbeat's, and the timer thread wakes half
// as often. A command (Busy, before it runs) and a poll that finds the
// engine moving bring the full rate back; Busy also brings the next firing
// forward to one period away.
static_assert(std::atomic<PhysicalChannelMask>::is_always_lock_free, "a track mask is read and written whole");

class ContQueueTimer : public RTXQueueTimer {
public:
    ContQueueTimer(Controller *owner, RTXQueue *queue, const RTXMessage &message, int period);
    ~ContQueueTimer() override;
    void Tick() override;
    int Firings() const { return firings.load(std::memory_order_relaxed); }
    // Whether the timer runs at the idle rate.
    bool Slow() const { return slow.load(std::memory_order_relaxed); }
    // Back to the full rate, the next firing at most a period away.
    void Busy();

private:
    Controller *owner;
    const int basePeriod;
    std::atomic<int> firings{0};
    std::atomic<bool> slow{false};
};

// Null until the task is made.
extern Controller *theController;

// Set by the controller's stop operation; a wind speed change starts the
// cards while it is set.
extern std::atomic<int> calledFromStop;

// The exact frame rate of a timecode rate code, GetExactSMPTEFrequency, is
// declared with the timecode value type (audio/SMPTE.h).

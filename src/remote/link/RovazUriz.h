// The multi-unit link: the link object of every recorder and its task
// ("MLN"), which runs received link commands one at a time and ticks at
// 20 Hz to drop slaves the transmitter gave up on and to count down a
// realignment. The fast path (Process) runs on the receiver thread: it
// answers polls with this unit's status, keeps the slaves' status records
// on the master, and carries the front-panel keys, the jog wheel and the
// soloed unit's display between master and soloed unit.
//
// An idle unit (link flag off) answers as a standalone unit: no slave, no
// solo, nothing sent.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "model/ChannelMask.h"
#include "model/SampleNumber.h"
#include "remote/link/RovazUrizSlaveStatus.h"
#include "rtx/RTXTask.h"
#include "rtx/ThreadSafety.h"

class LinkCommandTarget;
struct LinkBroadcastSettings;
class NPEData;
namespace linkcodec {
struct Message;
}
class RTXQueue;
class RTXQueueTimer;
class RTXTimer;
class RovazUrizPacket;
class RovazUriz : public RTXTask {
public:
    RovazUriz();
    ~RovazUriz() override;
    void Main() override;

    // The link's command names for log lines, one per code 0 to 65; codes
    // without a name and codes above 65 give "?UnknownMvlinkCmd?".
    // InitNames fills the table (CommandName does so on first use too).
    static void InitNames();
    static const char *CommandName(unsigned char code);

    // Offers a candidate project number to the linked units and returns
    // the number they leave, one that is free on them too. Until the link
    // protocol runs, no unit answers and the candidate comes back unchanged.
    virtual int NextRovazUrizedProject(int number);
    int LastCandidateProject() const { return candidateProject_; }
    // Brings the first slave's tracks 1 to 24 into tracks 25 to 48 of each
    // given mask (arm, record, monitor, solo, zoom solo, audible, mute,
    // valid, clip) when this unit is the broadcasting master of an active
    // slave; until the link protocol runs no slave is active and the masks
    // stay as they are.
    virtual void UpdateTrackMasks(PhysicalChannelMask *arm, PhysicalChannelMask *record, PhysicalChannelMask *monitor,
                                  PhysicalChannelMask *solo, PhysicalChannelMask *zoomSolo,
                                  PhysicalChannelMask *audible, PhysicalChannelMask *mute, PhysicalChannelMask *valid,
                                  PhysicalChannelMask *clip);

    // The unit's place on the link: master or slave while the link is
    // enabled, by the slave-mode flag (set on an idle unit).
    bool IsMaster() const { return enabled.load(std::memory_order_relaxed) && !slave.load(std::memory_order_relaxed); }
    bool IsSlave() const { return enabled.load(std::memory_order_relaxed) && slave.load(std::memory_order_relaxed); }
    bool IsBroadcastMode() const { return broadcast.load(std::memory_order_relaxed); }
    // On the master, copies the slaves' meter values into the local meters
    // by the slaves' places (see the .cpp for the table).
    void UpdateTrackMeters();
    // On the broadcasting master: any active slave reports tracks recording.
    virtual bool CombinedSlaveRecordingFlag() const;
    int SlaveCancelledAutopunchFlag() const { return slaveCancelledAutopunch.load(std::memory_order_relaxed); }
    void SlaveCancelledAutopunchFlag(int flag) { slaveCancelledAutopunch.store(flag, std::memory_order_relaxed); }
    // Resynchronises the link clock (each run counted). On the master:
    // slower polling, NOTHING and a wait, SyncAllUnits, and on success a
    // wait and the release of every unit's held reset, which zeroes every
    // unit's counter at once; the poll time unit is restored either way.
    // A unit off the link with a multiprocessor engine resets its own
    // processors' sync. The result of SyncAllUnits on the master, else 0.
    virtual int SyncReset();
    int SyncResets() const { return syncResets.load(std::memory_order_relaxed); }
    // The master claims the shared trigger (72 tries, 2 ticks apart; 1
    // when none succeeds), then holds every unit's link reset
    // (RESET_AND_HOLD to the slaves, its own line too) until
    // ResetRovazUrizSlaves pulses the reset and releases the trigger.
    int SyncAllUnits();
    int ResetRovazUrizSlaves();
    // The engine's trigger owner of the link (the slave's alignment check
    // claims it, its alignment data release it).
    static constexpr int kTriggerOwner = 0x4C4E;
    // The link's reports to the root page, raised by the link tasks and
    // taken there in one exchange (Take*), so a report that lands between
    // the read and the clear is shown on the next tick rather than lost.
    // A realignment: the unit number in the low 8 bits, the signed sample
    // difference above them. A timeout: the unit that stopped answering,
    // -1 for the master.
    void RealignMessageFlag(long value) { realignMessage.store(value); }
    long RealignMessageFlag() const { return realignMessage.load(); }
    long TakeRealignMessageFlag() { return realignMessage.exchange(0); }
    void TimeoutMask(int value) { timeoutMask.store(value); }
    int TimeoutMask() const { return timeoutMask.load(); }
    int TakeTimeoutMask() { return timeoutMask.exchange(0); }
    // Slaves wait for their configuration: the slave dialog clears it.
    void ConfigureSlavesFlag(int flag) { configureSlaves.store(flag); }
    int ConfigureSlavesFlag() const { return configureSlaves.load(); }
    void DisableRovazUrizFlag(int flag) { disableLink.store(flag); }
    int DisableRovazUrizFlag() const { return disableLink.load(); }
    int TakeDisableRovazUrizFlag() { return disableLink.exchange(0); }
    void RealignFlag(int flag) { realign.store(flag, std::memory_order_relaxed); }
    int RealignFlag() const { return realign.load(std::memory_order_relaxed); }
    void MasterRealignFlag(int flag) { masterRealign.store(flag, std::memory_order_relaxed); }
    int MasterRealignFlag() const { return masterRealign.load(std::memory_order_relaxed); }
    // The lock indication the engine shows (kept) and, from a broadcasting
    // master, SHOW_PLL_LOCK so that every slave shows the same. 0.
    int ShowPllLock(int flag);
    int ShowPllLock() const { return showPllLock.load(std::memory_order_relaxed); }
    // Whether this unit's sync is locked, as its sync source last said
    // (1 at first). Until the link protocol runs the value is only kept;
    // the realignment a lost lock asks for comes with the protocol.
    void LocalLockedFlag(int locked);
    int LocalLockedFlag() const { return localLocked.load(std::memory_order_relaxed); }
    // The link master's fixed cue time (µs), the largest of all units, so
    // that the units of a link start together. Until the link protocol
    // gathers the units' times it holds what was last set (0 at first).
    void MasterFixedCueMicroSecs(long long micros) { masterFixedCue.store(micros, std::memory_order_relaxed); }
    long long MasterFixedCueMicroSecs() const { return masterFixedCue.load(std::memory_order_relaxed); }

    // What the controller asks of the link. Until the link protocol runs,
    // each answers as a standalone unit: no slave, nothing sent, nothing to
    // wait for. Tests give the unit another role with a subclass.
    virtual bool IsSoloed() const;
    virtual bool IsUnsoloed() const;
    virtual int UnitID() const;
    virtual int SoloID() const;
    // Tells every slave to save its state (a broadcasting master only).
    virtual void SaveState();
    // CLEAR_LOCATES and NOTHING to every slave (a broadcasting master only).
    virtual int ClearLocates();
    virtual int Nothing();
    // Passes a mount (kind 0) or a shut-down (kind 1, with the unmount mode
    // and the shut-down flags) to the slaves. Until the link protocol runs
    // nothing is sent; the last call is kept for the link's side to read.
    struct MountRequest {
        int kind = -1;  // -1: none sent yet
        int unmountMode = 0;
        int flags = 0;
    };
    virtual void Mount(int kind, int unmountMode, int flags);
    MountRequest LastMount() const;
    int MountCount() const { return mountCount.load(std::memory_order_relaxed); }
    // Waits for the slaves to complete a command: 0 at once without slaves.
    // On the broadcasting master: WAIT_FOR_SLAVES to all, then waits until
    // every active slave has reported it done. 0, 38 when the wait ran out,
    // 43 when a slave failed or was lost. Other units: 0 at once.
    virtual int WaitForSlaves(int seconds, int force);
    int WaitForCommandComplete(int seconds);
    virtual bool CombinedSlaveTracksArmedFlag() const;
    virtual bool CombinedSlaveBlinkRecordFlag() const;
    // The unit ID in place 1 to 7 of the active-slave table (lowest active
    // ID first); 0 for an empty place, -1 outside the table.
    virtual int ActiveSlave(int place) const;
    // Slave n's logical track count and its physical tracks per logical
    // track (0 for a slave that is not active).
    virtual int ActiveSlaveNumLogicalTracks(int place) const;
    virtual int PhysicalToLogicalTrackCount(int index) const;
    // The link's debug report. A broadcasting master also sends
    // SHOW_DEBUG_STATUS; a slave that is not soloed asks for a realignment
    // (its next status reply says it is out of step).
    virtual void ShowDebugStatus();
    // ---- transport on the link ----------------------------------------------------
    // The controller passes each transport action to the linked units
    // before it tells its own engine. Only the broadcasting master sends;
    // it (and a multiprocessor engine) replaces a start counter or stop
    // position by a common one far enough ahead for every unit and writes
    // it back, so that all units change state on the same counter value.
    // SynchronousPlay and SynchronousRecord: 1 when the start counter is
    // closer than the headroom (nothing sent, counter unchanged), else the
    // counter read's result; 0xFFFFFFFF becomes the go-aligned counter one
    // headroom ahead. SynchronousStop moves a stop closer than the headroom
    // out to it (except while winding) and cue-aligns it.
    virtual int SynchronousStop(SampleNumber *at);
    virtual int SynchronousPlay(int direction, unsigned long *startCounter, int abortRecord);
    virtual int SynchronousRecord(unsigned long *startCounter, LogicalChannelMask armed);
    virtual int PauseRI8(SampleNumber at, int stop);
    virtual int StartRI8(int direction, unsigned long startCounter);
    virtual int CueRI8(SampleNumber at);
    virtual int Cue(SampleNumber at);
    // Winding and scrubbing on the linked units: the wind position a master
    // reached, the entry into shuttle (0) or jog (non-zero), and each scrub
    // speed with the hardware counter at which it applies (a broadcasting
    // master may write back a common one). Standalone: nothing is sent.
    // ScrubSpeed (and SyncJog) move a change counter closer than their
    // headroom (a third of it with shortHeadroom) out to it, never refuse
    // it; 0xFFFFFFFF becomes the go-aligned counter one headroom ahead.
    // Both answer the counter read's result, or 0 when nothing was read.
    virtual int SynchronousWind(SampleNumber at, int direction);
    virtual int ScrubState(int jog);
    virtual int ScrubSpeed(unsigned long speed, int shortHeadroom, unsigned long *change);
    // The realignment's two packets: the check that starts the slaves'
    // measurement and the master's latched position and counter.
    int AlignmentCheck();
    int AlignmentData(SampleNumber position, unsigned long counter);
    // A broadcasting master's project switch: asks the slaves' logical
    // track counts, tells each slave its first track and fetches their
    // track names. Until the link protocol runs no slave answers: nothing
    // is sent, 0.
    virtual int GetLogicalTrackCount();
    virtual int SetSlavesFirstTrack();
    // The tracks the linked machine shows: the broadcasting master's own
    // viewable tracks and every slave's logical ones (at most 96); any other
    // unit's own.
    int LinkViewableTracks() const { return linkViewable.load(std::memory_order_relaxed); }
    // Fetches the names of tracks 1 to 24 of every active slave into the
    // song's slave track names, one request and a wait of up to 2 s each.
    virtual int GetSlaveTrackNames();
    // Asks one slave track's name; a slave that does not answer (38) leaves
    // the name the master had.
    virtual int GetCurrentTrackName(int unit, int track);
    // The master's track of a slave's track: the master's viewable tracks
    // plus the logical tracks of the slaves before it (0: not found, or not
    // a broadcasting master).
    int SlaveToMasterTrack(int unit, int track) const;
    // The track-name edit mode of the slaves' track keys, and the key lit.
    virtual void SlaveTrackEditLights(bool on);
    virtual void SlaveTrackEditLightON(int track);
    virtual int TrackNotes(int unit, int track, const char *text);
    // Samples of lead the slaves need on top of the engine's own before a
    // position ahead can be reached by playing on.
    // A tenth of a second on the broadcasting master, a fifth on a
    // multiprocessor engine outside it, else 0; and the same in timer ticks.
    virtual unsigned long MinHeadroom() const;
    virtual int MinHeadroomTicks() const;
    // Passes a slip of `samples` to the slaves, which apply it in steps of
    // 16 (rounded toward zero) with the go direction carried in `track`. The
    // amount the linked units apply is handed back in *applied so that the
    // master slips its engine by the same amount; a unit that is not the
    // broadcasting master sends nothing and applies the slip unchanged.
    virtual int SlipDelta(int samples, int track, int *applied);
    // Solo mode for a unit (0: the master itself), or broadcast mode again
    // when the soloed unit is asked once more. An inactive unit changes
    // nothing. 0.
    virtual int ConfigureSoloMode(int unit);
    // True under the broadcasting condition: master, broadcast mode, no
    // RovazUrizBlock alive.
    bool Broadcasting() const;
    // The undo record a broadcasting master sends with an auto punch, until
    // a stop or a punch-out consumes it.
    virtual bool UnconsumedBroadcastRecord() const { return false; }
    virtual void ConsumeBroadcastRecord() {}
    // Passes the screen saver lock to the linked units (recorded here).
    virtual void ScreenSaverLock(bool lock);
    bool ScreenSaverLock() const { return screenSaverLock.load(std::memory_order_relaxed); }

    // ---- parameters and the parked automatic mark point ----------------------
    // Parameter packets to the linked units. Until the link protocol sends
    // them, each call is kept (the newest kParameterLogSize) and answers 0.
    // Parameters 21, 22 and 26 are positions: SetParameter logs that they
    // belong to SetParameterSampleNumber and keeps only the low 32 bits.
    struct Parameter {
        int number;
        long long value;
        unsigned long extra1;
        unsigned long extra2;
        std::string text;
    };
    static constexpr size_t kParameterLogSize = 256;
    virtual int SetParameter(int parameter, unsigned long value, unsigned long extra, const char *text);
    virtual int SetParameterSampleNumber(int parameter, SampleNumber value, unsigned long extra1, unsigned long extra2,
                                         const char *text);
    std::vector<Parameter> Parameters() const;
    void ClearParameters();
    // One automatic mark point waits here while a transport operation runs
    // (the block flag is up); the operation sends it at its end. The
    // previous transport state is the one before the operation began.
    void AutoMarkInOutBlockFlag(int flag) { autoMarkBlock.store(flag, std::memory_order_relaxed); }
    int AutoMarkInOutBlockFlag() const { return autoMarkBlock.load(std::memory_order_relaxed); }
    void AutoMarkInOutPrevState(int state) { autoMarkPrevState.store(state, std::memory_order_relaxed); }
    int AutoMarkInOutPrevState() const { return autoMarkPrevState.load(std::memory_order_relaxed); }
    void AutoMarkInOutPreOrPostAutoPunchFlag(int flag) { autoMarkPunch.store(flag, std::memory_order_relaxed); }
    int AutoMarkInOutPreOrPostAutoPunchFlag() const { return autoMarkPunch.load(std::memory_order_relaxed); }
    void AutoMarkInOutPendingFlag(int flag) { autoMarkPending.store(flag, std::memory_order_relaxed); }
    int AutoMarkInOutPendingFlag() const { return autoMarkPending.load(std::memory_order_relaxed); }
    void AutoMarkInOutSampleCount(SampleNumber s) { autoMarkSample.store(s.Sample(), std::memory_order_relaxed); }
    SampleNumber AutoMarkInOutSampleCount() const
    {
        return SampleNumber(autoMarkSample.load(std::memory_order_relaxed));
    }
    void AutoMarkInOutLocatePointID(int id) { autoMarkID.store(id, std::memory_order_relaxed); }
    int AutoMarkInOutLocatePointID() const { return autoMarkID.load(std::memory_order_relaxed); }
    void AutoMarkInOutLocatePointType(int type) { autoMarkType.store(type, std::memory_order_relaxed); }
    int AutoMarkInOutLocatePointType() const { return autoMarkType.load(std::memory_order_relaxed); }
    // Clears all of it: no block, no point pending, state 0, position invalid.
    void AutoMarkInOutReset();

    // ---- edits on the linked units ---------------------------------------------
    // A broadcasting master passes an edit, its failure, an undo or redo and
    // the pending edit's track masks to the slaves. Until the link protocol
    // sends them, each call is kept as a line of text (the newest
    // kParameterLogSize: "Edit 6", "EditFailed 1", "Undo 0 6", "FromTracks
    // lo hi", "ToTracks lo hi") and answers 0.
    virtual int Edit(int operation, const NPEData *record);
    virtual int EditFailed(int flag);
    virtual int Undo(int undone, int operation);
    // RESET_UNDO with the low 16 bits of the value.
    virtual int ResetUndo(int value);
    // The edit state: 2 while an edit sent to the slaves runs, else 0.
    int EditState() const { return editState.load(std::memory_order_relaxed); }
    // The linked-undo state: 0 after an edit or undo in solo mode, so that
    // the next return to broadcast mode resets undo on every unit.
    int LinkedUndoState() const { return linkedUndo.load(std::memory_order_relaxed); }
    void LinkedUndoState(int state) { linkedUndo.store(state, std::memory_order_relaxed); }
    virtual void FromTracksMask(PhysicalChannelMask mask);
    virtual void ToTracksMask(PhysicalChannelMask mask);
    // Passes a move of the whole project's audio by `delta` samples (kept
    // as "MoveAudio <delta>"). The wire carries sixteenths rounded toward
    // zero: a broadcasting master hands back in *applied the amount the
    // slaves will move, so that it moves its own audio by the same; any
    // other unit hands back `delta` unchanged.
    virtual int MoveAudio(SampleNumber delta, SampleNumber *applied = nullptr);
    std::vector<std::string> EditMessages() const;

    // ---- the rate and the digital I/O on the linked units -----------------------
    // The largest sample rate every active slave can run: the lowest
    // maximum the granted slaves reported, 192000 without a slave.
    virtual unsigned long SlaveMaxSampleRate() const { return slaveMaxRate.load(std::memory_order_relaxed); }
    // Passes the digital input choices (the input tracks as a physical mask,
    // the all-tracks flag, the two-channel input and output tracks) and
    // whether the digital outputs are enabled. Kept among the lines of
    // EditMessages ("DigitalInTracks lo hi all inL inR outL outR",
    // "DigitalRouting 1") until the protocol sends them; 0.
    virtual int DigitalInTracks(PhysicalChannelMask tracks, int allTracks, int inLeft, int inRight, int outLeft,
                                int outRight);
    virtual int DigitalRouting(int enabled);

    // ---- the project directory on the linked units ------------------------------
    // A master passes each change of the project directory to the slaves
    // first, so that they change theirs in parallel, and names a slave's
    // track after an automatic take. Until the link protocol sends them,
    // each call is kept as a line of the edit messages ("CopyProject 5 9 1",
    // "SwapProjects 3 4", "DeleteProject 9", "NameProject 9 <name>",
    // "NameTrack 1 3 <name>") and answers 0. GetSlaveIDFromTrack answers
    // the unit carrying a track of the linked machine and its local track
    // (as WhichSlave does).
    virtual int CopyProject(int from, int to, bool shareAudio);
    virtual int SwapProjects(int a, int b);
    virtual int DeleteProject(int project);
    virtual int NameProject(int project, const char *name);
    virtual int NameTrack(int slave, int track, const char *name);
    virtual int GetSlaveIDFromTrack(int track, int *slaveTrack) const;

    // ---- flattening on the linked units -----------------------------------------
    // A broadcasting master asks the slaves whether they can flatten a
    // project with the fill choice, and tells them to flatten it (kept as
    // "CanSlavesFlatten 5 1 1" and "FlattenProjectFiles 5 1 1 0" lines
    // until the protocol sends them; 0). A slave that cannot flatten raises
    // the slave-cannot-flatten flag, which the asking master reads and
    // clears.
    virtual int CanSlavesFlatten(int project, int fillFront, int fillGaps);
    virtual int FlattenProjectFiles(int project, int fillFront, int fillGaps, int linkValue);
    int SlaveCannotFlattenFlag() const { return slaveCannotFlatten.load(std::memory_order_relaxed); }
    void SlaveCannotFlattenFlag(int flag) { slaveCannotFlatten.store(flag, std::memory_order_relaxed); }
    // The first track of this unit on the linked machine (0 for the master
    // or a standalone unit), counted from 0.
    virtual int FirstTrack() const { return firstTrack.load(std::memory_order_relaxed); }

    // Tells the linked units to clear their peak and clip holds (counted
    // until the protocol runs).
    virtual void ResetPeaks();
    int PeakResets() const { return peakResets.load(std::memory_order_relaxed); }
    // The slaves' track masks for the master's lights, by kind. `own` holds
    // this unit's masks, `slave` receives slave 1's (the one whose tracks
    // 1 to 24 show on the keys 25 to 48). In the tracks-49-to-96 view
    // (`upperView`) `own` is replaced by slave 2's masks and `slave` gets
    // slave 3's. Without an active slave nothing is filled in: `slave`
    // stays empty and `own` as it is.
    enum SlaveMaskKind {
        kArmed,
        kRecording,
        kMonitored,
        kSolo,
        kZoomSolo,
        kAudible,
        kMuted,
        kValid,
        kClip,
        kEdit,
        kSlaveMasks
    };
    virtual void GetSlaveTrackMasks(PhysicalChannelMask *own, PhysicalChannelMask *slave, bool upperView);

    // ---- arming, solo, edit and mute on the linked units -----------------------
    // Until the link protocol runs these answer as a standalone unit: no
    // slave carries a track and nothing is sent.
    // An arm key: *handled becomes 1 when a linked slave took the track (or
    // no unit of the linked machine carries it), else 0.
    virtual int TrackArm(int track, int *handled);
    // Tracks 25 to 48 of an arm request of more than 24 tracks go to the
    // lowest active slave.
    virtual int MultiTrackArm(PhysicalChannelMask tracks, int trackCount);
    // The slave's part of the solo, zoom-solo and edit masks (edit: slave 0
    // is the first active slave) and the audio mute.
    virtual int TrackSolo(PhysicalChannelMask tracks, int value);
    virtual int ZoomTrackSolo(PhysicalChannelMask tracks, int value);
    virtual int EditMask(PhysicalChannelMask tracks, int slave);
    virtual int MuteAudio(int mute);
    // The unit carrying a track of the linked machine (0: none) and that
    // unit's own track number (-1: none).
    virtual int WhichSlave(int track, int &local) const;

    // ---- the link protocol ----------------------------------------------------------
    static constexpr int kNumUnits = 8;
    static constexpr int NumUnits() { return kNumUnits; }
    static constexpr int kNumSlaves = 7;
    static constexpr int kSoloKeys = 32;
    static constexpr int kQueueSize = 512;
    // Command status: idle, queued to the link task, done, failed, the
    // completion of WAIT_FOR_SLAVES.
    enum { kStatusIdle = 1, kStatusQueued = 2, kStatusDone = 3, kStatusFailed = 4, kStatusWaited = 5 };
    // The longest track name a status reply carries: with everything else
    // of the reply, 31 characters always fit in one frame.
    static constexpr int kReplyNameMax = 31;
    static constexpr int kTrackNameMax = 79;

    // What the link reads of, and does to, the rest of the recorder. The
    // shell installs these at start-up; a missing one answers as an idle
    // unit with nothing armed and nothing shown.
    struct Peers {
        std::function<int()> transportState;        // 2 while recording
        std::function<int()> blinkRecordFlag;       // the controller's record blink
        std::function<int()> requestMoreTracks;     // the master shows slave tracks
        std::function<int()> compactGrouping;       // compact grouping on and allowed
        std::function<int()> tracks49to96;          // the tracks-49-to-96 view
        std::function<int()> numLogicalTracks;      // this unit's logical tracks
        std::function<int()> numPhysicalTracks;     // this unit's physical tracks
        std::function<int()> numViewableTracks;     // the tracks this unit shows
        std::function<unsigned long()> sampleRate;  // the project's sample rate
        std::function<int()> isMultiProcessor;      // the engine runs on several processors
        std::function<int()> autoPunch;             // the automatic punch preference
        std::function<int()> flashPhase;            // the controller's flash phase
        // The ten status masks of this unit, tracks 1 to 24, in reply order.
        std::function<void(uint32_t *masks)> localMasks;
        // This unit's 24 power values, then its 24 peak values.
        std::function<void(uint8_t *meters)> localMeters;
        // One of the display's 48 meters (0 to 47), power and peak.
        std::function<void(int meter, uint8_t power, uint8_t peak)> setMeter;
        // The key lights image and the LCD's 32 characters the soloed unit
        // sends to the master.
        std::function<void(uint8_t *lights, int n)> lights;
        std::function<std::string()> lcdText;
        // A key or jog-wheel event for this unit's dialogs.
        std::function<void(unsigned type, unsigned key, unsigned counter, int movement)> userEvent;
        // The wheel as the remote bus publishes it.
        std::function<void(int velocity, unsigned long counter)> wheel;
        // Clears the controller's link switch (the soloed unit lost its master).
        std::function<void()> linkOff;
        // Sets the controller's link switch on a slave granted its ID.
        std::function<void()> linkOn;
        // The engine's fixed cue time (µs), the highest sample rate a project
        // may use here, and whether the audio interface runs 192 kHz without
        // interleaving (1) or not (0).
        std::function<long()> fixedCueMicroSecs;
        std::function<unsigned long()> maxProjectSampleRate;
        std::function<int()> uninterleaved192k;
        // The archiver is busy: a unit does not join the link meanwhile.
        std::function<int()> archiverBusy;
        // The master lowers its default sample rate to what every slave runs.
        std::function<void(unsigned long rate)> limitDefaultSampleRate;
        // The engine's hardware counter (its read's result; 0 and the
        // counter when read), the controller's position and direction
        // (1 forward).
        std::function<int(unsigned long *counter)> readCounter;
        std::function<long long()> curSample;
        std::function<int()> direction;
        // The engine's shared trigger (1 when claimed or already the
        // owner's) and the counter and position its last link reset pulse
        // latched.
        std::function<int(int owner)> claimTrigger;
        std::function<void(int owner)> releaseTrigger;
        std::function<int(unsigned long *counter, SampleNumber *sample)> readSyncTime;
        // The link's hardware lines through the synchroniser (LinkLine).
        std::function<void(int line)> linkLine;
        // The settings broadcast mode copies to the slaves, and the reset of
        // the controller's undo levels it may ask for.
        std::function<void(LinkBroadcastSettings *settings)> broadcastSettings;
        std::function<void()> resetUndo;
    };
    // The link's hardware lines, as the synchroniser drives them.
    enum LinkLine {
        kLineResetNMI,     // the link reset becomes the card's interrupt source
        kLineResetHold,    // drive the link reset and hold it
        kLineResetSlaves,  // pulse the reset (releasing a hold), restore the source
        kLinePulse,        // pulse the reset: every unit latches its counter
        kLineMeasure,      // start the alignment measurement
        kLineProcessors,   // a multiprocessor engine's own sync reset
    };
    void DriveLine(int line) const;
    static void InstallPeers(const Peers &peers);
    static const Peers &InstalledPeers();

    // The unit's place on the link. The link flag mirrors the controller's
    // link switch; an idle unit has the slave-mode flag set. Switching the
    // link on wakes a parked tick (see TickParked).
    void LinkFlag(bool on) { Enabled(on); }
    bool LinkFlag() const { return enabled.load(std::memory_order_relaxed); }
    void SlaveModeFlag(bool on) { slave.store(on, std::memory_order_relaxed); }
    void GrantedID(int id) { grantedID.store(id, std::memory_order_relaxed); }
    int GrantedID() const { return grantedID.load(std::memory_order_relaxed); }
    // Solo mode with the unit soloed (0 unsolos: broadcast mode again).
    void SoloMode(bool on, int id);
    bool IsSoloMode() const { return soloMode.load(std::memory_order_relaxed); }
    // A master in broadcast mode polls its slaves while this is set.
    void IsPolling(bool on) { polling.store(on, std::memory_order_relaxed); }
    bool IsPolling() const;
    // The unit's configured link ID (the preferences'): the destination of
    // the packets it takes besides broadcasts.
    void ConfiguredID(int id) { configuredID.store(id, std::memory_order_relaxed); }
    int ConfiguredID() const { return configuredID.load(std::memory_order_relaxed); }

    bool SlaveActive(int id) const;
    void SlaveActive(int id, bool on);
    int SlaveCount() const { return slaveCount.load(std::memory_order_relaxed); }
    // The active-slave table: seven places kept in ascending unit ID with
    // the used places first. FindLowestActiveSlave inserts every active
    // unit; a unit that drops out keeps its place until the table is reset
    // (the next scan).
    void FindLowestActiveSlave();
    void InsertActiveSlave(int id);
    void ResetLowestActiveSlave();
    void SlaveCount(int n) { slaveCount.store(n, std::memory_order_relaxed); }
    void StoreNumPhysicalTracksForSlave(int id, int tracks, int interleave);
    void StoreNumLogicalTracksForSlave(int id, int tracks);
    const RovazUrizSlaveStatus &SlaveStatus(int id) const { return records[size_t(id & 7)]; }
    RovazUrizSlaveStatus &SlaveStatus(int id) { return records[size_t(id & 7)]; }
    void ResetSlaveStatus();

    int Status() const { return status.load(std::memory_order_relaxed); }
    void Status(int s) { status.store(s, std::memory_order_relaxed); }
    int CommandErrorFlag() const { return commandError.load(std::memory_order_relaxed); }
    void CommandErrorFlag(int f) { commandError.store(f, std::memory_order_relaxed); }
    int NextLinkedProject() const { return nextLinkedProject.load(std::memory_order_relaxed); }
    void NextLinkedProject(int p) { nextLinkedProject.store(p, std::memory_order_relaxed); }
    int SlaveTrackNameRequest() const { return nameRequest.load(std::memory_order_relaxed); }
    void SlaveTrackNameRequest(int track) { nameRequest.store(track, std::memory_order_relaxed); }
    int SlaveLogicalTracksRequest() const { return logicalRequest.load(std::memory_order_relaxed); }
    void SlaveLogicalTracksRequest(int r) { logicalRequest.store(r, std::memory_order_relaxed); }
    std::string SlaveTrackName() const;
    void SlaveTrackName(const std::string &name);
    // The realign data a slave reports once: its latched counter (-1: none)
    // and timeline position, all 40 bits (invalid: none).
    long RealignCounter() const { return realignCounter.load(std::memory_order_relaxed); }
    void RealignCounter(long c) { realignCounter.store(c, std::memory_order_relaxed); }
    SampleNumber RealignSample() const { return SampleNumber(realignSample.load(std::memory_order_relaxed)); }
    void RealignSample(SampleNumber s) { realignSample.store(s.Sample(), std::memory_order_relaxed); }
    // Completions still awaited from the slaves, and one more received.
    int PendingCompletions() const { return pendingCompletions.load(std::memory_order_relaxed); }
    void PendingCompletions(int n) { pendingCompletions.store(n, std::memory_order_relaxed); }
    void SlaveCompleted();
    // Status replies and key packets that failed their checks and were dropped.
    int MalformedPackets() const { return malformed.load(std::memory_order_relaxed); }

    // Whether a poll of the unit asks for its meters: the master shows its
    // tracks (place 1; places 1 to 3 with compact grouping; places 2 and 3
    // in the tracks-49-to-96 view).
    bool WantsMeters(int id) const;
    // The receiver heard nothing for more than 5 s: a slave loses its
    // master, a master soloing a slave loses that slave (both leave the
    // link). False when neither applies (the receiver then waits without
    // limit for the next byte).
    bool LostPartner();
    // The fast path, on the receiver thread, for every complete packet.
    void Process(RovazUrizPacket &packet);
    // The status reply to a poll with this sequence byte (meters when
    // asked); *reported (when given) is the command status it carries, read
    // once.
    RovazUrizPacket *BuildStatusReply(unsigned char sequence, bool meters, int *reported = nullptr);
    // Posts a received packet to the link task (limit as the transmitter's).
    int QueueEvent(RovazUrizPacket *packet, int limit);
    // Test hook: runs on the receiver thread right after it has queued a
    // command for the link task, where a loaded host may deschedule it while
    // the link task runs the command.
    void AfterCommandQueued(std::function<void()> hook) { afterCommandQueued = std::move(hook); }
    // Runs one received command on the link task through the installed
    // target: the controller's result, 0 done, anything else failed (42 an
    // unknown command, -1 a packet refused).
    virtual int ProcessPacket(RovazUrizPacket &packet);
    static void InstallTarget(LinkCommandTarget *target);
    static LinkCommandTarget *InstalledTarget();
    // A slave's answer to a scan with the master's version (0xFFFF when
    // the scan's format is unknown): it starts the ID request when the
    // versions agree.
    int ScanReceived(unsigned version);
    // The active-slave mask as a mode packet gives it.
    void ActiveSlaveMask(uint32_t mask) { activeMask.store(mask); }
    uint32_t ActiveSlaveMask() const { return activeMask.load(); }
    // The broadcast-record state: 0 after an edit or a record command, 1
    // when an arm asks the next record to be broadcast, 2 when taken.
    int BroadcastRecordState() const { return broadcastRecord.load(std::memory_order_relaxed); }
    void BroadcastRecordState(int state) { broadcastRecord.store(state, std::memory_order_relaxed); }
    // The first track of this unit on the linked machine, as the master set it.
    void FirstTrackOnLink(int first) { firstTrack.store(first, std::memory_order_relaxed); }
    // Whether the digital outputs are enabled, as the master last said.
    void DigitalEnableFlag(int on) { digitalEnable.store(on, std::memory_order_relaxed); }
    int DigitalEnableFlag() const { return digitalEnable.load(std::memory_order_relaxed); }
    // One 20 Hz tick of the link task.
    void Tick();
    // Makes the task's queues (Main does so; a test without the task too).
    void OpenQueues();
    // Takes one message from the task's queues, waiting at most the given
    // microseconds, and runs it: 1 when one ran.
    int RunOne(long timeoutUs);
    // The task's wait for its next message while its tick runs; a parked
    // task waits without a time limit (a stop request interrupts it).
    static constexpr long kIdleWaitUs = 200'000;
    // Whether the 20 Hz tick has anything to do: the link is switched on,
    // a realignment countdown runs, or the transmitter has given up on a
    // slave. On a unit with the link off none of the tick's steps changes
    // anything, so the task stops the tick's timer (parks it) and wakes
    // only for a message; WakeTick restarts the timer, in step with the
    // other 20 Hz ticks, as soon as there is work again.
    bool TickHasWork() const;
    bool TickParked() const { return tickParked.load(); }
    void WakeTick();
    // After a message (or a wait that ended): parks the tick when it has
    // nothing to do, restarts it when it has; the wait to use next.
    long ParkOrRun();
    // The realignment the countdown starts (each run counted): with the
    // trigger claimed, ALIGNMENT_CHECK to the slaves, the link measurement
    // started, a settling sleep, then the link reset pulse, which latches
    // every unit's counter and position on the same edge; the master's
    // latched pair goes out as ALIGNMENT_DATA, and each slave's comes back
    // in its next status reply as the bias. 0, or -1 without the trigger.
    virtual int RealignSlaves();
    int RealignRuns() const { return realignRuns.load(std::memory_order_relaxed); }
    int RealignCountdown() const { return realignCountdown.load(std::memory_order_relaxed); }

    // Solo mode on the master: the panel's keys and wheel go to the soloed
    // unit. SendButton queues one key (32 at most), SendButtons sends them
    // all in one BUTTON_PACKET (an empty one serves as the soloed unit's
    // poll), SendWheel one JOG_PACKET.
    virtual void SendButton(unsigned char type, unsigned short key);
    void SendButtons();
    virtual void SendWheel(signed char movement, signed char velocity, unsigned long counter);
    int SoloKeysQueued() const;
    // On the soloed unit: its lights and LCD text to the master.
    void SendDisplay();
    // A packet with nothing in it: keeps the partner's silence watch quiet.
    void SendHeartbeat();
    // The soloed unit's LCD text as the master last received it.
    std::string SoloLcdText() const;

    // ---- link modes, finding the slaves and granting their IDs ------------------
    // The hardware modes: each logs its line, switches the sync card's link
    // lines and sets the slave-mode flag (0 for master, 1 for slave and
    // idle). Each is also kept as a line of the edit messages.
    virtual void SelectMasterMode();
    virtual void SelectSlaveMode();
    virtual void SelectIdleMode();
    // The master's scan: SCAN_ALL_SLAVES to all, then grants IDs to the
    // slaves that ask until 3.5 s pass without a request. 0, or 40
    // (different versions), 43 (different hardware), 39 (a duplicate ID),
    // 44 (no slave found). Logs "%d slaves configured" on every unit.
    virtual int ConfigureSlaves();
    // Broadcast mode: every unit follows the master again (a slave handing
    // back, or a master leaving solo or newly configured), and the master
    // copies its settings, track counts and names to the slaves, batch by
    // batch with a wait for the slaves after each.
    virtual void ConfigureBroadcastMode();
    // Leaves the link: polling stops and the slaves are told (DISABLE_LINK
    // from a broadcasting master, DISABLE_PACKET otherwise).
    virtual void DisableRovazUriz();
    // This unit's link software version: 0x80, plus 1 when its audio
    // interface runs 192 kHz without interleaving.
    static unsigned short CurrentVersion();
    // The signed distance of two 24-bit hardware counters, a - b, across
    // the counter's wrap.
    static long SubtractCounters(unsigned long a, unsigned long b);
    // The slave's side of the ID exchange. The ID-request timer's expiry
    // sends REQUEST_SLAVE_ID (TransmitIDTimeout) and starts the
    // ID-confirm timer, whose expiry retries (ConfirmIDTimeout): six
    // requests in all, then the slave gives up. The timers call the *Tick
    // forms on the timer task.
    void TransmitIDTimeout();
    void ConfirmIDTimeout();
    void ReportDuplicateID();
    void TransmitIDTick();
    void ConfirmIDTick();
    // The four ID-exchange commands as received, each on the link task:
    // 0, or err::BadData's code for a frame too short for its fields.
    // SCAN_ALL_SLAVES and the grant and duplicate replies act on a slave or
    // idle unit, REQUEST_SLAVE_ID on the scanning master.
    int ReceiveScanAllSlaves(const RovazUrizPacket &packet);
    int ReceiveRequestSlaveID(const RovazUrizPacket &packet);
    int ReceiveGrantSlaveID(const RovazUrizPacket &packet);
    int ReceiveDuplicateSlaveID(const RovazUrizPacket &packet);
    // Runs an ID-exchange command (codes 0 to 3): true with its result in
    // *result; false for any other command.
    bool ProcessIDExchange(const RovazUrizPacket &packet, int *result);
    // The scan status: -1 incompatible software, -2 incompatible hardware,
    // otherwise the number of duplicate IDs seen.
    int ScanStatus() const { return scanStatus.load(std::memory_order_relaxed); }
    // The outcome of this unit's configuration as a slave, which the slave
    // page reads and resets: -1 incompatible software, -2 incompatible
    // hardware, a positive count of duplicate IDs, else 0 (the scan status).
    int DuplicateSlaveCount() const { return ScanStatus(); }
    void DuplicateSlaveCount(int count) { scanStatus.store(count, std::memory_order_relaxed); }
    // This unit's own ID request: its tag (0: none made), its retries, and
    // the ticks left on the two timers (0: stopped).
    unsigned short UniqueTag() const { return uniqueTag.load(std::memory_order_relaxed); }
    int IDRetryCount() const { return idRetries.load(std::memory_order_relaxed); }
    int IDRequestCountDown() const;
    int IDConfirmCountDown() const;
    // REQUEST_SLAVE_IDs the master has handled (the scan's event).
    int ScanSignals() const { return scanSignals.load(); }
    virtual int ActiveLinkID() const { return 0; }
    virtual int ActiveSoloID() const { return -1; }
    // Takes the slaves into (mode 1) or out of (0) a synchroniser's jog at
    // a value, from a change counter moved as ScrubSpeed's is (headroom a
    // tenth of a second, a fifth outside broadcast mode); kept as
    // "SyncJog <mode> <short> <value> <counter>".
    virtual int SyncJog(int mode, int shortHeadroom, long value, unsigned long *change);
    virtual int AbortSyncJog();
    // A slave's answer to the master's alignment data: the counter and
    // sample of its sync time and the counter bias against the master.
    void RealignBias(long bias) { realignBias.store(bias, std::memory_order_relaxed); }
    long RealignBias() const { return realignBias.load(std::memory_order_relaxed); }

protected:
    // The unit's place on the link, as the link protocol sets it.
    void Role(bool linkEnabled, bool isSlave, bool isBroadcast)
    {
        Enabled(linkEnabled);
        slave.store(isSlave, std::memory_order_relaxed);
        broadcast.store(isBroadcast, std::memory_order_relaxed);
    }

private:
    friend class RovazUrizDispatch;
    void Queue(RovazUrizPacket *packet);
    void TakeStatus(RovazUrizPacket &packet);
    void TakeDisplay(RovazUrizPacket &packet);
    void TakeJog(RovazUrizPacket &packet);
    void TakeButtons(RovazUrizPacket &packet);
    void DropSlave(int id);
    // Disables the link and selects idle mode; the controller's switch goes off.
    void LeaveLink();
    bool MergesPlace(int place, bool needBroadcast) const;

    int candidateProject_ = 0;
    std::atomic<int> grantedID{1};
    std::atomic<int> configuredID{0};
    std::atomic<bool> soloMode{false};
    std::atomic<int> soloID{1};
    std::atomic<bool> polling{false};
    std::atomic<uint32_t> activeMask{0};
    std::atomic<int> slaveCount{0};
    // The active-slave table, places 1 to 7 (0 unused), under its lock.
    struct Place {
        int id = 0;
        int physical = 0;
        int logical = 0;
        int interleave = 1;
    };
    Place PlaceAt(int place) const;
    int PlaceOf(int id) const;
    mutable CheckedMutex tableMutex;
    std::array<Place, kNumSlaves + 1> table GUARDED_BY(tableMutex){};
    std::array<RovazUrizSlaveStatus, kNumUnits> records;
    std::atomic<int> status{kStatusIdle};
    std::function<void()> afterCommandQueued;
    std::atomic<int> commandError{0};
    std::atomic<long> realignMessage{0};
    std::atomic<int> nextLinkedProject{0};
    std::atomic<int> nameRequest{-1};
    std::atomic<int> logicalRequest{0};
    std::atomic<long> realignCounter{-1};
    std::atomic<long long> realignSample{-1};
    std::atomic<int> pendingCompletions{0};
    std::atomic<int> malformed{0};
    std::atomic<int> realignRuns{0};
    std::atomic<int> realignCountdown{0};
    mutable CheckedMutex nameMutex;
    std::string trackName GUARDED_BY(nameMutex);
    // The completion wait: the waiter sleeps on the condition until the
    // receiver thread counts the last completion.
    std::mutex completionMutex;
    std::condition_variable completion;
    // Serialises the senders and the configuration steps; WaitForSlaves
    // holds it through its wait.
    std::recursive_mutex sendMutex;
    // The solo key queue: appended by the panel threads, emptied by the
    // transmitter, both under this lock.
    mutable CheckedMutex soloMutex;
    std::array<uint16_t, kSoloKeys> soloKeys GUARDED_BY(soloMutex){};
    int soloKeyCount GUARDED_BY(soloMutex) = 0;
    RTXQueue *commandQueue = nullptr;
    RTXQueue *timerQueue = nullptr;
    // The link flag; switched on, it wakes a parked tick.
    void Enabled(bool on)
    {
        enabled.store(on);
        if (on)
            WakeTick();
    }
    RTXQueueTimer *tickTimer = nullptr;
    // The tick's timer is stopped because the tick had nothing to do.
    std::atomic<bool> tickParked{false};
    std::atomic<bool> enabled{false};
    std::atomic<bool> slave{false};
    std::atomic<bool> broadcast{false};
    std::atomic<int> slaveCancelledAutopunch{0};
    std::atomic<int> syncResets{0};
    std::atomic<int> timeoutMask{0};
    std::atomic<int> configureSlaves{0};
    std::atomic<int> disableLink{0};
    std::atomic<int> realign{0};
    std::atomic<int> masterRealign{0};
    std::atomic<int> showPllLock{0};
    std::atomic<int> localLocked{1};
    std::atomic<long long> masterFixedCue{0};
    std::atomic<bool> screenSaverLock{false};
    std::atomic<int> peakResets{0};
    std::atomic<int> slaveCannotFlatten{0};
    std::atomic<int> mountCount{0};
    std::atomic<long> realignBias{0};
    // The ID exchange.
    void Send(uint8_t command, std::initializer_list<int64_t> values);
    // The common start counter of play and record (see SynchronousPlay).
    int CommonStart(unsigned long *startCounter, unsigned long headroom);
    // The change counter of a scrub speed or sync jog (see ScrubSpeed).
    int ChangeMoment(unsigned long *change, unsigned long headroom, const char *what);
    // The shared trigger for the link (72 tries, 2 ticks apart), and its release.
    bool ClaimLinkTrigger();
    void ReleaseLinkTrigger();
    // WaitForCommandComplete without clearing the error flag.
    int AwaitCompletions(int seconds);
    void StartIDRequestTimer(int ticks);
    int RandomTicks();
    std::atomic<int> scanStatus{0};
    std::atomic<unsigned short> uniqueTag{0};
    std::atomic<int> idRetries{0};
    std::atomic<int> scanSignals{0};
    std::atomic<long long> lastScanSignal{0};
    std::atomic<unsigned long> slaveMaxRate{192000};
    RTXTimer *idRequestTimer = nullptr;
    RTXTimer *idConfirmTimer = nullptr;
    CheckedMutex randomMutex;
    unsigned long randomState GUARDED_BY(randomMutex) = 0;
    std::atomic<int> broadcastRecord{0};
    std::atomic<int> firstTrack{0};
    std::atomic<int> linkViewable{24};
    // The batches of settings broadcast mode sends.
    void SendBroadcastSettings(const LinkBroadcastSettings &s);
    std::atomic<int> digitalEnable{0};
    mutable CheckedMutex mountMutex;
    MountRequest lastMount GUARDED_BY(mountMutex);
    // Parameters and the parked automatic mark point.
    void Keep(Parameter parameter);
    // The senders' common steps: one packet built by the link codec and
    // queued to the transmitter.
    void Send(const linkcodec::Message &m);
    void SendArm(const linkcodec::Message &m);
    int SendEmpty(uint8_t command, int byte = 0);
    int SoloTo(uint8_t command, PhysicalChannelMask tracks, int value);
    int SendTrackText(uint8_t command, int unit, int track, const char *text);
    PhysicalChannelMask fromTracks GUARDED_BY(parameterMutex);
    PhysicalChannelMask toTracks GUARDED_BY(parameterMutex);
    std::atomic<int> editState{0};
    std::atomic<int> linkedUndo{1};
    mutable CheckedMutex parameterMutex;
    std::deque<Parameter> parameters GUARDED_BY(parameterMutex);
    void KeepEdit(std::string line);
    std::deque<std::string> editMessages GUARDED_BY(parameterMutex);
    std::atomic<int> autoMarkBlock{0};
    std::atomic<int> autoMarkPrevState{0};
    std::atomic<int> autoMarkPunch{0};
    std::atomic<int> autoMarkPending{0};
    std::atomic<long long> autoMarkSample{-1};
    std::atomic<int> autoMarkID{0};
    std::atomic<int> autoMarkType{0};
};

// The link guard: while any RovazUrizBlock lives, the link's broadcasting
// operations send nothing to the slaves, so only the operation a user
// started reaches them, never the transport calls it makes inside. A
// nesting count, no lock; Override and Restore come in pairs around a
// stretch that must reach the slaves although it runs inside a block.
class RovazUrizBlock {
public:
    RovazUrizBlock() { inCommandFlag.fetch_add(1, std::memory_order_relaxed); }
    ~RovazUrizBlock() { inCommandFlag.fetch_sub(1, std::memory_order_relaxed); }
    RovazUrizBlock(const RovazUrizBlock &) = delete;
    RovazUrizBlock &operator=(const RovazUrizBlock &) = delete;
    static int InCommandFlag() { return inCommandFlag.load(std::memory_order_relaxed); }
    static void Override()
    {
        saveFlag.store(inCommandFlag.load(std::memory_order_relaxed), std::memory_order_relaxed);
        inCommandFlag.store(0, std::memory_order_relaxed);
    }
    static void Restore() { inCommandFlag.store(saveFlag.load(std::memory_order_relaxed), std::memory_order_relaxed); }

private:
    static std::atomic<int> inCommandFlag;
    static std::atomic<int> saveFlag;
};

// Null until the task is made.
extern RovazUriz *theRovazUriz;

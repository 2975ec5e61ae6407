// The multi-unit link task. It idles until the link protocol is built on it.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "model/ChannelMask.h"
#include "model/SampleNumber.h"
#include "rtx/RTXTask.h"
#include "rtx/ThreadSafety.h"

class NPEData;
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

    // The unit's place on the link: master when the link is enabled and this
    // unit is not a slave. Until the link protocol runs the link is off.
    bool IsMaster() const { return enabled.load(std::memory_order_relaxed) && !slave.load(std::memory_order_relaxed); }
    bool IsSlave() const { return slave.load(std::memory_order_relaxed); }
    bool IsBroadcastMode() const { return broadcast.load(std::memory_order_relaxed); }
    // On the master, copies the slaves' meter values into the local meters
    // (no slave reports until the link protocol runs).
    void UpdateTrackMeters() {}
    // On the master: any active slave reports tracks recording.
    virtual bool CombinedSlaveRecordingFlag() const { return false; }
    int SlaveCancelledAutopunchFlag() const { return slaveCancelledAutopunch.load(std::memory_order_relaxed); }
    void SlaveCancelledAutopunchFlag(int flag) { slaveCancelledAutopunch.store(flag, std::memory_order_relaxed); }
    // Resynchronises all linked units (counted until the protocol runs).
    void SyncReset() { syncResets.fetch_add(1, std::memory_order_relaxed); }
    int SyncResets() const { return syncResets.load(std::memory_order_relaxed); }
    void RealignFlag(int flag) { realign.store(flag, std::memory_order_relaxed); }
    int RealignFlag() const { return realign.load(std::memory_order_relaxed); }
    void MasterRealignFlag(int flag) { masterRealign.store(flag, std::memory_order_relaxed); }
    int MasterRealignFlag() const { return masterRealign.load(std::memory_order_relaxed); }
    void ShowPllLock(int flag) { showPllLock.store(flag, std::memory_order_relaxed); }
    int ShowPllLock() const { return showPllLock.load(std::memory_order_relaxed); }
    // Whether this unit's sync is locked, as its sync source last said
    // (1 at first). Until the link protocol runs the value is only kept;
    // the realignment a lost lock asks for comes with the protocol.
    void LocalLockedFlag(int locked) { localLocked.store(locked, std::memory_order_relaxed); }
    int LocalLockedFlag() const { return localLocked.load(std::memory_order_relaxed); }
    // The link master's fixed cue time (µs), the largest of all units, so
    // that the units of a link start together. Until the link protocol
    // gathers the units' times it holds what was last set (0 at first).
    void MasterFixedCueMicroSecs(long long micros) { masterFixedCue.store(micros, std::memory_order_relaxed); }
    long long MasterFixedCueMicroSecs() const { return masterFixedCue.load(std::memory_order_relaxed); }

    // What the controller asks of the link. Until the link protocol runs,
    // each answers as a standalone unit: no slave, nothing sent, nothing to
    // wait for. Tests give the unit another role with a subclass.
    virtual bool IsSoloed() const { return false; }
    virtual bool IsUnsoloed() const { return false; }
    virtual int UnitID() const { return 0; }
    virtual int SoloID() const { return -1; }
    // On a master in solo mode, the remote bus's keys (type 1 press, 2
    // release) and jog-wheel reports (the movement of two replies, the
    // averaged velocity and the wheel's position) go to the soloed slave.
    virtual void SendButton(unsigned char /*type*/, unsigned short /*key*/) {}
    virtual void SendWheel(signed char /*movement*/, signed char /*average*/, int /*tickCount*/) {}
    // Tells every slave to save its state (a broadcasting master only).
    virtual void SaveState() {}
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
    virtual int WaitForSlaves(int /*seconds*/, int /*force*/) { return 0; }
    virtual bool CombinedSlaveTracksArmedFlag() const { return false; }
    virtual bool CombinedSlaveBlinkRecordFlag() const { return false; }
    virtual int ActiveSlave(int /*index*/) const { return -1; }
    // Slave n's logical track count and its physical tracks per logical
    // track (0 for a slave that is not active).
    virtual int ActiveSlaveNumLogicalTracks(int /*n*/) const { return 0; }
    virtual int PhysicalToLogicalTrackCount(int /*n*/) const { return 0; }
    // The link's debug report.
    virtual void ShowDebugStatus();
    // ---- transport on the link ----------------------------------------------------
    // The controller passes each transport action to the linked units
    // before it tells its own engine. A broadcasting master may replace an
    // immediate stop position or start counter by a common one a little
    // ahead and write it back. Until the link protocol runs, the unit is
    // standalone: nothing is sent and nothing is changed.
    virtual int SynchronousStop(SampleNumber * /*at*/) { return 0; }
    virtual int SynchronousPlay(int /*direction*/, unsigned long * /*startCounter*/, int /*abortRecord*/) { return 0; }
    virtual int SynchronousRecord(unsigned long * /*startCounter*/, LogicalChannelMask /*armed*/) { return 0; }
    virtual int PauseRI8(SampleNumber /*at*/, int /*stop*/) { return 0; }
    virtual int StartRI8(int /*direction*/, unsigned long /*startCounter*/) { return 0; }
    virtual int CueRI8(SampleNumber /*at*/) { return 0; }
    virtual int Cue(SampleNumber /*at*/) { return 0; }
    // Winding and scrubbing on the linked units: the wind position a master
    // reached, the entry into shuttle (0) or jog (non-zero), and each scrub
    // speed with the hardware counter at which it applies (a broadcasting
    // master may write back a common one). Standalone: nothing is sent.
    virtual int SynchronousWind(SampleNumber /*at*/, int /*direction*/) { return 0; }
    virtual int ScrubState(int /*jog*/) { return 0; }
    virtual int ScrubSpeed(unsigned long /*speed*/, int /*syncJog*/, unsigned long * /*counter*/) { return 0; }
    // A broadcasting master's project switch: asks the slaves' logical
    // track counts, tells each slave its first track and fetches their
    // track names. Until the link protocol runs no slave answers: nothing
    // is sent, 0.
    virtual int GetLogicalTrackCount() { return 0; }
    virtual int SetSlavesFirstTrack() { return 0; }
    virtual int GetSlaveTrackNames() { return 0; }
    // Samples of lead the slaves need on top of the engine's own before a
    // position ahead can be reached by playing on.
    virtual unsigned long MinHeadroom() const { return 0; }
    // The undo record a broadcasting master sends with an auto punch, until
    // a stop or a punch-out consumes it.
    virtual bool UnconsumedBroadcastRecord() const { return false; }
    virtual void ConsumeBroadcastRecord() {}
    // Passes the screen saver lock to the linked units (recorded here).
    virtual void ScreenSaverLock(bool lock) { screenSaverLock.store(lock, std::memory_order_relaxed); }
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
    virtual void FromTracksMask(PhysicalChannelMask mask);
    virtual void ToTracksMask(PhysicalChannelMask mask);
    // Passes a move of the whole project's audio by `delta` samples
    // ("MoveAudio <delta>" in the kept lines until the protocol sends it).
    virtual int MoveAudio(SampleNumber delta);
    std::vector<std::string> EditMessages() const;

    // ---- the rate and the digital I/O on the linked units -----------------------
    // The largest sample rate every active slave can run; with no slave
    // answering (until the link protocol runs) the largest rate of all,
    // 192000.
    virtual unsigned long SlaveMaxSampleRate() const { return 192000; }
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
    virtual int FirstTrack() const { return 0; }

    // Tells the linked units to clear their peak and clip holds (counted
    // until the protocol runs).
    virtual void ResetPeaks() { peakResets.fetch_add(1, std::memory_order_relaxed); }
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
    virtual void GetSlaveTrackMasks(PhysicalChannelMask * /*own*/, PhysicalChannelMask *slave, bool /*upperView*/)
    {
        for (int i = 0; i < kSlaveMasks; ++i)
            slave[i] = PhysicalChannelMask();
    }

    // ---- arming, solo, edit and mute on the linked units -----------------------
    // Until the link protocol runs these answer as a standalone unit: no
    // slave carries a track and nothing is sent.
    // An arm key: *handled becomes 1 when a linked slave took the track (or
    // no unit of the linked machine carries it), else 0.
    virtual int TrackArm(int /*track*/, int *handled)
    {
        *handled = 0;
        return 0;
    }
    // Tracks 25 to 48 of an arm request of more than 24 tracks go to the
    // lowest active slave.
    virtual int MultiTrackArm(PhysicalChannelMask /*tracks*/, int /*trackCount*/) { return 0; }
    // The slave's part of the solo, zoom-solo and edit masks (edit: slave 0
    // is the first active slave) and the audio mute.
    virtual int TrackSolo(PhysicalChannelMask /*tracks*/, int /*empty*/) { return 0; }
    virtual int ZoomTrackSolo(PhysicalChannelMask /*tracks*/, int /*empty*/) { return 0; }
    virtual int EditMask(PhysicalChannelMask /*tracks*/, int /*slave*/) { return 0; }
    virtual int MuteAudio(int /*mute*/) { return 0; }
    // The unit carrying a track of the linked machine (0: none) and that
    // unit's own track number (-1: none).
    virtual int WhichSlave(int /*track*/, int &local) const
    {
        local = -1;
        return 0;
    }

protected:
    // The unit's place on the link, as the link protocol sets it.
    void Role(bool linkEnabled, bool isSlave, bool isBroadcast)
    {
        enabled.store(linkEnabled, std::memory_order_relaxed);
        slave.store(isSlave, std::memory_order_relaxed);
        broadcast.store(isBroadcast, std::memory_order_relaxed);
    }

private:
    int candidateProject_ = 0;
    std::atomic<bool> enabled{false};
    std::atomic<bool> slave{false};
    std::atomic<bool> broadcast{false};
    std::atomic<int> slaveCancelledAutopunch{0};
    std::atomic<int> syncResets{0};
    std::atomic<int> realign{0};
    std::atomic<int> masterRealign{0};
    std::atomic<int> showPllLock{0};
    std::atomic<int> localLocked{1};
    std::atomic<long long> masterFixedCue{0};
    std::atomic<bool> screenSaverLock{false};
    std::atomic<int> peakResets{0};
    std::atomic<int> slaveCannotFlatten{0};
    std::atomic<int> mountCount{0};
    mutable CheckedMutex mountMutex;
    MountRequest lastMount GUARDED_BY(mountMutex);
    // Parameters and the parked automatic mark point.
    void Keep(Parameter parameter);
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

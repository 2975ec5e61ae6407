// The multi-unit link task. It idles until the link protocol is built on it.
#pragma once

#include <atomic>

#include "model/ChannelMask.h"
#include "rtx/RTXTask.h"

class RovazUriz : public RTXTask {
public:
    RovazUriz();
    ~RovazUriz() override;
    void Main() override;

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
    virtual void UpdateTrackMasks(PhysicalChannelMask *arm, PhysicalChannelMask *record,
                                  PhysicalChannelMask *monitor, PhysicalChannelMask *solo,
                                  PhysicalChannelMask *zoomSolo, PhysicalChannelMask *audible,
                                  PhysicalChannelMask *mute, PhysicalChannelMask *valid, PhysicalChannelMask *clip);

    // The unit's place on the link: master when the link is enabled and this
    // unit is not a slave. Until the link protocol runs the link is off.
    bool IsMaster() const { return enabled.load(std::memory_order_relaxed) && !slave.load(std::memory_order_relaxed); }
    bool IsSlave() const { return slave.load(std::memory_order_relaxed); }
    bool IsBroadcastMode() const { return broadcast.load(std::memory_order_relaxed); }
    // On the master, copies the slaves' meter values into the local meters
    // (no slave reports until the link protocol runs).
    void UpdateTrackMeters() {}
    // On the master: any active slave reports tracks recording.
    bool CombinedSlaveRecordingFlag() const { return false; }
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

    // What the controller asks of the link. Until the link protocol runs,
    // each answers as a standalone unit: no slave, nothing sent, nothing to
    // wait for. Tests give the unit another role with a subclass.
    virtual bool IsSoloed() const { return false; }
    virtual bool IsUnsoloed() const { return false; }
    virtual int UnitID() const { return 0; }
    virtual int SoloID() const { return -1; }
    // Tells every slave to save its state (a broadcasting master only).
    virtual void SaveState() {}
    // Waits for the slaves to complete a command: 0 at once without slaves.
    virtual int WaitForSlaves(int seconds, int force) { return (void)seconds, (void)force, 0; }
    virtual bool CombinedSlaveTracksArmedFlag() const { return false; }
    virtual bool CombinedSlaveBlinkRecordFlag() const { return false; }
    virtual int ActiveSlave(int index) const { return (void)index, -1; }
    // Slave n's logical track count and its physical tracks per logical
    // track (0 for a slave that is not active).
    virtual int ActiveSlaveNumLogicalTracks(int n) const { return (void)n, 0; }
    virtual int PhysicalToLogicalTrackCount(int n) const { return (void)n, 0; }
    // The link's debug report.
    virtual void ShowDebugStatus();
    // Passes the screen saver lock to the linked units (recorded here).
    virtual void ScreenSaverLock(bool lock) { screenSaverLock.store(lock, std::memory_order_relaxed); }
    bool ScreenSaverLock() const { return screenSaverLock.load(std::memory_order_relaxed); }
    // Parameter packets to the linked units: 0, nothing sent without slaves.
    virtual int SetParameter(int parameter, unsigned long value, unsigned long extra, const char *text)
    {
        return (void)parameter, (void)value, (void)extra, (void)text, 0;
    }
    virtual int SetParameterSampleNumber(int parameter, long long value, unsigned long extra1, unsigned long extra2,
                                         const char *text)
    {
        return (void)parameter, (void)value, (void)extra1, (void)extra2, (void)text, 0;
    }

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
    enum SlaveMaskKind { kArmed, kRecording, kMonitored, kSolo, kZoomSolo, kAudible, kMuted, kValid, kClip, kEdit, kSlaveMasks };
    virtual void GetSlaveTrackMasks(PhysicalChannelMask *own, PhysicalChannelMask *slave, bool upperView)
    {
        (void)own, (void)upperView;
        for (int i = 0; i < kSlaveMasks; ++i)
            slave[i] = PhysicalChannelMask();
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
    std::atomic<bool> screenSaverLock{false};
    std::atomic<int> peakResets{0};
};

// Null until the task is made.
extern RovazUriz *theRovazUriz;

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
};

// Null until the task is made.
extern RovazUriz *theRovazUriz;

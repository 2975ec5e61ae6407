// The multi-unit link task. It idles until the link protocol is built on it.
#pragma once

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

    // On the master, copies the slaves' meter values into the local meters
    // (no slave reports until the link protocol runs).
    void UpdateTrackMeters() {}

private:
    int candidateProject_ = 0;
};

// Null until the task is made.
extern RovazUriz *theRovazUriz;

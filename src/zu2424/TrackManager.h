// The engine's track manager: a loop of one second beside the recorder's
// tasks. This form has the loop and the preparation for unmounting; the
// tracks and the backup server come with the track layer.
#pragma once

#include "zu2424rt/Global.h"
#include "zu2424rt/SimpleThread.h"

class TrackManager : public Global<TrackManager>, public SleepyLoop {
public:
    TrackManager();
    ~TrackManager() override;

    void DoLoopStuff() override {}
    // Lets go of every track's volume before the volumes are unmounted.
    void PrepareToUnmountAllVols();
};

// The track manager the engine's start-up made.
extern TrackManager *trackMan;

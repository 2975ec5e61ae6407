// The engine of a bench that runs without hardware: the plain engine
// object, with the synchroniser the running program's bring-up makes
// before the controller starts (card-less, it answers as the internal
// reference). The controller's start-up hands the engine its synchroniser,
// so a bench that leaves it out starts with a failed assertion.
#pragma once

#include "engine/RI8.h"
#include "sync/Synchronize.h"

class CardlessEngine : public RI8 {
public:
    Synchronize *NewSynch() override { return Synchronize::Create(0); }
};

// A card-less engine whose disk groups have room for any edit and whose
// every track is backed by storage once AllStorage is called (start-up
// sets the tracks the storage it finds carries: none here).
class RoomyEngine : public CardlessEngine {
public:
    RoomyEngine()
    {
        for (auto &g : groups)
            g.diskFree.Store(1L << 40);
    }
    void AllStorage() { installedStorageTracks = PhysicalChannelMask::AllTracks(); }
};

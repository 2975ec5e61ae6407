// The engine's sync slave: the synchroniser chases the reference through the
// hardware engine it is bound to.
#pragma once

#include "sync/SyncSlave.h"

class RealRI8B;

class SyncSlaveVesk : public SyncSlave {
public:
    explicit SyncSlaveVesk(RealRI8B *engine) : engine(engine) {}
    RealRI8B *Engine() const { return engine; }

private:
    RealRI8B *engine;
};

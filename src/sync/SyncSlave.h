// What the synchroniser chases through: the engine implements it so the
// synchroniser can start, steer and stop the transport while chasing a
// reference.
#pragma once

class SyncSlave {
public:
    virtual ~SyncSlave() = default;
};

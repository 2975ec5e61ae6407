// The compact layout of a link master's and its slaves' tracks
// (Controller::Physical2LogicalMask with six arguments) with this unit's
// logical track count given instead of read from the song: for tasks other
// than the controller's, which take the count from a copy of their own (the
// network poll's).
#pragma once

#include "model/ChannelMask.h"

LogicalChannelMask CompactLogicalMask(PhysicalChannelMask master, PhysicalChannelMask slaves, int masterFactor,
                                      int masterTracks, int slave1Factor, int slave2Factor, int slave3Factor);

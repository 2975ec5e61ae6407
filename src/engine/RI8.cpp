#include "engine/RI8.h"

RI8 *theRI8 = nullptr;

AudioFile *RI8::GetFile(FileID) { return nullptr; }

void RI8::ShareRegion(Region *, FileMap *) {}

int RI8::Track2Group(int track) const
{
    int perDisk = TracksPerDisk();
    return perDisk > 0 ? track / perDisk : 0;
}

PhysicalChannelMask RI8::GroupMask(int group) const
{
    PhysicalChannelMask mask;
    for (int t = 0; t < 48; ++t)
        if (Track2Group(t) == group)
            mask.SetTrack(t);
    return mask;
}

#include "engine/RI8.h"

RI8 *theRI8 = nullptr;

AudioFile *RI8::GetFile(FileID) { return nullptr; }

void RI8::ShareRegion(Region *, FileMap *) {}

int RI8::Track2Group(int track) const
{
    int perDisk = TracksPerDisk();
    return perDisk > 0 ? track / perDisk : 0;
}

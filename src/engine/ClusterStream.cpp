#include "engine/ClusterStream.h"

void ClusterStream::Volume(FileVolume *v)
{
    volume = v;
    Reset();
}

int ClusterStream::MoreClusts(int)
{
    full = true;
    return 0;
}

// RealRI8B: crossfade operations handed on to the streaming engine.
#include "engine/RealRI8B.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "storage/Storage.h"

int RealRI8B::MungeClusters(const MungeOp *ops, int count, int samplesPerCluster)
{
    if (!ops || count <= 0)
        return 0;
    int rc =
        theStorage ? theStorage->ComputeMungeBlock(ops, (unsigned short)count, samplesPerCluster) : err::NoSCSIDevice;
    PrintError(rc, "Storage Munge");
    return rc;
}

/*
 * Passes streaming layer calls on to theStorage, testing the pointer at each call: while it is
 * null, mirroring is denied, the byte ratio is dropped and the base class works out the cluster
 * boundary.
 */
#include "shell/StorageLink.h"

#include "settings/Options.h"
#include "storage/Storage.h"

bool StorageLink::CanMirrorDisks() const { return theStorage && theStorage->CanMirrorDisks() != 0; }

void StorageLink::MirrorSwitchesOn() const
{
    MORVA_scsiWide = 1;
    MORVA_scsiUltra = 1;
    MORVA_96kHz = 1;
}

void StorageLink::SetByteRatio(int bytesPerSample) const
{
    if (theStorage)
        theStorage->SetByteRatio(bytesPerSample);
}

unsigned long StorageLink::ValidClusterBoundary(unsigned long samples) const
{
    return theStorage ? theStorage->ValidClusterBoundary(samples) : StreamingLayer::ValidClusterBoundary(samples);
}

const StorageLink &StorageLink::Instance()
{
    static const StorageLink link;
    return link;
}

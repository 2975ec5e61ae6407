// The disk streaming layer's answers to the file system manager: mirroring,
// the sample width and the card's cluster boundary come from theStorage
// (when it is made), and the fast transfer switches are the run-time
// options of the shell. The start-up installs it before the file system
// manager comes up.
#pragma once

#include "file/StreamingLayer.h"

class StorageLink : public StreamingLayer {
public:
    bool CanMirrorDisks() const override;
    void MirrorSwitchesOn() const override;
    void SetByteRatio(int bytesPerSample) const override;
    unsigned long ValidClusterBoundary(unsigned long samples) const override;

    static const StorageLink &Instance();
};

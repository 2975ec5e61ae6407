// What the file system manager asks of the disk streaming layer: whether
// recording can be mirrored to a second disk (the fast transfer switches
// then go on), the sample width, and the cluster boundary the audio card
// accepts. The streaming layer lies above the file layer, so the manager
// asks through this interface; the start-up installs the streaming layer's
// answers (FileSystem::Streaming). Without them the defaults below hold:
// no mirroring, and the card's 16-sample cluster grid.
#pragma once

class StreamingLayer {
public:
    virtual ~StreamingLayer();

    // True when recording can be mirrored onto a second disk (default false).
    virtual bool CanMirrorDisks() const;
    // Switches on wide SCSI transfers, ultra SCSI timing and true 96 kHz
    // operation (default: nothing).
    virtual void MirrorSwitchesOn() const;
    // The bytes per sample of the recording format (default: nothing).
    virtual void SetByteRatio(int bytesPerSample) const;
    // A sample count brought down onto a cluster boundary the card accepts
    // (default: a multiple of 16).
    virtual unsigned long ValidClusterBoundary(unsigned long samples) const;

    // The answers without a streaming layer.
    static const StreamingLayer &Defaults();
};

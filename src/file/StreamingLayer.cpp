/*
 * Gives the interface its fallback behaviour, shared as one constant object.
 */
#include "file/StreamingLayer.h"

StreamingLayer::~StreamingLayer() = default;

bool StreamingLayer::CanMirrorDisks() const { return false; }

void StreamingLayer::MirrorSwitchesOn() const {}

void StreamingLayer::SetByteRatio(int) const {}

// Clearing the low four bits rounds down: 100 gives 96, 15 gives 0.
unsigned long StreamingLayer::ValidClusterBoundary(unsigned long samples) const { return samples & ~15ul; }

const StreamingLayer &StreamingLayer::Defaults()
{
    static const StreamingLayer defaults;
    return defaults;
}

// The engine's small list records that carry waveform overview levels and
// punch marks between the engine, the volumes and the graphics cache. Each
// is an intrusive list node.
#pragma once

#include <memory>
#include <vector>

#include "model/Region.h"
#include "model/SampleNumber.h"
#include "util/CDList.h"

// A punch-in and punch-out pair kept for drawing.
class CRecInOutSample : public CDListNode {
public:
    CRecInOutSample(SampleNumber in, SampleNumber out) : in(in), out(out) {}
    SampleNumber InSample() const { return in; }
    SampleNumber OutSample() const { return out; }

private:
    SampleNumber in;
    SampleNumber out;
};

// One cluster's worth of levels (one byte per 512 samples, 0xFF unknown) on
// its way between a waveform file and the cache. Owns its buffer.
class WaveEntry : public CDListNode {
public:
    // An empty entry for a cluster of `samples` samples: samples / 512 + 1
    // unknown levels.
    explicit WaveEntry(int samples);
    unsigned char *DataBuf() const { return buffer.get(); }
    int BufferSize() const { return size; }
    void ByteCount(int count) { byteCount = count; }
    int ByteCount() const { return byteCount; }

private:
    int size;
    std::unique_ptr<unsigned char[]> buffer;
    int byteCount = 0;
};

// A new recorded region waiting for its levels to be saved; owns its copy
// of the region (made by the caller from the region pool).
class WaveRegion : public CDListNode {
public:
    WaveRegion(Region *ownedCopy, int track, int flag = 1) : region(ownedCopy), track(track), flag(flag) {}
    int Track() const { return track; }
    Region *TheRegion() const { return region.get(); }
    int Flag() const { return flag; }

private:
    std::unique_ptr<Region> region;
    int track;
    int flag;
};

// A cluster whose audio was rewritten and whose levels must be saved.
class WaveClusterID : public CDListNode {
public:
    explicit WaveClusterID(unsigned long id) : id(id) {}
    unsigned long ID() const { return id; }
    int Saved() const { return saved; }
    void Saved(int flag) { saved = flag; }

private:
    unsigned long id;
    int saved = 0;
};

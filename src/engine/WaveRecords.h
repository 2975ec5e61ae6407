// The engine's small list records that carry waveform overview levels and
// punch marks between the engine, the volumes and the graphics cache. Each
// is an intrusive list node.
#pragma once

#include <memory>
#include <vector>

#include "model/FileID.h"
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
// its way between a volume's waveform file and the cache or a clipboard
// buffer. Owns its buffer, of WaveSamplesPerCluster(samples) bytes.
//
// `index` is the first cache index of the cluster's levels on the timeline,
// `offset` the first level inside the cluster's slot and `count` the levels
// moved; `id` is the cluster number (its slot, and the sort key). Whole-file
// entries also carry the file, its cluster count and the cluster's position
// in the file.
class WaveEntry : public CDListNode {
public:
    // Where an entry's levels come from.
    enum class Source : unsigned char { Track = 0, Clipboard = 1 };
    // What one cluster entry covers.
    struct Span {
        int id = 0;
        int track = 0;
        int index = 0;
        int offset = 0;
        int count = 0;
    };
    // A whole-file entry.
    struct WholeFile {
        int volume = 0;
        FileID file;
        unsigned long clusters = 0;
        int id = 0;
        unsigned long position = 0;
    };

    // An empty entry for a cluster of `samples` samples: all levels unknown.
    explicit WaveEntry(int samples);
    // A cluster entry; with `allocate` its buffer (all unknown) takes, at
    // the offset, the span's levels of the cache from its index on (the
    // count cut at the buffer's end), from the track or its clipboard.
    WaveEntry(const Span &span, int samples, bool allocate, Source source);
    // A whole-file entry; with `allocate` a buffer of zeros (`zero`) or of
    // unknown levels.
    WaveEntry(const WholeFile &whole, int samples, bool allocate, bool zero);

    unsigned char *DataBuf() const { return buffer.get(); }
    int BufferSize() const { return size; }
    void ByteCount(int bytes) { byteCount = bytes; }
    int ByteCount() const { return byteCount; }

    FileID File() const { return file; }
    int Volume() const { return volume; }
    void Volume(int v) { volume = v; }
    int Track() const { return track; }
    int Index() const { return index; }
    int Offset() const { return offset; }
    int Count() const { return count; }
    int Spare() const { return spare; }
    int ID() const { return id; }
    unsigned long FileClusters() const { return fileClusters; }
    unsigned long Position() const { return position; }

private:
    void Allocate(int samples, unsigned char fill);

    FileID file;
    int volume = 0;
    int track = 0;
    int index = 0;
    int offset = 0;
    int count = 0;
    int spare = 0;
    int id = 0;
    unsigned long fileClusters = 0;
    unsigned long position = 0;
    int size = 0;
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

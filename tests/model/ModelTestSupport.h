// Helpers of the data-model tests: a debug device that keeps the printed
// text, an audio card double with a 16-sample edit grid, an engine double
// whose files live on a volume of a chosen cluster size, and region makers.
#pragma once

#include <string>
#include <vector>

#include "audio/Audio.h"
#include "engine/RI8.h"
#include "filelib/AudioFile.h"
#include "filelib/HostVolume.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "rtx/RTXDebug.h"
#include "support/LogCapture.h"

namespace modeltest {

// Keeps the debug output printed during its lifetime.
class DebugCapture {
public:
    std::string Text() const { return capture.Text(); }
    bool Contains(const std::string &s) const { return Text().find(s) != std::string::npos; }

private:
    morva::test::LogCapture capture;
};

// A card whose edit points lie on multiples of 16 samples.
class GridAudio : public Audio {
public:
    SampleNumber EditBoundary(SampleNumber p, int mode) const override
    {
        static const long long offset[3] = {0, 15, 8};
        long long v = (long long)p + offset[mode >= 0 && mode <= 2 ? mode : 0];
        return SampleNumber(v & ~15LL);
    }
};

class ScopedAudio {
public:
    explicit ScopedAudio(Audio *a) : saved(theAudio) { theAudio = a; }
    ~ScopedAudio() { theAudio = saved; }

private:
    Audio *saved;
};

// A host volume whose audio clusters have the sizes a test chooses.
class TestVolume : public HostVolume {
public:
    explicit TestVolume(unsigned long spc, unsigned long bytes) : HostVolume(14, 5), spc(spc), bytes(bytes) {}
    unsigned long SamplesPerCluster() const override { return spc; }
    unsigned long BytesPerAudioCluster() const override { return bytes; }

private:
    unsigned long spc, bytes;
};

// An engine whose every file with a non-zero ID exists on one test volume.
class TestEngine : public RI8 {
public:
    explicit TestEngine(unsigned long spc, unsigned long bytes = 131072) : volume(spc, bytes) { theRI8 = this; }
    ~TestEngine() override { theRI8 = nullptr; }
    AudioFile *GetFile(FileID) override
    {
        ++opened;
        return new AudioFile(&volume);
    }
    int opened = 0;

private:
    TestVolume volume;
};

inline Region *MakeRegion(long long start, long long length, unsigned long file = 1, long long offset = 0)
{
    return new Region(SampleNumber(start), FileID(file), SampleNumber(offset), SampleNumber(length));
}

// A new list holding one region that starts `start` samples after the
// timeline's zero.
inline RegionList *ListWith(long long start, long long length, unsigned long file)
{
    auto *list = new RegionList(10);
    list->AddTail(MakeRegion(SampleNumber::ZeroBias() + start, length, file), DelRegion);
    return list;
}

struct Span {
    long long start, end;
    unsigned long file;
    long long offset;
    bool operator==(const Span &o) const
    {
        return start == o.start && end == o.end && file == o.file && offset == o.offset;
    }
};

inline std::vector<Span> Spans(const RegionList &list)
{
    std::vector<Span> out;
    for (void *pos = list.GetHeadPosition(); pos;) {
        const Region *r = list.GetNext(pos);
        out.push_back(
            {(long long)r->StartSample(), (long long)r->EndSample(), r->File().ID(), (long long)r->FileOffset()});
    }
    return out;
}

inline void PrintTo(const Span &s, std::ostream *os)
{
    *os << "[" << s.start << "," << s.end << " f" << s.file << " o" << s.offset << "]";
}

}  // namespace modeltest

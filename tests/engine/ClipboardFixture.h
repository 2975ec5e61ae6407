// Copy, cut, paste and move judged on the disk image. Every track starts
// as one take whose samples are a ramp: the sample at file offset i holds
// (take << 18) | i, so each sample read back names where it came from.
// After an edit every sample of a track is either the ramp value the
// edit's own model names or, inside a crossfade, the numpy model of the
// render queue's crossfades (tests/engine/data/crossfade_model.py).
//
// ClipboardTest<Base> adds this to a fixture that mounts a native volume
// through a test engine: Base has `engine`, `vol`, `fs`, `disk`, `image`
// and `controller` (nativeengine::NativeEngineTest without a card,
// recordtest::RecordTake with the stepped card). Call SetUpClipboard once
// the volume is mounted and TearDownClipboard before Base's TearDown.
//
// Where the edit puts things:
// - The edit snaps its positions to the card's edit grid (16 samples on
//   the audio-only card, none without a card) before it starts; Snapped()
//   gives the position the edit really uses.
// - A crossfade of X samples centred on a join j has its window at
//   j - X/2 .. j + X/2 - 1. The outgoing material ends with the window:
//   an edit removes the old material between its windows before it
//   renders them, and hands over the new material only as far as the end
//   window reaches. The incoming gain moves by 0x7FFFFF / X a sample,
//   rounded down, and reaches unity only one sample after the window: the
//   sample at j + X/2 is the incoming one at a gain (0x7FFFFF mod X) /
//   0x7FFFFF short of unity (about -0.0006 dB). That is the render
//   queue's ramp arithmetic, not a fault. Crossfaded() covers those X + 1
//   samples, and the model judges all of them.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "CrossfadeFixture.h"
#include "audio/Audio.h"
#include "control/Controller.h"
#include "model/NPEData.h"
#include "model/Song.h"
#include "model/System.h"

namespace clipboardtest {

// The source range of the next edit on one track: start, end, no
// reference, a crossfade of x samples, MID.
inline void SetRange(NPEData *npe, int track, long long from, long long to, long long x)
{
    PhysicalChannelMask tracks;
    tracks.SetTrack(track);
    npe->FromTracks(tracks);
    npe->FromStart(SampleNumber(from));
    npe->FromEnd(SampleNumber(to));
    npe->FromRef(SampleNumber::Invalid());
    npe->EditXfadeCount(int(x));
    npe->XfadeType(0);
}

// One destination point of the next paste or move on one track, overwriting.
inline void SetTarget(NPEData *npe, int track, long long at)
{
    PhysicalChannelMask tracks;
    tracks.SetTrack(track);
    npe->ToTracks(tracks);
    npe->ToStart(SampleNumber(at));
    npe->EditMode(1);
    npe->PointCount(1);
    npe->PastePoint(0, SampleNumber(at));
    npe->PasteType(0, 0);
}

constexpr long long kX = 2400;  // the crossfade, in samples

// What the model says plays at a sample: a take and its file offset, or
// silence (take 0).
struct Source {
    int take = 0;
    long long offset = 0;
};

// Where in the image the sample a list names at t lies: its byte offset,
// kSilence when no region covers t, kPastFile when the region's file is
// shorter than it says. clusterBytes(fid) gives a file's cluster offsets.
constexpr long long kSilence = -1, kPastFile = -2;
template <class ClusterBytesOf>
long long ImageByteOf(const RegionList *list, long long t, long long spc, int bps, ClusterBytesOf &&clusterBytes)
{
    for (void *pos = list->GetHeadPosition(); pos;) {
        const Region *r = list->GetNext(pos);
        const long long start = (long long)r->StartSample();
        if (t < start || t >= start + (long long)r->Length())
            continue;
        const long long at = (long long)r->FileOffset() + t - start;
        const std::vector<uint64_t> &clusters = clusterBytes(r->File());
        if (size_t(at / spc) >= clusters.size())
            return kPastFile;
        return (long long)(clusters[size_t(at / spc)] + uint64_t(at % spc) * uint64_t(bps));
    }
    return kSilence;
}

inline int32_t Ramp(int take, long long offset) { return int32_t((take << 18) | offset); }

// A read-only descriptor of the disk image, closed with its owner.
struct ImageFd {
    ImageFd() = default;
    ImageFd(const ImageFd &) = delete;
    ImageFd &operator=(const ImageFd &) = delete;
    ~ImageFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd = -1;
};

template <class Base>
class ClipboardTest : public Base {
protected:
    // Takes of `takeClusters` clusters laid from four clusters past time
    // zero; the controller edits through `system`, lists checked strictly.
    void SetUpClipboard(int clusters)
    {
        takeClusters = clusters;
        spc = (long long)this->vol->SamplesPerCluster();
        bps = int(this->vol->BytesPerAudioCluster() / (unsigned long)spc);
        base = SampleNumber::ZeroBias() + 4 * spc;
        MORVA_checkListFlag = 1;
        this->controller.UseSystem(&system);
        this->controller.TheSong().UndoDimension(5);
    }
    void TearDownClipboard()
    {
        MORVA_checkListFlag = 0;
        this->controller.UseSystem(nullptr);
    }

    // A take of ramp samples on the track, from `base` on, in clusters the
    // volume had reserved for recording.
    void LayTake(int track, int take)
    {
        FileID fid;
        std::unique_ptr<AudioFile> file(this->engine->GetNewFile(&fid, 0, 0, 0, 0));
        ASSERT_NE(file, nullptr);
        FileVolume *vol = this->vol;
        const unsigned long bytes = vol->BytesPerAudioCluster();
        std::vector<unsigned char> data(bytes, 0);
        for (int k = 0; k < takeClusters; ++k) {
            unsigned long id = vol->ReservedAudioCluster().ID();
            int flags = RFATFile::kMustBeReserved;
            ASSERT_EQ(file->AddCluster(&id, 0, &flags), 0);
            for (long long i = 0; i < spc; ++i) {
                const int32_t v = Ramp(take, (long long)k * spc + i);
                for (int b = 0; b < bps; ++b)
                    data[size_t(i * bps + b)] = (unsigned char)(v >> (8 * (b + (bps == 2 ? 1 : 0))));
            }
            const uint64_t lba = vol->BootSector()->MapCluster(vol->LogicalCluster(id));
            ASSERT_EQ(this->fs->Device(unsigned(this->disk))
                          ->WriteSectors(data.data(), (unsigned long)lba, 512, int(bytes / 512)),
                      0);
        }
        ASSERT_EQ(vol->Update(1), 0);
        ASSERT_EQ(vol->ReclaimReservedClusters(1), 0);
        RegionList *list = this->controller.TheSong().RegionList(track);
        ASSERT_NE(list, nullptr);
        list->AddTail(new Region(SampleNumber(base), fid, SampleNumber(0), SampleNumber(takeClusters * spc)),
                      DelRegion);
        takes[take] = fid;
    }

    // The take as laid: its ramp from `base`, silence elsewhere.
    Source Take(int take, long long t) const
    {
        const long long at = t - base;
        return at >= 0 && at < takeClusters * spc ? Source{take, at} : Source{};
    }

    // The position an edit uses for `p`: on the card's edit grid.
    static long long Snapped(long long p)
    {
        return theAudio ? (long long)theAudio->EditBoundary(SampleNumber(p), 0) : p;
    }

    // The source range of the next edit: tracks, start, end, X, MID.
    void Range(int track, long long from, long long to) { SetRange(system.NPE(), track, from, to, kX); }
    // One destination point of the next paste or move, overwriting.
    void Target(int track, long long at) { SetTarget(system.NPE(), track, at); }

    const std::vector<uint64_t> &ClusterBytes(FileID fid)
    {
        auto it = clusterBytes.find(fid.ID());
        if (it != clusterBytes.end())
            return it->second;
        return clusterBytes[fid.ID()] = crossfadetest::FileClusterBytes(*this->engine, this->vol, fid);
    }

    // The sample a list names at t, read from the image (0: silence).
    int32_t Heard(const RegionList *list, long long t)
    {
        const long long byte = ImageByteOf(
            list, t, spc, bps, [this](FileID f) -> const auto & { return ClusterBytes(f); });
        if (byte == kPastFile)
            ADD_FAILURE() << "sample " << t - base << " lies past its file";
        if (byte < 0)
            return 0;
        // One descriptor for the whole test: the checks read every sample
        // of the played range, and an open per sample cost minutes under
        // the sanitizer. pread reads the image as the edits left it.
        if (imageFd.fd < 0)
            imageFd.fd = ::open(this->image.c_str(), O_RDONLY);
        unsigned char raw[4] = {};
        if (imageFd.fd < 0 || ::pread(imageFd.fd, raw, size_t(bps), off_t(byte)) != bps)
            ADD_FAILURE() << "sample " << t - base << ": the image cannot be read at byte " << byte;
        uint32_t v = 0;
        for (int b = 0; b < bps; ++b)
            v |= uint32_t(raw[b]) << (8 * b);
        if (bps == 3 && (v & 0x800000u))
            v |= 0xFF000000u;
        return int32_t(v);
    }

    // The fade files of every edit so far: each edit starts a new map of
    // the files it makes, so they are gathered after each one.
    const std::set<unsigned long> &FadeFiles()
    {
        for (unsigned long id : crossfadetest::EditFadeFiles())
            fadeIds.insert(id);
        // An edit's close empties its set: the files the engine made that
        // are not takes are the edits' too.
        for (unsigned long id : this->engine->madeFiles) {
            bool take = false;
            for (const auto &entry : takes)
                take = take || entry.second.ID() == id;
            if (!take)
                fadeIds.insert(id);
        }
        return fadeIds;
    }

    std::string Describe(const char *name, const RegionList &list)
    {
        return crossfadetest::DescribeList(name, list, FadeFiles(), [this](FileID fid) { return ClusterBytes(fid); });
    }
    // A take laid so that its file offset 0 lies at `at`.
    std::string Shifted(const char *name, int take, long long at)
    {
        RegionList one(10);
        one.AddTail(new Region(SampleNumber(at), takes[take], SampleNumber(0), SampleNumber(takeClusters * spc)),
                    DelRegion);
        std::string s = Describe(name, one);
        one.DestroyAll();
        return s;
    }

    // The fade-in and fade-out window starts of a lay of start..end
    // (inclusive) with X.
    static std::pair<long long, long long> Windows(long long start, long long end)
    {
        RegionList scratch(10);
        SampleNumber is, ie, os, oe;
        scratch.CalcExtremes(SampleNumber(start), SampleNumber(end), (unsigned long)kX, (unsigned long)kX, &is, &ie,
                             &os, &oe);
        return {(long long)is, (long long)os};
    }
    // True when t is one of the X + 1 samples a crossfade centred on one
    // of `joins` mixes.
    static bool Crossfaded(long long t, const std::vector<long long> &joins)
    {
        for (long long j : joins)
            if (t >= j - kX / 2 && t <= j + kX / 2)
                return true;
        return false;
    }

    // The crossfade whose window starts at ws, on the track, against the
    // numpy model: `in` fades in and `out` fades out ("-" silence); `lists`
    // describes them. Its X + 1 samples are judged.
    ::testing::AssertionResult ModelAgrees(int track, long long ws, const char *in, const char *out,
                                           const std::string &lists)
    {
        const RegionList *list = this->controller.TheSong().RegionList(track);
        const std::string ending = std::string(out) == "-" ? "-" : "ending";
        std::ostringstream lines;
        lines << "range " << ws << " " << ws + kX << "\n" << Describe("after", *list) << lists;
        if (ending != "-")
            lines << "mask ending " << out << " " << ws + kX << " " << ws + kX << "\n";
        lines << "fade " << ws << " " << ws + kX << " " << ws << " " << kX << " " << in << " " << ending
              << "\ncheck after\n";
        return crossfadetest::ModelVerdict(crossfadetest::RunModel(this->image, spc, bps, lines.str()));
    }

    // Every sample of the track from `from` to `to` (exclusive) outside
    // the crossfades at `joins` is the ramp value `model` names.
    void ExpectRamp(int track, long long from, long long to, const std::vector<long long> &joins,
                    const std::function<Source(long long)> &model, const char *name)
    {
        const RegionList *list = this->controller.TheSong().RegionList(track);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->Integrity({.boundaries = true, .routine = false}), 1) << name;
        for (long long t = from; t < to; ++t) {
            if (Crossfaded(t, joins))
                continue;
            const Source s = model(t);
            ASSERT_EQ(Heard(list, t), s.take ? Ramp(s.take, s.offset) : 0) << name << " sample " << t - base;
        }
    }

    System system;
    long long spc = 0;
    int bps = 3;
    long long base = 0;
    int takeClusters = 0;
    std::map<int, FileID> takes;
    std::map<unsigned long, std::vector<uint64_t>> clusterBytes;
    std::set<unsigned long> fadeIds;
    ImageFd imageFd;
};

}  // namespace clipboardtest

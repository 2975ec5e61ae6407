// RealRI8B: audio rewritten through the streaming engine — crossfade
// operations handed on, and regions reversed or gain-changed into new audio
// files.
//
// Reversing and gain changes never touch the files they read. For every
// region of the source list a new file is made; the region is cut into one
// play-list entry per source cluster (positions inside a cluster in units of
// 16 samples, the cards' grid), each paired with a new cluster of the new
// file, and the pairs go to the streaming engine in batches (at most half
// of Storage::MaxClusters() when reversing, all of it for gain changes).
// The engine itself never touches sample data.
//
// A reversed region's clusters are linked at the head of the new file, so
// the last source cluster, reversed, comes first; the new region starts in
// it after the part of the source cluster that lay beyond the region's end.
// A gain-changed region keeps its clusters in order and its offset in the
// first one.
//
// Failures: without a new file the operation ends, the regions done before
// staying. A region whose source cannot be walked, whose new file finds no
// free cluster, or one of whose batches fails, is not added: its new file
// is deleted (with the clusters already linked to it) and the operation
// ends. The destination list is then shorter than the source list, which
// is how the caller knows.
#include <cmath>
#include <memory>
#include <vector>

#include "control/Controller.h"
#include "engine/RealRI8B.h"
#include "file/FileSystem.h"
#include "filelib/AudioFile.h"
#include "grafix/WaveFormCache.h"
#include "model/Clipboard.h"
#include "model/NPEData.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/System.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "storage/Storage.h"

namespace {

enum class Rewrite { Reverse, Gain };

const char *Tag(Rewrite kind) { return kind == Rewrite::Reverse ? "REVERSE" : "GainChange"; }

// Gain words: 24-bit fractions of a linear gain of 16.
constexpr double kFullScale = 8388607.0;
constexpr long long kLargestFraction = 0x7FFFFF;
constexpr long long kSmallestFraction = -0x800000;
constexpr double kWordSpan = 16777216.0;  // 2^24
constexpr unsigned long kWordMask = 0xFFFFFF;

// linear / 16 x 8,388,607, truncated, as a signed 24-bit word; a gain above
// the largest (+24 dB) is clamped to 0x7FFFFF after the logged assertion.
unsigned long GainFraction(double linear)
{
    double x = linear / 16.0 * kFullScale;
    long long gainFraction = x >= double(kLargestFraction + 1) ? kLargestFraction + 1
                             : x <= double(kSmallestFraction) ? kSmallestFraction
                                                              : (long long)x;
    RTX_ASSERT(gainFraction <= 0x7FFFFF);
    if (gainFraction > kLargestFraction)
        gainFraction = kLargestFraction;
    return (unsigned long)gainFraction & kWordMask;
}

// The fixed gain and fade of a gain change over the selected area.
struct GainPlan {
    long long nStart = 0;   // biased timeline sample
    long long nLength = 0;  // samples
    double begin = 1.0, end = 1.0;  // linear
    double slope = 0.0;             // linear gain per sample
    unsigned long gainFraction = 0;
    unsigned long fadeFraction = 0;
    unsigned long fadeFractionEx = 0;
};

GainPlan PlanGain(double beginDb, double endDb)
{
    GainPlan p;
    const System *system = theController ? theController->System() : nullptr;
    const NPEData *npe = system ? system->NPE() : nullptr;
    if (npe) {
        p.nStart = (long long)npe->FromStart();
        p.nLength = (long long)npe->FromLength();
    }
    p.begin = std::pow(10.0, beginDb / 20.0);
    p.end = std::pow(10.0, endDb / 20.0);
    p.gainFraction = GainFraction(p.begin);
    // A selection of no length has no slope: the begin gain throughout.
    if (p.begin != p.end && p.nLength > 0) {
        p.slope = (p.end - p.begin) / double(p.nLength);
        double x = p.slope / 16.0 * kFullScale;
        if (p.slope < 0)
            x += kWordSpan;
        const double whole = std::trunc(x);
        p.fadeFraction = (unsigned long)(long long)whole & kWordMask;
        p.fadeFractionEx = (unsigned long)(long long)((x - whole) * kWordSpan) & kWordMask;
    }
    Printf("GAIN/FADE: \n");
    Printf("     nStart  = %lld      Start of the selected area\n", p.nStart);
    Printf("     nLength = %lld      Length of the selected area\n", p.nLength);
    Printf("     selectedBeginGain = %f\n", beginDb);
    Printf("     selectedEndGain   = %f\n", endDb);
    Printf("     gainDifference    = %f\n", endDb - beginDb);
    Printf("     gainMultiplier = %d\n", 0);
    Printf("     gainFraction   = %06lx\n", p.gainFraction);
    Printf("     fadeFraction   = %06lx\n", p.fadeFraction);
    Printf("     fadeFractionEx = %06lx\n", p.fadeFractionEx);
    return p;
}

// One batch of work entries and the new clusters that receive them.
struct Batch {
    explicit Batch(int capacity) : entries(size_t(capacity)), clusters(size_t(capacity)) {}
    bool Full() const { return count == int(entries.size()); }
    std::vector<Playlist> entries;
    std::vector<ClusterID> clusters;
    int count = 0;
    long long listStart = 0;  // timeline sample of the first entry's cluster start
};

// One operation over a source list.
struct Job {
    Rewrite kind;
    int track;
    GainPlan gain;
    Batch batch;
};

err::Code ProcessReverse(Batch &b, long long spc)
{
    err::Code rc = theStorage
                       ? theStorage->ReverseAudio(b.entries.data(), b.clusters.data(), b.count, int(spc))
                       : err::NoSCSIDevice;
    PrintError(rc, "Storage ReverseAudio");
    return rc;
}

err::Code ProcessGain(RI8 &engine, const GainPlan &plan, Batch &b, long long spc, bool last)
{
    if (waveFormCache && waveFormCache->Active())
        for (int i = 0; i < b.count; ++i)
            engine.AddNewWaveCluster(int(engine.Logical(b.clusters[size_t(i)]).ID()));
    unsigned long gainFraction = plan.gainFraction;
    if (plan.slope != 0.0) {
        const double gain = plan.begin - double(plan.nStart - b.listStart) * plan.slope;
        gainFraction = GainFraction(gain);
        if (gain < 0)
            Printf("***mult = %f, gm = %08lx, gf = %08lx\n", gain, 0ul, gainFraction);
        if (last)
            Printf("FADE (%d CLUSTERS):\n", b.count);
        else
            Printf("FADE (ALL %d CLUSTERS):\n", b.count);
        Printf("     nListStart = %lld  Start time of the first cluster in the list\n", b.listStart);
        Printf("     Adjust for start of region: from %f to %f\n", plan.begin, gain);
        Printf("     gainMultiplier = %d\n", 0);
        Printf("     gainFraction   = %06lx\n", gainFraction);
    }
    err::Code rc = theStorage ? theStorage->GainChange(b.entries.data(), b.clusters.data(), gainFraction, 0,
                                                                   plan.fadeFraction, plan.fadeFractionEx,
                                                                   (unsigned long)b.count, int(spc))
                              : err::NoSCSIDevice;
    PrintError(rc, "Storage GainChange");
    return rc;
}

err::Code ProcessBatch(RI8 &engine, Job &job, long long spc, bool last)
{
    err::Code rc = job.kind == Rewrite::Reverse ? ProcessReverse(job.batch, spc)
                                                : ProcessGain(engine, job.gain, job.batch, spc, last);
    job.batch.count = 0;
    return rc;
}

// How one region ended.
enum class Outcome { Done, NoFile, Failed };

// Walks one source region into a new file; on Done, *made is the new region.
Outcome RewriteRegion(RI8 &engine, Job &job, const Region &source, Region **made)
{
    const char *tag = Tag(job.kind);
    const long long spc = (long long)source.SamplesPerCluster();
    const long long length = (long long)source.Length();
    const long long offset = (long long)source.Sample2Offset(source.StartSample());
    if (spc < 16 || offset < 0 || length <= 0) {
        Printf("%s: Bad region (offset %lld, length %lld)\n", tag, offset, length);
        return Outcome::Failed;
    }
    long long remaining = length / 16;
    const long long firstIndex = offset / spc;
    long long inUnits = (offset % spc) / 16;

    FileID fid;
    std::unique_ptr<AudioFile> file(
        engine.GetNewFile(&fid, job.track, FileSystem::Samples2Bytes(SampleNumber(length)), 0, 0));
    if (!file) {
        Printf("%s: Can't create file\n", tag);
        return Outcome::NoFile;
    }
    const int bytesPerSample = theController ? theController->AudioBytesPerSample() : 3;
    // The header rewrite answers NoError on every volume.
    (void)engine.UpdateFileInfo(
        file.get(),
        {.length = (unsigned long)(length * bytesPerSample), .start = source.StartSample(), .track = job.track});

    // From here on a failure deletes the new file again.
    auto fail = [&](const char *why) {
        Printf("%s: %s\n", tag, why);
        job.batch.count = 0;
        file.reset();
        PrintError(engine.DeleteFile(fid, 1), tag);
        return Outcome::Failed;
    };
    std::unique_ptr<AudioFile> from(engine.GetFile(source.File()));
    unsigned long cluster = from ? from->FirstAudioCluster() : 0;
    if (from && firstIndex > 0 && from->IsValidCluster(cluster))
        cluster = from->NextCluster(cluster, (unsigned long)firstIndex);
    if (!from || !from->IsValidCluster(cluster))
        return fail("Can't find the source clusters");

    int flags = job.kind == Rewrite::Reverse ? RFATFile::kAddAtHead : RFATFile::kNewChain;
    long long tail = 0, newOffset = 0;
    long long clusterStart = (long long)source.StartSample() - inUnits * 16;
    job.batch.count = 0;
    for (;;) {
        Playlist entry;
        entry.Cluster(from->RawAudioCluster(cluster));
        const long long in = inUnits * 16;
        entry.InSample((unsigned long)in);
        bool last = false;
        if (spc / 16 < inUnits + remaining) {
            entry.OutSample((unsigned long)spc);
            remaining -= spc / 16 - inUnits;
            inUnits = 0;
        } else {
            const long long end = (inUnits + remaining) * 16;
            entry.OutSample((unsigned long)end);
            tail = spc - end;
            last = true;
        }
        long long extra = 0;
        if (job.kind == Rewrite::Reverse) {
            extra = last ? tail : 0;
        } else if (flags & RFATFile::kNewChain) {
            extra = in;
            newOffset = in;
        }
        unsigned long fresh = 0;
        const long long bytes = (long long)entry.SampleCount() + extra;
        if (file->AddCluster(&fresh, FileSystem::Samples2Bytes(SampleNumber(bytes)), &flags) != 0)
            return fail("Can't find free clusters");
        Batch &b = job.batch;
        if (b.count == 0)
            b.listStart = clusterStart;
        b.entries[size_t(b.count)] = entry;
        b.clusters[size_t(b.count)] = ClusterID(fresh);
        ++b.count;
        if (b.Full() && ProcessBatch(engine, job, spc, false) != 0)
            return fail("Batch failed");
        if (last)
            break;
        cluster = from->NextCluster(cluster, 1);
        clusterStart += spc;
        if (!from->IsValidCluster(cluster))
            return fail("Can't find the source clusters");
    }
    if (job.batch.count > 0 && ProcessBatch(engine, job, spc, true) != 0)
        return fail("Batch failed");
    file.reset();

    SampleNumber start = source.StartSample();
    if (job.kind == Rewrite::Reverse) {
        const System *system = theController ? theController->System() : nullptr;
        const Clipboard *clip = system ? system->Clip() : nullptr;
        const long long span = clip ? (long long)clip->Length() : 0;
        start = SampleNumber(span - (long long)source.StartSample().Unbias() - length).Bias();
        newOffset = tail;
    }
    *made = new Region(start, fid, SampleNumber(newOffset), SampleNumber(length));
    if (!*made) {
        Printf("%s: No region\n", tag);
        PrintError(engine.DeleteFile(fid, 1), tag);
        return Outcome::Failed;
    }
    return Outcome::Done;
}

err::Code RewriteList(RI8 &engine, Job &job, ::RegionList *source, ::RegionList *destination)
{
    if (!source || !destination || source == destination)
        return err::NoError;
    for (void *pos = source->GetHeadPosition(); pos;) {
        const Region *region = source->GetNext(pos);
        if (!region)
            continue;
        Region *made = nullptr;
        Outcome outcome = RewriteRegion(engine, job, *region, &made);
        if (outcome == Outcome::NoFile)
            return err::DiskFull;
        if (outcome == Outcome::Failed)
            return err::CantExecuteCommand;
        if (job.kind == Rewrite::Reverse)
            destination->AddHead(made, DelRegion);
        else
            destination->AddTail(made, DelRegion);
    }
    return err::NoError;
}

}  // namespace

err::Code RealRI8B::MungeClusters(const MungeOp *ops, int count, int samplesPerCluster)
{
    if (!ops || count <= 0)
        return err::NoError;
    err::Code rc = theStorage
                       ? theStorage->ComputeMungeBlock(ops, (unsigned short)count, samplesPerCluster)
                       : err::NoSCSIDevice;
    PrintError(rc, "Storage Munge");
    return rc;
}

err::Code RealRI8B::ReverseAudio(int track, ::RegionList *source, ::RegionList *destination)
{
    Job job{Rewrite::Reverse, track, GainPlan{}, Batch(Storage::MaxClusters() / 2)};
    return RewriteList(*this, job, source, destination);
}

err::Code RealRI8B::GainChange(int track, ::RegionList *source, ::RegionList *destination, double beginGain,
                               double endGain)
{
    Job job{Rewrite::Gain, track, PlanGain(beginGain, endGain), Batch(Storage::MaxClusters())};
    return RewriteList(*this, job, source, destination);
}

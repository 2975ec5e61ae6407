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

#include "engine/EngineContext.h"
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
                             : x <= double(kSmallestFraction)  ? kSmallestFraction
                                                               : (long long)x;
    RTX_ASSERT(gainFraction <= 0x7FFFFF);
    if (gainFraction > kLargestFraction)
        gainFraction = kLargestFraction;
    return (unsigned long)gainFraction & kWordMask;
}

// The fixed gain and fade of a gain change over the selected area.
struct GainPlan {
    long long nStart = 0;           // biased timeline sample
    long long nLength = 0;          // samples
    double begin = 1.0, end = 1.0;  // linear
    double slope = 0.0;             // linear gain per sample
    unsigned long gainFraction = 0;
    unsigned long fadeFraction = 0;
    unsigned long fadeFractionEx = 0;
};

GainPlan PlanGain(double beginDb, double endDb)
{
    GainPlan p;
    const EngineContext *view = EngineContext::Current();
    const System *system = view ? view->System() : nullptr;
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
    err::Code rc = theStorage ? theStorage->ReverseAudio(b.entries.data(), b.clusters.data(), b.count, int(spc))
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
    err::Code rc = theStorage
                       ? theStorage->GainChange(b.entries.data(), b.clusters.data(), gainFraction, 0, plan.fadeFraction,
                                                plan.fadeFractionEx, (unsigned long)b.count, int(spc))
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

// The walk of one region over its source clusters, in 16-sample units.
struct RegionWalk {
    long long spc = 0;           // samples per cluster
    long long length = 0;        // the region's samples
    long long remaining = 0;     // units still to take
    long long inUnits = 0;       // where the next entry starts in its cluster
    long long clusterStart = 0;  // timeline sample of the current cluster's start
    long long tail = 0;          // samples after the last entry's end in its cluster
    long long newOffset = 0;     // the new region's offset into its file
};

// Sets the next entry's in and out samples; true when it is the region's
// last.
bool NextEntry(RegionWalk &w, Playlist *entry)
{
    entry->InSample((unsigned long)(w.inUnits * 16));
    if (w.spc / 16 < w.inUnits + w.remaining) {
        entry->OutSample((unsigned long)w.spc);
        w.remaining -= w.spc / 16 - w.inUnits;
        w.inUnits = 0;
        return false;
    }
    const long long end = (w.inUnits + w.remaining) * 16;
    entry->OutSample((unsigned long)end);
    w.tail = w.spc - end;
    return true;
}

// Gives the entry a new cluster of the file and queues both, rendering a
// full batch; the failure's reason, else null.
const char *QueueEntry(RI8 &engine, Job &job, AudioFile &file, RegionWalk &w, const Playlist &entry, bool last,
                       int *flags)
{
    const long long in = (long long)entry.InSample();
    long long extra = 0;
    if (job.kind == Rewrite::Reverse) {
        extra = last ? w.tail : 0;
    } else if (*flags & RFATFile::kNewChain) {
        extra = in;
        w.newOffset = in;
    }
    unsigned long fresh = 0;
    const long long bytes = (long long)entry.SampleCount() + extra;
    if (file.AddCluster(&fresh, FileSystem::Samples2Bytes(SampleNumber(bytes)), flags) != 0)
        return "Can't find free clusters";
    Batch &b = job.batch;
    if (b.count == 0)
        b.listStart = w.clusterStart;
    b.entries[size_t(b.count)] = entry;
    b.clusters[size_t(b.count)] = ClusterID(fresh);
    ++b.count;
    if (b.Full() && ProcessBatch(engine, job, w.spc, false) != 0)
        return "Batch failed";
    return nullptr;
}

// Walks the source clusters from `cluster` into the new file and renders
// them; the failure's reason, else null.
const char *CopyClusters(RI8 &engine, Job &job, AudioFile &from, unsigned long cluster, AudioFile &file, RegionWalk &w)
{
    int flags = job.kind == Rewrite::Reverse ? RFATFile::kAddAtHead : RFATFile::kNewChain;
    job.batch.count = 0;
    for (;;) {
        Playlist entry;
        entry.Cluster(from.RawAudioCluster(cluster));
        const bool last = NextEntry(w, &entry);
        if (const char *why = QueueEntry(engine, job, file, w, entry, last, &flags))
            return why;
        if (last)
            break;
        cluster = from.NextCluster(cluster, 1);
        w.clusterStart += w.spc;
        if (!from.IsValidCluster(cluster))
            return "Can't find the source clusters";
    }
    if (job.batch.count > 0 && ProcessBatch(engine, job, w.spc, true) != 0)
        return "Batch failed";
    return nullptr;
}

// The new file of a region; null when none could be made. Its header is
// queued once the region it holds is placed (HeaderFor).
AudioFile *NewTargetFile(RI8 &engine, const Job &job, long long length, FileID *fid)
{
    return engine.GetNewFile(fid, job.track, FileSystem::Samples2Bytes(SampleNumber(length)), 0, 0);
}

// The broadcast-wave header of a rewritten file: the placed region tells
// where the file's frame 0 lies on the timeline.
void HeaderFor(RI8 &engine, const Job &job, AudioFile *file, const Region &placed)
{
    const EngineContext *view = EngineContext::Current();
    const long long bytesPerSample = view ? view->AudioBytesPerSample() : 3;
    // The header rewrite answers NoError on every volume.
    (void)engine.UpdateFileInfo(file, {.length = (unsigned long)((long long)placed.Length() * bytesPerSample),
                                       .offset = (unsigned long)((long long)placed.FileOffset() * bytesPerSample),
                                       .start = placed.StartSample(),
                                       .track = job.track});
}

// The new region over the rewritten file: a reversed region mirrored
// within the clipboard's span, starting at the first cluster's tail.
Region *PlacedRegion(const Job &job, const Region &source, FileID fid, const RegionWalk &w)
{
    SampleNumber start = source.StartSample();
    long long newOffset = w.newOffset;
    if (job.kind == Rewrite::Reverse) {
        const EngineContext *view = EngineContext::Current();
        const System *system = view ? view->System() : nullptr;
        const Clipboard *clip = system ? system->Clip() : nullptr;
        const long long span = clip ? (long long)clip->Length() : 0;
        start = SampleNumber(span - (long long)source.StartSample().Unbias() - w.length).Bias();
        newOffset = w.tail;
    }
    return new Region(start, fid, SampleNumber(newOffset), SampleNumber(w.length));
}

// Walks one source region into a new file; on Done, *made is the new region.
Outcome RewriteRegion(RI8 &engine, Job &job, const Region &source, Region **made)
{
    const char *tag = Tag(job.kind);
    RegionWalk w;
    w.spc = (long long)source.SamplesPerCluster();
    w.length = (long long)source.Length();
    const long long offset = (long long)source.Sample2Offset(source.StartSample());
    if (w.spc < 16 || offset < 0 || w.length <= 0) {
        Printf("%s: Bad region (offset %lld, length %lld)\n", tag, offset, w.length);
        return Outcome::Failed;
    }
    w.remaining = w.length / 16;
    const long long firstIndex = offset / w.spc;
    w.inUnits = (offset % w.spc) / 16;

    FileID fid;
    std::unique_ptr<AudioFile> file(NewTargetFile(engine, job, w.length, &fid));
    if (!file) {
        Printf("%s: Can't create file\n", tag);
        return Outcome::NoFile;
    }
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
    w.clusterStart = (long long)source.StartSample() - w.inUnits * 16;
    if (const char *why = CopyClusters(engine, job, *from, cluster, *file, w))
        return fail(why);

    *made = PlacedRegion(job, source, fid, w);
    if (!*made) {
        Printf("%s: No region\n", tag);
        file.reset();
        PrintError(engine.DeleteFile(fid, 1), tag);
        return Outcome::Failed;
    }
    HeaderFor(engine, job, file.get(), **made);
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
    err::Code rc =
        theStorage ? theStorage->ComputeMungeBlock(ops, (unsigned short)count, samplesPerCluster) : err::NoSCSIDevice;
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

// The engine's slice that keeps the waveform overview levels on the audio
// volumes: the per-volume queues of cluster entries, saving them into and
// loading them from each volume's "\WAVEFORM\WAVE00.RAW", and the checks
// over the loaded levels.
//
// The waveform file holds one slot of b = WaveBytesPerCluster() bytes per
// cluster of the volume, in cluster order: slot c starts at byte c × b and
// holds the cluster's levels from its first sample, one per 512 samples.
// A slot byte that carries no level (beyond the cluster's levels, or never
// written) is 0xFF, which reads as unknown.
//
// Nothing here stops an operation: a file that cannot be opened skips its
// volume, a failed read or write ends that volume's pass with its log line,
// and levels not read stay unknown. Everything runs on the controller task.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/EngineContext.h"
#include "engine/FlattenCluster.h"
#include "engine/RI8.h"
#include "engine/WaveRecords.h"
#include "filelib/AudioFile.h"
#include "grafix/WaveFormCache.h"
#include "model/Clipboard.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/System.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "settings/MorvaGlobals.h"
#include "volume/FileBuffer.h"
#include "volume/FileVolume.h"

namespace {

constexpr char kWaveFile[] = "\\WAVEFORM\\WAVE00.RAW";

bool CacheActive() { return waveFormCache && waveFormCache->Active(); }

int SlotBytes() { return waveFormCache ? waveFormCache->WaveBytesPerCluster() : 0; }

int EntryOrder(WaveEntry *a, WaveEntry *b) { return a->ID() < b->ID() ? -1 : a->ID() > b->ID() ? 1 : 0; }

// The level nearest to a timeline position, also before the origin (the
// cache's own rounding truncates towards zero there).
long long NearestLevel(long long t) { return (t + 256 >= 0 ? t + 256 : t + 256 - 511) / 512; }

// The clipboard's overview phase (Clipboard::OverviewPhase): its levels lie
// on the source track's grid, so clip time t has the clip's level
// nearest(t + phase). 0 without a clipboard.
long long ClipboardPhase()
{
    const EngineContext *view = EngineContext::Current();
    const ::System *system = view ? view->System() : nullptr;
    const Clipboard *clip = system ? system->Clip() : nullptr;
    return clip ? (long long)clip->OverviewPhase() : 0;
}

// Where a region's levels lie in its file and on the timeline, in
// unbiased samples: the part before the timeline's origin is left out.
struct RegionSpan {
    long long start = 0;   // timeline position of the first sample kept
    long long offset = 0;  // file offset of that sample
    long long length = 0;  // samples kept
};

bool SpanOf(const Region &r, RegionSpan *span)
{
    span->start = (long long)r.StartSample().Unbias();
    span->offset = (long long)r.FileOffset();
    span->length = (long long)r.Length();
    if (span->start < 0) {
        // Entries start at the cluster that plays at the origin.
        span->offset -= span->start;
        span->length += span->start;
        span->start = 0;
    }
    return span->length > 0 && span->offset >= 0;
}

void CloseWaveFile(FileVolume *volume, FileBuffer *file)
{
    if (!file)
        return;
    if (!volume || volume->FileClose(file) != err::NoError)
        delete file;  // a failed close leaves the handle to us
}

}  // namespace

FileBuffer *RI8::OpenWaveFile(FileVolume *volume, int mode)
{
    FileBuffer *file = nullptr;
    if (!volume)
        return nullptr;
    err::Code rc = volume->FileOpen(&file, kWaveFile, mode, false, false);
    if (rc != err::NoError) {
        Printf("Can't open %d:%s [%s]\n", volume->VolumeID(), kWaveFile, ErrorText(rc));
        if (file)
            delete file;
        return nullptr;
    }
    // Slots are written in place: closing must not cut the file after the
    // last slot written, which would drop the levels of every later
    // cluster (and free the file's clusters past it).
    if (mode != FileBuffer::kRead)
        file->TruncateFlag(0);
    return file;
}

void RI8::CloseWaveFile(FileVolume *volume, FileBuffer *file) { ::CloseWaveFile(volume, file); }

// ---- queues ----------------------------------------------------------------

void RI8::ResetWaveClusterLists()
{
    for (int id = 0; id < kVolumeIDs; ++id) {
        Printf("Resetting clusters list %d\n", volumeWaveEntries[id].numberOfItems());
        volumeWaveEntries[id].empty();
        waveVolumes[id] = WaveVolume{};
    }
    waveClusters.empty();
}

void RI8::QueueWaveEntry(FileVolume *volume, WaveEntry *entry)
{
    const int id = volume ? volume->VolumeID() : -1;
    if (id < 0 || id >= kVolumeIDs) {
        delete entry;
        return;
    }
    entry->Volume(id);
    volumeWaveEntries[id].addToTail(entry);
    waveVolumes[id].volume = volume;
    waveVolumes[id].lastCluster = entry->ID();
    ++waveVolumes[id].count;
}

void RI8::AddSaveWaveEntry(Region *region, int track, const WaveEntryOptions &options)
{
    AddWaveEntries(region, track, options, true);
}

void RI8::AddReadWaveEntry(Region *region, int track, const WaveEntryOptions &options)
{
    AddWaveEntries(region, track, options, false);
}

// One entry per cluster the region plays. Save entries take the cache's
// levels now; read entries say where the slot's levels go.
//
// With s samples per cluster, L = s / 512 + 1 levels per slot and the
// region's first sample at level o of its first cluster: the first save
// entry carries the levels from o to the slot's end (to the region's end
// when the region lies inside the one cluster), the others whole slots.
// Read entries carry, for each cluster, the levels up to the next cluster's
// first index, and for the last cluster up to the region's end, so a load
// never paints levels beyond the region.
//
// A slot's levels lie on one grid: level m of a cluster whose first sample
// plays at t is the timeline's level nearest(t) + m. The first entry
// starts at the level nearest the region's start, and o is taken on that
// grid (that level less nearest(t)), not rounded from the lead-in on its
// own: the two roundings can differ by one, and a region that starts
// inside a cluster (the clipboard's, whose handle is not on the 512 grid)
// would otherwise show that whole cluster one level off. A clipboard's
// clusters are placed with its phase, on the grid of the track it was
// copied from: their slots hold that track's levels.
void RI8::AddWaveEntries(Region *region, int track, const WaveEntryOptions &options, bool save)
{
    AudioFile *file = region ? region->AudioFile() : nullptr;
    if (!file) {
        Printf("%s: No AudioFile - Project has errors??\n", save ? "AddSaveWaveEntry" : "AddReadWaveEntry");
        return;
    }
    RegionSpan span;
    FileVolume *volume = file->Volume();
    const long long s = volume ? (long long)volume->SamplesPerCluster() : (long long)region->SamplesPerCluster();
    if (s <= 0 || !SpanOf(*region, &span))
        return;
    const int levels = WaveFormCache::SampleToIndex(SampleNumber(s), 0) + 1;
    const long long k0 = span.offset / s;
    const long long lead = span.offset % s;
    const long long clusters = (span.offset + span.length - 1) / s - k0 + 1;
    // A clipboard's levels lie on its source track's grid, which its phase
    // gives; a track's on its own.
    const long long phase = options.clipboard ? ClipboardPhase() : 0;
    const int endIndex = int(NearestLevel(span.start + span.length + phase));
    const long long clusterStart = span.start - lead;  // timeline position of cluster k0's first sample
    auto clusterIndex = [&](long long j) { return NearestLevel(clusterStart + j * s + phase); };
    const int firstIndex = int(NearestLevel(span.start + phase));
    const int firstOffset = int(std::clamp<long long>(firstIndex - clusterIndex(0), 0, levels));

    if (options.wholeFile) {
        QueueWholeFileEntries(file, region->File(), int(k0 + clusters), int(s), save && options.allocate);
        return;
    }
    unsigned long c = file->FirstAudioCluster();
    for (long long k = 0; k < k0 + clusters && file->IsValidCluster(c); ++k, c = file->NextCluster(c, 1)) {
        if (k < k0)
            continue;
        const long long j = k - k0;
        WaveEntry::Span e;
        e.id = int(c);
        e.track = track;
        e.offset = j == 0 ? firstOffset : 0;
        e.index = j == 0 ? firstIndex : int(clusterIndex(j));
        if (save) {
            e.count = levels - e.offset;
            if (clusters == 1)
                e.count = std::min(e.count, endIndex - e.index);
        } else {
            const long long next = j + 1 < clusters ? clusterIndex(j + 1) : endIndex;
            e.count = int(std::min<long long>(levels - e.offset, next - e.index));
        }
        if (e.count <= 0)
            continue;
        QueueWaveEntry(volume,
                       new WaveEntry(e, int(s), save && options.allocate,
                                     options.clipboard ? WaveEntry::Source::Clipboard : WaveEntry::Source::Track));
    }
}

// Whole-file entries: every valid cluster of the file from its first up to
// the region's last, each with its position in the file and the file's
// cluster count. They carry no timeline span; a save writes their buffers
// (all unknown), so the file's slots read as having no levels until they
// are made again.
void RI8::QueueWholeFileEntries(AudioFile *file, FileID fid, int clusters, int samples, bool allocate)
{
    FileVolume *volume = file->Volume();
    const unsigned long first = file->FirstAudioCluster();
    const unsigned long chain = file->IsValidCluster(first) ? file->ChainCount(first) : 0;
    unsigned long c = first;
    for (int k = 0; k < clusters && file->IsValidCluster(c); ++k, c = file->NextCluster(c, 1)) {
        WaveEntry::WholeFile whole;
        whole.volume = volume ? volume->VolumeID() : -1;
        whole.file = fid;
        whole.clusters = chain;
        whole.id = int(c);
        whole.position = (unsigned long)k;
        QueueWaveEntry(volume, new WaveEntry(whole, samples, allocate, false));
    }
}

void RI8::GenerateWaveEntries()
{
    const int open = OpenRecordStreams();
    if (!MORVA_recordDebug.IsZero())
        Printf("Open streams %d -- Generating Wave Entries\n", open);
    if (open != 0)
        return;
    if (CacheActive()) {
        for (WaveRegion *w = waveRegions.peekHead(); w; w = waveRegions.next(w))
            AddSaveWaveEntry(w->TheRegion(), w->Track(), WaveEntryOptions{});
    }
    waveRegions.empty();
}

// ---- saving ----------------------------------------------------------------

void RI8::SaveWaveEntries(int bufferFirst)
{
    if (bufferFirst)
        BufferWaveClusterData(0);
    const int b = SlotBytes();
    std::vector<unsigned char> slot(size_t(std::max(b, 0)));
    for (int id = 0; id < kVolumeIDs; ++id) {
        CDList<WaveEntry> &queue = volumeWaveEntries[id];
        if (queue.isEmpty())
            continue;
        FileVolume *volume = waveVolumes[id].volume ? waveVolumes[id].volume : Volume(id);
        FileBuffer *file = b > 0 ? OpenWaveFile(volume, FileBuffer::kReadWrite) : nullptr;
        if (file) {
            queue.sort(EntryOrder);
            for (WaveEntry *e = queue.peekHead(); e; e = queue.next(e)) {
                // The slot takes the entry's levels and unknown beyond them
                // (a 24-bit cluster's levels fill only part of its slot).
                std::memset(slot.data(), 0xFF, slot.size());
                if (e->DataBuf())
                    std::memcpy(slot.data(), e->DataBuf(), size_t(std::min(b, e->BufferSize())));
                int done = 0;
                err::Code rc = file->Seek((unsigned long)e->ID() * (unsigned long)b);
                if (rc == err::NoError)
                    rc = file->Write(slot.data(), b, &done);
                if (rc != err::NoError || done != b) {
                    Printf("SaveWaveEntries write failed\n");
                    break;
                }
            }
        }
        queue.empty();
        CloseWaveFile(volume, file);
        waveVolumes[id] = WaveVolume{};
    }
}

// ---- loading ---------------------------------------------------------------

void RI8::ReadWaveEntries()
{
    const int b = SlotBytes();
    for (int id = 0; id < kVolumeIDs; ++id) {
        CDList<WaveEntry> &queue = volumeWaveEntries[id];
        if (queue.isEmpty())
            continue;
        FileVolume *volume = waveVolumes[id].volume ? waveVolumes[id].volume : Volume(id);
        FileBuffer *file = b > 0 && waveFormCache ? OpenWaveFile(volume, FileBuffer::kRead) : nullptr;
        if (file) {
            queue.sort(EntryOrder);
            for (WaveEntry *e = queue.peekHead(); e; e = queue.next(e))
                if (!ReadWaveEntry(file, *e, b)) {
                    Printf("ReadWaveEntries failed\n");
                    break;
                }
        }
        queue.empty();
        CloseWaveFile(volume, file);
        waveVolumes[id] = WaveVolume{};
    }
    for (int t = 0; t < kTracks; ++t)
        CheckWaveIntegrity(t);
}

// Reads an entry's levels from its slot straight into the track's cache
// levels; an entry that does not fit the cache, or a slot past the file's
// end, is left alone (its levels stay unknown). False on a read error.
bool RI8::ReadWaveEntry(FileBuffer *file, const WaveEntry &e, int b)
{
    const int count = std::min(e.Count(), b - e.Offset());
    // The index comes from a region's place on the timeline and may lie
    // anywhere up to the largest int: the sum is taken wide.
    if (count <= 0 || e.Index() < 0 || (long long)e.Index() + count >= waveFormCache->TrackSize(e.Track()))
        return true;
    const long long at = (long long)e.ID() * b + e.Offset();
    if (at + count > file->FileSize())
        return true;
    unsigned char *levels = waveFormCache->TrackWaveData(e.Track(), e.Index());
    if (!levels)
        return true;
    int done = 0;
    err::Code rc = file->Seek((unsigned long)at);
    if (rc == err::NoError)
        rc = file->Read(levels, count, &done);
    return rc == err::NoError && done == count;
}

void RI8::BulkWaveEntries(int track)
{
    if (!ValidTrack(track) || !waveFormCache)
        return;
    waveFormCache->Reset(track);
    if (const ::RegionList *list = RegionList(track))
        for (Region *r : RegionsOf(*list))
            AddReadWaveEntry(r, track, WaveEntryOptions{});
    waveFormCache->ResetFirstAudibleIndex(track, SampleNumber(0));
    waveFormCache->ResetLastAudibleIndex(track, SampleNumber(0));
}

void RI8::GetWaveData()
{
    for (int t = 0; t < kTracks; ++t)
        BulkWaveEntries(t);
    ReadWaveEntries();
}

void RI8::GetWaveData(int track)
{
    BulkWaveEntries(track);
    ReadWaveEntries();
}

// ---- checks ----------------------------------------------------------------

// Each run of regions that adjoin on the timeline is one stretch of levels
// for the cache's check of single missing levels.
void RI8::CheckWaveIntegrity(int track)
{
    const ::RegionList *list = RegionList(track);
    if (!list || !waveFormCache)
        return;
    const std::vector<Region *> regions = RegionsOf(*list);
    for (size_t i = 0; i < regions.size();) {
        size_t j = i;
        while (j + 1 < regions.size() &&
               (long long)regions[j + 1]->StartSample() == (long long)regions[j]->EndSample() + 1)
            ++j;
        waveFormCache->CheckIntegrity(track, regions[i]->StartSample().Unbias(), regions[j]->EndSample().Unbias());
        i = j + 1;
    }
    if (!regions.empty()) {
        waveFormCache->ResetFirstAudibleIndex(track, regions.front()->StartSample().Unbias());
        waveFormCache->ResetLastAudibleIndex(track, regions.back()->EndSample().Unbias());
    }
}

int RI8::GetFirstRegionFillOffset(Region *region)
{
    AudioFile *file = region ? region->AudioFile() : nullptr;
    const int b = SlotBytes();
    FileBuffer *wave = file && b > 0 ? OpenWaveFile(file->Volume(), FileBuffer::kRead) : nullptr;
    if (!wave)
        return 0;
    std::vector<unsigned char> slot(size_t(b), 0);
    int done = 0;
    const unsigned long first = file->FirstAudioCluster();
    if (wave->Seek(first * (unsigned long)b) != err::NoError || wave->Read(slot.data(), b, &done) != err::NoError)
        done = 0;
    CloseWaveFile(file->Volume(), wave);
    int fill = 0;
    while (fill < done && slot[size_t(fill)] == 0xFF)
        ++fill;
    return fill;
}

int RI8::CheckClusterForFFs(Region *region, int track, unsigned long, unsigned long cluster)
{
    if (!region || !waveFormCache)
        return 0;
    const long long spc = (long long)region->SamplesPerCluster();
    const int levels = WaveFormCache::WaveSamplesPerCluster(int(spc));
    const long long at = (long long)region->StartSample().Unbias() + (long long)cluster * spc;
    const int index = WaveFormCache::SampleToIndex(SampleNumber(at), 1);
    if (index < 0 || index + levels > waveFormCache->TrackSize(track) + 1)
        return 0;
    const unsigned char *data = waveFormCache->TrackWaveData(track, index);
    return data && std::find(data, data + levels, 0xFF) != data + levels ? 1 : 0;
}

void RI8::PrintWaveEntries()
{
    for (int id = 0; id < kVolumeIDs; ++id) {
        const CDList<WaveEntry> &queue = volumeWaveEntries[id];
        if (queue.isEmpty())
            continue;
        for (WaveEntry *e = queue.peekHead(); e; e = queue.next(e))
            Printf("ID %d Off %d Ind %d Cnt %d Buf %d\n", e->ID(), e->Offset(), e->Index(), e->Count(),
                   e->BufferSize());
        Printf("Total entries %d for volume %d\n", queue.numberOfItems(), id);
    }
}

std::vector<Region *> RI8::RegionsOf(const ::RegionList &list)
{
    std::vector<Region *> regions;
    regions.reserve(size_t(list.GetCount()));
    for (void *pos = list.GetHeadPosition(); pos;)
        if (Region *r = list.GetNext(pos))
            regions.push_back(r);
    return regions;
}

// ---- rewritten clusters ----------------------------------------------------

// Whether the region's file chain, over the clusters the region plays,
// holds the cluster (its table number or its logical id).
bool RI8::RegionHoldsCluster(Region *region, unsigned long cluster) const
{
    AudioFile *file = region ? region->AudioFile() : nullptr;
    if (!file)
        return false;
    const long long n = (long long)region->StartClusterOffset() + (long long)region->ClusterCount();
    unsigned long c = file->FirstAudioCluster();
    for (long long k = 0; k < n && file->IsValidCluster(c); ++k, c = file->NextCluster(c, 1))
        if (c == cluster || Logical(file->RawAudioCluster(c)).ID() == cluster)
            return true;
    return false;
}

namespace {

// The clipboard's list of a track; null without a clipboard.
::RegionList *ClipboardList(int track)
{
    const EngineContext *view = EngineContext::Current();
    const ::System *system = view ? view->System() : nullptr;
    const Clipboard *clip = system ? system->Clip() : nullptr;
    return clip ? clip->List(track) : nullptr;
}

}  // namespace

// The first region of the list that plays the cluster.
Region *RI8::RegionOfCluster(const ::RegionList *list, unsigned long cluster) const
{
    if (!list)
        return nullptr;
    for (Region *r : RegionsOf(*list))
        if (RegionHoldsCluster(r, cluster))
            return r;
    return nullptr;
}

// Queues save entries for the first region of the track's list, then of
// its clipboard list, that plays the cluster (the track's or the
// clipboard's levels); false when neither plays it.
bool RI8::BufferClusterOf(int track, unsigned long cluster)
{
    if (Region *r = RegionOfCluster(RegionList(track), cluster)) {
        AddSaveWaveEntry(r, track, WaveEntryOptions{});
        return true;
    }
    if (Region *r = RegionOfCluster(ClipboardList(track), cluster)) {
        AddSaveWaveEntry(r, track, WaveEntryOptions{.clipboard = true});
        return true;
    }
    return false;
}

void RI8::SaveTrackWaveClusterData(int track)
{
    constexpr int kSaveEvery = 256;
    int found = 0;
    for (WaveClusterID *w = waveClusters.peekHead(); w;) {
        WaveClusterID *next = waveClusters.next(w);
        if (BufferClusterOf(track, w->ID())) {
            delete waveClusters.remove(w);
            if (++found % kSaveEvery == 0)
                SaveWaveEntries(0);
        }
        w = next;
    }
    SaveWaveEntries(0);
    waveClusters.empty();
}

// Mode 0: each queued rewritten cluster not yet saved is searched on the
// 48 tracks, then on the 48 clipboard lists. Mode 1 (a reversed clip):
// every region of the clipboard lists, with the clipboard's levels.
void RI8::BufferWaveClusterData(int mode)
{
    if (mode == 0) {
        for (WaveClusterID *w = waveClusters.peekHead(); w; w = waveClusters.next(w)) {
            for (int t = 0; t < kTracks && !w->Saved(); ++t)
                if (Region *r = RegionOfCluster(RegionList(t), w->ID())) {
                    AddSaveWaveEntry(r, t, WaveEntryOptions{});
                    w->Saved(1);
                }
            for (int t = 0; t < kTracks && !w->Saved(); ++t)
                if (Region *r = RegionOfCluster(ClipboardList(t), w->ID())) {
                    AddSaveWaveEntry(r, t, WaveEntryOptions{.clipboard = true});
                    w->Saved(1);
                }
        }
        waveClusters.empty();
        return;
    }
    Printf("Reversing a clip cluster IDs %d\n", waveClusters.numberOfItems());
    for (int t = 0; t < kTracks; ++t)
        if (const ::RegionList *list = ClipboardList(t))
            for (Region *r : RegionsOf(*list))
                AddSaveWaveEntry(r, t, WaveEntryOptions{.clipboard = true});
}

// ---- flattening ------------------------------------------------------------

namespace {

// A flattened cluster's slot made complete: unknown levels become silent
// ones, except the first `fill` levels of a filled front, which had no
// audio before the flatten took the cluster for silence and stay unknown.
void CompleteFlattenedSlot(const FlattenCluster &fc, int fill, std::vector<unsigned char> *slot)
{
    const bool front = fc.Kind() == FlattenCluster::FilledFront;
    const size_t from = front ? size_t(fill) : 0;
    if (fc.File() == 0) {
        std::fill(slot->begin(), slot->end(), 0);
        std::fill(slot->begin(), slot->begin() + long(from), 0xFF);
        if (front)
            Printf("Processing silent front cluster for offset %d  fileID %d\n", fill, int(fc.File()));
        return;
    }
    if (front)
        Printf("Processing  front cluster for offset %d fileID %d\n", fill, int(fc.File()));
    std::replace(slot->begin() + long(from), slot->end(), (unsigned char)0xFF, (unsigned char)0);
}

}  // namespace

err::Code RI8::SaveFlattenedWaveEntries(CDList<FlattenCluster> &list, FileVolume *volume, int fill)
{
    const int b = SlotBytes();
    if (!CacheActive() || b <= 0 || !volume)
        return err::NoError;
    FileBuffer *file = OpenWaveFile(volume, FileBuffer::kReadWrite);
    if (!file)
        return err::FileOpenError;
    fill = std::clamp(fill, 0, b);
    std::vector<unsigned char> slot(static_cast<size_t>(b));
    err::Code rc = err::NoError;
    for (FlattenCluster *fc = list.peekHead(); fc && rc == err::NoError; fc = list.next(fc)) {
        if (fc->Kind() <= FlattenCluster::Interior)
            continue;
        const unsigned long at = fc->Cluster() * (unsigned long)b;
        // A slot past the file's end reads as unknown.
        std::fill(slot.begin(), slot.end(), 0xFF);
        int done = 0;
        if (fc->File() != 0) {
            rc = file->Seek(at);
            if (rc == err::NoError && (long long)at < file->FileSize())
                rc = file->Read(slot.data(), b, &done);
            if (rc != err::NoError) {
                Printf("SaveFlattenedWaveEntries read failed\n");
                break;
            }
        }
        CompleteFlattenedSlot(*fc, fill, &slot);
        rc = file->Seek(at);
        if (rc == err::NoError)
            rc = file->Write(slot.data(), b, &done);
        if (rc == err::NoError && done != b)
            rc = err::FileWriteError;
        if (rc != err::NoError)
            Printf("SaveWaveEntries write failed\n");
    }
    CloseWaveFile(volume, file);
    return rc;
}

// ---- the clipboard ---------------------------------------------------------

namespace {

// Longest clipboard whose levels are loaded, in seconds.
constexpr long long kClipboardSeconds = 3600;
// Room kept past the clipboard's clusters in its level buffer, in seconds.
constexpr long long kClipboardSlack = 20;

}  // namespace

void RI8::GetClipBoardWaveData()
{
    const EngineContext *view = EngineContext::Current();
    const ::System *system = view ? view->System() : nullptr;
    const Clipboard *clip = system ? system->Clip() : nullptr;
    if (!CacheActive() || !clip)
        return;
    const long long rate = (long long)view->SampleRate();
    if ((long long)clip->Length() > kClipboardSeconds * rate) {
        Printf("***Don't GetClipBoardWaveData--longer than %d seconds\n", int(kClipboardSeconds));
        return;
    }
    for (int t = 0; t < kTracks; ++t)
        if (::RegionList *list = clip->List(t))
            LoadClipboardList(list, t, rate, "ReadClipboardWaveEntries failed");
}

void RI8::GetWaveData(::RegionList *list, int clipTrack)
{
    const EngineContext *view = EngineContext::Current();
    if (!list || !CacheActive() || clipTrack < 0 || clipTrack >= kTracks)
        return;
    LoadClipboardList(list, clipTrack, view ? (long long)view->SampleRate() : 48000, "GetWaveData read failed");
}

// Sizes the clipboard buffer of `clipTrack` for the list (its clusters'
// slots and 20 seconds more, all unknown) and reads the list's levels
// into it.
void RI8::LoadClipboardList(::RegionList *list, int clipTrack, long long rate, const char *failure)
{
    const std::vector<Region *> regions = RegionsOf(*list);
    const int b = SlotBytes();
    std::vector<unsigned char> &buffer = waveFormCache->WaveClipboard(clipTrack);
    const long long spc = regions.empty() ? 0 : (long long)regions.front()->SamplesPerCluster();
    const long long clusters = spc > 0 ? (long long)list->Length() / spc : 0;
    const long long size = clusters * b + WaveFormCache::SampleToIndex(SampleNumber(kClipboardSlack * rate), 0) + b;
    buffer.assign(size_t(std::max(size, 0LL)), 0xFF);
    for (Region *r : regions)
        AddReadWaveEntry(r, clipTrack, WaveEntryOptions{.allocate = false, .clipboard = true});
    ReadClipBoardWaveEntries(clipTrack, failure);
}

void RI8::ReadClipBoardWaveEntries(int clipTrack, const char *failure)
{
    const int b = SlotBytes();
    std::vector<unsigned char> &buffer = waveFormCache->WaveClipboard(clipTrack);
    for (int id = 0; id < kVolumeIDs; ++id) {
        CDList<WaveEntry> &queue = volumeWaveEntries[id];
        if (queue.isEmpty())
            continue;
        FileVolume *volume = waveVolumes[id].volume ? waveVolumes[id].volume : Volume(id);
        FileBuffer *file = b > 0 ? OpenWaveFile(volume, FileBuffer::kRead) : nullptr;
        if (file) {
            queue.sort(EntryOrder);
            for (WaveEntry *e = queue.peekHead(); e; e = queue.next(e)) {
                const int count = std::min(e->Count(), b - e->Offset());
                if (count <= 0 || e->Index() < 0 || (size_t)e->Index() + (size_t)count >= buffer.size())
                    continue;
                const long long at = (long long)e->ID() * b + e->Offset();
                if (at + count > file->FileSize())
                    continue;
                int done = 0;
                err::Code rc = file->Seek((unsigned long)at);
                if (rc == err::NoError)
                    rc = file->Read(buffer.data() + e->Index(), count, &done);
                if (rc != err::NoError || done != count) {
                    Printf("%s\n", failure);
                    break;
                }
            }
        }
        queue.empty();
        CloseWaveFile(volume, file);
        waveVolumes[id] = WaveVolume{};
    }
}

// The controller's side of the waveform overviews: the steps that keep the
// overview cache and the volumes' waveform files in step with what the
// controller does to the song. The engine queues the levels of every new
// take and of every rewritten cluster; the controller has them written out
// when it opens, closes, undoes or redoes an edit and when it saves the
// project, reloads the overview of every track an undo exchanges, clears
// the queues after an aborted recording, and loads the overviews of a
// project it goes to.
//
// Every step runs only while the waveform switch is on and the cache is
// active: with either off no waveform operation of the engine is called and
// no overview byte changes. Everything runs on the controller task.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "control/Controller.h"
#include "control/EditPrimitives.h"
#include "engine/RI8.h"
#include "grafix/WaveFormCache.h"
#include "model/Clipboard.h"
#include "model/NPEData.h"
#include "model/Song.h"
#include "model/System.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXDriver.h"
#include "settings/Options.h"

namespace {

constexpr long long kZero = SampleNumber::ZeroBias();
// Where an edit's crossfades lie around its edges.
enum XfadePosition { kMid = 0, kPre = 1, kPost = 2 };
enum PasteKind { kForward = 0, kBackward = 1 };
constexpr int kInsertMode = 0;
// The clipboard's handle on each side: the longest crossfade, in ms.
constexpr int kHandleMs = 9999;

// How far a placing's overview edges reach, by crossfade position, with
// x2 = half a crossfade and xl = a whole one in overview bytes: the lead-in
// a before the landing point, the edge widths p (before) and q (after), and
// the extra width w the placed bytes carry.
struct EdgeWidths {
    int a, p, q, w;
};
EdgeWidths Edges(int xfadeType, int x2, int xl)
{
    if (xfadeType == kPre)
        return {xl, xl, 0, 2 * xl};
    if (xfadeType == kPost)
        return {0, 0, xl, 0};
    return {x2, x2, x2, xl};
}

int Index(long long samples, int nearest) { return WaveFormCache::SampleToIndex(SampleNumber(samples), nearest); }

// The edit's crossfade length in samples.
long long XfadeCount(const NPEData *npe) { return (long long)uint32_t(npe->EditXfadeCount()); }

// Empties n overview bytes from index `start`, the part before index 0 cut
// off; nothing for a range that is empty or lies wholly before 0.
void EraseFrom(int track, long long start, long long n)
{
    if (start < 0) {
        n += start;
        start = 0;
    }
    if (n > 0)
        waveFormCache->EraseWaveData(unsigned(track), unsigned(start), unsigned(n));
}

// A linear fade of x overview bytes from index `start` (out, or in when
// `up`); a fade that begins before index 0 drops its steps before 0.
void FadeFrom(int track, long long start, int x, bool up)
{
    const unsigned skip = start < 0 ? unsigned(std::min<long long>(-start, x)) : 0;
    waveFormCache->GainChangeWaveData(unsigned(track), unsigned(std::max(start, 0LL)), x, up, skip);
}

// n overview bytes of a track from `start` (255 where the track has none).
std::vector<unsigned char> ReadLevels(int track, int start, int n)
{
    std::vector<unsigned char> levels(size_t(std::max(n, 0)), WaveFormCache::kEmpty);
    waveFormCache->GetWaveData(levels.data(), track, start, n, 0);
    return levels;
}

// Room for an overview buffer of `bytes` bytes (and a cluster's worth).
bool Affordable(long long bytes)
{
    return bytes > 0 &&
           uint64_t(bytes) + uint64_t(std::max(0, waveFormCache->WaveBytesPerCluster())) < RTXMemory::AvailableMemory();
}

}  // namespace

bool Controller::OverviewsOn() const
{
    return MORVA_grafixWaveFlag != 0 && theRI8 && waveFormCache && waveFormCache->Active();
}

void Controller::SaveOverviewEntries()
{
    if (OverviewsOn())
        theRI8->SaveWaveEntries(1);
}

void Controller::QueueTrackOverview(int track)
{
    if (!OverviewsOn())
        return;
    // The engine queues the regions of its own list of the track. An undo
    // or redo has just exchanged the song's list, and the engine is handed
    // the new one only after the exchange: without this it would read the
    // levels of the layout the undo took away.
    HandEngineList(track);
    theRI8->BulkWaveEntries(track);
}

void Controller::ReadOverviewEntries()
{
    if (OverviewsOn())
        theRI8->ReadWaveEntries();
}

void Controller::LoadClipboardOverview()
{
    if (OverviewsOn())
        theRI8->GetClipBoardWaveData();
}

void Controller::ReloadOverviews()
{
    if (!OverviewsOn())
        return;
    theRI8->ResetWaveClusterLists();
    theRI8->GetWaveData();
}

void Controller::LoadProjectOverviews()
{
    if (!OverviewsOn())
        return;
    ReloadOverviews();
    const Clipboard *clip = system ? system->Clip() : nullptr;
    if (clip && clip->SourceAudioFormat() == theRI8->AudioFormat())
        theRI8->GetClipBoardWaveData();
    if (song)
        waveFormCache->NoiseFloorThreshold(song->WaveNoiseFloor() & 0xFF);
}

void Controller::FollowOverviewIndex(SampleNumber position)
{
    if (waveFormCache && waveFormCache->Active())
        waveFormCache->SetCurSampleIndex(position);
}

void Controller::FollowAutoPunch(SampleNumber in, SampleNumber out)
{
    if (waveFormCache && waveFormCache->Active())
        waveFormCache->SetAutoPunchInOut(1, in, out);
}

// ---- the range edits ------------------------------------------------------

void Controller::CopyClipOverview(int track, long long handle)
{
    if (!OverviewsOn())
        return;
    const NPEData *npe = system->NPE();
    const long long from = npe->FromStart(), to = npe->FromEnd();
    int n = Index(to + 2 * handle - from, 0);
    if (n <= 0)
        return;
    const uint64_t size = uint64_t(n) + uint64_t(std::max(0, waveFormCache->WaveBytesPerCluster()));
    if (size >= RTXMemory::AvailableMemory())
        return;  // too little memory: the audio copy goes on without it
    WaveFormCache::Clipboard &clip = waveFormCache->WaveClipboard(track);
    try {
        clip.assign(size_t(size), WaveFormCache::kEmpty);
    } catch (const std::bad_alloc &) {
        clip.clear();
    }
    if (clip.size() <= size_t(n)) {
        RTXDebug::Printf("Couldn't create large enough buffer for paste Size: %d\n", int(size));
        return;
    }
    // The part of the handle before time zero has no overview: it stays empty.
    long long start = from - handle;
    int k = 0;
    if (start < kZero) {
        k = Index(kZero - start, 0);
        n -= k;
        start = kZero;
    }
    waveFormCache->GetWaveData(clip.data() + k, track, Index(start - kZero, 1), n, 0);
}

void Controller::CutOverview(int track)
{
    if (!OverviewsOn())
        return;
    const NPEData *npe = system->NPE();
    const long long from = npe->FromStart(), to = npe->FromEnd(), count = XfadeCount(npe);
    int n = Index(to - from, 0);
    int i = Index(from - kZero, 1);
    const int x = std::min(Index(count, 0), WaveFormCache::kXFadeBytes);
    const int h = Index(count / 2, 0);
    unsigned char *before = waveFormCache->WaveXInFadeDown();
    unsigned char *after = waveFormCache->WaveXOutFadeUp();
    if (x != 0) {
        // The end of what stays before the cut fades out into the start of
        // the tail that closes the gap.
        std::fill_n(before, x, WaveFormCache::kEmpty);
        std::fill_n(after, x, WaveFormCache::kEmpty);
        waveFormCache->GetWaveData(before, track, i - h, x, 0);
        waveFormCache->GetWaveData(after, track, i + n - h, x, 0);
        waveFormCache->XFadeWaveDataBuffers(before, 0, after, x, 0, false);
    }
    const int pasteAt = i - h;
    if (i < 0) {  // only the part from index 0 on is removed
        n += i;
        i = 0;
    }
    if (n > 0)
        waveFormCache->CutWaveData(unsigned(track), unsigned(i), n);
    if (x != 0)
        waveFormCache->PasteXFadeWaveData(unsigned(track), after, pasteAt, 0, unsigned(x));
}

void Controller::EraseOverview(int track)
{
    if (!OverviewsOn())
        return;
    const NPEData *npe = system->NPE();
    const long long count = XfadeCount(npe);
    const int x = Index(count, 0);
    int a = Index(count / 2, 0), b = a;  // the fades' reach into and before the range
    if (npe->XfadeType() == kPre) {
        a = 0;
        b = x;
    } else if (npe->XfadeType() == kPost) {
        a = x;
        b = 0;
    }
    const int n = Index((long long)npe->FromEnd() - (long long)npe->FromStart(), 1);
    const int i = Index((long long)npe->FromStart() - kZero, 0);
    EraseFrom(track, (long long)i + a, (long long)n - 2LL * a);
    if (x == 0)
        return;
    FadeFrom(track, (long long)i - b, x, false);
    FadeFrom(track, (long long)i + n - a, x, true);
}

void Controller::InsertOverview(int track)
{
    if (!OverviewsOn())
        return;
    const NPEData *npe = system->NPE();
    const long long count = XfadeCount(npe);
    const int n = Index((long long)npe->FromEnd() - (long long)npe->FromStart(), 1);
    const int i = Index((long long)npe->FromStart() - kZero, 0);
    const int x = Index(count, 0);
    // Everything from half a crossfade before the insert point moves later;
    // the gap between the old join's fade-out and the new join's fade-in
    // is silence.
    waveFormCache->SlipWaveData(unsigned(track), unsigned(std::max(i - x / 2, 0)), n, true);
    EraseFrom(track, (long long)i + x / 2, (long long)n - x);
    if (x == 0)
        return;
    FadeFrom(track, (long long)i - x / 2, x, false);
    FadeFrom(track, (long long)i + n - x, x, true);
}

// ---- move and paste ---------------------------------------------------------

namespace {

// The track's n bytes from s with x bytes either side into its move
// clipboard (sized with a cluster's worth to spare, the rest empty); false
// when it cannot be had.
bool FillMoveClipboard(int track, int s, int n, int x)
{
    const long long span = 2LL * x + n;
    WaveFormCache::Clipboard &moved = waveFormCache->WaveMoveClipboard(track);
    try {
        moved.assign(size_t(span) + size_t(std::max(0, waveFormCache->WaveBytesPerCluster())), WaveFormCache::kEmpty);
    } catch (const std::bad_alloc &) {
        moved.clear();
        return false;
    }
    waveFormCache->GetWaveData(moved.data(), track, s - x, int(span), 0);
    return true;
}

}  // namespace

void Controller::SaveMoveOverview(int track)
{
    if (!OverviewsOn())
        return;
    const NPEData *npe = system->NPE();
    const int s = Index((long long)npe->FromStart() - kZero, 1);
    const int n = Index((long long)npe->FromEnd() - (long long)npe->FromStart(), 0);
    const int x = Index(XfadeCount(npe), 0);
    if (n <= 0 || !Affordable(2LL * x + n) || !FillMoveClipboard(track, s, n, x))
        return;  // the track keeps its overview and gets no move clipboard
    RTXDebug::Printf("Getting data to the wave move clipboard %d\n", track);
    EraseFrom(track, s, n);
}

void Controller::ClearMoveOverviews()
{
    if (!waveFormCache)
        return;
    for (int t = 0; t < WaveFormCache::kMaxTracks; ++t)
        WaveFormCache::Clipboard().swap(waveFormCache->WaveMoveClipboard(t));
}

namespace {

// One placing of a move or paste on overview indexes: the material's n
// bytes from source index s land at destination index t.
struct Placing {
    int source, destination, type;
    int s, t, n, xl;
    EdgeWidths e;
    bool overwrite;
    // For a paste: the clipboard's overview (null when it cannot be had)
    // and its lead-in (the handle).
    bool fromClip;
    const WaveFormCache::Clipboard *clip;
    int clipIndex, lead;
};

// Pastes `length` bytes of a buffer from `from` at index `at` of a track;
// the part that would land before index 0 is left out.
void PasteFrom(int track, const WaveFormCache::Clipboard &bytes, long long at, long long from, long long length)
{
    if (at < 0) {
        from -= at;
        length += at;
        at = 0;
    }
    if (length > 0 && from >= 0)
        waveFormCache->PasteWaveData(unsigned(track), &bytes, unsigned(at), unsigned(from), unsigned(length));
}

// The source's edges around the blanked range fade out and in.
void FadeSourceEdges(const Placing &m)
{
    std::vector<unsigned char> before = ReadLevels(m.source, m.s - m.e.p, m.xl);
    std::vector<unsigned char> after = ReadLevels(m.source, m.s + m.n - m.e.q, m.xl);
    waveFormCache->GainChangeWaveBuffer(before.data(), 0, m.xl, false);
    waveFormCache->GainChangeWaveBuffer(after.data(), 0, m.xl, true);
    waveFormCache->PasteXFadeWaveData(unsigned(m.source), before.data(), m.s - m.e.p, 0, unsigned(m.xl));
    waveFormCache->PasteXFadeWaveData(unsigned(m.source), after.data(), m.s + m.n - m.e.q, 0, unsigned(m.xl));
}

// An insert opens the material's room: forward, what lies from the point on
// moves later; backward (the material ends at the point), what lies before
// it moves earlier.
void OpenRoom(const Placing &m)
{
    if (m.overwrite)
        return;
    if (m.type != kBackward)
        waveFormCache->SlipWaveData(unsigned(m.destination), unsigned(std::max(m.t, 0)), m.n, true);
    else
        waveFormCache->SlipWaveData(unsigned(m.destination), unsigned(std::max(m.t + m.n, 0)), -m.n, false);
}

// A move: the source's saved bytes, crossfaded with the destination's
// edges, then the move clipboard is emptied.
void PlaceFromMoveClipboard(const Placing &m, const std::vector<unsigned char> &lead,
                            const std::vector<unsigned char> &tail)
{
    WaveFormCache::Clipboard &moved = waveFormCache->WaveMoveClipboard(m.source);
    if (moved.empty())
        return;  // no memory for it: the destination's overview stays
    if (m.xl != 0 && size_t(2 * m.xl + m.n) <= moved.size()) {
        waveFormCache->XFadeWaveDataBuffers(lead.data(), 0, moved.data(), m.xl, unsigned(m.e.q), false);
        waveFormCache->XFadeWaveDataBuffers(tail.data(), 0, moved.data(), m.xl, unsigned(m.xl + m.n - m.e.q), true);
    }
    PasteFrom(m.destination, moved, m.t - m.e.w / 2, m.e.q, m.n + m.e.w);
    RTXDebug::Printf("Pasting from the wave move clipboard dest %d src %d\n", m.destination, m.source);
    WaveFormCache::Clipboard().swap(moved);
}

// A paste: the clipboard's bytes, its two edges crossfaded with the
// destination's.
void PlaceFromClipboard(const Placing &m, const std::vector<unsigned char> &lead,
                        const std::vector<unsigned char> &tail)
{
    const int p = m.e.p, q = m.e.q, from = m.s + m.lead;
    std::vector<unsigned char> first(size_t(m.xl), WaveFormCache::kEmpty), last(size_t(m.xl), WaveFormCache::kEmpty);
    if (m.xl != 0) {
        waveFormCache->GetWaveData(first.data(), m.clipIndex, from - p, m.xl, 1);
        waveFormCache->GetWaveData(last.data(), m.clipIndex, from + m.n - q, m.xl, 1);
        waveFormCache->XFadeWaveDataBuffers(lead.data(), 0, first.data(), m.xl, 0, false);
        waveFormCache->XFadeWaveDataBuffers(tail.data(), 0, last.data(), m.xl, 0, true);
    }
    if (m.t - p >= 0 && from - p >= 0)
        waveFormCache->PasteWaveData(unsigned(m.destination), m.clip, unsigned(m.t - p), unsigned(from - p),
                                     unsigned(m.n + m.e.w));
    if (m.xl != 0) {
        waveFormCache->PasteXFadeWaveData(unsigned(m.destination), first.data(), m.t - p, 0, unsigned(m.xl));
        waveFormCache->PasteXFadeWaveData(unsigned(m.destination), last.data(), m.t + m.n - q, 0, unsigned(m.xl));
    }
}

void Place(const Placing &m)
{
    if (m.xl != 0 && !m.fromClip)
        FadeSourceEdges(m);
    std::vector<unsigned char> lead, tail;  // the destination's edges, before any shift
    if (m.xl != 0) {
        lead = ReadLevels(m.destination, m.t - m.e.p, m.xl);
        tail = ReadLevels(m.destination, (m.overwrite ? m.t + m.n : m.t) - m.e.q, m.xl);
    }
    OpenRoom(m);
    if (m.fromClip && m.clip)
        PlaceFromClipboard(m, lead, tail);
    else if (!m.fromClip)
        PlaceFromMoveClipboard(m, lead, tail);
}

}  // namespace

void Controller::PlaceMoveOverview(int source, int destination, int type, long long at, int xfadeType, int fromClip,
                                   int load, int clipIndex)
{
    if (!OverviewsOn())
        return;
    const NPEData *npe = system->NPE();
    const long long count = XfadeCount(npe);
    const int xl = Index(count, 0);
    Placing m{source,
              destination,
              type,
              Index((long long)npe->FromStart() - kZero, 1),
              Index(at - kZero, 1),
              Index((long long)npe->FromEnd() - (long long)npe->FromStart(), 0),
              xl,
              Edges(xfadeType, Index(count / 2, 0), xl),
              npe->EditMode() != kInsertMode,
              fromClip != 0,
              nullptr,
              clipIndex,
              0};
    if (fromClip) {
        // The clipboard's overview, when its list exists and memory allows.
        Clipboard *clip = system->Clip();
        ::RegionList *clipList = clip ? clip->List(clipIndex) : nullptr;
        if (clipList && Affordable(2LL * m.e.a + m.n)) {
            if (load && theRI8)
                theRI8->GetWaveData(clipList, clipIndex);
            const int perLogical = PhysicalTracksPerLogicalTrack(0) > 0 ? PhysicalTracksPerLogicalTrack(0) : 1;
            m.clip = &waveFormCache->WaveClipboard(clipIndex);
            m.lead = Index((long long)M_XfadeTime2Count(kHandleMs, clip->SourceSampleRate() / perLogical), 0);
        }
    }
    // Material landing before index 0: only the part from index 0 on shows.
    const int cutoff = m.e.a - m.t;
    RTXDebug::Printf("cutoff = %d\n", cutoff);
    if (cutoff > 0) {
        m.s += cutoff;
        m.t += cutoff;
        m.n -= cutoff;
        RTXDebug::Printf("Cutoff = %d\n", cutoff);
    }
    if (m.n > 0)
        Place(m);
    if (cutoff > 0)
        RTXDebug::Printf("Cutoff = %d\n", cutoff);
}

// ---- gain change and reverse ----------------------------------------------------

void Controller::GainOverview(int track, double startGain, double endGain)
{
    if (!OverviewsOn())
        return;
    const NPEData *npe = system->NPE();
    const long long count = XfadeCount(npe);
    const int s = Index((long long)npe->FromStart() - kZero, 1);
    const int n = Index((long long)npe->FromEnd() - (long long)npe->FromStart(), 0);
    const int h = Index(count / 2, 0);
    const int x = std::min(Index(count, 0), WaveFormCache::kXFadeBytes);
    unsigned char *before = waveFormCache->WaveXInFadeDown();
    unsigned char *after = waveFormCache->WaveXOutFadeUp();
    std::fill_n(before, x, WaveFormCache::kEmpty);
    std::fill_n(after, x, WaveFormCache::kEmpty);
    waveFormCache->GetWaveData(before, track, s - h, x, 0);
    waveFormCache->GetWaveData(after, track, s + n - h, x, 0);
    // The render ramps the linear gain on a straight line over the range
    // itself, FromStart to FromEnd; the margins of X/2 either side that it
    // renders too keep the ramp's end gains here (the crossfades below
    // blend them with the old levels). The overview's ramp takes its two
    // ends from that line at the first and last index it scales, so the
    // levels follow the audio even where the range's length is not whole
    // indexes; a ramp stretched over the margins, or over the range's
    // whole indexes, showed levels several dB from the audio near the
    // range's end. The part before index 0 has no overview.
    const long long first = (long long)npe->FromStart() - kZero;
    const long long span = std::max(1LL, (long long)npe->FromEnd() - (long long)npe->FromStart());
    const double g0 = std::pow(10.0, startGain / 20.0), g1 = std::pow(10.0, endGain / 20.0);
    auto rampDb = [&](long long index) {
        const double o = std::clamp(double(index * WaveFormCache::kSamplesPerIndex - first) / double(span), 0.0, 1.0);
        return 20.0 * std::log10(g0 + (g1 - g0) * o);
    };
    auto scale = [&](long long at, long long count, double from, double to) {
        if (at < 0) {
            count += at;
            at = 0;
        }
        if (count > 0)
            waveFormCache->GainChangeWaveDataX(unsigned(track), unsigned(at), int(count), from, to, 0);
    };
    const long long rampFrom = std::max(s, 0), rampTo = (long long)s + n;
    scale((long long)s - h, h, startGain, startGain);
    scale(rampFrom, rampTo - rampFrom, rampDb(rampFrom), rampDb(rampTo));
    scale(rampTo, h, endGain, endGain);
    // The kept edges crossfade back: the old level fades into the new at
    // the start, the new into the old at the end. Only edges that lie
    // wholly inside the track are blended.
    unsigned char *levels = waveFormCache->TrackWaveData(track);
    const long long size = waveFormCache->TrackSize(track);
    if (x != 0 && levels) {
        if (s - h >= 0 && s - h + x <= size)
            waveFormCache->XFadeWaveDataBuffers(before, 0, levels, x, unsigned(s - h), false);
        if (s + n - h >= 0 && s + n - h + x <= size)
            waveFormCache->XFadeWaveDataBuffers(after, 0, levels, x, unsigned(s + n - h), true);
    }
}

void Controller::ReverseClipOverview(int track)
{
    if (!OverviewsOn())
        return;
    const long long handle = (long long)M_XfadeTime2Count(kHandleMs, int(SampleRate()));
    WaveFormCache::Clipboard &clip = waveFormCache->WaveClipboard(track);
    long long span = Index((long long)system->Clip()->Length() + 2 * handle, 0);
    if ((long long)clip.size() < span) {
        RTXDebug::Printf("***WaveClip: length = %d but %d required\n", int(clip.size()), int(span));
        span = (long long)clip.size();
    }
    // The whole levels of the material and its two handles turn around as
    // they are. The byte after them is always empty after a copy (it
    // takes just those levels); taking one byte less for that would put
    // every reversed level one early against the reversed audio.
    if (span > 0)
        std::reverse(clip.begin(), clip.begin() + span);
}

// ---- loop -------------------------------------------------------------------

namespace {

constexpr int kOverwriteMode = 1;

// The loop's overview indexes: sI the range's start (truncated) and sR
// (nearest), lI its length, xI a crossfade and hI half of one, w the edge
// width (xI, at least 2) and r where the range is read from, half a
// crossfade before sI. The copies are N = |LoopCount|; N·len is the 32-bit
// product the region-list work uses.
struct LoopIndexes {
    long long len = 0, insertLength = 0;
    int copies = 0, sI = 0, sR = 0, lI = 0, xI = 0, hI = 0, w = 0, r = 0;
    bool later = true, insert = false;

    explicit LoopIndexes(const NPEData *npe)
    {
        const long long from = (long long)npe->FromStart() - kZero, count = XfadeCount(npe);
        len = (long long)npe->FromEnd() - (long long)npe->FromStart();
        copies = std::abs(npe->LoopCount());
        later = npe->LoopCount() > 0;
        insert = npe->EditMode() != kOverwriteMode;
        insertLength = (long long)(uint32_t(uint64_t(len)) * uint32_t(copies));
        sI = Index(from, 0);
        sR = Index(from, 1);
        lI = Index((long long)uint32_t(uint64_t(len)), 0);
        xI = Index(count, 0);
        hI = Index(count / 2, 0);
        w = std::max(xI, 2);
        r = sI - int(unsigned(xI) / 2);
    }
    // Where copy k (1 to N) lands: the range's bytes from r, k lengths
    // later or earlier.
    int CopyAt(int k) const { return later ? r + Index(k * len, 0) : r - Index(k * len, 0); }
    // The bytes that follow (or precede) the last copy, before the insert's
    // shift, and where they go after it.
    int FarJoin() const
    {
        if (insert)
            return later ? sR + lI : sR;
        return later ? sI + Index((copies + 1) * len, 0) : sI - Index(copies * len, 0);
    }
    int FarJoinAt() const { return later ? Index((copies + 1) * len, 0) + sI - hI : CopyAt(copies); }
};

}  // namespace

std::vector<unsigned char> Controller::PrepareLoopOverview(int track)
{
    if (!OverviewsOn())
        return {};
    const LoopIndexes x(system->NPE());
    std::vector<unsigned char> farJoin = ReadLevels(track, x.FarJoin() - x.hI, x.w);
    WaveFormCache::Clipboard &loop = waveFormCache->WaveMoveClipboard(track);
    loop.clear();
    if (x.lI <= 0 || !Affordable((long long)x.lI + x.xI))
        return farJoin;  // no copy gets an overview: the copies' span keeps its bytes
    try {
        loop.assign(size_t(x.lI + std::max(x.xI, x.w) + std::max(0, waveFormCache->WaveBytesPerCluster())),
                    WaveFormCache::kEmpty);
    } catch (const std::bad_alloc &) {
        loop.clear();
        return farJoin;
    }
    waveFormCache->GetWaveData(loop.data(), track, x.r, x.lI + x.w, 0);
    std::vector<unsigned char> start = ReadLevels(track, x.r, x.w), end = ReadLevels(track, x.r + x.lI, x.w);
    // Each copy starts with the crossfade from the end of the one before
    // and ends fading into the start of the next.
    waveFormCache->XFadeWaveDataBuffers(end.data(), 0, loop.data(), x.w, 0, false);
    waveFormCache->XFadeWaveDataBuffers(start.data(), 0, loop.data(), x.w, unsigned(x.lI), true);
    if (x.later)
        waveFormCache->XFadeWaveDataBuffers(end.data(), 0, farJoin.data(), x.w, 0, false);
    else
        waveFormCache->XFadeWaveDataBuffers(start.data(), 0, farJoin.data(), x.w, 0, true);
    return farJoin;
}

void Controller::ShiftLoopOverview(int track)
{
    if (!OverviewsOn())
        return;
    const NPEData *npe = system->NPE();
    const LoopIndexes x(npe);
    if (!x.insert)
        return;
    const int start = Index((long long)npe->FromStart() - kZero, 1);
    const int end = Index((long long)npe->FromEnd() - kZero, 1);
    if (x.later) {
        if (end >= 0)
            waveFormCache->SlipWaveData(unsigned(track), unsigned(end), Index(x.insertLength, 1), true);
    } else if (start >= 0) {
        waveFormCache->SlipWaveData(unsigned(track), unsigned(start), npe->LoopCount() * (end - start), false);
    }
}

void Controller::PlaceLoopOverview(int track, const std::vector<unsigned char> &farJoin)
{
    if (!OverviewsOn())
        return;
    const LoopIndexes x(system->NPE());
    WaveFormCache::Clipboard &loop = waveFormCache->WaveMoveClipboard(track);
    if (loop.empty())
        return;
    for (int k = 1; k <= x.copies; ++k)
        PasteFrom(track, loop, x.CopyAt(k), 0, x.lI + x.w);
    if (!farJoin.empty())
        waveFormCache->PasteXFadeWaveData(unsigned(track), farJoin.data(), x.FarJoinAt(), 0, unsigned(farJoin.size()));
    WaveFormCache::Clipboard().swap(loop);
}

// ---- slide ------------------------------------------------------------------

void Controller::ForgetSlideOverviews() { slideOverviews.clear(); }

void Controller::RestoreSlideOverview(int track)
{
    if (!OverviewsOn() || track < 0 || size_t(track) >= slideOverviews.size())
        return;
    SlideOverviewBytes &saved = slideOverviews[size_t(track)];
    if (saved.bytes.empty())
        return;
    waveFormCache->PasteWaveData(unsigned(track), &saved.bytes, unsigned(saved.start), 0, unsigned(saved.bytes.size()));
    waveFormCache->ResetLastAudibleIndex(track, WaveFormCache::IndexToSample(saved.lastAudible));
    saved.bytes.clear();
}

void Controller::SlideOverview(int track)
{
    if (!OverviewsOn())
        return;
    const NPEData *npe = system->NPE();
    const long long count = XfadeCount(npe);
    const int xl = Index(count, 0);
    // A destination before the timeline's start is taken to the nearest
    // index of its distance before zero, so the part from index 0 on lands
    // where the audio plays.
    const long long destination = (long long)npe->ToStart() - kZero;
    Placing m{track,
              track,
              kForward,
              Index((long long)npe->FromStart() - kZero, 1),
              destination < 0 ? -Index(-destination, 1) : Index(destination, 1),
              Index((long long)npe->FromEnd() - (long long)npe->FromStart(), 0),
              xl,
              Edges(npe->XfadeType(), Index(count / 2, 0), xl),
              true,
              false,
              nullptr,
              0,
              0};
    const bool later = m.t >= m.s;
    if (m.n <= 0 || !Affordable(later ? 2LL * xl + m.n : m.n))
        return;  // the overview is not updated for this slide
    // What this slide changes, for the next slide to put back: both ranges
    // with their edges.
    const int last = waveFormCache->TrackSize(track);
    const int from = std::max(0, std::min(m.s, m.t) - 2 * xl - 1);
    const int to = std::min(last, std::max(m.s, m.t) + m.n + 2 * xl + 1);
    if (slideOverviews.size() < size_t(WaveFormCache::kMaxTracks))
        slideOverviews.resize(size_t(WaveFormCache::kMaxTracks));
    if (track >= 0 && track < WaveFormCache::kMaxTracks && to > from)
        slideOverviews[size_t(track)] = {from, ReadLevels(track, from, to - from),
                                         waveFormCache->LastAudibleIndex(track)};
    if (!FillMoveClipboard(track, m.s, m.n, xl))
        return;
    EraseFrom(track, m.s, m.n);
    Place(m);
}

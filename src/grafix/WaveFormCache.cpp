// WaveFormCache: memory areas, level table, record path, reads and queries.
#include "grafix/WaveFormCache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/Status.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXDriver.h"

// Turns recorded peak magnitudes into one level byte per block of 512 samples and answers drawing
// and search requests from those bytes. A mount fixes the area size and makes one area per track;
// a non-null data pointer then marks the track as usable, which the reads and writes test through
// HasArea. During recording, SetCurSampleIndex sets the starting block, and SetWaveAmp looks up
// each level, stores it and raises the last audible index. Forward searches without a limit stop
// just past that index. Clipboards live apart from the areas, so they can be read without one.
WaveFormCache *waveFormCache = nullptr;

namespace {

// CreateArea and Reset both read this to tell plain memory from a platform area, so it must not
// change while areas exist: Reset would otherwise treat an area as the wrong kind.
std::atomic<WaveFormCache::AreaMaker> gAreaMaker{nullptr};

constexpr unsigned long kPage = 4096;
constexpr uint64_t kMaxSizedMemory = 0x100000000ULL;  // sizing sees at most 4 GiB

// The area size by mode before page rounding.
unsigned long SizeForMode(uint64_t installed, int mode, int tracks)
{
    const unsigned long base = 0x200000;
    if (mode == 1)
        return installed > 0x10000000 ? 0x7C0000 : base;
    if (mode < 2)
        return base;
    if (installed > 0x20000000)
        return 0xF80000;
    // The test above has taken everything over 512 MiB, so this branch sees more than 256 MiB and
    // at most 512 MiB. Subtracting the 192 MiB reserve therefore cannot wrap, and tracks > 0 keeps
    // the division valid. With 384 MiB and 24 tracks each track gets 192 MiB / 24 = 8 MiB.
    if (installed > 0x10000000 && tracks > 0) {
        Printf("Waveform: Dynamic allocation with memory installed = %llu  (available = %llu),  reserved = %llu\n",
               (unsigned long long)installed, (unsigned long long)RTXMemory::AvailableMemory(),
               (unsigned long long)WaveFormCache::kReservedMemory);
        return (unsigned long)((installed - WaveFormCache::kReservedMemory) / uint64_t(tracks));
    }
    return base;
}

int IndexOf(SampleNumber s) { return WaveFormCache::SampleToIndex(s, 0); }

// The bytes the record path writes while the screen reads them: one relaxed
// atomic byte each way (a plain byte move on the machine).
void StoreLevel(unsigned char *p, unsigned char level)
{
    std::atomic_ref<unsigned char>(*p).store(level, std::memory_order_relaxed);
}
unsigned char LoadLevel(unsigned char *p) { return std::atomic_ref<unsigned char>(*p).load(std::memory_order_relaxed); }

}  // namespace

// The clamp keeps numTracks within the fixed per-track arrays, so an index that passes ValidTrack
// is a valid subscript. The new table memory starts uninitialised, and the loop fills the table of
// every setting before any lookup can happen.
WaveFormCache::WaveFormCache(int tracks, int)
    : numTracks(std::clamp(tracks, 0, kMaxTracks)),
      truePower(new unsigned char[size_t(wavelevel::kNoiseFloorSettings) * wavelevel::kTableSize])
{
    for (int s = 0; s < wavelevel::kNoiseFloorSettings; ++s)
        wavelevel::BuildTable(truePower.get() + size_t(s) * wavelevel::kTableSize, s);
}

WaveFormCache::~WaveFormCache() { DeleteTrackBuffers(); }

void WaveFormCache::UseAreaMaker(AreaMaker maker) { gAreaMaker.store(maker, std::memory_order_relaxed); }

// ---- memory -----------------------------------------------------------------

unsigned long WaveFormCache::TrackBytesFor(uint64_t installed, int mode, int tracks)
{
    const unsigned long s = SizeForMode(std::min(installed, kMaxSizedMemory), mode, tracks);
    // An exact multiple of the page size still gains a page: 0x200000 becomes 0x201000.
    return ((s / kPage) + 1) * kPage;
}

int WaveFormCache::AllocateTrackBuffers(unsigned long, unsigned long clusterBytes, int mode)
{
    bytesPerCluster.store(int(clusterBytes >> 10), std::memory_order_relaxed);
    Printf("***WaveBytesPerCluster = %xH\n", unsigned(clusterBytes >> 10));
    const uint64_t installed = RTXMemory::InstalledMemory();
    // Must be set before the overload without arguments runs, since that one reads only this
    // field. The field starts at 0, which the overload rejects as too little memory.
    bytesPerTrack = TrackBytesFor(installed, mode, numTracks);
    Printf("Waveform: Memory installed = %llu  (available = %llu),  reserved = %llu\n", (unsigned long long)installed,
           (unsigned long long)RTXMemory::AvailableMemory(), (unsigned long long)kReservedMemory);
    return AllocateTrackBuffers();
}

bool WaveFormCache::CreateArea(int track)
{
    char name[32];
    std::snprintf(name, sizeof name, "WaveCache%d", track + 1);
    lastWritten[track].store(0, std::memory_order_relaxed);
    void *address = nullptr;
    // The platform's area reads all empty as it is made, a page costing
    // only once it is written, so the areas of every track are made at
    // once; a test's maker gives plain memory, emptied here.
    AreaMaker maker = gAreaMaker.load(std::memory_order_relaxed);
    const long id = maker ? maker(name, &address, bytesPerTrack)
                          : RTXMemory::CreateFilledArea(name, &address, bytesPerTrack, kEmpty);
    // Both conditions are needed: a non-negative id alone does not prove that an address was
    // delivered.
    const bool made = id >= 0 && address;
    if (made) {
        Printf("Created wave cache area for Track: %d Name %s\n", track, name);
        areaId[track] = id;
        data[track] = static_cast<unsigned char *>(address);
        if (maker)
            std::memset(data[track], kEmpty, bytesPerTrack);
        // The largest subscript, not the size. The record path and WaveData use it as an exclusive
        // bound, so they leave the area's last byte alone, while the searches may look at it.
        maxIndex[track].store(int(bytesPerTrack - 1), std::memory_order_relaxed);
    } else {
        if (id == B_NO_MEMORY)
            Printf("Not enough RAM for locked area Track:%d Name %s\n", track, name);
        else if (id == B_BAD_VALUE)
            Printf("Argument to create_area was invalid Track:%d Name %s\n", track, name);
        else
            Printf("Something bad happened Track: %d Name %s\n", track, name);
        // A null pointer makes HasArea false for the track and also ends the walk in
        // DeleteTrackBuffers.
        data[track] = nullptr;
        maxIndex[track].store(0, std::memory_order_relaxed);
    }
    lastAudible[track].store(0, std::memory_order_relaxed);
    return made;
}

int WaveFormCache::AllocateTrackBuffers()
{
    DeleteTrackBuffers();  // areas of an earlier mount are never leaked
    if (bytesPerTrack <= kMinTrackBytes) {
        Printf("Waveform: Not enough memory\n");
        active.store(0, std::memory_order_relaxed);
        buffers.store(0, std::memory_order_relaxed);
        return 0;
    }
    // One minute at 48 kHz is 2,880,000 samples, or 5625 blocks of 512. An area of 0x201000 bytes
    // holds 373 whole minutes, logged as 6h:13m.
    const unsigned long minutes = bytesPerTrack / 5625;
    Printf("Waveform: Allocating %lu bytes/track (approx %luh:%02lum @ 48 kHz)\n", bytesPerTrack, minutes / 60,
           minutes % 60);
    Printf("Creating wave cache area for %d tracks...\n", numTracks);
    for (int t = 0; t < numTracks; ++t) {
        if (!CreateArea(t)) {
            Printf("Waveform: Can't create track buffer %d\n", t);
            // Allocation is all or nothing: one failed track switches the cache off first, so
            // queries give their inactive answers, and then the areas already made are deleted.
            active.store(0, std::memory_order_relaxed);
            DeleteTrackBuffers();
            return 0;
        }
        // Both flags go up with the first area, while later tracks still have none. Those tracks
        // stay protected by HasArea, as their data pointers are null until CreateArea sets them.
        buffers.store(1, std::memory_order_relaxed);
        active.store(1, std::memory_order_relaxed);
    }
    Printf("Done!\n");
    return active.load(std::memory_order_relaxed);
}

void WaveFormCache::DeleteTrackBuffers()
{
    // The walk stops at the first null pointer, which relies on areas being made from track 0
    // upwards without gaps. A second call finds nothing and does no harm. The active flag is not
    // touched here.
    for (int t = 0; t < kMaxTracks && data[t]; ++t) {
        RTXMemory::DeleteArea(areaId[t]);
        data[t] = nullptr;
        areaId[t] = 0;
        maxIndex[t].store(0, std::memory_order_relaxed);
    }
    buffers.store(0, std::memory_order_relaxed);
}

void WaveFormCache::MakeInactive()
{
    Printf("No waveforms\n");
    // Only queries that test Active() change their answer. SetWaveAmp tests for an area instead,
    // so levels are still stored while the cache is inactive.
    active.store(0, std::memory_order_relaxed);
}

void WaveFormCache::Reset(int track)
{
    if (!HasArea(track))
        return;
    // The platform's area gives its written pages back and reads empty
    // again; the bytes past its last whole page (and a test maker's area)
    // are written.
    const size_t bytes = size_t(MaxIndex(track)) & ~size_t(3);
    const long refilled = gAreaMaker.load(std::memory_order_relaxed) ? 0 : RTXMemory::RefillArea(areaId[track], bytes);
    // The result counts the leading bytes that already read empty again. Zero or a negative status
    // means none, and the memset then covers the whole range.
    const size_t from = refilled > 0 ? size_t(refilled) : 0;
    std::memset(data[track] + from, kEmpty, bytes - from);
    SetLastAudible(track, 0);
}

void WaveFormCache::Reset()
{
    for (int t = 0; t < numTracks; ++t)
        Reset(t);
}

// While the cache is inactive every track number passes, even one out of range; the area is tested
// only once overviews are on.
bool WaveFormCache::IsValidWaveTrack(int track) const { return !Active() || HasArea(track); }

// ---- conversions ------------------------------------------------------------

int WaveFormCache::SampleToIndex(SampleNumber sample, int nearest)
{
    long long s = sample.Sample();
    // Sample 800 gives index 1 truncated and 2 to nearest. Division truncates toward zero, so
    // samples -511 to -1 give 0 as well, and a slightly negative sample does not produce a
    // negative index.
    return int(nearest ? (s + 256) / 512 : s / 512);
}

int WaveFormCache::SampleToIndexRoundModulo(SampleNumber sample, int modulo)
{
    if (modulo == 0)
        return 0;
    // Rounding comes before the remainder, so a sample that rounds up to the modulus wraps to 0:
    // with modulo 2048, sample 2000 gives 2256 % 2048 = 208, index 0, while sample 5000 gives
    // 1160, index 2.
    return int(((sample.Sample() + 256) % modulo) / 512);
}

int WaveFormCache::SampleOffset(SampleNumber sample)
{
    int r = int(sample.Sample() % 512);
    return r > 255 ? r - 512 : 512 - r;
}

// ---- level table ------------------------------------------------------------

void WaveFormCache::NoiseFloorThreshold(int setting)
{
    noiseFloorSetting.store(std::clamp(setting, 0, wavelevel::kNoiseFloorSettings - 1), std::memory_order_relaxed);
}

int WaveFormCache::NoiseFloorThreshold() const
{
    return wavelevel::NoiseFloorValue(noiseFloorSetting.load(std::memory_order_relaxed));
}

const unsigned char *WaveFormCache::M_TruePower() const
{
    // The setting is read once per call, so the pointer refers to one complete table. A caller
    // that keeps it stays on the old scale after the setting changes.
    return truePower.get() + size_t(noiseFloorSetting.load(std::memory_order_relaxed)) * wavelevel::kTableSize;
}

unsigned char WaveFormCache::LevelOf(int magnitude) const
{
    // Magnitudes outside the table take the level of its nearest end, so a negative one counts as
    // 0.
    return M_TruePower()[size_t(std::clamp(magnitude, 0, wavelevel::kMaxMagnitude))];
}

MinMaxWave WaveFormCache::LevelRow(int level) const
{
    return wavelevel::Row(level, noiseFloorSetting.load(std::memory_order_relaxed));
}

// ---- record path ------------------------------------------------------------

void WaveFormCache::SetCurSampleIndex(SampleNumber biasedPosition)
{
    const SampleNumber pos = biasedPosition.Unbias();
    // Positions before the start of the timeline are pinned to index 0; -1000 would otherwise give
    // -1.
    const int index = pos.Sample() <= 255 ? 0 : IndexOf(pos);
    curIndex.store(index, std::memory_order_relaxed);
    for (auto &written : lastWritten)
        written.store(index, std::memory_order_relaxed);
}

void WaveFormCache::SetAutoPunchInOut(int on, SampleNumber biasedIn, SampleNumber biasedOut)
{
    SetCurSampleIndex(biasedIn);
    autoPunch.store(on, std::memory_order_relaxed);
    punchInIndex.store(IndexOf(biasedIn.Unbias()), std::memory_order_relaxed);
    punchOutIndex.store(IndexOf(biasedOut.Unbias()), std::memory_order_relaxed);
}

void WaveFormCache::SetWaveAmp(int magnitude, unsigned int index, int track)
{
    if (!HasArea(track))
        return;
    // Widened to a signed 64-bit value, because comparing the unsigned index with an int would
    // turn a negative int into a huge number.
    const long long at = index;
    const long long after =
        std::max(curIndex.load(std::memory_order_relaxed), lastWritten[track].load(std::memory_order_relaxed));
    if (AutoPunchInOut()) {
        // Both punch blocks belong to the range. A block before it is dropped; one past it is
        // dropped too and clears the flag, which all tracks share.
        if (at < punchInIndex.load(std::memory_order_relaxed))
            return;
        if (at > punchOutIndex.load(std::memory_order_relaxed)) {
            AutoPunchInOut(0);
            return;
        }
    }
    if (at >= MaxIndex(track))
        return;
    const unsigned char level = LevelOf(magnitude);
    StoreLevel(data[track] + index, level);
    // Filling the block before closes a one-block skip. With the start and last written index at
    // 10, a call for 12 stores 12 and 11; a call for 14 would store 14 and 13 and leave 11 and 12
    // as they were. A call behind the last written index changes only its own block, and index 0
    // has no block before it.
    if (at >= after && at != 0)
        StoreLevel(data[track] + index - 1, level);
    lastWritten[track].store(int(index), std::memory_order_relaxed);
    // Level 0 counts as well: audible here means not kEmpty, so recorded silence also moves the
    // index.
    RaiseLastAudible(track, int(index));
}

int WaveFormCache::LastWrittenIndex(int track) const
{
    return ValidTrack(track) ? lastWritten[track].load(std::memory_order_relaxed) : 0;
}

void WaveFormCache::RaiseLastAudible(int track, int i)
{
    int seen = LastAudible(track);
    // A failed exchange reloads seen, so the loop ends as soon as another writer has stored i or
    // more. The index can only rise here; a plain store could overwrite a higher value.
    while (seen < i && !lastAudible[track].compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
    }
}

void WaveFormCache::CheckIntegrity(int track, SampleNumber from, SampleNumber to)
{
    if (!HasArea(track))
        return;
    const int max = MaxIndex(track);
    int f = std::max(0, IndexOf(from));
    const int t = std::min(max, IndexOf(to));
    if (f > max)
        return;
    unsigned char *d = data[track];
    // Starting on a filled byte means the byte before a gap always holds a level, never kEmpty,
    // when the loop below averages across it.
    while (f < max && d[f] == kEmpty)
        ++f;
    for (int i = f; i < t; ++i) {
        if (d[i] != kEmpty)
            continue;
        const int before = i > 0 ? d[i - 1] : 0;
        const int after = i + 1 <= max ? d[i + 1] : 0;
        // Two empty bytes in a row end the whole pass, so later single gaps stay unmended. A lone
        // gap takes the mean of its neighbours: 100, empty, 120 becomes 100, 110, 120.
        if (after == kEmpty)
            break;
        d[i] = (unsigned char)((before + after) / 2);
    }
}

// ---- reads and queries --------------------------------------------------------

unsigned char WaveFormCache::WaveData(int track, int index, int fromClipboard)
{
    if (index < 0 || !ValidTrack(track))
        return kEmpty;
    if (fromClipboard)
        return size_t(index) < clipboard[track].size() ? clipboard[track][size_t(index)] : kEmpty;
    return HasArea(track) && index < MaxIndex(track) ? LoadLevel(data[track] + index) : kEmpty;
}

void WaveFormCache::GetWaveData(unsigned char *buf, int track, int start, int length, int fromClipboard)
{
    if (!buf || !ValidTrack(track) || length <= 0)
        return;
    unsigned char *src = fromClipboard ? clipboard[track].data() : data[track];
    const long long end = fromClipboard ? (long long)clipboard[track].size() : (long long)TrackSize(track);
    long long from = start;
    const long long to = std::min((long long)start + length, end);
    long long skip = 0;
    // With start -3 and length 10, levels 0 to 6 go to buf[3] to buf[9]. The first three bytes of
    // buf are left untouched, so a caller that reads them must fill them beforehand.
    if (from < 0) {
        skip = -from;
        from = 0;
    }
    if (!src || from >= to)
        return;
    if (fromClipboard) {
        std::memcpy(buf + skip, src + from, size_t(to - from));
        return;
    }
    // Copied byte by byte through LoadLevel, because the record path may be storing into this
    // track; a memcpy would race with StoreLevel.
    for (long long i = from; i < to; ++i)
        buf[skip + i - from] = LoadLevel(src + i);
}

int WaveFormCache::ClipSampleToIndex(int track, SampleNumber sample, int nearest)
{
    const int index = SampleToIndex(sample, nearest);
    if (index >= 0 || !ValidTrack(track))
        return index;
    const Clipboard &clip = clipboard[track];
    const auto first = std::find_if(clip.begin(), clip.end(), [](unsigned char b) { return b != kEmpty; });
    return int(first - clip.begin());
}

unsigned char *WaveFormCache::TrackWaveData(int track, int offset)
{
    // The bound is the full area size, so the last byte can be reached here although WaveData
    // reports it empty. The pointer dies with the area, and the caller has bytesPerTrack - offset
    // bytes to work with.
    if (!HasArea(track) || offset < 0 || (unsigned long)offset >= bytesPerTrack)
        return nullptr;
    return data[track] + offset;
}

int WaveFormCache::TrackSize(int track) const { return HasArea(track) ? MaxIndex(track) : 0; }

void WaveFormCache::ResetFirstAudibleIndex(int, SampleNumber) {}

void WaveFormCache::ResetLastAudibleIndex(int track, SampleNumber sample)
{
    if (!HasArea(track))
        return;
    if (sample.Sample() <= 0) {
        SetLastAudible(track, 0);
        return;
    }
    const int max = MaxIndex(track);
    // Rounded to nearest: sample 2600 gives 5, and if 5 and 4 are empty while 3 holds a level, the
    // index becomes 3. Unlike RaiseLastAudible, the stores here can lower it.
    const long long i = (sample.Sample() + 256) / 512;
    if (i > max) {
        SetLastAudible(track, max);
        return;
    }
    const unsigned char *d = data[track];
    for (long long at = i; at >= 0; --at) {
        if (d[at] != kEmpty) {
            SetLastAudible(track, int(at));
            return;
        }
    }
}

int WaveFormCache::LastAudibleIndex(int track) const { return ValidTrack(track) ? LastAudible(track) : 0; }

bool WaveFormCache::IsAudible(SampleNumber position, int track)
{
    if (!Active() || !HasArea(track))
        return true;
    const long long i = position.Sample() / 512;
    if (i < 0 || i >= MaxIndex(track))
        return true;
    return LoadLevel(data[track] + i) != kEmpty;
}

bool WaveFormCache::Find(SampleNumber *position, int track, int forward, SampleNumber limit, bool audible)
{
    if (!position)
        return false;
    // Without data everything counts as audible: a search for audio succeeds at once with
    // *position unchanged, and one for silence fails.
    if (!Active() || !HasArea(track))
        return audible;
    const long long max = MaxIndex(track);
    const long long start = std::clamp(position->Sample() / 512, 0LL, max);
    long long end = 0;
    if (limit.Sample() != 0)
        end = std::clamp(limit.Sample() / 512, 0LL, max);
    else if (forward)
        end = std::min((long long)LastAudible(track) + 1, max);
    const unsigned char *d = data[track];
    // With start beyond end, the length passed to memchr could wrap to a huge size_t. Such a
    // search goes on to the loop below, which runs zero times and reports a miss.
    if (!audible && forward && start <= end) {
        // The first empty byte ahead, found by the C library's scan.
        const void *hit = std::memchr(d + start, kEmpty, size_t(end - start + 1));
        if (!hit)
            return false;
        const long long at = 512LL * (static_cast<const unsigned char *>(hit) - d);
        *position = std::max(position->Sample(), at);
        return true;
    }
    const long long step = forward ? 1 : -1;
    for (long long i = start; forward ? i <= end : i >= end; i += step) {
        if ((d[i] != kEmpty) == audible) {
            // Going back from sample 3000 (block 5), a hit in block 3 gives 512 * 4 - 1 = 2047. A
            // hit in block 5 itself gives 3071, and the min keeps the position at 3000 so that it
            // never moves the wrong way.
            const long long at = forward ? 512LL * i : 512LL * (i + 1) - 1;
            *position = forward ? std::max(position->Sample(), at) : std::min(position->Sample(), at);
            return true;
        }
    }
    return false;
}

bool WaveFormCache::FindAudible(SampleNumber *position, int track, int forward, SampleNumber limit)
{
    return Find(position, track, forward, limit, true);
}

bool WaveFormCache::FindSilence(SampleNumber *position, int track, int forward, SampleNumber limit)
{
    return Find(position, track, forward, limit, false);
}

// ---- clipboards -------------------------------------------------------------

WaveFormCache::Clipboard &WaveFormCache::WaveClipboard(int track)
{
    // An out-of-range track gets the clipboard of the nearest end instead of an error. The bound
    // is kMaxTracks, not numTracks, so a clipboard can be filled here that WaveData refuses to
    // read.
    return clipboard[std::clamp(track, 0, kMaxTracks - 1)];
}

unsigned char &WaveFormCache::WaveClipboard(int track, int i)
{
    Clipboard &clip = WaveClipboard(track);
    if (i < 0 || size_t(i) >= clip.size()) {
        // Reset on each out-of-range call, so a value written through an earlier reference is not
        // read back. Such references all share this one byte.
        scratch = kEmpty;
        return scratch;
    }
    return clip[size_t(i)];
}

WaveFormCache::Clipboard &WaveFormCache::WaveMoveClipboard(int track)
{
    return moveClipboard[std::clamp(track, 0, kMaxTracks - 1)];
}

long WaveFormCache::BufferRoom(const unsigned char *p) const
{
    for (const auto *buffer : {&xFadeIn, &xFadeOut}) {
        const unsigned char *begin = buffer->data();
        // A pointer 12000 bytes into a buffer has 288 bytes left. The position just past a
        // buffer's end does not count as inside it.
        if (p >= begin && p < begin + kXFadeBytes)
            return long(begin + kXFadeBytes - p);
    }
    return -1;
}

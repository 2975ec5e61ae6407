#include "grafix/WaveFormCache.h"

#include <algorithm>
#include <cstring>

WaveFormCache *waveFormCache = nullptr;

namespace {
// Bytes of one track's area: 2 MB rounded up to whole pages, one page more.
constexpr size_t kBytesPerTrack = ((0x200000 >> 12) + 1) << 12;
constexpr int kNoiseFloorValues[7] = {1, 2, 3, 6, 10, 18, 31};

int IndexOf(SampleNumber s) { return WaveFormCache::SampleToIndex(s, 0); }
}  // namespace

WaveFormCache::WaveFormCache(int tracks, int) : numTracks(std::clamp(tracks, 0, kMaxTracks)) {}

int WaveFormCache::AllocateTrackBuffers(unsigned long, unsigned long clusterBytes, int)
{
    bytesPerCluster = int(clusterBytes >> 10);
    DeleteTrackBuffers();
    for (int t = 0; t < numTracks; ++t) {
        data[t].assign(kBytesPerTrack, kEmpty);
        lastAudible[t] = 0;
    }
    buffers = active = 1;
    return 1;
}

void WaveFormCache::DeleteTrackBuffers()
{
    for (auto &d : data)
        std::vector<unsigned char>().swap(d);
    buffers = 0;
}

int WaveFormCache::SampleToIndex(SampleNumber sample, int nearest)
{
    long long s = sample.Sample();
    return int(nearest ? (s + 256) / 512 : s / 512);
}

int WaveFormCache::SampleToIndexRoundModulo(SampleNumber sample, int modulo)
{
    if (modulo == 0)
        return 0;
    return int(((sample.Sample() + 256) % modulo) / 512);
}

int WaveFormCache::SampleOffset(SampleNumber sample)
{
    int r = int(sample.Sample() % 512);
    return r > 255 ? r - 512 : 512 - r;
}

void WaveFormCache::SetWaveAmp(int magnitude, unsigned int index, int track)
{
    if (!HasArea(track))
        return;
    if (autoPunch) {
        if (int(index) < punchInIndex)
            return;
        if (int(index) > punchOutIndex) {
            autoPunch = 0;
            return;
        }
    }
    if (index >= unsigned(TrackSize(track)))
        return;
    // Levels follow the magnitude linearly until the level tables are built
    // with the screen's meters; at or below the noise floor is level 0.
    int m = std::clamp(magnitude, 0, 32768);
    unsigned char level = m <= noiseFloor ? 0 : (unsigned char)std::min(254, 1 + m * 253 / 32768);
    data[track][index] = level;
    lastAudible[track] = std::max(lastAudible[track], int(index));
}

void WaveFormCache::GetWaveData(unsigned char *buf, int track, int start, int length, int fromClipboard)
{
    if (!buf || !ValidTrack(track) || length <= 0)
        return;
    const std::vector<unsigned char> &src = fromClipboard ? clipboard[track] : data[track];
    long long end = fromClipboard ? (long long)src.size() : (long long)TrackSize(track);
    long long from = start, to = (long long)start + length;
    long long skip = 0;
    if (from < 0) {
        skip = -from;
        from = 0;
    }
    to = std::min(to, end);
    if (from >= to)
        return;
    std::memcpy(buf + skip, src.data() + from, size_t(to - from));
}

unsigned char *WaveFormCache::TrackWaveData(int track, int offset)
{
    if (!HasArea(track) || offset < 0 || offset >= int(data[track].size()))
        return nullptr;
    return data[track].data() + offset;
}

int WaveFormCache::TrackSize(int track) const { return HasArea(track) ? int(data[track].size()) - 1 : 0; }

std::vector<unsigned char> &WaveFormCache::WaveClipboard(int track)
{
    return clipboard[std::clamp(track, 0, kMaxTracks - 1)];
}

void WaveFormCache::Reset(int track)
{
    if (!HasArea(track))
        return;
    std::fill(data[track].begin(), data[track].begin() + (TrackSize(track) & ~3), kEmpty);
    lastAudible[track] = 0;
}

void WaveFormCache::Reset()
{
    for (int t = 0; t < numTracks; ++t)
        Reset(t);
}

bool WaveFormCache::IsValidWaveTrack(int track) const { return !active || HasArea(track); }

void WaveFormCache::ResetFirstAudibleIndex(int, SampleNumber) {}

void WaveFormCache::ResetLastAudibleIndex(int track, SampleNumber sample)
{
    if (ValidTrack(track))
        lastAudible[track] = std::clamp(IndexOf(sample), 0, std::max(0, TrackSize(track)));
}

int WaveFormCache::LastAudibleIndex(int track) const { return ValidTrack(track) ? lastAudible[track] : 0; }

bool WaveFormCache::IsAudible(SampleNumber position, int track)
{
    if (!active || !HasArea(track))
        return true;
    int i = IndexOf(position);
    if (i < 0 || i >= TrackSize(track))
        return false;
    unsigned char level = data[track][size_t(i)];
    return level != kEmpty && level != 0;
}

bool WaveFormCache::Find(SampleNumber *position, int track, int forward, SampleNumber limit, bool audible)
{
    if (!position)
        return false;
    if (!active || !HasArea(track))
        return audible;
    int max = TrackSize(track);
    int start = std::clamp(IndexOf(*position), 0, max);
    int end = limit.Sample() != 0 ? std::clamp(IndexOf(limit), 0, max)
              : forward           ? std::min(lastAudible[track] + 1, max)
                                  : 0;
    int step = forward ? 1 : -1;
    for (int i = start; forward ? i <= end : i >= end; i += step) {
        bool empty = data[track][size_t(i)] == kEmpty || data[track][size_t(i)] == 0;
        if (empty != audible) {
            long long at = forward ? 512LL * i : 512LL * (i + 1) - 1;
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

void WaveFormCache::NoiseFloorThreshold(int setting) { noiseFloor = kNoiseFloorValues[std::clamp(setting, 0, 6)]; }

void WaveFormCache::SetAutoPunchInOut(int on, SampleNumber in, SampleNumber out)
{
    autoPunch = on;
    punchInIndex = IndexOf(in);
    punchOutIndex = IndexOf(out);
}

void WaveFormCache::CheckIntegrity(int track, SampleNumber from, SampleNumber to)
{
    if (!HasArea(track))
        return;
    int max = TrackSize(track);
    int f = std::max(0, IndexOf(from));
    int t = std::min(max, IndexOf(to));
    if (f > max)
        return;
    std::vector<unsigned char> &d = data[track];
    while (f < max && d[size_t(f)] == kEmpty)
        ++f;
    for (int i = f; i < t; ++i) {
        if (d[size_t(i)] != kEmpty)
            continue;
        int before = i > 0 ? d[size_t(i - 1)] : 0;
        int after = i + 1 <= max ? d[size_t(i + 1)] : 0;
        if (after == kEmpty)
            break;
        d[size_t(i)] = (unsigned char)((before + after) / 2);
    }
}

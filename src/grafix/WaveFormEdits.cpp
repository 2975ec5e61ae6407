// WaveFormCache: the edit primitives that keep the overviews in step with
// every edit of the audio, on overview indexes. The controller holds the
// song semaphore around each. Ranges are cut at index 0, at the track's
// maximum index (max) and at the end of their source; a negative length
// does nothing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "grafix/WaveFormCache.h"
#include "rtx/RTXDebug.h"

namespace {

// One level counts as one step of the level scale (60/255 dB) in the gain
// ramps' arithmetic, so a ramped level lands where the level of the ramped
// audio's peak lies; a step of 0.225 dB put the levels of a deep ramp
// several levels below that of its audio (8 at -30 dB).
constexpr double kDbPerLevel = 60.0 / 255.0;

double Db(double gain) { return 20.0 * std::log10(gain); }
double Gain(double db) { return std::pow(10.0, db / 20.0); }

}  // namespace

void WaveFormCache::EraseWaveData(unsigned int track, unsigned int start, unsigned int length)
{
    if (!HasArea(int(track)))
        return;
    const unsigned int max = unsigned(MaxIndex(int(track)));
    if (start >= max)
        return;
    const unsigned int n = std::min(length, max - start);
    std::memset(data[track] + start, kEmpty, n);
    RaiseLastAudible(int(track), int(start + n));
}

void WaveFormCache::CutWaveData(unsigned int track, unsigned int start, int length)
{
    if (!HasArea(int(track)) || length < 0)
        return;
    const long long max = MaxIndex(int(track));
    long long last = LastAudible(int(track));
    if (start >= max || last == 0)
        return;
    long long n = length;
    unsigned char *d = data[track];
    if (start + n > max || start + n > last) {
        // Everything after start goes; start itself stays.
        last = start;
        n = max - start;
    } else {
        std::memmove(d + start, d + start + n, size_t(max - start - n));
        last -= n;
    }
    SetLastAudible(int(track), int(last));
    const long long from = last + 1;
    const long long count = std::min(n, max - from);
    if (count > 0)
        std::memset(d + from, kEmpty, size_t(count));
}

void WaveFormCache::MoveWaveData(int dstTrack, int srcTrack, int dstIndex, int srcIndex, int length, int viaCopy,
                                 int extendEnd)
{
    if (!HasArea(dstTrack) || !HasArea(srcTrack) || dstIndex < 0 || srcIndex < 0 || length <= 0)
        return;
    const int dstMax = MaxIndex(dstTrack);
    const int srcMax = MaxIndex(srcTrack);
    if (dstIndex >= dstMax || srcIndex >= srcMax)
        return;
    const int n = std::min({length, srcMax - srcIndex, dstMax - dstIndex});
    if (viaCopy) {
        if (EditLog())
            Printf("srcIndex: %d dstIndex %d nLength %d\n", srcIndex, dstIndex, n);
        std::vector<unsigned char> aside(data[srcTrack] + srcIndex, data[srcTrack] + srcIndex + n);
        EraseWaveData(unsigned(srcTrack), unsigned(srcIndex), unsigned(n));
        std::memcpy(data[dstTrack] + dstIndex, aside.data(), size_t(n));
    } else {
        std::memmove(data[dstTrack] + dstIndex, data[srcTrack] + srcIndex, size_t(n));
    }
    if (extendEnd)
        RaiseLastAudible(dstTrack, dstIndex + n);
}

void WaveFormCache::MoveAllWaveData(SampleNumber offset)
{
    const int c = SampleToIndex(offset, 0);
    const int shift = c > 0 ? c : -c;
    for (int t = 0; t < numTracks; ++t) {
        if (!HasArea(t))
            continue;
        const int max = MaxIndex(t);
        if (c > 0)
            MoveWaveData(t, t, c, 0, max, 1, 0);
        else
            MoveWaveData(t, t, 0, shift, max, 1, 0);
        SetLastAudible(t, int(std::min<long long>((long long)LastAudible(t) + shift, max)));
    }
}

void WaveFormCache::PasteWaveData(unsigned int track, const Clipboard *clip, unsigned int dstIndex,
                                  unsigned int srcIndex, unsigned int length)
{
    if (!HasArea(int(track)) || !clip)
        return;
    const unsigned int max = unsigned(MaxIndex(int(track)));
    if (dstIndex >= max || srcIndex >= clip->size())
        return;
    const size_t n = std::min({size_t(length), size_t(max - dstIndex), clip->size() - srcIndex});
    std::memcpy(data[track] + dstIndex, clip->data() + srcIndex, n);
    if (EditLog())
        Printf("DestTr %u DestInd %u SrcInd %u Len %zu\n", track, dstIndex, srcIndex, n);
    RaiseLastAudible(int(track), int(dstIndex + n));
}

void WaveFormCache::PasteXFadeWaveData(unsigned int track, const unsigned char *src, int dstIndex,
                                       unsigned int srcIndex, unsigned int length)
{
    if (!HasArea(int(track)) || !src)
        return;
    long long at = dstIndex;
    long long from = srcIndex;
    long long n = length;
    if (at < 0) {
        if (-at >= n)
            return;  // the whole paste falls before index 0
        from += -at;
        n += at;
        at = 0;
    }
    const long long max = MaxIndex(int(track));
    if (at >= max)
        return;
    n = std::min(n, max - at);
    if (const long room = BufferRoom(src); room >= 0)
        n = std::min(n, (long long)room - from);
    if (n <= 0)
        return;
    std::memcpy(data[track] + at, src + from, size_t(n));
    if (EditLog())
        Printf("DestTr %u DestInd %lld SrcInd %lld Len %lld\n", track, at, from, n);
    RaiseLastAudible(int(track), int(at + n));
}

void WaveFormCache::SlipWaveData(unsigned int track, unsigned int pos, int offset, bool shiftTail)
{
    if (!HasArea(int(track)))
        return;
    const long long max = MaxIndex(int(track));
    if (pos >= max || offset == 0)
        return;
    unsigned char *d = data[track];
    if (!shiftTail) {
        // Only the part before pos moves, and only earlier.
        const long long k = -(long long)offset;
        if (k > 0 && k <= pos)
            std::memmove(d, d + k, size_t(pos - k));
        return;
    }
    long long by = offset;
    if (by > 0) {
        by = std::min(by, max - pos);
        std::memmove(d + pos + by, d + pos, size_t(max - by - pos));
    } else {
        by = std::max(by, -(long long)pos);
        std::memmove(d + pos + by, d + pos, size_t(max - pos));
    }
    SetLastAudible(int(track), int(std::clamp((long long)LastAudible(int(track)) + by, 0LL, max)));
}

void WaveFormCache::XFadeWaveDataBuffers(const unsigned char *src, unsigned int srcIndex, unsigned char *dst, int count,
                                         unsigned int dstIndex, bool reverse)
{
    if (EditLog())
        Printf("Delta %d Index %u second index %u rev %d\n", count, srcIndex, dstIndex, reverse ? 1 : 0);
    if (!src || !dst || count <= 0)
        return;
    long long n = count;
    if (const long room = BufferRoom(src); room >= 0)
        n = std::min(n, (long long)room - srcIndex);
    if (const long room = BufferRoom(dst); room >= 0)
        n = std::min(n, (long long)room - dstIndex);
    for (long long i = 0; i < n; ++i) {
        const unsigned char a = src[srcIndex + i];
        const unsigned char b = dst[dstIndex + i];
        if (a == kEmpty && b == kEmpty)
            continue;
        const double highA = LevelRow(a == kEmpty ? 0 : a).high;
        const double highB = LevelRow(b == kEmpty ? 0 : b).high;
        const double up = double(i + 1) / count;
        const double down = 1.0 - up;
        const double magnitude = (reverse ? up : down) * highA + (reverse ? down : up) * highB;
        dst[dstIndex + i] = LevelOf(int(magnitude));
    }
}

void WaveFormCache::GainChangeWaveData(unsigned int track, unsigned int start, int length, bool up, unsigned int skip)
{
    if (!HasArea(int(track)) || length < 0)
        return;
    const long long max = MaxIndex(int(track));
    if (start >= max)
        return;
    unsigned char *d = data[track];
    const long long end = std::min((long long)length, max - start);
    for (long long i = skip; i < end; ++i) {
        unsigned char &b = d[start + i - skip];
        if (b == kEmpty)
            continue;
        const double x = double(i + 1) / length;
        const double high = LevelRow(b).high;
        b = LevelOf(int(up ? x * high : high * (1.0 - x)));
    }
}

void WaveFormCache::GainChangeWaveBuffer(unsigned char *buf, unsigned int offset, int count, bool up)
{
    if (!buf || count <= 0)
        return;
    long long n = count;
    if (const long room = BufferRoom(buf); room >= 0)
        n = std::min(n, (long long)room - offset);
    for (long long i = 0; i < n; ++i) {
        unsigned char &b = buf[offset + i];
        if (b == kEmpty)
            continue;
        const double x = double(i + 1) / count;
        const MinMaxWave row = LevelRow(b);
        const double mid = (row.low + row.high) / 2;
        b = LevelOf(int(up ? x * mid : mid * (1.0 - x)));
    }
}

void WaveFormCache::GainChangeWaveDataX(unsigned int track, unsigned int start, int length, double startGain,
                                        double endGain, unsigned int partner)
{
    if (length < 0)
        return;
    const long long max = TrackSize(int(track));
    if (start >= max)
        return;
    const long long n = std::min((long long)length, max - start);
    if (EditLog())
        Printf("StartChg: %f EndChg: %f\n", startGain, endGain);
    if (!HasArea(int(track)) || n <= 0)
        return;
    if (startGain == endGain)
        GainByLevel(data[track] + start, int(n), startGain);
    else
        GainByPosition(int(track), int(start), int(n), startGain, endGain, partner);
}

// A constant gain maps each level to one new level: the map is computed once
// per level and applied to every byte.
void WaveFormCache::GainByLevel(unsigned char *bytes, int n, double gainDb)
{
    unsigned char map[wavelevel::kLevels];
    const double gain = Gain(gainDb);
    for (int level = 0; level < wavelevel::kLevels; ++level) {
        const double product = gain * LevelRow(level).high;
        const int magnitude = product > 32767.0 ? 32767 : int(product);
        map[level] = product < 0 ? 0 : LevelOf(magnitude);
    }
    map[kEmpty] = kEmpty;
    // Eight bytes a turn through a register: the map cannot be reloaded
    // for every stored byte, which a byte loop over char pointers forces.
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t in, out = 0;
        std::memcpy(&in, bytes + i, 8);
        for (int k = 0; k < 8; ++k)
            out |= uint64_t(map[(in >> (8 * k)) & 0xFF]) << (8 * k);
        std::memcpy(bytes + i, &out, 8);
    }
    for (; i < n; ++i)
        bytes[i] = map[bytes[i]];
}

// A ramp from startGain to endGain dB over the n bytes from start, in levels;
// with a partner range on the same track, each byte is summed in power with
// the partner's byte under the mirrored ramp.
void WaveFormCache::GainByPosition(int track, int start, int n, double startGain, double endGain, unsigned int partner)
{
    const double g0 = Gain(startGain);
    const double g1 = Gain(endGain);
    if (EditLog())
        Printf("CurVal: %f StepVal: %f DivVal: %f\n", g0, kDbPerLevel, g0 / kDbPerLevel);
    unsigned char *d = data[track];
    const long long max = MaxIndex(track);
    for (int k = 0; k < n; ++k) {
        unsigned char &b = d[start + k];
        if (b == kEmpty)
            continue;
        const double o = double(k) / n;
        double v = Db(g0 + (g1 - g0) * o) / kDbPerLevel + b;
        if (partner != 0) {
            const long long at = (long long)partner + k;
            const int p = at < max && d[at] != kEmpty ? d[at] : 0;
            const double mirrored = Db(g0 + (g1 - g0) * (1.0 - o));
            v = Db(Gain(v) + Gain(mirrored / kDbPerLevel + p));
        }
        b = (unsigned char)std::clamp(v, 0.0, 254.0);
    }
}

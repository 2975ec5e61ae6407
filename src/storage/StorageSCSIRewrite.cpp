// StorageSCSI: reversing and gain-changing clusters on the host. Each
// request pairs source clusters with new destination clusters; every
// source is read through the device of its own disk and every destination
// written through the device of its own, so a batch may span disks. A
// source that cannot be read fails the batch there: its destination and
// those after it are not written.
//
// Gain arithmetic. The gain g is carried in units of 2^-24 of the card's
// 24-bit gain word, whose full scale 8,388,607 means a linear gain of 16:
//
//     linear gain = g * 16 / (8388607 * 2^24)
//
// It starts at the sign-extended gain word times 2^24 and moves after every
// sample by the signed slope, whole word (24-bit two's complement) times
// 2^24 plus the 24-bit fraction word, continuing from one cluster to the
// next. While g is negative the sample becomes 0. A 24-bit sample x is
// scaled as x * 256 and shifted back: round(x * 256 * gain) >> 8, that is
// floor((x * g + D / 2) / D) >> 8 with D = 8388607 * 4096; a 16-bit sample
// is round(x * gain) = floor((x * g + E / 2) / E) with E = 8388607 * 2^20.
// Both divisors are even, so a tie rounds up; the shift is arithmetic. The
// products are 128-bit and the results saturate at the sample range.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "storage/SampleBytes.h"
#include "storage/Storage.h"
#include "storage/StorageSCSI.h"

namespace {

constexpr int kTimeout = 45;
using Wide = __int128;
constexpr Wide kGainFullScale = 8388607;
constexpr Wide kDivisor24 = kGainFullScale * 4096;       // x * 256 * 16 / 2^24
constexpr Wide kDivisor16 = kGainFullScale * (1 << 20);  // x * 16 / 2^24

int Ratio() { return theStorage && theStorage->ByteRatio() != 3 ? 2 : 3; }

long long SignExtend24(unsigned long word)
{
    const long long w = (long long)(word & 0xFFFFFFul);
    return w >= 0x800000 ? w - 0x1000000 : w;
}

Wide FloorDiv(Wide a, Wide b)
{
    Wide q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// One sample times the gain, as the header comment says.
int32_t Gained(int32_t x, Wide g, int ratio)
{
    if (g < 0)
        return 0;
    Wide y;
    if (ratio == 3)
        y = FloorDiv(Wide(x) * g + kDivisor24 / 2, kDivisor24) >> 8;
    else
        y = FloorDiv(Wide(x) * g + kDivisor16 / 2, kDivisor16);
    const Wide hi = ratio == 3 ? 0x7FFFFF : 0x7FFF;
    return int32_t(std::clamp(y, -hi - 1, hi));
}

// The samples of a cluster a request may touch: the asked count within
// both clusters.
size_t Samples(int samples, size_t fromBytes, size_t toBytes, int ratio)
{
    if (samples <= 0)
        return 0;
    return std::min({size_t(samples), fromBytes / size_t(ratio), toBytes / size_t(ratio)});
}

}  // namespace

// One source cluster into its buffer and a cleared destination buffer:
// 0, or the failure (no device for a disk, or the read's code).
err::Code StorageSCSI::LoadPair(const Playlist &source, ClusterID destination, RewritePair *pair)
{
    pair->from = DeviceOfDisk(source.Cluster().DiskID());
    pair->to = DeviceOfDisk(destination.DiskID());
    if (!pair->from || !pair->to)
        return err::NoSCSIDevice;
    pair->in.assign(size_t(std::max(0, pair->from->ClusterSize())) + 8, 0);
    pair->out.assign(size_t(std::max(0, pair->to->ClusterSize())) + 8, 0);
    unsigned char sense[32] = {};
    return pair->from->ReadCluster((unsigned char)pair->from->ID(), source.Cluster().RawCluster(), pair->in.data(),
                                   sense, kTimeout);
}

err::Code StorageSCSI::StorePair(ClusterID destination, RewritePair *pair)
{
    unsigned char sense[32] = {};
    return pair->to->WriteCluster((unsigned char)pair->to->ID(), destination.RawCluster(), pair->out.data(), sense,
                                  kTimeout);
}

err::Code StorageSCSI::ReverseAudio(Playlist *source, ClusterID *destination, int count, int samples)
{
    if (count <= 0)
        return err::NoError;
    if (!source || !destination)
        return err::DataCorrupted;
    const int ratio = Ratio();
    RewritePair pair;
    for (int i = 0; i < count; ++i) {
        err::Code rc = LoadPair(source[i], destination[i], &pair);
        if (rc != 0)
            return rc;
        const size_t n = Samples(samples, pair.in.size() - 8, pair.out.size() - 8, ratio);
        for (size_t k = 0; k < n; ++k)
            samplebytes::Put(pair.out.data(), n - 1 - k, ratio, samplebytes::Get(pair.in.data(), k, ratio));
        rc = StorePair(destination[i], &pair);
        if (rc != 0)
            return rc;
    }
    return err::NoError;
}

err::Code StorageSCSI::GainChange(Playlist *source, ClusterID *destination, unsigned long gain, unsigned long,
                                  unsigned long slopeWhole, unsigned long slopeFraction, unsigned long count,
                                  int samples)
{
    Printf("Loaded %d sections for gain change.\n", int(count));
    if (count == 0)
        return err::NoError;
    if (!source || !destination)
        return err::DataCorrupted;
    const int ratio = Ratio();
    Wide g = Wide(SignExtend24(gain)) << 24;
    const Wide step = (Wide(SignExtend24(slopeWhole)) << 24) + Wide(slopeFraction & 0xFFFFFFul);
    RewritePair pair;
    for (unsigned long i = 0; i < count; ++i) {
        err::Code rc = LoadPair(source[i], destination[i], &pair);
        if (rc != 0)
            return rc;
        const size_t n = Samples(samples, pair.in.size() - 8, pair.out.size() - 8, ratio);
        for (size_t k = 0; k < n; ++k, g += step)
            samplebytes::Put(pair.out.data(), k, ratio, Gained(samplebytes::Get(pair.in.data(), k, ratio), g, ratio));
        rc = StorePair(destination[i], &pair);
        if (rc != 0)
            return rc;
    }
    return err::NoError;
}

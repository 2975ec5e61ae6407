// StorageSCSI: crossfade rendering on the host. Each munge operation's
// destination cluster is the sum of its source blocks; a block contributes
// a fade-in, a middle at unity and a fade-out, in that order, each a run of
// consecutive source samples added to consecutive destination samples.
//
// Gain arithmetic: the 24-bit gain fraction (0x7FFFFF unity) is carried as
// a 31-bit fraction g of 2147483647 (the ramp's gain and step times 256),
// held at 2147483647 on the way up and at 0 on the way down. A faded 24-bit
// sample x adds round(g * (x * 256) / 2147483647) >> 8, a faded 16-bit
// sample round(g * x / 2147483647); a middle sample adds x. Rounding is to
// the nearest integer (the divisor is odd, so there are no ties) and the
// shift is arithmetic. The sums are kept wide and saturated at the sample
// range once every block is in.
//
// Every source is read through the device of its own disk, the destination
// written through the device of its disk. An operation whose source cannot
// be read fails with the read's code and its destination is not written.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/MungeOp.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "storage/SampleBytes.h"
#include "storage/Storage.h"
#include "storage/StorageSCSI.h"

namespace {

constexpr long long kFullGain = 2147483647;
constexpr long long kHalfGain = 1073741823;  // kFullGain / 2, rounded down
constexpr long long kUnity = 0x7FFFFF;
constexpr long long kUnbounded = LLONG_MAX / 4;
constexpr int kTimeout = 45;

long long FloorDiv(long long a, long long b)
{
    long long q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// A ramp's start gain as the renderer takes it: within 0 to unity.
long long StartGain(uint32_t gain) { return std::clamp<long long>(int32_t(gain), 0, kUnity); }

// Where one block's three runs lie: the source sample and destination
// sample of the first, and the lengths of fade-in, middle and fade-out.
struct Runs {
    long long src = 0;
    long long dest = 0;
    long long fadeIn = 0;
    long long middle = 0;
    long long fadeOut = 0;
};

long long Room(long long a, long long b, long long c) { return std::max(0LL, std::min({a, b, c})); }

Runs PlanBlock(const Munge &m, long long destOut, long long limit)
{
    Runs r;
    const long long in = (long long)m.src.InSample();
    if (m.offset > 0) {
        Printf("%s(%d): POSITIVE SOURCE OFFSET=%04lx NOT SUPPORTED!\n", "Wrappers/storage/storscsi", 354,
               (unsigned long)m.offset);
        r.src = in + m.offset;
        r.dest = 0;
    } else {
        r.src = in;
        r.dest = -(long long)m.offset;
    }
    const long long end = std::min((long long)m.src.OutSample(), limit);
    if (m.in.Present()) {
        const long long start = in + m.in.start;
        if (r.src < start) {
            r.dest += start - r.src;
            r.src = start;
        }
        const long long toFull = m.in.step > 0 ? (kUnity - StartGain(m.in.gain)) / m.in.step + 1 : kUnbounded;
        r.fadeIn = r.src >= limit ? 0 : Room(destOut - r.dest, end - r.src, toFull);
    }
    const long long p = r.src + r.fadeIn, q = r.dest + r.fadeIn;
    const long long outStart = m.out.Present() ? in + m.out.start : kUnbounded;
    r.middle = p >= limit ? 0 : Room(destOut - q, end - p, outStart - p);
    if (m.out.Present() && outStart < limit) {
        const long long toZero = m.out.step < 0 ? StartGain(m.out.gain) / -(long long)m.out.step + 1 : kUnbounded;
        r.fadeOut = Room(destOut - q - r.middle, end - p - r.middle, toZero);
    }
    return r;
}

long long Faded(int32_t x, long long g, int ratio)
{
    if (ratio == 3)
        return FloorDiv(g * ((long long)x * 256) + kHalfGain, kFullGain) >> 8;
    return FloorDiv(g * (long long)x + kHalfGain, kFullGain);
}

// Adds one ramp run: the gain starts at gain x 256 and moves by step x 256
// per sample, held within 0 and full gain.
void AddRamp(std::vector<long long> &sum, const unsigned char *src, long long s, long long d, long long n,
             const FadePoint &ramp, int ratio)
{
    long long g = StartGain(ramp.gain) * 256;
    const long long step = (long long)ramp.step * 256;
    for (long long i = 0; i < n; ++i) {
        sum[size_t(d + i)] += Faded(samplebytes::Get(src, size_t(s + i), ratio), g, ratio);
        g = std::clamp(g + step, 0LL, kFullGain);
    }
}

void AddBlock(std::vector<long long> &sum, const unsigned char *src, const Munge &m, const Runs &r, int ratio)
{
    AddRamp(sum, src, r.src, r.dest, r.fadeIn, m.in, ratio);
    const long long s = r.src + r.fadeIn, d = r.dest + r.fadeIn;
    for (long long i = 0; i < r.middle; ++i)
        sum[size_t(d + i)] += samplebytes::Get(src, size_t(s + i), ratio);
    AddRamp(sum, src, s + r.middle, d + r.middle, r.fadeOut, m.out, ratio);
}

void StoreSums(const std::vector<long long> &sum, unsigned char *dest, int ratio)
{
    const long long lo = ratio == 3 ? -0x800000LL : -0x8000LL;
    const long long hi = ratio == 3 ? 0x7FFFFFLL : 0x7FFFLL;
    for (size_t i = 0; i < sum.size(); ++i) {
        samplebytes::Put(dest, i, ratio, int32_t(std::clamp(sum[i], lo, hi)));
    }
}

}  // namespace

StorageDevice *StorageSCSI::DeviceOfDisk(unsigned long disk)
{
    if (disk == (unsigned long)id)
        return this;
    return theStorage ? theStorage->Device(int(disk)) : nullptr;
}

err::Code StorageSCSI::ComputeMungeBlock(const MungeOp *ops, unsigned short count, int limit)
{
    if (count == 0)
        return err::NoError;
    if (!ops)
        return err::DataCorrupted;
    const int ratio = theStorage && theStorage->ByteRatio() != 3 ? 2 : 3;
    // Buffer 0 holds the destination, buffers 1 to 8 the sources.
    std::vector<unsigned char> buffers[1 + MungeOp::MAX_SRC_CLUSTERS];
    for (unsigned short i = 0; i < count; ++i) {
        err::Code rc = RenderMunge(ops[i], limit, ratio, buffers);
        if (rc != 0)
            return rc;
    }
    return err::NoError;
}

err::Code StorageSCSI::RenderMunge(const MungeOp &op, int limit, int ratio, std::vector<unsigned char> *buffers)
{
    if (op.blockCount > MungeOp::MAX_SRC_CLUSTERS)
        return err::DataCorrupted;
    StorageDevice *destDevice = DeviceOfDisk(op.dest.Cluster().DiskID());
    if (!destDevice)
        return err::NoSCSIDevice;
    const size_t destBytes = size_t(std::max(0, destDevice->ClusterSize()));
    const long long destSamples = (long long)(destBytes / size_t(ratio));
    const long long destOut = std::min((long long)op.dest.OutSample(), destSamples);
    std::vector<long long> sum(size_t(destSamples), 0);
    unsigned char sense[32] = {};
    for (int b = 0; b < op.blockCount; ++b) {
        const Munge &m = op.blocks[b];
        StorageDevice *srcDevice = DeviceOfDisk(m.src.Cluster().DiskID());
        if (!srcDevice)
            return err::NoSCSIDevice;
        const size_t srcBytes = size_t(std::max(0, srcDevice->ClusterSize()));
        std::vector<unsigned char> &src = buffers[1 + b];
        src.assign(srcBytes + 8, 0);
        const long long srcLimit = std::min((long long)limit, (long long)(srcBytes / size_t(ratio)));
        const Runs runs = PlanBlock(m, destOut, srcLimit);
        err::Code rc = srcDevice->ReadCluster((unsigned char)srcDevice->ID(), m.src.Cluster().RawCluster(), src.data(),
                                              sense, kTimeout);
        if (rc != 0)
            return rc;
        AddBlock(sum, src.data(), m, runs, ratio);
    }
    std::vector<unsigned char> &dest = buffers[0];
    dest.assign(destBytes + 8, 0);
    StoreSums(sum, dest.data(), ratio);
    return destDevice->WriteCluster((unsigned char)destDevice->ID(), op.dest.Cluster().RawCluster(), dest.data(), sense,
                                    kTimeout);
}

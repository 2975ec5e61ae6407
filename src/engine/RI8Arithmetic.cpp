// RI8: track counts, disk groups, recording capacity and the circular
// offset and counter arithmetic of the timeline. Pure computations on the
// caller's thread.
#include <bit>
#include <cstdint>

#include "engine/EngineContext.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "rtx/RTXDebug.h"
#include "volume/FileVolume.h"

namespace {

constexpr unsigned long kTrackBits = 0xFFFFFF;
// The space kept free on a volume: one kilobyte per 512,000 bytes of
// capacity, but at least 5760 kilobytes per track of a disk.
constexpr long long kReserveDivisor = 512000;
constexpr unsigned long kReservePerTrack = 5760;
// From this many kilobytes on, the byte count no longer fits 32 bits.
constexpr unsigned long kLargeKbytes = 0x40000;

// Wrapping 64-bit arithmetic: the range ends and offsets come from callers
// and must not make the sums undefined.
long long Plus(long long a, long long b) { return (long long)((unsigned long long)a + (unsigned long long)b); }
long long Minus(long long a, long long b) { return (long long)((unsigned long long)a - (unsigned long long)b); }

// The smaller of two unsigned 32-bit figures (kNoLimit never wins).
unsigned long Least(unsigned long a, unsigned long b) { return uint32_t(a) < uint32_t(b) ? a : b; }

}  // namespace

int RI8::TrackCount(BaseChannelMask mask)
{
    return std::popcount(uint32_t(mask.Mask(0) & kTrackBits)) + std::popcount(uint32_t(mask.Mask(1) & kTrackBits));
}

int RI8::TrackCount(unsigned long word) { return std::popcount(uint32_t(word & kTrackBits)); }

int RI8::TrackCount(LogicalChannelMask mask) { return TrackCount(static_cast<BaseChannelMask>(mask)); }

int RI8::TrackCount(PhysicalChannelMask mask) { return TrackCount(static_cast<BaseChannelMask>(mask)); }

int RI8::TracksPerDisk() const
{
    int n = tracksPerDisk;
    if (n != 0)
        return n;
    Printf("\n\nRI8::TracksPerDisk() = 0 IS NOT ALLOWED! this=%08xH\n", unsigned(uintptr_t(this)));
    return 24;
}

int RI8::TracksPerDisk(int n)
{
    if (n == 0) {
        Printf("\n\nRI8::TracksPerDisk( 0 ) IS NOT ALLOWED!\n");
        n = 24;
    }
    tracksPerDisk = n;
    return n;
}

int RI8::Track2Group(int track) const { return track / TracksPerDisk(); }

int RI8::Group2Track(int group) const { return group * TracksPerDisk(); }

unsigned long RI8::Kbytes2Seconds(unsigned long kb) const
{
    const EngineContext *view = EngineContext::Current();
    long long rate = view ? (long long)view->SampleRate() : 48000;
    long long seconds;
    if (kb < kLargeKbytes) {
        if (rate <= 0)
            return 0;
        long long samples = (int32_t)(uint32_t)(long long)FileSystem::Bytes2Samples(kb * 1024);
        seconds = samples / rate;
    } else {
        // kb * 1024 no longer fits 32 bits: count samples per kilobyte.
        long long ratePerK = rate / 1024;
        if (ratePerK <= 0)
            return 0;
        seconds = (long long)FileSystem::Bytes2Samples(kb) / ratePerK;
    }
    if (seconds < 0)
        return 0;
    return (unsigned long)uint32_t(seconds);
}

unsigned long RI8::TrackSeconds(int group) const { return Kbytes2Seconds((unsigned long)DiskFree(group)); }

unsigned long RI8::TrackKsamples(int group) const
{
    long long samples = (long long)FileSystem::Bytes2Samples((unsigned long)DiskFree(group));
    return samples < 0 ? 0 : (unsigned long)uint32_t(samples);
}

unsigned long RI8::RecSeconds(int group, PhysicalChannelMask tracks) const
{
    int n = TrackCount(tracks & GroupMask(group));
    return n == 0 ? kNoLimit : TrackSeconds(group) / (unsigned long)n;
}

unsigned long RI8::RecKsamples(int group, PhysicalChannelMask tracks) const
{
    int n = TrackCount(tracks & GroupMask(group));
    return n == 0 ? kNoLimit : TrackKsamples(group) / (unsigned long)n;
}

unsigned long RI8::LeastTrackSeconds() const
{
    unsigned long least = kNoLimit;
    for (int g = 0; g < kGroups; ++g)
        if (InstalledFlag(g))
            least = Least(least, TrackSeconds(g));
    return least;
}

unsigned long RI8::LeastRecSeconds(PhysicalChannelMask tracks) const
{
    unsigned long least = kNoLimit;
    for (int g = 0; g < kGroups; ++g)
        if (InstalledFlag(g))
            least = Least(least, RecSeconds(g, tracks));
    return least;
}

unsigned long RI8::LeastRecKsamples(PhysicalChannelMask tracks) const
{
    unsigned long least = kNoLimit;
    for (int g = 0; g < kGroups; ++g)
        if (InstalledFlag(g))
            least = Least(least, RecKsamples(g, tracks));
    return least;
}

unsigned long RI8::ReservedDiskSpace(FileVolume *volume) const
{
    int perDisk = tracksPerDisk;
    unsigned long minimum = perDisk > 0 ? (unsigned long)perDisk * kReservePerTrack : 0;
    long long capacity = volume ? volume->Capacity() : 0;
    unsigned long share = capacity > 0 ? (unsigned long)(capacity / kReserveDivisor) : 0;
    return share > minimum ? share : minimum;
}

SampleNumber RI8::AddOffset(SampleNumber x, SampleNumber offset, SampleNumber first, SampleNumber last)
{
    long long d = Minus(last, x);
    if (d < (long long)offset)
        return SampleNumber(Minus(Plus(first, Minus(offset, d)), 1));
    return SampleNumber(Plus(x, offset));
}

SampleNumber RI8::SubtractOffset(SampleNumber x, SampleNumber offset, SampleNumber first, SampleNumber last)
{
    long long d = Minus(x, first);
    if (d < (long long)offset)
        return SampleNumber(Plus(Minus(last, Minus(offset, d)), 1));
    return SampleNumber(Minus(x, offset));
}

SampleNumber RI8::AddOffset(SampleNumber x, SampleNumber offset) const
{
    return AddOffset(x, offset, FirstValidSample(), LastValidSample());
}

SampleNumber RI8::SubtractOffset(SampleNumber x, SampleNumber offset) const
{
    return SubtractOffset(x, offset, FirstValidSample(), LastValidSample());
}

SampleNumber RI8::AddSyncOffset(SampleNumber x) const
{
    return syncSign ? SubtractOffset(x, SyncOffset()) : AddOffset(x, SyncOffset());
}

SampleNumber RI8::SubtractSyncOffset(SampleNumber x) const
{
    return syncSign ? AddOffset(x, SyncOffset()) : SubtractOffset(x, SyncOffset());
}

// Both counters are moved to the top 24 bits of a 32-bit word, added or
// subtracted there (wrapping), and shifted back arithmetically, which
// sign-extends the 24-bit result.
long RI8::AddCounters(unsigned long a, unsigned long b)
{
    return long(int32_t((uint32_t(a) << 8) + (uint32_t(b) << 8)) >> 8);
}

long RI8::SubtractCounters(unsigned long a, unsigned long b)
{
    return long(int32_t((uint32_t(a) << 8) - (uint32_t(b) << 8)) >> 8);
}

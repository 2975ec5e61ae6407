// The simulated classic card's renders on its attached disks: crossfade
// blocks (18), reversal (19) and gain change (32). The model is described
// in DspCard.h.
#include <algorithm>
#include <cstring>

#include "sim/DiskImageDevice.h"
#include "sim/DspCard.h"

namespace sim {

namespace {

constexpr uint32_t kWordMask = 0xFFFFFF;
// Link word for "nothing underneath"; other links are indices into the list of clusters
// RenderMunge builds.
constexpr uint32_t kNoLink = 0xFFFFFFFFu;
// In an entry's link word: the cluster takes its place in the list, so others can link to it, but
// is not mixed itself.
constexpr uint32_t kLoad = 0xFFFFFFFEu;
constexpr long long kUnity = 0x7FFFFF;
// Gains run on a 31-bit scale, 256 times the 24-bit words of the block, and kHalfGain is half of
// this for rounding.
constexpr long long kFullGain = 2147483647;
constexpr long long kHalfGain = 1073741823;
constexpr int kEntryWords = 13, kHeaderWords = 5;

// Reads sample i, low byte first, where `ratio` is the bytes a sample takes. Past the end of the
// buffer it gives silence, so a run may reach beyond its cluster.
int32_t Sample(const std::vector<uint8_t> &b, size_t i, int ratio)
{
    if ((i + 1) * size_t(ratio) > b.size())
        return 0;
    const uint8_t *p = b.data() + i * size_t(ratio);
    if (ratio == 3) {
        int32_t v = int32_t(p[0] | (p[1] << 8) | (p[2] << 16));
        return v >= 0x800000 ? v - 0x1000000 : v;
    }
    return int16_t(uint16_t(p[0] | (p[1] << 8)));
}

// Clamps before writing, so a loud mix saturates instead of wrapping: 40000 becomes 32767 in 16
// bits. Samples past the buffer are dropped.
void Store(std::vector<uint8_t> &b, size_t i, int ratio, long long v)
{
    const long long hi = ratio == 3 ? 0x7FFFFF : 0x7FFF;
    v = std::clamp(v, -hi - 1, hi);
    if ((i + 1) * size_t(ratio) > b.size())
        return;
    for (int k = 0; k < ratio; ++k)
        b[i * size_t(ratio) + size_t(k)] = uint8_t(uint64_t(v) >> (8 * k));
}

// 0xFFFFFF becomes -1 and 0x800000 becomes -8388608.
long long SignExtend24(uint32_t w)
{
    long long v = w & kWordMask;
    return v >= 0x800000 ? v - 0x1000000 : v;
}

// C++ division truncates toward zero; this rounds down, so -7 / 2 gives -4. Rounding then works
// alike on both sides of zero. The divisor must not be 0.
long long FloorDiv(long long a, long long b)
{
    long long q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// A sample at the 31-bit gain g, rounded to the nearest.
long long Faded(int32_t x, long long g, int ratio)
{
    // 24-bit samples are divided with eight extra low bits, which the shift then drops downward.
    // The product stays below 2^62, so it fits a long long.
    if (ratio == 3)
        return FloorDiv(g * ((long long)x * 256) + kHalfGain, kFullGain) >> 8;
    return FloorDiv(g * (long long)x + kHalfGain, kFullGain);
}

// One entry's three runs added from `src` into `sum`.
void AddEntry(std::vector<long long> &sum, const std::vector<uint8_t> &src, const uint32_t *e, int ratio, bool unity)
{
    const long long start = e[4] & kWordMask, pos = e[5] & kWordMask;
    // Fade-in, middle and fade-out lengths. Only the two fades have a gain and a step; the middle
    // plays unscaled.
    const long long runs[3] = {e[6] & kWordMask, e[9] & kWordMask, e[10] & kWordMask};
    const uint32_t gains[3] = {e[7], 0, e[11]};
    const uint32_t steps[3] = {e[8], 0, e[12]};
    // Source and destination positions run on through all three runs and are not reset between
    // them.
    long long s = start, d = pos;
    for (int r = 0; r < 3; ++r) {
        long long g = std::clamp<long long>(gains[r] & kWordMask, 0, kUnity) * 256;
        // The step is signed, so a fade-out has a negative one.
        const long long step = SignExtend24(steps[r]) * 256;
        for (long long i = 0; i < runs[r]; ++i, ++s, ++d) {
            if (d < 0 || size_t(d) >= sum.size())
                continue;
            const int32_t x = Sample(src, size_t(s), ratio);
            sum[size_t(d)] += (r == 1 || unity) ? x : Faded(x, g, ratio);
            // Clamping holds a ramp at its end. From gain 0 with step 0x100000 the gain rises by
            // 268435456 a sample, and the eighth step stops at kFullGain.
            g = std::clamp(g + step, 0LL, kFullGain);
        }
    }
}

}  // namespace

// Returns 0 when the disk is not attached or has no geometry, which callers take as a failure. 64
// sectors of 512 bytes give 32768.
size_t DspCard::ClusterBytes(int disk) const
{
    auto g = geometry.find(disk);
    auto d = disks.find(disk);
    if (g == geometry.end() || d == disks.end())
        return 0;
    return size_t(g->second.sectorsPerCluster) * d->second->Config().sectorSize;
}

// Reads or writes one whole cluster and returns false on anything less. The two words form a
// 32-bit id with the disk in the top four bits: high 0x20 and low 5 mean cluster 5 of disk 2. A
// read sizes `data` to the cluster.
bool DspCard::ClusterIO(uint32_t low, uint32_t high, std::vector<uint8_t> *data, bool write)
{
    const uint32_t id = ((high & 0xFF) << 24) | (low & kWordMask);
    const int disk = int(id >> 28);
    const uint64_t raw = id & 0x0FFFFFFF;
    const size_t bytes = ClusterBytes(disk);
    // Must precede the lookups below, since operator[] would insert an empty entry for an unknown
    // disk.
    if (bytes == 0)
        return false;
    const auto &g = geometry[disk];
    auto &dev = disks[disk];
    const uint64_t at = (uint64_t(g.firstSector) + raw * g.sectorsPerCluster) * dev->Config().sectorSize;
    if (at + bytes > dev->SizeBytes())
        return false;
    // A buffer shorter than the cluster is written as far as it goes and then reported as a
    // failure.
    if (write)
        return dev->WritePos(int64_t(at), data->data(), std::min(bytes, data->size())) == int64_t(bytes);
    data->assign(bytes, 0);
    return dev->ReadPos(int64_t(at), data->data(), bytes) == int64_t(bytes);
}

// Mixes each group's entries into a wide sum and writes that to the group's destination cluster. A
// group that fails leaves its destination unwritten and sets the result to 1, and later groups
// still run.
uint32_t DspCard::RenderMunge(const uint32_t *block, size_t words)
{
    const int ratio = classic.sampleBits == 16 ? 2 : 3;
    std::vector<std::pair<uint32_t, uint32_t>> cache;  // cluster words, in the order the block names them
    uint32_t result = 0;
    size_t at = 3;
    for (uint32_t op = 0; op < block[2] && at + kHeaderWords <= words; ++op) {
        const uint32_t *h = block + at;
        // The destination is listed ahead of its entries. A first group with two entries takes
        // indices 0 to 2, and the next destination is 3.
        cache.emplace_back(h[0], h[1]);
        const uint32_t entries = h[2];
        at += kHeaderWords;
        const uint32_t destDisk = ((h[1] & 0xFF) << 24 | h[0]) >> 28;
        // The sum is 64 bits wide so overlapping entries clip only in the final Store. It is empty
        // when the disk is unknown.
        std::vector<long long> sum(ClusterBytes(int(destDisk)) / size_t(ratio), 0);
        std::vector<uint8_t> data;
        bool ok = !sum.empty();
        int lastSource = -1;
        std::vector<const uint32_t *> list;
        // Runs even for a group that has already failed, so `at` reaches the next header and later
        // links keep their indices.
        for (uint32_t e = 0; e < entries && at + kEntryWords <= words; ++e, at += kEntryWords) {
            list.push_back(block + at);
            cache.emplace_back(block[at], block[at + 1]);
        }
        // The destination's underlay under everything.
        if (ok && h[3] != kNoLink && h[3] < cache.size()) {
            ok = ClusterIO(cache[h[3]].first, cache[h[3]].second, &data, false);
            for (size_t i = 0; ok && i < sum.size(); ++i)
                sum[i] += Sample(data, i, ratio);
        }
        size_t index = cache.size() - list.size();
        for (const uint32_t *e : list) {
            const int own = int(index++);
            if (!ok || e[2] == kLoad)
                continue;
            ok = ClusterIO(e[0], e[1], &data, false);
            if (!ok)
                break;
            // An entry linked to the last source carries on that source, so its link is no
            // underlay. With a source at index 1, entries 2 and 3 that both link to 1 are
            // continuations, as lastSource stays 1.
            const bool continuation = e[2] != kNoLink && int(e[2]) == lastSource;
            AddEntry(sum, data, e, ratio, false);
            if (!continuation) {
                lastSource = own;
                // A source's underlay is mixed under its run at unity.
                if (e[2] != kNoLink && e[2] < cache.size()) {
                    std::vector<uint8_t> under;
                    ok = ClusterIO(cache[e[2]].first, cache[e[2]].second, &under, false);
                    if (ok)
                        AddEntry(sum, under, e, ratio, true);
                }
            }
        }
        if (ok) {
            std::vector<uint8_t> out(sum.size() * size_t(ratio), 0);
            for (size_t i = 0; i < sum.size(); ++i)
                Store(out, i, ratio, sum[i]);
            ok = ClusterIO(h[0], h[1], &out, true);
        }
        if (!ok)
            result = 1;
    }
    return result;
}

// Feeds pairs of {source low, high, destination low, high} through `rewrite`. A pair that fails
// sets the result to 1 and the rest go on. `room` is the number of words left in the block and
// bounds the pairs read.
uint32_t DspCard::RewriteClusters(
    const uint32_t *pairs, uint32_t n, size_t room, size_t samples,
    const std::function<void(const std::vector<uint8_t> &, std::vector<uint8_t> &, size_t, int)> &rewrite)
{
    const int ratio = classic.sampleBits == 16 ? 2 : 3;
    uint32_t result = 0;
    for (uint32_t i = 0; i < n && 4 * size_t(i + 1) <= room; ++i) {
        const uint32_t *e = pairs + 4 * i;
        std::vector<uint8_t> in, out;
        // The destination is read just to size `out`; its contents are cleared below, so what
        // `rewrite` does not fill is silence.
        if (!ClusterIO(e[0], e[1], &in, false) || !ClusterIO(e[2], e[3], &out, false)) {
            result = 1;
            continue;
        }
        std::fill(out.begin(), out.end(), 0);
        rewrite(in, out, std::min({samples, in.size() / size_t(ratio), out.size() / size_t(ratio)}), ratio);
        if (!ClusterIO(e[2], e[3], &out, true))
            result = 1;
    }
    return result;
}

uint32_t DspCard::RenderReverse(const uint32_t *block, size_t words)
{
    return RewriteClusters(block + 4, block[2], words - 4, block[3] & kWordMask,
                           [](const std::vector<uint8_t> &in, std::vector<uint8_t> &out, size_t k, int ratio) {
                               // With k = 4, sample 0 goes to place 3 and sample 3 to place 0.
                               for (size_t j = 0; j < k; ++j)
                                   Store(out, k - 1 - j, ratio, Sample(in, j, ratio));
                           });
}

uint32_t DspCard::RenderGain(const uint32_t *block, size_t words)
{
    using Wide = __int128;
    // A sample times a 48-bit gain can pass 64 bits, hence the wide type throughout.
    const Wide full = 8388607;
    // The gain moves on from one section to the next.
    Wide g = Wide(SignExtend24(block[2])) << 24;
    // The step is a 48-bit number: a signed upper word and an unsigned lower one.
    const Wide step = (Wide(SignExtend24(block[4])) << 24) + Wide(block[5] & kWordMask);
    auto floorDiv = [](Wide a, Wide b) {
        Wide q = a / b;
        return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
    };
    return RewriteClusters(block + 8, block[6], words - 8, block[7] & kWordMask,
                           [&](const std::vector<uint8_t> &in, std::vector<uint8_t> &out, size_t k, int ratio) {
                               // Unity is a sixteenth of the gain word's range: 0x7FFFFF in word 2
                               // gives a gain of exactly 16, so a 16-bit sample of 100 becomes
                               // 1600. The smaller 24-bit divisor leaves eight extra bits for the
                               // shift.
                               const Wide divisor = ratio == 3 ? full * 4096 : full * (1 << 20);
                               for (size_t j = 0; j < k; ++j, g += step) {
                                   const Wide x = Sample(in, j, ratio);
                                   Wide y = 0;
                                   // A gain that has ramped below zero gives silence, not an
                                   // inverted signal.
                                   if (g >= 0)
                                       y = ratio == 3 ? floorDiv(x * g + divisor / 2, divisor) >> 8
                                                      : floorDiv(x * g + divisor / 2, divisor);
                                   Store(out, j, ratio, (long long)std::clamp<Wide>(y, -(1 << 23), (1 << 23)));
                               }
                           });
}

}  // namespace sim

namespace sim {

// Passes a raw SCSI command to the disk or tape with the id and returns its status byte. 0xFF
// means no such device. Data read is queued in toReceive whatever the status.
uint32_t DspCard::RunSCSI(const uint32_t *block)
{
    const int id = int(block[2] & 0x0F);
    // Word 2 holds the id in four bits, then 19 bits of byte count, then the direction. 0x2006
    // reads 512 bytes from id 6, and 0x802006 writes them.
    const uint32_t length = block[2] >> 4;
    const size_t n = length & 0x7FFFF;
    const bool out = (length & 0x80000) != 0;
    const size_t words = (n + 3) / 4;
    std::vector<uint32_t> data(words, 0);
    if (out) {
        // The data the host transmitted ahead of the command.
        for (size_t i = 0; i < words && !pendingOut.empty(); ++i) {
            // Taken off the queue before the device is looked up, so a missing device does not
            // leave stale data for the next command. Words the host did not send stay 0.
            data[i] = pendingOut.front();
            pendingOut.pop_front();
        }
    }
    auto disk = disks.find(id);
    LoggedDevice *target = disk != disks.end() ? static_cast<LoggedDevice *>(disk->second.get()) : nullptr;
    if (!target) {
        auto tape = tapes.find(id);
        if (tape == tapes.end())
            return 0xFF;
        target = tape->second.get();
    }
    platform::RawScsiRequest request;
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3 && 3 * i + k < 16; ++k)
            request.command[3 * i + k] = uint8_t(block[4 + i] >> (8 * k));
    // The SCSI opcode's group sets the length: below 0x20 a command has six bytes, and the rest
    // are sent as ten.
    request.length = request.command[0] < 0x20 ? 6 : 10;
    request.direction = out ? platform::RawScsiRequest::DataOut : platform::RawScsiRequest::DataIn;
    request.data = n ? data.data() : nullptr;
    request.dataLength = n;
    uint8_t sense[32] = {};
    request.sense = sense;
    request.senseLength = sizeof sense;
    if (target->Control(platform::kRawScsiCommand, &request, sizeof request) != 0)
        return 0x100;  // the transport failed: a second status byte
    // Status 2 is CHECK CONDITION; the 32 sense bytes are kept as eight words.
    if (request.scsiStatus == 2) {
        senseWords.assign(8, 0);
        std::memcpy(senseWords.data(), sense, sizeof sense);
    }
    if (n && !out)
        toReceive.insert(toReceive.end(), data.begin(), data.end());
    return request.scsiStatus;
}

uint32_t DspCard::RunClusterJob(const uint32_t *block, size_t words)
{
    const uint32_t n = block[3];
    std::vector<uint8_t> data;
    switch (block[2]) {
    case 0:
        for (uint32_t i = 0; i < n; ++i) {
            // All sources come before all destinations: with n = 2 the sources are at words 4 and
            // 6, the destinations at 8 and 10. Checking d against the end covers s as well.
            const uint32_t *s = block + 4 + 2 * i, *d = block + 4 + 2 * (n + i);
            if (size_t(d - block) + 2 > words || !ClusterIO(s[0], s[1], &data, false) ||
                !ClusterIO(d[0], d[1], &data, true))
                return 0xFF;
        }
        return 0;
    case 3:
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t *c = block + 4 + 2 * i;
            // The read gives the buffer its cluster size before it is zeroed.
            if (!ClusterIO(c[0], c[1], &data, false))
                return 0xFF;
            std::fill(data.begin(), data.end(), 0);
            if (!ClusterIO(c[0], c[1], &data, true))
                return 0xFF;
        }
        return 0;
    case 1:
    case 2: {
        auto tape = tapes.find(int(block[4]));
        if (tape == tapes.end())
            return 0xFF;
        const uint32_t count = (n & 0x8000) ? 1 : n;
        // Clusters finished so far, returned in the upper half of the answer. If the second one
        // meets status 2, the answer is 0x00010002.
        uint32_t done = 0;
        for (uint32_t i = 0; i < count && 7 + 2 * size_t(i) <= words; ++i) {
            const uint32_t *c = block + 5 + 2 * i;
            const bool backup = block[2] == 1;
            // A restore reads the cluster too: its size is its disk's.
            if (!ClusterIO(c[0], c[1], &data, false))
                return (done << 16) | 0x0100;
            const uint32_t blocks = uint32_t(data.size() / 512);
            // The six-byte tape WRITE (0x0A) or READ (0x08) with the fixed bit set, so the length
            // counts blocks: a 32768-byte cluster is 64 blocks.
            const uint8_t cdb[6] = {
                uint8_t(backup ? 0x0A : 0x08), 1, uint8_t(blocks >> 16), uint8_t(blocks >> 8), uint8_t(blocks), 0};
            const uint8_t status = TapeCommand(*tape->second, cdb, &data, backup);
            if (status != 0)
                return (done << 16) | status;
            if (!backup && !ClusterIO(c[0], c[1], &data, true))
                return (done << 16) | 0x0100;
            ++done;
        }
        return done << 16;
    }
    default: return 0xFF;
    }
}

// Sends a six-byte command with the whole of `data` as its buffer. 0 is success; 0xFF means the
// request itself failed, and other values are the device's status, with sense kept as in RunSCSI.
uint8_t DspCard::TapeCommand(LoggedDevice &tape, const uint8_t *cdb, std::vector<uint8_t> *data, bool out)
{
    platform::RawScsiRequest request;
    std::memcpy(request.command, cdb, 6);
    request.length = 6;
    request.direction = out ? platform::RawScsiRequest::DataOut : platform::RawScsiRequest::DataIn;
    request.data = data->data();
    request.dataLength = data->size();
    uint8_t sense[32] = {};
    request.sense = sense;
    request.senseLength = sizeof sense;
    if (tape.Control(platform::kRawScsiCommand, &request, sizeof request) != 0)
        return 0xFF;
    if (request.scsiStatus == 2) {
        senseWords.assign(8, 0);
        std::memcpy(senseWords.data(), sense, sizeof sense);
    }
    return request.scsiStatus;
}

}  // namespace sim

// SimTapeDrive, the mode and log pages: the mode header with its block
// descriptor, the data-compression page 0Fh (its compression-enable bit
// kept), the medium partition page 11h (kept and applied: a host
// partitioning reformats the cartridge), and the log pages 00h and 31h.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "sim/SimTapeDrive.h"
#include "sim/SimTapeReply.h"

namespace sim {

namespace {
constexpr uint8_t kCompressionPage = 0x0F, kPartitionPage = 0x11, kAllPages = 0x3F;
// Page 0Fh, byte 2: data compression enable (DCE) and capable (DCC); byte
// 3: decompression enable (DDE). The algorithm words name the drive's one
// algorithm (1: the common lossless one).
constexpr uint8_t kDce = 0x80, kDcc = 0x40, kDde = 0x80;
constexpr size_t kCompressionPageSize = 16;
constexpr uint8_t kSupportedLogPages = 0x00, kCapacityLogPage = 0x31;
// Page 11h, byte 4: fixed, select and initiator-defined partitions; the
// size unit in bits 4-3 (bytes, kilobytes, megabytes, 10 to the power of
// byte 6).
constexpr uint8_t kFdp = 0x80, kSdp = 0x40, kIdp = 0x20;
constexpr int kUnitMegabytes = 2;
constexpr uint64_t kMiB = 1 << 20;
}  // namespace

uint64_t SimTapeDrive::KilobytesLeft(int p) const
{
    if (p < 0 || size_t(p) >= parts.size())
        return 0;
    const Part &part = parts[size_t(p)];
    uint64_t used = part.eod - std::min<uint64_t>(part.eod, part.filemarks.size());
    uint64_t left = part.capacity > used ? part.capacity - used : 0;
    return left * kBlockSize / 1024;
}

std::vector<uint8_t> SimTapeDrive::PartitionPage() const
{
    // One size descriptor per partition the drive can hold, in megabytes.
    int most = config.partitionable ? 2 : 1;
    std::vector<uint8_t> page(8 + 2 * size_t(most), 0);
    page[0] = kPartitionPage;
    page[1] = uint8_t(page.size() - 2);
    page[2] = uint8_t(most - 1);          // maximum additional partitions
    page[3] = uint8_t(parts.size() - 1);  // additional partitions defined
    page[4] = uint8_t((hostPartitioned && parts.size() > 1 ? kIdp : 0) | kUnitMegabytes << 3);
    page[5] = config.partitionable ? 0x03 : 0x01;  // format (and partition) recognition
    for (size_t p = 0; p < parts.size() && p < size_t(most); ++p)
        tape::PutBe16(&page[8 + 2 * p], uint32_t(std::min<uint64_t>(parts[p].capacity * kBlockSize / kMiB, 0xFFFF)));
    return page;
}

std::vector<uint8_t> SimTapeDrive::CompressionPage() const
{
    std::vector<uint8_t> page(kCompressionPageSize, 0);
    page[0] = kCompressionPage;
    page[1] = uint8_t(page.size() - 2);
    page[2] = uint8_t(kDcc | (compression ? kDce : 0));
    page[3] = kDde;
    tape::PutBe16(&page[6], 1);   // compression algorithm
    tape::PutBe16(&page[10], 1);  // decompression algorithm
    return page;
}

void SimTapeDrive::ModeSense(const uint8_t *cdb, bool ten, Reply &reply)
{
    uint8_t code = cdb[2] & 0x3F;
    bool descriptor = !(cdb[1] & 0x08);  // DBD
    std::vector<uint8_t> page;
    if (code == kCompressionPage || code == kAllPages)
        page = CompressionPage();
    if (code == kPartitionPage || code == kAllPages) {
        std::vector<uint8_t> partition = PartitionPage();
        page.insert(page.end(), partition.begin(), partition.end());
    } else if (code != 0x00 && code != kCompressionPage) {
        reply.Invalid();
        return;
    }
    uint8_t device = uint8_t((bufferedMode & 0x07) << 4);
    std::vector<uint8_t> d(ten ? 8 : 4, 0);
    if (ten) {
        d[3] = device;
        d[7] = descriptor ? 8 : 0;
    } else {
        d[2] = device;
        d[3] = descriptor ? 8 : 0;
    }
    if (descriptor) {
        uint8_t block[8] = {density, 0, 0, 0, 0, 0, 0, 0};
        tape::PutBe24(&block[5], kBlockSize);
        d.insert(d.end(), block, block + 8);
    }
    d.insert(d.end(), page.begin(), page.end());
    size_t allocation;
    if (ten) {
        tape::PutBe16(&d[0], uint32_t(d.size() - 2));
        allocation = tape::Be16(&cdb[7]);
    } else {
        d[0] = uint8_t(d.size() - 1);
        allocation = cdb[4];
    }
    d.resize(std::min(d.size(), allocation));
    reply.dataIn = d;
}

void SimTapeDrive::ModeSelect(const uint8_t *cdb, bool ten, const platform::RawScsiRequest &request, Reply &reply)
{
    size_t length = std::min<size_t>(ten ? tape::Be16(&cdb[7]) : cdb[4], request.dataLength);
    const uint8_t *d = static_cast<const uint8_t *>(request.data);
    size_t header = ten ? 8 : 4;
    if (length == 0)
        return;
    if (request.direction != platform::RawScsiRequest::DataOut || !d || length < header) {
        reply.Check(0x05, 0x1A, 0x00);  // parameter list length error
        return;
    }
    uint8_t buffered = uint8_t((d[ten ? 3 : 2] >> 4) & 0x07);
    size_t descriptors = ten ? tape::Be16(&d[6]) : d[3];
    if (header + descriptors > length || (descriptors != 0 && descriptors != 8)) {
        reply.InvalidList();
        return;
    }
    uint8_t newDensity = density;
    if (descriptors == 8) {
        uint32_t blockLength = tape::Be24(&d[header + 5]);
        if (blockLength != 0 && blockLength != kBlockSize) {
            reply.InvalidList();  // the drive keeps 512-byte blocks
            return;
        }
        newDensity = d[header];
    }
    // Each page is checked before any is applied.
    std::vector<std::pair<size_t, size_t>> pages;
    for (size_t at = header + descriptors; at < length;) {
        if (at + 2 > length) {
            reply.InvalidList();
            return;
        }
        size_t size = size_t(d[at + 1]) + 2;
        const uint8_t code = d[at] & 0x3F;
        if (at + size > length || (code != kPartitionPage && code != kCompressionPage) ||
            (code == kCompressionPage && size < 4)) {
            reply.InvalidList();
            return;
        }
        pages.emplace_back(at, size);
        at += size;
    }
    for (auto [at, size] : pages)
        if ((d[at] & 0x3F) == kPartitionPage && !ApplyPartitionPage(d + at, size, reply))
            return;
    for (auto [at, size] : pages)
        if ((d[at] & 0x3F) == kCompressionPage)
            compression = (d[at + 2] & kDce) != 0;
    density = newDensity;
    bufferedMode = buffered;
}

bool SimTapeDrive::ApplyPartitionPage(const uint8_t *page, size_t size, Reply &reply)
{
    if (size < 8) {
        reply.InvalidList();
        return false;
    }
    unsigned additional = page[3];
    uint8_t how = page[4] & (kFdp | kSdp | kIdp);
    if (how == 0)
        return true;  // the page sent back as it was: the layout stays
    unsigned most = config.partitionable ? 1 : 0;
    if (additional > most || (how != kFdp && how != kSdp && how != kIdp)) {
        reply.InvalidList();
        return false;
    }
    uint64_t total = config.capacityBlocks;
    if (additional == 0) {
        Repartition(0, 1);
        return true;
    }
    uint64_t second = total / 2;  // the drive's own choice for a fixed or selected layout
    if (how == kIdp) {
        if (size < 12) {
            reply.InvalidList();
            return false;
        }
        int unit = (page[4] >> 3) & 0x03;
        uint64_t bytes = tape::Be16(&page[10]);
        if (unit == 1)
            bytes *= 1024;
        else if (unit == 2)
            bytes *= kMiB;
        else if (unit == 3)
            for (int e = page[6] & 0x0F; e > 0 && bytes <= total * kBlockSize; --e)
                bytes *= 10;
        second = (bytes + kBlockSize - 1) / kBlockSize;
    }
    if (second == 0 || second >= total) {
        reply.InvalidList();  // the first partition would have no room
        return false;
    }
    Repartition(second, 2);
    return true;
}

void SimTapeDrive::Repartition(uint64_t second, int count)
{
    uint64_t total = config.capacityBlocks;
    parts.assign(size_t(count), Part{});
    parts[0].capacity = total - second;
    if (count > 1)
        parts[1].capacity = second;
    hostPartitioned = true;
    partition = 0;
    position = 0;
    for (int p = 0; p < 2; ++p) {
        if (p < count) {
            std::ofstream(PartitionPath(p), std::ios::binary | std::ios::trunc).flush();
            SaveIndex(p);
        } else {
            ::unlink(PartitionPath(p).c_str());
            ::unlink(IndexPath(p).c_str());
        }
    }
}

void SimTapeDrive::LogSense(const uint8_t *cdb, Reply &reply)
{
    uint8_t code = cdb[2] & 0x3F;
    std::vector<uint8_t> d;
    if (code == kSupportedLogPages) {
        d = {kSupportedLogPages, 0, 0, 0, kSupportedLogPages};
        if (config.capacityLog)
            d.push_back(kCapacityLogPage);
    } else if (code == kCapacityLogPage && config.capacityLog) {
        // Remaining capacity of partitions 0 and 1, then their maximum
        // capacity, in kilobytes: four 4-byte parameters.
        d = {kCapacityLogPage, 0, 0, 0};
        for (unsigned p = 1; p <= 4; ++p) {
            int which = int((p - 1) % 2);
            uint64_t value = 0;
            if (size_t(which) < parts.size())
                value = p <= 2 ? KilobytesLeft(which) : parts[size_t(which)].capacity * kBlockSize / 1024;
            uint8_t parameter[8] = {0, uint8_t(p), 0, 4, 0, 0, 0, 0};
            tape::PutBe32(&parameter[4], uint32_t(std::min<uint64_t>(value, 0xFFFFFFFF)));
            d.insert(d.end(), parameter, parameter + 8);
        }
    } else {
        reply.Invalid();
        return;
    }
    tape::PutBe16(&d[2], uint32_t(d.size() - 4));
    d.resize(std::min<size_t>(d.size(), tape::Be16(&cdb[7])));
    reply.dataIn = d;
}

}  // namespace sim

/*
 * Converts a backup list between records in memory and its flat byte image; reading or writing the
 * disk is left to the caller. Write and Read walk the image with the same offsets and the same
 * kRecordBytes step, so a layout change has to reach both loops.
 */
#include "engine/WaveBackupList.h"

#include "util/LittleEndian.h"

namespace wavebackup {

std::vector<uint8_t> Write(const std::vector<Record> &records, uint32_t count)
{
    std::vector<uint8_t> bytes(kHeaderBytes + records.size() * kRecordBytes, 0);
    // Stored as given, not compared with records.size(): Read refuses a larger count and leaves
    // out the records beyond a smaller one.
    le::Put32(&bytes[kCount], count);
    le::Put32(&bytes[kRecordSize], uint32_t(kRecordBytes));
    uint8_t *p = bytes.data() + kHeaderBytes;
    for (const Record &r : records) {
        le::Put32(p + kDisk, r.disk);
        le::Put32(p + kNewDisk, r.newDisk);
        le::Put32(p + kOldFile, r.oldFile);
        le::Put32(p + kNewFile, r.newFile);
        le::Put32(p + kOldCluster, r.oldCluster);
        le::Put32(p + kNewCluster, r.newCluster);
        le::Put32(p + kPosition, r.position);
        le::Put32(p + kUnused, 0);
        p += kRecordBytes;
    }
    return bytes;
}

err::Code Read(const uint8_t *data, size_t size, std::vector<Record> *records)
{
    records->clear();
    if (!data || size < kHeaderBytes)
        return err::DataCorrupted;
    const uint32_t count = le::Get32(data + kCount);
    // Dividing the bytes present avoids a product that could overflow. With 72 bytes, (72 - 8) /
    // 32 = 2, so a count of 3 is refused; surplus bytes are ignored.
    if (le::Get32(data + kRecordSize) != kRecordBytes || count > (size - kHeaderBytes) / kRecordBytes)
        return err::DataCorrupted;
    // Collected locally and swapped in at the end, so a bad record midway leaves the caller's list
    // empty.
    std::vector<Record> read;
    read.reserve(count);
    const uint8_t *p = data + kHeaderBytes;
    for (uint32_t i = 0; i < count; ++i, p += kRecordBytes) {
        Record r;
        r.disk = le::Get32(p + kDisk);
        r.newDisk = le::Get32(p + kNewDisk);
        r.oldFile = le::Get32(p + kOldFile);
        r.newFile = le::Get32(p + kNewFile);
        r.oldCluster = le::Get32(p + kOldCluster);
        r.newCluster = le::Get32(p + kNewCluster);
        r.position = le::Get32(p + kPosition);
        if (r.disk >= kDisks)
            return err::DataCorrupted;
        read.push_back(r);
    }
    records->swap(read);
    return err::NoError;
}

}  // namespace wavebackup

// The backup list of waveform levels that an archive backup leaves beside a
// volume's audio ("\BACKUP\PWAVE<group><disk>.BIN"): which clusters of
// which files the backup holds, so a restore can carry their overview
// levels to the clusters the files get on the target disk.
//
// Layout (all words 32-bit little-endian):
//
//   | offset     | width | field                                         |
//   |------------|-------|-----------------------------------------------|
//   | 0          | 4     | record count n                                |
//   | 4          | 4     | record size, always 32                        |
//   | 8 + 32 × i | 32    | record i: disk, new disk, old file, new file, |
//   |            |       | old cluster, new cluster, position, (unused)  |
//
// A list read from a disk is outside input: it is refused whole (a clear
// code, nothing taken) when its record size is not 32, its count claims
// more records than the file holds, or a record names a disk of 36 or
// more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rtx/ErrorCodes.h"

namespace wavebackup {

// Header and record fields, by byte offset.
constexpr size_t kCount = 0;
constexpr size_t kRecordSize = 4;
constexpr size_t kHeaderBytes = 8;

constexpr size_t kDisk = 0;
constexpr size_t kNewDisk = 4;
constexpr size_t kOldFile = 8;
constexpr size_t kNewFile = 12;
constexpr size_t kOldCluster = 16;
constexpr size_t kNewCluster = 20;
constexpr size_t kPosition = 24;
constexpr size_t kUnused = 28;
constexpr size_t kRecordBytes = 32;

static_assert(kRecordSize + 4 == kHeaderBytes, "the header is the count and the record size");
static_assert(kUnused + 4 == kRecordBytes, "a record is eight words");

// Disks a record may name (volume ids 0 to 35).
constexpr uint32_t kDisks = 36;

struct Record {
    uint32_t disk = 0;
    uint32_t newDisk = 0;
    uint32_t oldFile = 0;
    uint32_t newFile = 0;
    uint32_t oldCluster = 0;
    uint32_t newCluster = 0;
    uint32_t position = 0;
};

// The list's bytes for its records; the header's count is `count` (the
// backup's cluster count, which the caller knows).
std::vector<uint8_t> Write(const std::vector<Record> &records, uint32_t count);

// Reads a list: err::NoError with the records; err::DataCorrupted, and no
// record, for a list shorter than its header, a record size other than 32,
// a count beyond the bytes, or a disk of 36 or more.
err::Code Read(const uint8_t *data, size_t size, std::vector<Record> *records);

}  // namespace wavebackup

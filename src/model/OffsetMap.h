// File ID to the byte range of the file in use, and the sample offset at the
// start of that range: for exporting part of a project and sizing archives.
//
// Records come in blocks of 1,024, the newest block first and each block in
// order of addition; Entry and every first-match lookup follow that order
// (two records for one file number, of two disk groups, answer a lookup by
// number with the one of the newer block). Indexes by identifier and by file
// number find a file's records without walking the others.
#pragma once

#include <cstdint>
#include <vector>

#include "model/FileID.h"
#include "model/RecordIndex.h"
#include "model/SampleNumber.h"
#include "rtx/ErrorCodes.h"

class Region;

class OffsetMap {
public:
    struct Record {
        FileID file;
        SampleNumber sampleOffset;
        long long offset = 0;
        long long length = 0;
    };

    static constexpr int kBlockRecords = 1024;

    void Reset();
    void Add(unsigned long file, SampleNumber sampleOffset, long long offset, long long length);
    // Widens the file's record to cover the range as well (a new record when
    // the file has none); the lower of two ranges keeps its sample offset.
    void Merge(unsigned long file, SampleNumber sampleOffset, long long offset, long long length);
    // Clips the region to [start, end) and makes its file offset relative to
    // the start of its file's record: err::NoError, or err::ZeroLengthRegion
    // when nothing of it is left (the caller then removes it). A region
    // whose file has no record is left as it is.
    err::Code AdjustFileOffset(Region *region, SampleNumber start, SampleNumber end) const;
    const Record *Entry(int index) const;
    // The byte offset and length of a file's range; non-zero when the file
    // has a record (either pointer may be null). Matches on the 23-bit file
    // number alone, whatever the disk, group and library bits.
    int Lookup(unsigned long file, long long *offset, long long *length) const;
    // 512-byte blocks an archive needs for the group's files: each range
    // (one cluster more for the header when the save volume is a native
    // broadcast-wave volume) rounded up to blocks, plus one block a file.
    unsigned long GroupCount(int group) const;
    void Dump(const char *label) const;
    // Clusters of the given size the ranges take, each range rounded up to
    // whole clusters; 0 for a size of 0 or less.
    unsigned long ClusterCount(int clusterSize) const;
    int Count() const { return int(records.size()); }

private:
    // The first record of the file (exact identifier) in entry order; null.
    Record *Find(unsigned long file);
    const Record *Find(unsigned long file) const;

    std::vector<Record> records;          // in order of addition
    RecordIndex<kBlockRecords> byFile;    // by identifier
    RecordIndex<kBlockRecords> byNumber;  // by 23-bit file number
};

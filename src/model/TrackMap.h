// File identifier to the mask of physical tracks whose regions use the
// file, gathered from a song before archiving. Records come in blocks of
// 1,024, the newest block first and each block in order of addition; Entry
// and the first-match lookups follow that order, and an index by
// identifier finds a file's record without walking the others. One map
// serves one operation and has no lock.
#pragma once

#include <vector>

#include "model/RecordIndex.h"

#include "model/ChannelMask.h"
#include "model/FileID.h"

class TrackMap {
public:
    struct Record {
        FileID file;
        PhysicalChannelMask tracks;
    };

    static constexpr int kBlockRecords = 1024;

    void Reset();
    void Add(unsigned long file, PhysicalChannelMask tracks);
    // ORs the tracks into the file's record, or appends one.
    void Merge(unsigned long file, PhysicalChannelMask tracks);
    // 1 and the file's tracks when it has a record.
    int Lookup(unsigned long file, PhysicalChannelMask *tracks) const;
    const Record *Entry(int index) const;
    int Count() const { return int(records.size()); }
    void Dump(const char *label) const;

private:
    // The first record of the file in entry order; null.
    Record *Find(unsigned long file);
    const Record *Find(unsigned long file) const;

    std::vector<Record> records;  // in order of addition
    RecordIndex<kBlockRecords> byFile;
};

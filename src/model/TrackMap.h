// File identifier to the mask of physical tracks whose regions use the
// file, gathered from a song before archiving. Records in order of
// addition; one map serves one operation and has no lock.
#pragma once

#include <vector>

#include "model/ChannelMask.h"
#include "model/FileID.h"

class TrackMap {
public:
    struct Record {
        FileID file;
        PhysicalChannelMask tracks;
    };

    void Reset() { records.clear(); }
    void Add(unsigned long file, PhysicalChannelMask tracks);
    // ORs the tracks into the file's record, or appends one.
    void Merge(unsigned long file, PhysicalChannelMask tracks);
    // 1 and the file's tracks when it has a record.
    int Lookup(unsigned long file, PhysicalChannelMask *tracks) const;
    const Record *Entry(int index) const;
    int Count() const { return int(records.size()); }
    void Dump(const char *label) const;

private:
    std::vector<Record> records;
};

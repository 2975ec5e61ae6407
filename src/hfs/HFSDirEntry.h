// One entry of an HFS folder as the HFS volume lists it: the HFS library's
// entry record (name, flags word, Finder flags) in a list node.
#pragma once

#include <cstring>

#include "util/CDList.h"

// The HFS library's folder entry record, as far as the lists use it.
struct hfsdirent {
    char name[32];           // the item's name (31 characters at most)
    int flags;               // exactly 1 for a plain folder
    unsigned short fdflags;  // Finder flags; 0x4000 marks an invisible item
};

class HFSDirEntry : public CDListNode {
public:
    explicit HFSDirEntry(const hfsdirent *entry)
    {
        if (entry) {
            record = *entry;
            record.name[sizeof record.name - 1] = 0;
        }
    }
    const hfsdirent &Entry() const { return record; }
    const char *Name() const { return record.name; }

private:
    hfsdirent record{};
};

// One entry of an HFS folder as the HFS volume lists it: the classic HFS
// engine's directory entry record in a list node.
#pragma once

#include <cstdint>
#include <cstring>
#include <ctime>

#include "util/CDList.h"

// Entry flags.
enum : int { HFS_ISDIR = 0x0001, HFS_ISLOCKED = 0x0002 };

// A directory or file as the engine's interface gives it.
struct hfsdirent {
    char name[32];  // the item's name (31 characters at most)
    int flags;      // HFS_ISDIR (exactly 1 for a folder), HFS_ISLOCKED for a locked file
    uint32_t cnid;  // its catalog node id
    uint32_t parid;
    time_t crdate;  // creation, modification and backup dates (host time)
    time_t mddate;
    time_t bkdate;
    unsigned short fdflags;  // Finder flags; 0x4000 marks an invisible item
    struct {
        int16_t v, h;
    } fdlocation;
    union {
        struct {
            uint32_t dsize;  // data fork bytes
            uint32_t rsize;  // resource fork bytes
            char type[5];    // four characters, NUL-terminated
            char creator[5];
        } file;
        struct {
            uint16_t valence;  // entries in the folder
            struct {
                int16_t top, left, bottom, right;
            } rect;  // the folder's window
        } dir;
    } u;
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

// The one door to the recorder's device files (tick device, cards, sync
// processor, raw disks). Paths under "/dev/" reach the simulated hardware;
// other paths are host files below the unit's home. Results are the
// operating system's: a descriptor or byte count, negative on failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One entry of a folder listing.
struct RTXFolderEntry {
    std::string name;
    bool isFolder = false;
};

class RTXDriver {
public:
    // The first '#' of the path becomes the unit digit, the second the
    // subunit digit. Mode 1 write-only, 2 read-write, else read-only.
    static int Open(const char *path, int mode, int unit = 0, int subunit = 0);
    static int Close(int fd);
    static int Control(int fd, unsigned long command, void *argument, int size);
    static long Read(int fd, void *buffer, unsigned long size);
    static long Write(int fd, const void *data, unsigned long size);
    static long ReadPos(int fd, long long position, void *buffer, unsigned long size);
    static long WritePos(int fd, long long position, const void *data, unsigned long size);
    // 1 when the path opens as a folder, else 0: a device folder under
    // "/dev" (such as the host bus "/dev/bus/scsi/0") or a host folder.
    static int PathExists(const char *path);
    // The entries of a folder ("." and ".." left out), sorted by name under
    // "/dev": the number of entries, or a negative status when the folder
    // cannot be read.
    static int ReadFolder(const char *path, std::vector<RTXFolderEntry> *entries);
    // The device path after the '#' replacement (at most 79 characters).
    static void ExpandPath(const char *path, int unit, int subunit, char *out, unsigned long outSize);
};

class RTXMemory {
public:
    // The machine's free memory, or what a test set in its place.
    static uint64_t AvailableMemory();
    // Sets the free memory a caller sees; 0 gives the machine's again.
    static void AvailableMemory(uint64_t bytes);
    static uint64_t MaximumMemory();
    // The machine's memory, or what a test set in its place.
    static uint64_t InstalledMemory();
    // Sets the installed memory a caller sees; 0 gives the machine's again.
    static void InstalledMemory(uint64_t bytes);
    // A shared, page-rounded, readable and writable area; its id or a
    // negative status.
    static long CreateArea(const char *name, void **address, unsigned long size);
    // An area like CreateArea's that reads `fill` in every byte from the
    // start without a byte being written: a private copy of one image of
    // fill bytes the process makes once and keeps, so a page costs memory
    // and time only when it is first written (the image's pages are shared
    // until then). Not locked up front: a page is locked when first touched
    // where the process locks its memory. Its id or a negative status.
    static long CreateFilledArea(const char *name, void **address, unsigned long size, unsigned char fill);
    // Makes the whole pages among the first `bytes` of a filled area read
    // as its fill again, giving their written copies back: the bytes so
    // refilled (a multiple of the page size), or a negative status for an
    // area not made by CreateFilledArea.
    static long RefillArea(long area, unsigned long bytes);
    static long DeleteArea(long area);
};

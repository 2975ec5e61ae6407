// The plain getters of the Mac disk facade over the HFS+ mount table: the
// MDB copy that the HFS+ type test leaves in a device's records (the HFS
// wrapper's name, block counts and free blocks). Devices are named by an
// adapter (0) and the SCSI layer's device id; partitions from 1. A device
// or partition the table has no record for answers 0 (an empty name).
#pragma once

#include <cstdint>

// The number (1 to 5) of the device's first record whose MDB signature
// word is not 0; 0 when none has one.
int hpGetHFSPartNum(int adapter, int device);
// The MDB volume name's 27 bytes after its length byte, as copied from
// disk: not terminated, so a reader takes at most 27 of them (formatters
// pad the name with zeros).
const char *hpGetVolumeName(int adapter, int device, int partition);
uint16_t hpGetNmAlBlks(int adapter, int device, int partition);
uint32_t hpGetAlBlkSiz(int adapter, int device, int partition);
uint16_t hpGetFreeBks(int adapter, int device, int partition);

// The bottom of the HFS+ engine: the mount table, the recognition of a Mac
// disk and of its volume kind, the scan of the Apple partition map, the
// mount and unmount of one partition, absolute sector transfers through the
// SCSI manager, and the copy of the volume information (the HFS master
// directory block and the HFS+ volume header) between disk and record.
//
// Devices are named by an adapter (0) and the SCSI layer's device id (0 to
// 35); partitions are numbered from 1. A device, adapter or partition the
// table has no record for is refused with cInvalidValue and nothing is
// written.
#pragma once

#include "hfs/hplus/HPlus.h"

namespace hplus {

// Zeroes every mount record and resets the engine's shared tables.
void InitHPlus();
// Zeroes the record at [adapter][device][position] (position 0-based).
void InitMountrec(int adapter, int device, int position);
// The record of a partition numbered from 1; null when the table has none.
HMNT_RECORD *MountRecord(int adapter, int device, int partition);

// The device's block length; 0 with the manager's status in *status when
// it cannot be asked.
unsigned long GetSectorSize(int adapter, int device, int *status);
// Device sectors through the SCSI manager, unchanged; `done` gets the count
// moved on success.
int ReadAbsoluteSector(int adapter, int device, unsigned long sector, unsigned long count, void *buffer,
                       unsigned long *done);
int WriteAbsoluteSector(int adapter, int device, unsigned long sector, unsigned long count, const void *buffer,
                        unsigned long *done);

// Where the device calls go: the SCSI manager unless a harness installs an
// in-memory device. Each returns 0 on success.
struct DeviceIO {
    int (*blockLength)(int adapter, int device, unsigned long *length);
    int (*read)(int adapter, int device, unsigned long sector, unsigned long count, void *buffer);
    int (*write)(int adapter, int device, unsigned long sector, unsigned long count, const void *buffer);
};
// Null puts the SCSI manager back.
void SetDeviceIO(const DeviceIO *io);

// The number of "Apple_HFS" partitions of the device's Apple partition map,
// filling its records from position 0; the scan's status in *status.
int GetPartInfo(int adapter, int device, int *status);
// 0 not a Mac disk (or not readable), 1 HFS, 2 HFS+ at byte 1024, 3 HFS+
// inside an HFS wrapper.
int DetectVolType(int adapter, int device, int *status);
// Mounts partition `partition` (from 1); false with the status in *status.
bool MountPart(int adapter, int device, int partition, int *status);
bool UnMountPart(HMNT_RECORD *record);

// Kind 1 reads the MDB, any other kind the volume header, from byte 1024 of
// the volume; a caller's one-sector buffer keeps the raw bytes. A volume of
// another format (a wrong signature, an HFSX volume, a version other than
// 4, a block size the engine cannot use) is cNotHFSDisk and leaves the copy
// as it was.
int ReadVolInfo(unsigned long kind, HMNT_RECORD *record, unsigned char *buffer);
// Writes the copy back over the sector read, only while the record's
// changed flag is set, and clears it.
int WriteVolInfo(HMNT_RECORD *record);

// One fork data block from disk (at most eight extents); a pointer past the
// bytes read, null on a null argument.
const unsigned char *GetForkData(UForkData *fork, const unsigned char *source, long extents);
// The inverse, at `position` of `buffer`; the position after the last
// extent, or cInvalidValue on a null argument.
int PutForkData(unsigned char *buffer, int position, const UForkData *fork, long extents);

// Set-up of the allocation bitmap and the two B-trees of a mounted volume,
// and their release at unmount.
int BMapMount(HMNT_RECORD *record);
void BMapUnMount(HMNT_RECORD *record);
void DeAllocateBitMapCache(HMNT_RECORD *record);
int BTreeMount(HMNT_RECORD *record);
int BTreeUnmount(HMNT_RECORD *record);
void DeleteHashTable(HMNT_RECORD *record);
void InitByteMaskArray();
void InitDirectoryCache();
void InitOpenCatRecTable();

}  // namespace hplus

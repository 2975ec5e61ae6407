// One row of the system report of disks (348 bytes): a device with its
// first volume, or (empty description and vendor) a further volume of the
// device above. A row whose description and vendor are both empty ends a
// table.
#pragma once

struct DiskDeviceInfo {
    char description[17];    // upper case
    char vendorProduct[33];  // vendor and product joined
    char kind[17];           // "NONE", "AUDIO", "SYSTEM" or "GENERAL"
    char driveLabel[9];
    char volumeName[256];
    long long size;       // capacity in bytes
    long long freeSpace;  // free bytes
};

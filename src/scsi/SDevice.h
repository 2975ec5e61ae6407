// One storage device of the recorder (disk, removable disk, optical drive,
// tape): its id, raw device path, type and medium state, and the sector
// transfers the file systems make through it.
//
// This is the device object's first, least form: sector reads and writes and
// the size query go straight to the raw device path, which here is a plain
// (usually sparse) image file; the bus information, identify data, media
// commands, the device scan and USB hot plug come with the device layer.
// The operations keep the names, signatures and slot order of the full class
// so that callers need not change when it grows.
//
// Transfers are positioned reads and writes on one descriptor, so any thread
// may transfer at any time; the descriptor is opened on first use.
#pragma once

#include <mutex>

class SDevice {
public:
    // Peripheral types.
    static constexpr unsigned int kTypeDisk = 0;
    static constexpr unsigned int kTypeTape = 1;
    static constexpr unsigned int kTypeDVD = 5;
    static constexpr unsigned int kTypeOptical = 7;

    SDevice(unsigned int id, const char *path, unsigned int type, int removable);
    virtual ~SDevice();
    SDevice(const SDevice &) = delete;
    SDevice &operator=(const SDevice &) = delete;

    // Sets the medium state (SetMediaType) and logs the device.
    void Initialize();

    // Identity and state.
    unsigned int ID() const { return id; }
    const char *DriverString() const { return driverPath; }
    unsigned int DeviceType() const { return deviceType; }
    int RemovableFlag() const { return removable; }
    int LockedFlag() const { return locked; }
    void LockedFlag(int flag) { locked = flag; }
    // True when the first 21 characters of the raw path equal `path`.
    bool Matches(const char *path) const;
    // Tells the streaming layer the geometry of a mounted native volume and
    // logs it; this form only logs.
    int SetDriveParameters(unsigned long clusterSize, unsigned long sectorSize, int firstClusterSector, int allowTags,
                           int audioMegaCount);

    // Type and medium tests.
    bool IsDisk() const { return deviceType == kTypeDisk || deviceType == kTypeDVD || deviceType == kTypeOptical; }
    bool IsTape() const { return deviceType == kTypeTape; }
    bool IsDVD() const { return deviceType == kTypeDVD; }
    bool IsWriteableDisk() const { return writeable == 1; }
    bool IsBurnableDisk() const { return writeable == 2; }
    bool IsReadOnlyDisk() const { return writeable == 0; }

    // Virtual operations, in the device object's slot order.
    virtual int ResetDevice() { return 0; }
    virtual bool IsRWDrive() { return IsDisk() && IsWriteableDisk(); }
    // Block count and block size of the medium: 13 when the device cannot be
    // opened, 22 for a block size of 0.
    virtual int GetDriveSize(unsigned long *count, unsigned long *size);
    // Before a mount: 16 when not a read-write drive, else the size query;
    // 22 for a sector size other than 512 (or 2048 on optical drives).
    // Each output may be null.
    virtual int CheckDrive(unsigned long *count, unsigned long *size, int *type, int *tagged);
    // Move `count` sectors of `sectorSize` bytes at absolute sector `lba`:
    // 0, 13 without a device, 18 (read) or 19 (write) on a failed transfer.
    virtual int ReadSectors(void *buffer, unsigned long lba, unsigned short sectorSize, int count);
    virtual int WriteSectors(const void *data, unsigned long lba, unsigned short sectorSize, int count);
    virtual int AbortedCommand(int) { return 0; }
    virtual int GetMediaStatus(int, int *) { return 0; }
    virtual int IsEmpty() { return 0; }
    virtual int IsDoorOpen() { return 0; }
    virtual int IsFormatted() const { return 0; }
    virtual int IsWriteProtected() { return 0; }
    virtual int LoadMedia() { return 0; }
    virtual int Lock(int) { return 0; }
    virtual int Unlock(int, int) { return 0; }
    virtual int Eject(int, int) { return 0; }
    virtual void SetMediaType() {}

protected:
    unsigned int id;
    char driverPath[256];
    unsigned int deviceType;
    int removable;
    int locked = 0;
    // 0 read-only medium, 1 writeable disk, 2 burnable disc, -1 unknown.
    int writeable = -1;
    unsigned long blockSize = 512;
    unsigned long blockCount = 0;

private:
    // The open descriptor of the raw path, or -1 when it cannot be opened.
    int Descriptor();

    std::mutex openLock;
    int fd = -1;      // guarded by openLock until opened, then fixed
    bool tried = false;  // guarded by openLock
};

// Set by a mount that finds more clusters than a cluster id can address.
extern int FILESCSI_driveTooLargeFlag;

// A fixed disk (type 0): a writeable medium always.
class DiskDevice : public SDevice {
public:
    DiskDevice(unsigned int id, const char *path, unsigned int type = kTypeDisk, int removable = 0)
        : SDevice(id, path, type, removable)
    {
    }
    void SetMediaType() override { writeable = 1; }
};

// One storage device of the recorder (disk, removable disk, optical drive,
// tape): its id, raw device path, bus, type, identity strings, removability,
// lock state and loaded medium, and the sector transfers the file systems
// make through it. The device layer scans the raw devices under "/dev/disk"
// at start-up, follows USB mass-storage devices as they come and go, and
// hands each raw device path to the streaming engine's device of the same
// id, through which every command then flows.
//
// A device object may also stand on a plain image file (a path outside
// "/dev"): its sectors and size then go straight to the file, as tools and
// tests that format an image use it; no streaming engine is involved.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/UsbRoster.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ThreadSafety.h"

class SDevice;

// Where hot-plugged raw devices are registered and removed, and where the
// device object of an id is found: the file system manager's device table
// (AddRawDevice gives the next free id an object).
class RawDeviceRegistry {
public:
    virtual ~RawDeviceRegistry() = default;
    // The device object of an id, null when none.
    virtual SDevice *Device(unsigned int id) = 0;
    // err::NoError when an object was made for the path, else the failure.
    virtual err::Code AddRawDevice(const char *path) = 0;
    virtual void RemoveRawDevice(SDevice *device) = 0;
};

class SDevice {
public:
    // Peripheral types.
    static constexpr unsigned int kTypeDisk = 0;
    static constexpr unsigned int kTypeTape = 1;
    static constexpr unsigned int kTypeDVD = 5;
    static constexpr unsigned int kTypeOptical = 7;
    // Bus kinds.
    enum BusKind { BusNone = 0, BusSCSI = 1, BusATA = 2, BusATAPI = 3, BusUSB = 4 };
    static constexpr int kMaxDevices = 36;
    static constexpr int kUsbSlots = 36;

    SDevice(unsigned int id, const char *path, unsigned int type, int removable);
    virtual ~SDevice();
    SDevice(const SDevice &) = delete;
    SDevice &operator=(const SDevice &) = delete;

    // Bus, identity and medium, then the scan's log lines.
    void Initialize();

    // The device layer.
    static void Init();
    static void InitComplete(int flag);
    static void Quit();
    // Makes a device object for each raw device path under "/dev/disk"
    // (id = its position, at most 36); the number of paths.
    static int ScanDevices(SDevice **table);
    // The raw device paths under a folder (folders named "floppy" skipped;
    // with rawOnly the entries named "raw", else those starting with a
    // digit), appended to `paths` up to `max`.
    static int SearchForDevices(const char *folder, char (*paths)[256], int count, int max, bool rawOnly);
    static SDevice *CreateDevice(unsigned int id, const char *path);
    static void DeleteDevice(SDevice *device);
    // USB hot plug (the roster's reports).
    static void AddUSBDevice(const platform::UsbDevice &device);
    static void RemoveUSBDevice(const char *location);
    static void Registry(RawDeviceRegistry *registry);
    // The device object of an id: the registry's when one is installed,
    // else the file system manager's; null when none.
    static SDevice *Lookup(unsigned int id);
    static int UsbCurrentDevice();
    static SDevice *UsbSlotDevice(int slot);
    static bool UsbSlotUsed(int slot);

    // Identity and state.
    unsigned int ID() const { return id; }
    const char *DriverString() const { return driverPath; }
    unsigned int DeviceType() const { return deviceType; }
    int RemovableFlag() const { return removable; }
    int LockedFlag() const { return locked; }
    void LockedFlag(int flag) { locked = flag; }
    // True when the first 21 characters of the raw path equal `path`.
    bool Matches(const char *path) const;
    const char *Label() const { return label; }
    const char *Description() const { return description; }
    const char *Vendor() const { return vendor; }
    const char *Product() const { return product; }
    const char *Rev() const { return rev; }
    const char *Serial() const { return serial; }
    void Vendor(const char *text);
    void Product(const char *text);
    void Rev(const char *text);
    void Serial(const char *text);
    int Bus() const { return busKind; }
    int UsbIndex() const { return usbIndex; }

    // Type, medium and bus tests.
    bool IsDisk() const { return deviceType == kTypeDisk || deviceType == kTypeDVD || deviceType == kTypeOptical; }
    bool IsTape() const { return deviceType == kTypeTape; }
    bool IsDVD() const { return deviceType == kTypeDVD; }
    bool IsWriteableDisk() const { return writeable == 1; }
    bool IsBurnableDisk() const { return writeable == 2; }
    bool IsReadOnlyDisk() const { return writeable == 0; }
    bool IsDVD_RAM() const { return dvdMediaType == 1; }
    bool IsDVD_R() const { return dvdMediaType == 2; }
    bool IsDVD_RW() const { return dvdMediaType == 3; }
    bool IsDVD_PLUS_RW() const { return dvdMediaType == 9; }
    bool IsDVD_PLUS_R() const { return dvdMediaType == 10; }
    bool IsBD_RE() const { return bdMediaType == 1; }
    bool IsCD_R() const { return cdMediaType >= 16 && cdMediaType <= 24 && cdMediaType != 18 && cdMediaType != 19; }
    bool IsCD_RW() const { return cdMediaType >= 32 && cdMediaType <= 40 && cdMediaType != 34 && cdMediaType != 35; }
    bool IsCD_DA() const { return cdMediaType == 18 || cdMediaType == 19 || cdMediaType == 34 || cdMediaType == 35; }
    bool IsUSB() const { return busKind == BusUSB; }
    bool IsATAPI() const { return busKind == BusATAPI; }
    bool IsATA() const { return busKind == BusATA; }

    // Virtual operations, in the device object's slot order.
    virtual err::Code ResetDevice() { return err::NoError; }
    virtual bool IsRWDrive() { return IsDisk() && IsWriteableDisk(); }
    // Block count and block size of the medium (the geometry request):
    // err::NoSCSIDevice without a descriptor, err::SectorSize for a block
    // size of 0.
    virtual err::Code GetDriveSize(unsigned long *count, unsigned long *size);
    // Before a mount: err::NoVolume when not a read-write drive, the medium
    // status, the size; err::SectorSize for a sector size other than 512 (or
    // 2048 on optical drives); then the streaming engine's sector size.
    // Outputs may be null.
    virtual err::Code CheckDrive(unsigned long *count, unsigned long *size, int *type, int *tagged);
    // Move `count` sectors of `sectorSize` bytes at absolute sector `lba`:
    // the SCSI layer's sector operations (err::NoError, err::NoSCSIDevice,
    // err::NoVolume, err::FileReadError, err::FileWriteError).
    virtual err::Code ReadSectors(void *buffer, unsigned long lba, unsigned short sectorSize, int count);
    virtual err::Code WriteSectors(const void *data, unsigned long lba, unsigned short sectorSize, int count);
    // Sets `count` sectors from `lba` to zero, as WriteSectors of zeroed
    // sectors would: here written from a bounded zero buffer.
    virtual err::Code ZeroSectors(unsigned long lba, unsigned short sectorSize, unsigned long count);
    // True when a failed command (its result) ended in an aborted command
    // (sense key 0Bh): worth sending once more.
    virtual int AbortedCommand(int result);
    virtual err::Code GetMediaStatus(int, int *) { return err::NoError; }
    virtual int IsEmpty() { return 0; }
    virtual int IsDoorOpen() { return 0; }
    virtual int IsFormatted() const { return 0; }
    // The size a medium not formatted yet will have once formatted; an
    // error for any other medium.
    virtual err::Code GetUnformattedSize(unsigned long *, unsigned long *) { return err::SectorSize; }
    virtual int IsWriteProtected() { return 0; }
    virtual err::Code LoadMedia() { return err::NoError; }
    virtual err::Code Lock(int) { return err::NoError; }
    virtual err::Code Unlock(int, int) { return err::NoError; }
    virtual err::Code Eject(int, int) { return err::NoError; }
    virtual err::Code Format(int arg);
    virtual int GetFormatStatus();
    // Tape operations: the archiver drives tapes through the SCSI layer.
    virtual int GetTapeStatus() { return 0; }
    virtual int IsTapePartitionable() { return 0; }
    virtual int IsTapePartitioned() { return 0; }
    virtual err::Code EraseTape() { return err::NoError; }
    virtual err::Code RewindTape(int) { return err::NoError; }
    virtual err::Code SkipBlocks(int) { return err::NoError; }
    virtual err::Code SkipEOD() { return err::NoError; }
    virtual err::Code LocateTape(unsigned long, int, unsigned char, int) { return err::NoError; }
    virtual err::Code CreateTapePartition(int) { return err::NoError; }
    virtual err::Code GetTapePosition(unsigned char *, unsigned long *, int *) { return err::NoError; }
    virtual err::Code GetTapeKBytesLeft(long *, int, int) { return err::NoError; }
    virtual err::Code ReadTapeBuffer(unsigned char *, unsigned long) { return err::NoError; }
    virtual err::Code WriteTapeBuffer(const unsigned char *, unsigned long) { return err::NoError; }
    virtual void SetDeviceInfo();
    virtual void SetMediaType() {}

    err::Code SetDriveParameters(unsigned long clusterSize, unsigned long sectorSize, int firstClusterSector,
                                 int allowTags, int audioMegaCount);
    err::Code GetBIOSParameters(int *cylinders, int *heads, int *sectorsPerTrack, unsigned char *biosId);
    void SetDeviceBusInfo();

protected:
    // The streaming engine's descriptor of this device (-1 when none), or
    // the image file's for a device on a host image.
    int DriverDescriptor();
    bool OnImage() const { return onImage; }
    // Takes the sector size and count from the drive geometry on descriptor
    // d: err::NoSCSIDevice when the drive gives none, err::SectorSize for a
    // sector size of 0.
    err::Code TakeGeometry(int d);
    // 1 when the drive geometry on descriptor d says read-only, else 0.
    static int GeometryReadOnly(int d);

    unsigned int id;
    char driverPath[256];
    int busKind = BusNone;
    int usbIndex = -1;
    char label[10] = {};
    char description[11] = {};  // 10 characters and the terminator
    unsigned int deviceType;
    char vendor[10] = {};
    char product[20] = {};
    char rev[10] = {};
    char serial[40] = {};
    int removable;
    int tagged = 0;
    int locked = 0;
    int cdMediaType = -1;
    int dvdMediaType = -1;
    int bdMediaType = -1;
    // 0 read-only medium, 1 writeable disk, 2 burnable disc, -1 unknown.
    int writeable = -1;
    unsigned long blockSize = 512;
    unsigned long blockCount = 0;
    int turFlag = 0;

private:
    // The open descriptor of an image path, or -1 when it cannot be opened.
    int Descriptor();

    bool onImage;
    CheckedMutex openLock;
    int fd = -1;  // set under openLock when first opened, then fixed
    bool tried GUARDED_BY(openLock) = false;
};

// Set by a mount that finds more clusters than a cluster id can address;
// taken by the root page's tick in one exchange.
extern std::atomic<int> FILESCSI_driveTooLargeFlag;

// A fixed disk (type 0): a writeable medium always.
class DiskDevice : public SDevice {
public:
    DiskDevice(unsigned int id, const char *path, unsigned int type = kTypeDisk, int removable = 0)
        : SDevice(id, path, type, removable)
    {}
    void SetMediaType() override { writeable = 1; }
    // The drive's read-only flag (geometry request); 0 on an image file.
    int IsWriteProtected() override;
    // On a plain image file the blocks are given back instead (a hole reads
    // as zeros), so a large zeroed area costs neither writes nor space and
    // a sparse image stays sparse. Devices made from this one route every
    // transfer through their own WriteSectors, so they are written.
    err::Code ZeroSectors(unsigned long lba, unsigned short sectorSize, unsigned long count) override;
};

// A CD/DVD or optical memory drive (types 5 and 7). Its medium codes come
// from the optical media operations: audio CDs, CD-R, CD-RW, DVD-R and
// DVD-RW are burnable, DVD-RAM and BD-RE writeable disks, anything else
// read-only.
class RemovableDiskDevice : public SDevice {
public:
    RemovableDiskDevice(unsigned int id, const char *path, unsigned int type, int removable = 1)
        : SDevice(id, path, type, removable)
    {}
    void SetMediaType() override;
    err::Code GetMediaStatus(int ms, int *mediaType) override;
    int IsEmpty() override;
    int IsDoorOpen() override;
    int IsFormatted() const override;
    err::Code GetUnformattedSize(unsigned long *count, unsigned long *size) override;
    // The model's write-protection test of the optical media operations.
    int IsWriteProtected() override;
    err::Code LoadMedia() override;
    err::Code Lock(int) override;
    err::Code Unlock(int eject, int wait) override;
    err::Code Eject(int immediate, int) override;
};

class TapeDevice : public SDevice {
public:
    TapeDevice(unsigned int id, const char *path, int removable = 1) : SDevice(id, path, kTypeTape, removable) {}
    err::Code Lock(int) override { return err::NoError; }
    err::Code Unlock(int, int) override { return err::NoError; }
    // The tape commands of the archiver and the native folders' tape
    // transfers, through the SCSI layer (SCSITape.cpp); sizes are 512-byte
    // blocks.
    int GetTapeStatus() override;
    int IsTapePartitionable() override;
    int IsTapePartitioned() override;
    err::Code EraseTape() override;
    err::Code LocateTape(unsigned long block, int changePartition, unsigned char partition, int immediate) override;
    err::Code CreateTapePartition(int kilobytes) override;
    err::Code GetTapeKBytesLeft(long *left, int partition, int senseMethod) override;
    err::Code RewindTape(int immediate) override;
    err::Code SkipBlocks(int count) override;
    err::Code SkipEOD() override;
    err::Code GetTapePosition(unsigned char *partition, unsigned long *block, int *eop) override;
    err::Code ReadTapeBuffer(unsigned char *buffer, unsigned long size) override;
    err::Code WriteTapeBuffer(const unsigned char *buffer, unsigned long size) override;
};

// The (bus, target) view of the devices for the interchange and HFS+
// engines: the target is the device id, the bus is ignored.
class ScsiManager {
public:
    static void Init();
    static void Quit();
    // Statuses are err::Code; the bus needs no set-up or reset here.
    err::Code InitializeSCSIBus(unsigned char) { return err::NoError; }
    err::Code SCSIReset(unsigned char) { return err::NoError; }
    err::Code AllowMediaRemoval(unsigned char bus, unsigned char target);
    err::Code PreventMediaRemoval(unsigned char bus, unsigned char target);
    int IsLowLevelFormatted(unsigned char bus, unsigned char target, unsigned long *status);
    int IsRemovable(unsigned char, unsigned char) { return 0; }
    int GetLastBlock(unsigned char, unsigned char) { return 0; }
    err::Code EjectMedia(unsigned char, unsigned char) { return err::NoError; }
    int MediaProtected(unsigned char, unsigned char) { return 0; }
    err::Code StartStop(unsigned char, unsigned char) { return err::NoError; }
    int MediaPresent(unsigned char, unsigned char) { return 1; }
    int DoInquiry(unsigned char bus, unsigned char target, unsigned char *type);
    // err::NoError for a target that is no drive.
    err::Code ResetDevice(unsigned char bus, unsigned char target);
    err::Code ReadCapacity(unsigned char bus, unsigned char target, unsigned long *blockSize);
    int TestUnitReady(unsigned char bus, unsigned char target);
    // `count` device blocks of the length READ CAPACITY reports (512 on
    // disks, 2048 on optical media); *done is count after a transfer that
    // succeeded.
    err::Code Read(unsigned char bus, unsigned char target, unsigned long lba, unsigned long count, void *buffer,
                   unsigned long *done);
    err::Code Write(unsigned char bus, unsigned char target, unsigned long lba, unsigned long count, const void *buffer,
                    unsigned long *done);
};

// Null until ScsiManager::Init.
extern ScsiManager *G_SCSI;

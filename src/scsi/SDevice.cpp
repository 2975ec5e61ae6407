/*
 * Turns raw device paths and image files into device objects and carries out their sizing, sector
 * transfers, formatting and media checks. CreateDevice opens a path through the streaming engine,
 * picks the class from the reported type and runs Initialize, which settles bus, identity and
 * medium in that order. From then on a device under "/dev/" sends its sectors through the SCSI
 * layer, while an image file is read and written directly. USB hot plug runs beside this: a slot
 * table under gUsbMutex ties a plugged location to its path and its object, and the registry is
 * told of arrivals and departures once Init has finished.
 */
#include "scsi/SDevice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "file/FileSystem.h"
#include "platform/RawScsi.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXDriver.h"
#include "scsi/SCSI.h"
#include "scsi/SCSICommands.h"
#include "settings/Options.h"
#include "storage/Storage.h"

std::atomic<int> FILESCSI_driveTooLargeFlag{0};

namespace {

const char *TypeText(unsigned int type)
{
    switch (type) {
    case SDevice::kTypeDisk: return "DISK";
    case SDevice::kTypeTape: return "TAPE";
    case SDevice::kTypeDVD: return "DVD ";
    case SDevice::kTypeOptical: return "MO  ";
    default: return "????";
    }
}

const char *BusText(int bus)
{
    // Indexed by BusKind, so the texts must stay in the enum's order; a new kind needs both a text
    // here and a higher limit in the test below.
    static const char *const kBuses[] = {"????", "SCSI", "ATA", "ATAPI", "USB"};
    return bus >= 0 && bus <= 4 ? kBuses[bus] : "????";
}

// Moves all `size` bytes at `offset` of an image file, going on after short
// transfers and interrupted calls; false on any failure.
template <typename Op, typename Ptr>
bool TransferAll(Op op, int fd, Ptr buffer, size_t size, off_t offset)
{
    size_t done = 0;
    while (done < size) {
        // Both the pointer and the file offset advance by what is already done: for 4096 bytes at
        // offset 1024, a first transfer of 1000 leaves 3096 bytes to move at offset 2024.
        ssize_t n = op(fd, buffer + done, size - done, offset + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 is the end of the file when reading. It has to end the loop as a failure,
        // since asking again would return 0 forever.
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Copies a text cut to a field of `size` bytes (the terminator included).
void CopyText(char *to, size_t size, const char *from)
{
    if (size == 0)
        return;
    // Looks at no more than size - 1 bytes of the source, so a long text is cut: "ABCDEFGHIJ" into
    // 9 bytes gives "ABCDEFGH". A null source gives an empty text.
    size_t n = from ? strnlen(from, size - 1) : 0;
    if (n)
        std::memcpy(to, from, n);
    to[n] = 0;
}

// The USB slots and the hot-plug state of the device layer.
struct UsbSlot {
    bool used = false;
    platform::UsbDevice device;
    // Not owned. SetDeviceInfo links the object when it is initialized; DeleteDevice and
    // RemoveUSBDevice unlink it. Null while the slot is taken but no object stands for it.
    SDevice *sdevice = nullptr;
};
CheckedMutex gUsbMutex;
UsbSlot gUsbSlots[SDevice::kUsbSlots] GUARDED_BY(gUsbMutex);
// The lowest free slot, or kUsbSlots when all are taken. AddUSBDevice moves it up past used slots
// and RemoveUSBDevice moves it down, so a new device takes the lowest gap.
int gUsbCurrentDevice GUARDED_BY(gUsbMutex) = 0;
bool gUsbInitComplete GUARDED_BY(gUsbMutex) = false;
// Not owned. Callers copy the pointer under the lock and use it after releasing the lock, so the
// registry must outlive any call in progress.
RawDeviceRegistry *gRegistry GUARDED_BY(gUsbMutex) = nullptr;

// Holds no state and only passes the roster's reports on. A removal is known by its location
// string alone, so that string must equal the one the device was added with.
class RosterWatcher : public platform::UsbWatcher {
public:
    void DeviceAdded(const platform::UsbDevice &d) override { SDevice::AddUSBDevice(d); }
    void DeviceRemoved(const platform::UsbDevice &d) override { SDevice::RemoveUSBDevice(d.location.c_str()); }
};
RosterWatcher gWatcher;

int NextFreeSlot(int from) REQUIRES(gUsbMutex)
{
    // Returning kUsbSlots when nothing is free is what AddUSBDevice later recognizes as a full
    // table.
    for (int i = from; i < SDevice::kUsbSlots; ++i)
        if (!gUsbSlots[i].used)
            return i;
    return SDevice::kUsbSlots;
}

// The streaming engine's id of a device object's id.
int StorageID(unsigned int id) { return int(id) + Storage::FirstHostDevice(); }

// A bus label or description, cut to its field (with its terminator).
template <size_t N, class... Args>
void FieldText(char (&field)[N], const char *format, Args... args)
{
    // Formatted with room to spare first, then cut to the field. "IDE MASTER" fills the ten
    // characters of a description exactly; anything longer loses its end.
    char text[64];
    std::snprintf(text, sizeof text, format, args...);
    CopyText(field, sizeof field, text);
}

}  // namespace

ScsiManager *G_SCSI = nullptr;

SDevice::SDevice(unsigned int id, const char *path, unsigned int type, int removable)
    : id(id), deviceType(type), removable(removable)
{
    // The zeroed buffer supplies the terminator, because strncpy adds none when the path has 255
    // characters or more.
    std::memset(driverPath, 0, sizeof driverPath);
    if (path)
        std::strncpy(driverPath, path, sizeof driverPath - 1);
    // Decided once, here, and it steers each later choice between the image file and the SCSI
    // layer. A null path leaves an empty text, which counts as an image. Nothing is opened yet.
    onImage = std::strncmp(driverPath, "/dev/", 5) != 0;
}

SDevice::~SDevice()
{
    // Only an image file's descriptor is ever kept in fd; the streaming engine's descriptor is
    // looked up on each use and is not closed here.
    if (fd >= 0)
        ::close(fd);
}

// ---- the device layer -------------------------------------------------------

void SDevice::Init()
{
    {
        // The table is cleared before the roster starts, since its reports fill it. The lock
        // covers only this block because AddUSBDevice takes the same mutex for each report.
        CheckedLock g(gUsbMutex);
        for (auto &slot : gUsbSlots)
            slot = UsbSlot();
        gUsbCurrentDevice = 0;
        gUsbInitComplete = false;
    }
    // Devices present now take their slots; the scan registers them.
    platform::TheUsbRoster()->Start(&gWatcher);
    {
        // Raised only after Start has returned. A device reported before that gets its slot but is
        // not passed to the registry, so the scan does not meet a device that was registered
        // already.
        CheckedLock g(gUsbMutex);
        gUsbInitComplete = true;
    }
    SCSI::Init();
}

void SDevice::InitComplete(int flag) { SCSI::InitFlag(flag); }

void SDevice::Quit()
{
    // The roster stops before the SCSI layer does, because a hot-plug report can lead to a new
    // device object, whose set-up sends SCSI commands.
    platform::TheUsbRoster()->Stop();
    SCSI::Quit();
}

void SDevice::Registry(RawDeviceRegistry *registry)
{
    CheckedLock g(gUsbMutex);
    gRegistry = registry;
}

SDevice *SDevice::Lookup(unsigned int id)
{
    RawDeviceRegistry *registry;
    {
        CheckedLock g(gUsbMutex);
        registry = gRegistry;
    }
    // An installed registry has the last word: when it answers null, the file system manager is
    // not asked as well.
    if (registry)
        return registry->Device(id);
    return theFileSystem ? theFileSystem->Device(id) : nullptr;
}

int SDevice::UsbCurrentDevice()
{
    CheckedLock g(gUsbMutex);
    return gUsbCurrentDevice;
}

SDevice *SDevice::UsbSlotDevice(int slot)
{
    CheckedLock g(gUsbMutex);
    return slot >= 0 && slot < kUsbSlots ? gUsbSlots[slot].sdevice : nullptr;
}

bool SDevice::UsbSlotUsed(int slot)
{
    CheckedLock g(gUsbMutex);
    return slot >= 0 && slot < kUsbSlots && gUsbSlots[slot].used;
}

int SDevice::SearchForDevices(const char *folder, char (*paths)[256], int count, int max, bool rawOnly)
{
    std::vector<RTXFolderEntry> entries;
    // A folder that cannot be read or is empty adds nothing, and the caller's count comes back
    // unchanged.
    if (RTXDriver::ReadFolder(folder, &entries) <= 0)
        return count;
    for (auto &e : entries) {
        std::string path = std::string(folder) + "/" + e.name;
        if (e.isFolder) {
            // The running count goes into the recursion and comes back from it, so paths from
            // nested folders follow one another in the same table without gaps.
            if (e.name != "floppy")
                count = SearchForDevices(path.c_str(), paths, count, max, rawOnly);
            continue;
        }
        bool take = rawOnly ? e.name == "raw" : std::isdigit((unsigned char)e.name[0]) != 0;
        if (!take)
            continue;
        // The walk goes on after the table is full, so each path left out gets its own log line
        // while count never passes max.
        if (count >= max) {
            Printf("SCAN: ERROR: More than %d devices, '%s' left out\n", max, path.c_str());
            continue;
        }
        CopyText(paths[count], 256, path.c_str());
        ++count;
    }
    return count;
}

int SDevice::ScanDevices(SDevice **table)
{
    static char paths[kMaxDevices][256];
    int count = SearchForDevices("/dev/disk", paths, 0, kMaxDevices, true);
    // The id is the path's position in the scan. A path that yields no object leaves a null entry
    // at its index and is still counted, so callers must test the entries of the table.
    for (int i = 0; i < count; ++i)
        if (table)
            table[i] = CreateDevice(unsigned(i), paths[i]);
    return count;
}

// Returns a new object that the caller gives back through DeleteDevice, or null. The path is first
// attached to the streaming engine under the device's storage id; if the geometry request fails or
// the type has no class here, that attachment is undone before returning.
SDevice *SDevice::CreateDevice(unsigned int id, const char *path)
{
    if (id >= unsigned(kMaxDevices) || !path || !theStorage)
        return nullptr;
    int sid = StorageID(id);
    // A device that does not open has no driver id: the check below.
    (void)theStorage->InitializeID(sid, path);  // see above
    int fd = theStorage->DriverID(sid);
    platform::RawGeometry geometry;
    if (fd < 0 || RTXDriver::Control(fd, platform::kGetGeometry, &geometry, sizeof geometry) != 0) {
        (void)theStorage->InitializeID(sid, "");  // closes it; nothing to report
        return nullptr;
    }
    unsigned int type = geometry.deviceType;
    // A device of type disk counts as fixed even if its geometry says removable, so a USB hard
    // disk gets 0 here; for the other types the reported flag is kept.
    int removableFlag = geometry.removable && type != kTypeDisk;
    SDevice *device = nullptr;
    switch (type) {
    case kTypeDisk: device = new DiskDevice(id, path, type, removableFlag); break;
    case kTypeTape: device = new TapeDevice(id, path, removableFlag); break;
    case kTypeDVD:
    case kTypeOptical: device = new RemovableDiskDevice(id, path, type, removableFlag); break;
    default: break;
    }
    if (!device) {
        (void)theStorage->InitializeID(sid, "");  // closes it; nothing to report
        return nullptr;
    }
    // Runs after construction because it calls virtual methods: from the base constructor,
    // SetDeviceInfo and SetMediaType would reach the base versions rather than those of the
    // derived class.
    device->Initialize();
    return device;
}

void SDevice::DeleteDevice(SDevice *device)
{
    if (!device)
        return;
    if (theStorage && !device->onImage)
        (void)theStorage->InitializeID(StorageID(device->id), "");  // closes it; nothing to report
    {
        // The slots forget the object before it is destroyed, so UsbSlotDevice cannot hand out a
        // pointer to a deleted device afterwards.
        CheckedLock g(gUsbMutex);
        for (auto &slot : gUsbSlots)
            if (slot.sdevice == device)
                slot.sdevice = nullptr;
    }
    delete device;
}

void SDevice::AddUSBDevice(const platform::UsbDevice &device)
{
    if (!device.statusOK)
        return;
    int cls = device.deviceClass, sub = device.deviceSubclass;
    // In USB, a device class of 0 means that the interface carries the class, so the interface's
    // pair is used instead. Class 8 is mass storage; a device of another class takes no slot.
    if (cls == 0)
        cls = device.interfaceClass, sub = device.interfaceSubclass;
    if (cls != 8)
        return;
    RawDeviceRegistry *registry;
    bool complete;
    int slot;
    {
        CheckedLock g(gUsbMutex);
        slot = gUsbCurrentDevice;
        // The mark can equal kUsbSlots, one past the last slot, so it has to be tested before it
        // is used as an index.
        if (slot >= kUsbSlots) {
            Printf("SCAN: ERROR: No free USB slot for '%s'\n", device.location.c_str());
            return;
        }
        gUsbSlots[slot].used = true;
        gUsbSlots[slot].device = device;
        gUsbSlots[slot].sdevice = nullptr;
        // The search can start above the slot just taken, because no slot below it was free.
        gUsbCurrentDevice = NextFreeSlot(slot + 1);
        // Copied so the registry can be called without the lock: registering a device may create
        // its object, and SetDeviceInfo then takes gUsbMutex itself.
        registry = gRegistry;
        complete = gUsbInitComplete;
    }
    Printf("SCAN: Add USB Device %d: (Class %d Sub %d) '%s' '%s' Serial '%s' %s('%s')", slot, cls, sub,
           device.manufacturer.c_str(), device.product.c_str(), device.serial.c_str(), device.hub ? "(HUB) " : "",
           device.location.c_str());
    if (!complete)
        return;
    char folder[64];
    // The slot number doubles as the target in the path: slot 3 gives "/dev/disk/scsi/6/3/0/",
    // from which SetDeviceBusInfo reads usbIndex 3 again. This is how the object later finds its
    // slot.
    std::snprintf(folder, sizeof folder, "/dev/disk/scsi/%d/%d/0/", 6, slot);
    if (!RTXDriver::PathExists(folder)) {
        Printf("SCAN: ERROR: Can't find disk device at '%s'", folder);
        return;
    }
    std::string raw = std::string(folder) + "raw";
    // The registry logs a device it cannot take; hot plug goes on either way.
    if (registry)
        (void)registry->AddRawDevice(raw.c_str());  // see above
}

void SDevice::RemoveUSBDevice(const char *location)
{
    if (!location)
        return;
    SDevice *gone = nullptr;
    RawDeviceRegistry *registry;
    int slot = -1;
    {
        CheckedLock g(gUsbMutex);
        for (int i = 0; i < kUsbSlots; ++i)
            if (gUsbSlots[i].used && gUsbSlots[i].device.location == location) {
                slot = i;
                break;
            }
        if (slot < 0)
            return;
        // Taken before the slot is reset on the next line, which would lose the link. It is null
        // when no object was made for the device.
        gone = gUsbSlots[slot].sdevice;
        gUsbSlots[slot] = UsbSlot();
        // Keeps the mark on the lowest free slot. With slots 0 to 3 used the mark is 4; removing
        // slot 1 sets it to 1, and the next device takes slot 1 and moves the mark back to 4.
        if (slot < gUsbCurrentDevice)
            gUsbCurrentDevice = slot;
        registry = gRegistry;
    }
    Printf("SCAN: Remove USB Device %d ('%s')", slot, location);
    // Called with the lock released, since dropping the object through DeleteDevice takes
    // gUsbMutex again.
    if (gone && registry)
        registry->RemoveRawDevice(gone);
}

// ---- one device -------------------------------------------------------------

void SDevice::Initialize()
{
    // The order matters: SetDeviceInfo chooses its source from the busKind and usbIndex set here,
    // and may still turn BusATA into BusATAPI. The log lines come last so that they show the final
    // values.
    SetDeviceBusInfo();
    SetDeviceInfo();
    SetMediaType();
    Printf("SCAN: Device %d (%d:%s) %s %s(%s)", int(id), int(deviceType), TypeText(deviceType), BusText(busKind),
           removable ? "Removable " : "", driverPath);
    Printf("      '%s %s' Rev '%s'  Serial '%s'", vendor, product, rev, serial);
}

// 21 characters cover a folder with one-digit numbers, such as "/dev/disk/scsi/6/3/0/", and leave
// out the entry name. With a two-digit target, "/dev/disk/scsi/6/12/0" is compared, so the target
// still counts in full.
bool SDevice::Matches(const char *path) const { return path && std::strncmp(driverPath, path, 21) == 0; }

void SDevice::Vendor(const char *text) { CopyText(vendor, 9, text); }
void SDevice::Product(const char *text) { CopyText(product, 19, text); }
void SDevice::Rev(const char *text) { CopyText(rev, 9, text); }
void SDevice::Serial(const char *text) { CopyText(serial, 39, text); }

void SDevice::SetDeviceBusInfo()
{
    label[0] = description[0] = 0;
    usbIndex = -1;
    int b = -1, t = -1;
    // Two numbers read are enough for a match. For an image file or another path, the label and
    // description stay empty and usbIndex stays -1.
    if (std::sscanf(driverPath, "/dev/disk/scsi/%d/%d/0/", &b, &t) != 2)
        return;
    // Gives two numbers to each bus: bus 1 with target 0 yields n = 2 and the label "3". The
    // labels count from 1, hence n + 1 below.
    int n = 2 * b + t;
    switch (b) {
    case 0:
    case 1:
        busKind = BusATA;
        FieldText(label, "%d", n + 1);
        FieldText(description, "SATA %d", n + 1);
        break;
    case 2:
        // Numbered as the other ATA buses (n = 2b + t): master 5, slave 6,
        // so no IDE drive shares a label with a SATA one.
        busKind = BusATA;
        FieldText(label, "%d", n + 1);
        FieldText(description, "IDE %s", t ? "SLAVE" : "MASTER");
        break;
    case 4:
    case 6:
        busKind = BusUSB;
        // Index into the USB slot table, used by SetDeviceInfo to fetch the identity. The label
        // counts from 1, so target 0 shows as "U1".
        usbIndex = t;
        FieldText(label, "U%d", t + 1);
        FieldText(description, "USB %d", t + 1);
        break;
    case 5:
        busKind = BusSCSI;
        FieldText(label, "S%d", t);
        FieldText(description, "SCSI %d", t);
        break;
    default:
        FieldText(label, "?%d", n + 1);
        FieldText(description, "DISK %d", n + 1);
        break;
    }
}

int SDevice::DriverDescriptor()
{
    // An image opens its own file on first use. A real device asks the streaming engine each time,
    // so a descriptor changed there is seen at once.
    if (onImage)
        return Descriptor();
    return theStorage ? theStorage->DriverID(StorageID(id)) : -1;
}

void SDevice::SetDeviceInfo()
{
    if (busKind == BusATA || busKind == BusATAPI) {
        unsigned char identify[512] = {};
        int fd = DriverDescriptor();
        // On failure the identity texts keep their earlier values and the bus stays as the path
        // gave it.
        if (fd < 0 || RTXDriver::Control(fd, platform::kIdentifyDevice, identify, sizeof identify) != 0)
            return;
        char text[41];
        // The model text of the identify data is split over two fields: bytes 54 to 61 become the
        // vendor and bytes 62 to 77 the product. The pieces carry no terminator, so each gets one
        // before it is stored.
        std::memcpy(text, identify + 54, 8), text[8] = 0, Vendor(text);
        std::memcpy(text, identify + 62, 16), text[16] = 0, Product(text);
        std::memcpy(text, identify + 46, 4), text[4] = 0, Rev(text);
        std::memcpy(text, identify + 20, 20), text[20] = 0;
        FileSystem::StripLeadingBlanks(text, 20);
        Serial(text);
        // The top two bits of the first identify word tell the kinds apart: 10 binary marks an
        // ATAPI device. This check can only run now, as the path alone does not show the
        // difference.
        if (busKind == BusATA && (identify[1] & 0xC0) == 0x80)
            busKind = BusATAPI;
    } else if (busKind == BusUSB && usbIndex >= 0 && usbIndex < kUsbSlots) {
        // USB identity comes from what the roster reported, with no command sent. The lock is held
        // over the copies and the link, so the slot cannot be emptied between the test and its
        // use.
        CheckedLock g(gUsbMutex);
        UsbSlot &slot = gUsbSlots[usbIndex];
        if (slot.used) {
            CopyText(vendor, 9, slot.device.manufacturer.c_str());
            CopyText(product, 19, slot.device.product.c_str());
            CopyText(serial, 39, slot.device.serial.c_str());
            rev[0] = 0;
            slot.sdevice = this;
        }
    }
}

int SDevice::Descriptor()
{
    // Opens the image once only, under the lock, so that concurrent first calls share one
    // descriptor. A failed open is remembered too: later calls return -1 without trying again.
    CheckedLock guard(openLock);
    if (!tried) {
        tried = true;
        fd = ::open(driverPath, O_RDWR | O_CLOEXEC);
        // An image that cannot be opened for writing is still readable; WriteSectors on it then
        // fails with err::FileWriteError.
        if (fd < 0)
            fd = ::open(driverPath, O_RDONLY | O_CLOEXEC);
    }
    return fd;
}

err::Code SDevice::TakeGeometry(int d)
{
    platform::RawGeometry g;
    if (RTXDriver::Control(d, platform::kGetGeometry, &g, sizeof g) != 0)
        return err::NoSCSIDevice;
    if (g.bytesPerSector == 0)
        return err::SectorSize;
    blockSize = g.bytesPerSector;
    // The cast comes first so that the product is formed in unsigned long: 63 sectors, 1024
    // cylinders and 255 heads give 16450560 blocks.
    blockCount = (unsigned long)g.sectorsPerTrack * g.cylinderCount * g.headCount;
    return err::NoError;
}

int SDevice::GeometryReadOnly(int d)
{
    platform::RawGeometry g;
    return RTXDriver::Control(d, platform::kGetGeometry, &g, sizeof g) == 0 && g.readOnly ? 1 : 0;
}

err::Code SDevice::GetDriveSize(unsigned long *count, unsigned long *size)
{
    int d = DriverDescriptor();
    if (d < 0)
        return err::NoSCSIDevice;
    if (onImage) {
        struct stat st;
        if (::fstat(d, &st) != 0)
            return err::NoSCSIDevice;
        if (blockSize == 0)
            return err::SectorSize;
        // Whole blocks only: an image of 1000000 bytes at 512 per block counts 1953, and the last
        // 64 bytes are left out.
        blockCount = (unsigned long)(st.st_size / (off_t)blockSize);
    } else {
        err::Code rc = TakeGeometry(d);
        if (rc != 0)
            return rc;
        // The geometry counts in 32 bits: a disk of 2^32 blocks or more
        // reads as FFFFFFFFh there, so the drive is asked itself (READ
        // CAPACITY, the 16-byte form when the 10-byte one can't tell).
        if (blockCount >= 0xFFFFFFFFul) {
            unsigned long c = 0, s = 0;
            // The drive's answer is taken only if its block size agrees with the geometry's.
            // Otherwise the count would be in another unit, and the geometry's figure stays.
            if (SCSI::GetDriveSize(id, &c, &s) == err::NoError && s == blockSize)
                blockCount = c;
        }
    }
    if (count)
        *count = blockCount;
    if (size)
        *size = blockSize;
    Printf(FILESYS_DebugFlag, "Device %X: COUNT=%08lxH SIZE=%08lxH\n", id, blockCount, blockSize);
    return err::NoError;
}

namespace {
// Tagged commands need all three: the global flag set, no active mirror and an offer from the
// caller.
int UseTags(int offered) { return MORVA_tagsFlag && !FileSystem::MirrorActive() && offered ? 1 : 0; }
}  // namespace

err::Code SDevice::CheckDrive(unsigned long *count, unsigned long *size, int *type, int *typeTagged)
{
    // Depends on the medium state that SetMediaType left, so a disk that was never initialized
    // still has writeable at -1 and is refused here.
    if (!IsRWDrive())
        return err::NoVolume;
    if (type)
        *type = int(deviceType);
    if (typeTagged)
        *typeTagged = tagged;
    // On a removable drive this may wait up to 30 seconds for the medium; the base version answers
    // at once. Passing null leaves the stored media codes as they are.
    err::Code rc = GetMediaStatus(30000, nullptr);
    if (rc != 0)
        return rc;
    unsigned long c = 0, s = 0;
    rc = GetDriveSize(&c, &s);
    if (rc != 0)
        return rc;
    if (count)
        *count = c;
    if (size)
        *size = s;
    bool optical = deviceType == kTypeDVD || deviceType == kTypeOptical;
    if (s != 512 && !(s == 2048 && optical))
        return err::SectorSize;
    if (onImage || !theStorage)
        return err::NoError;
    int tags = UseTags(tagged);
    Printf("Device %X has sector size %lxH, %stagged commands\n", id, s, tags ? "" : "NO ");
    if (!tags)
        Printf("Device %X: No tagged commands!\n", id);
    return theStorage->SetSectorSize(StorageID(id), s, tags);
}

err::Code SDevice::ReadSectors(void *buffer, unsigned long lba, unsigned short sectorSize, int count)
{
    if (!onImage)
        return SCSI::ReadSectors(id, buffer, lba, sectorSize, count);
    int d = Descriptor();
    if (d < 0)
        return err::NoSCSIDevice;
    if (count <= 0)
        return err::NoError;
    // The count is widened before multiplying: 3000000 sectors of 2048 bytes are 6144000000 bytes,
    // more than an int can hold. The offset is widened in the same way.
    size_t bytes = size_t(count) * sectorSize;
    off_t offset = off_t(lba) * sectorSize;
    if (!TransferAll(::pread, d, static_cast<char *>(buffer), bytes, offset))
        return err::FileReadError;
    return err::NoError;
}

err::Code SDevice::WriteSectors(const void *data, unsigned long lba, unsigned short sectorSize, int count)
{
    if (!onImage)
        return SCSI::WriteSectors(id, data, lba, sectorSize, count);
    int d = Descriptor();
    if (d < 0)
        return err::NoSCSIDevice;
    if (count <= 0)
        return err::NoError;
    // There is no check against the size of the image: a write past its end makes a regular file
    // grow, which is how an empty image can be filled.
    size_t bytes = size_t(count) * sectorSize;
    off_t offset = off_t(lba) * sectorSize;
    if (!TransferAll(::pwrite, d, static_cast<const char *>(data), bytes, offset))
        return err::FileWriteError;
    return err::NoError;
}

err::Code SDevice::ZeroSectors(unsigned long lba, unsigned short sectorSize, unsigned long count)
{
    if (sectorSize == 0)
        return err::SectorSize;
    if (count == 0)
        return err::NoError;
    constexpr unsigned long kZeroBytes = 1ul << 20;
    // The sectors that fit in 1 MiB: 2048 of 512 bytes, or 512 of 2048 bytes. A run of 5000
    // sectors of 512 bytes goes out as 2048, 2048 and 904, and each part fits the int count of
    // WriteSectors.
    const unsigned long per = std::max<unsigned long>(1, kZeroBytes / sectorSize);
    std::vector<char> zeros(size_t(std::min(per, count)) * sectorSize, 0);
    while (count > 0) {
        unsigned long n = std::min(per, count);
        // The virtual call lets a derived class's own transfer see the zeros. The first failure
        // ends the run, with the earlier parts already written.
        err::Code rc = WriteSectors(zeros.data(), lba, sectorSize, int(n));
        if (rc != 0)
            return rc;
        lba += n;
        count -= n;
    }
    return err::NoError;
}

err::Code DiskDevice::ZeroSectors(unsigned long lba, unsigned short sectorSize, unsigned long count)
{
    // The exact type is compared, so a class derived from DiskDevice takes the written path. Zero
    // sizes and counts go to the base as well, which has the answers for them.
    if (typeid(*this) != typeid(DiskDevice) || !OnImage() || sectorSize == 0 || count == 0)
        return SDevice::ZeroSectors(lba, sectorSize, count);
    // Any obstacle below, including a file system that cannot punch holes, falls back to writing
    // zeros, so the caller gets the same contents either way.
    int d = DriverDescriptor();
    struct stat st;
    std::memset(&st, 0, sizeof st);
    const off_t begin = off_t(lba) * sectorSize;
    const off_t length = off_t(count) * sectorSize;
    // Only a regular file inside its size: a hole must not change the size
    // a write past the end would have given it.
    if (d < 0 || ::fstat(d, &st) != 0 || !S_ISREG(st.st_mode) || begin + length > st.st_size ||
        ::fallocate(d, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, begin, length) != 0)
        return SDevice::ZeroSectors(lba, sectorSize, count);
    return err::NoError;
}

err::Code SDevice::SetDriveParameters(unsigned long clusterSize, unsigned long sectorSize, int firstClusterSector,
                                      int allowTags, int audioMegaCount)
{
    if (sectorSize == 0)
        return err::SectorSize;
    int tags = UseTags(allowTags);
    err::Code rc = err::NoError;
    if (!onImage && theStorage) {
        // The cluster size is passed on only once the sector size is accepted, and it is counted
        // in sectors: 32768 bytes at 512 per sector make 64. An image skips both steps and reports
        // success.
        rc = theStorage->SetSectorSize(StorageID(id), sectorSize, tags);
        if (rc == 0)
            rc = theStorage->SetClusterSize(StorageID(id), int(clusterSize / sectorSize), firstClusterSector,
                                            audioMegaCount);
    }
    Printf("Device %X: sectorSize = %lxH, clusterSize = %lxH (x%d), firstClusterLBA = %xH, %stagged commands\n", id,
           sectorSize, clusterSize, audioMegaCount, unsigned(firstClusterSector), tags ? "" : "NO ");
    return rc;
}

err::Code SDevice::GetBIOSParameters(int *cylinders, int *heads, int *sectorsPerTrack, unsigned char *biosId)
{
    int d = DriverDescriptor();
    if (d < 0 || onImage)
        return err::NoSCSIDevice;
    platform::RawBiosGeometry g;
    err::Code rc = err::ToCode(RTXDriver::Control(d, platform::kGetBiosGeometry, &g, sizeof g));
    if (rc == 0) {
        if (cylinders)
            *cylinders = int(g.cylinders);
        if (heads)
            *heads = int(g.heads);
        if (sectorsPerTrack)
            *sectorsPerTrack = int(g.sectorsPerTrack);
        Printf(FILESYS_DebugFlag, "***BIOS geometry: %ld heads, %ld cylinders, %ld sectors/track, %ld bytes/sector\n",
               long(g.heads), long(g.cylinders), long(g.sectorsPerTrack), long(g.bytesPerSector));
    }
    unsigned char drive = 0;
    // The drive id is extra: if this request fails, biosId is left untouched and the result still
    // speaks for the geometry alone.
    if (RTXDriver::Control(d, platform::kGetBiosDriveId, &drive, 1) != 0)
        Printf(FILESYS_DebugFlag, "***BIOS Error: Can't get BIOS drive ID\n");
    else if (biosId)
        *biosId = drive;
    return rc;
}

int DiskDevice::IsWriteProtected()
{
    int d = DriverDescriptor();
    if (d < 0 || OnImage())
        return 0;
    return GeometryReadOnly(d);
}

// A result of 0 answers 0 without looking at the sense key, so a key left by an earlier command
// does not matter.
int SDevice::AbortedCommand(int result) { return result != 0 && SCSI::LastSenseKey() == 0x0B ? 1 : 0; }

err::Code SDevice::Format(int arg)
{
    err::Code rc = err::NoError;
    // The medium decides before the device type does, using the codes from the last SetMediaType.
    // If no branch applies, no command is sent and the result is err::NoError.
    if (IsDVD_RAM()) {
        FormatDVDRAMSCSI format(arg);
        format.Timeout(255);
        rc = SCSI::Do(id, &format);
        // Raised even when the command fails; GetFormatStatus clears it as soon as the drive no
        // longer reports a format in progress.
        turFlag = 1;
    } else if (IsBD_RE()) {
        FormatBDRESCSI format(arg);
        format.Timeout(255);
        rc = SCSI::Do(id, &format);
        turFlag = 1;
    } else if (deviceType == kTypeDisk) {
        // A hard disk formats itself; its progress comes as the optical
        // drives' does.
        FormatDiskSCSI format(arg);
        format.Timeout(255);
        rc = SCSI::Do(id, &format);
        turFlag = 1;
    }
    return rc;
}

int SDevice::GetFormatStatus()
{
    if (turFlag) {
        TestUnitReadySCSI tur;
        int rc = SCSI::Do(id, &tur);
        // Not ready (key 2) with code 04h and qualifier 04h is the SCSI answer for a format in
        // progress. Any other answer, success included, clears the flag, so later calls go
        // straight to the sense request.
        if (!(rc == err::SCSICheckCondition && tur.SenseKey() == 2 && tur.SenseCode() == 0x04 &&
              tur.SenseQualifier() == 0x04))
            turFlag = 0;
    }
    RequestSenseSCSI_MMC2 sense;
    if (SCSI::Do(id, &sense) == 0 && sense.IsValid() && sense.SenseKeySpecificValid())
        return sense.ProgressIndicator();
    // No progress to report, either because the request failed or because the sense data carries
    // no valid progress field.
    return -1;
}

// ---- removable drives -------------------------------------------------------

void RemovableDiskDevice::SetMediaType()
{
    // Cleared first, so a code left from the previous disc cannot survive a query that recognizes
    // nothing.
    cdMediaType = dvdMediaType = bdMediaType = -1;
    writeable = 0;
    (void)SCSI::GetMediaType(id, &cdMediaType, &dvdMediaType, &bdMediaType);  // unknown kinds stay -1
    if (MORVA_ioDebugFlag && dvdMediaType >= 0) {
        switch (dvdMediaType) {
        case 0: Printf("DVD-ROM disk detected"); break;
        case 1: Printf("DVD-RAM disk detected"); break;
        case 2: Printf("DVD-R disk detected"); break;
        case 3: Printf("DVD-RW disk detected"); break;
        case 9: Printf("DVD+RW disk detected"); break;
        case 10: Printf("DVD+R disk detected"); break;
        default: Printf("Unknown DVD book type %d detected", dvdMediaType); break;
        }
    }
    // Code 3 (DVD-RW) gives 2 and code 1 (DVD-RAM) gives 1, while codes 9 and 10 match neither
    // test and leave writeable at 0.
    if (IsCD_DA() || IsCD_R() || IsCD_RW() || IsDVD_R() || IsDVD_RW())
        writeable = 2;
    else if (IsDVD_RAM() || IsBD_RE())
        writeable = 1;
}

err::Code RemovableDiskDevice::GetMediaStatus(int ms, int *mediaType)
{
    err::Code rc =
        ms > 0 ? SCSI::WaitForDevice(id, (long long)ms * 1000, ms >= 30000 ? 1 : 0) : SCSI::TestUnitReady(id);
    // The stored media codes are refreshed only when the caller asks for the type. A failure sets
    // them to unknown, with writeable -1 rather than 0, so the disc does not pass for a read-only
    // one.
    if (mediaType) {
        if (rc != 0) {
            cdMediaType = dvdMediaType = bdMediaType = -1;
            writeable = -1;
        } else {
            SetMediaType();
        }
        *mediaType = cdMediaType;
    }
    return rc;
}

// A single test without waiting. Other errors, such as a missing device, do not count as empty.
int RemovableDiskDevice::IsEmpty() { return GetMediaStatus(0, nullptr) == err::WaitingForTapeOrDisk ? 1 : 0; }

int RemovableDiskDevice::IsDoorOpen()
{
    int fd = DriverDescriptor();
    int32_t status = 0;
    if (fd < 0 || RTXDriver::Control(fd, platform::kGetMediaStatus, &status, sizeof status) != 0)
        return 0;
    return status == platform::kMediaDoorOpen ? 1 : 0;
}

int RemovableDiskDevice::IsFormatted() const
{
    TestUnitReadySCSI tur;
    (void)SCSI::Do(id, &tur);  // only clears a pending unit attention
    ReadFormatCapacitiesSCSI capacities;
    return SCSI::Do(id, &capacities) == 0 && capacities.IsFormatted() ? 1 : 0;
}

err::Code RemovableDiskDevice::GetUnformattedSize(unsigned long *count, unsigned long *size)
{
    TestUnitReadySCSI tur;
    (void)SCSI::Do(id, &tur);  // only clears a pending unit attention
    ReadFormatCapacitiesSCSI capacities;
    if (err::Code rc = SCSI::Do(id, &capacities); rc != err::NoError)
        return rc;
    // A zero count or length is refused too, so a caller that gets err::NoError can divide by
    // either value.
    if (!capacities.IsUnformatted() || capacities.Blocks() == 0 || capacities.BlockLength() == 0)
        return err::SectorSize;
    if (count)
        *count = capacities.Blocks();
    if (size)
        *size = capacities.BlockLength();
    return err::NoError;
}

err::Code RemovableDiskDevice::LoadMedia()
{
    int fd = DriverDescriptor();
    return fd < 0 ? err::NoSCSIDevice : err::ToCode(RTXDriver::Control(fd, platform::kLoadMedia, nullptr, 0));
}

err::Code RemovableDiskDevice::Eject(int, int)
{
    int fd = DriverDescriptor();
    return fd < 0 ? err::NoSCSIDevice : err::ToCode(RTXDriver::Control(fd, platform::kEjectDevice, nullptr, 0));
}

err::Code RemovableDiskDevice::Lock(int)
{
    // The lock is kept as a flag in this object only; no command goes to the drive.
    locked = 1;
    return err::NoError;
}

err::Code RemovableDiskDevice::Unlock(int eject, int wait)
{
    err::Code rc = err::NoError;
    if (eject)
        rc = Eject(wait, 0);
    // A failed eject leaves the flag set, so LockedFlag keeps showing the drive as locked. Without
    // an eject the flag is always cleared.
    if (rc == 0)
        locked = 0;
    return rc;
}

// ---- ScsiManager ------------------------------------------------------------

void ScsiManager::Init()
{
    // A repeated call keeps the existing manager, so pointers taken from G_SCSI stay valid until
    // Quit.
    if (!G_SCSI)
        G_SCSI = new ScsiManager;
}

void ScsiManager::Quit()
{
    delete G_SCSI;
    G_SCSI = nullptr;
}

err::Code ScsiManager::AllowMediaRemoval(unsigned char, unsigned char target) { return SCSI::UnlockDisk(target, -1); }

err::Code ScsiManager::PreventMediaRemoval(unsigned char, unsigned char target)
{
    return SCSI::LockDisk(target, nullptr, 0);
}

int ScsiManager::IsLowLevelFormatted(unsigned char bus, unsigned char target, unsigned long *status)
{
    unsigned long size = 0;
    err::Code rc = ReadCapacity(bus, target, &size);
    if (status)
        *status = (unsigned long)rc;
    // Accepts multiples of 256 from 256 to 3840: 512 and 2048 pass, while 520 and 4096 do not. The
    // size starts at 0, so a reply without a size fails as well.
    return rc == 0 && size % 256 == 0 && size > 0 && size <= 4095 ? 1 : 0;
}

int ScsiManager::DoInquiry(unsigned char, unsigned char target, unsigned char *type)
{
    unsigned int t = 255;
    // The range test comes first, so no request goes out for a target at or above the first host
    // device. A failed request or a type other than these four reads as 255.
    if (target < Storage::FirstHostDevice() &&
        SCSI::GetDeviceType(target, &t, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == 0 &&
        (t == 0 || t == 1 || t == 5 || t == 7)) {
        if (type)
            *type = (unsigned char)t;
        return int(t);
    }
    if (type)
        *type = 255;
    return 255;
}

err::Code ScsiManager::ResetDevice(unsigned char, unsigned char target)
{
    return SCSI::IsDrive(target) ? SCSI::ResetDevice(target, nullptr, nullptr) : err::NoError;
}

err::Code ScsiManager::ReadCapacity(unsigned char, unsigned char target, unsigned long *blockSize)
{
    unsigned long count = 0;
    return SCSI::GetDriveSize(target, &count, blockSize);
}

int ScsiManager::TestUnitReady(unsigned char, unsigned char target) { return SCSI::WaitForDevice(target, 0, 0) & 0xFF; }

namespace {
// The device's own block length, which the manager's transfers count in
// (512 on hard disks, 2048 on optical media); one the transfer layer cannot
// take is a sector size error, never a short buffer.
err::Code BlockLength(unsigned char target, unsigned short *size)
{
    unsigned long count = 0, length = 0;
    err::Code rc = SCSI::GetDriveSize(target, &count, &length);
    if (rc != 0)
        return rc;
    // The upper limit protects the narrowing below: a length of 65536 would become 0 as an
    // unsigned short.
    if (length == 0 || length > 0xFFFF)
        return err::SectorSize;
    *size = (unsigned short)length;
    return err::NoError;
}
}  // namespace

err::Code ScsiManager::Read(unsigned char, unsigned char target, unsigned long lba, unsigned long count, void *buffer,
                            unsigned long *done)
{
    unsigned short size = 0;
    // The block length is asked for on each call, so a changed medium is counted in its own
    // blocks. The caller's buffer must hold count times that length, and *done is left untouched
    // on failure.
    err::Code rc = BlockLength(target, &size);
    if (rc == 0)
        rc = SCSI::ReadSectors(target, buffer, lba, size, int(count));
    if (rc == 0 && done)
        *done = count;
    return rc;
}

err::Code ScsiManager::Write(unsigned char, unsigned char target, unsigned long lba, unsigned long count,
                             const void *buffer, unsigned long *done)
{
    unsigned short size = 0;
    err::Code rc = BlockLength(target, &size);
    if (rc == 0)
        rc = SCSI::WriteSectors(target, buffer, lba, size, int(count));
    if (rc == 0 && done)
        *done = count;
    return rc;
}

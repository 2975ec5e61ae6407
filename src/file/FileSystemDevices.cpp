// The file system manager's devices and media: the device table and hot
// plug, the device lists of the device dialogs, the description texts of
// devices and discs, the medium tests, the tape pass-throughs, the medium
// commands and the ATAPI driver settings.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "file/CStorageDeviceData.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "file/NetInterface.h"
#include "platform/Folders.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "scsi/SCSI.h"
#include "scsi/SCSICommand.h"
#include "settings/Options.h"
#include "storage/Storage.h"
#include "volume/FileVolume.h"
#include "volume/VolumeKind.h"

namespace {

bool Contains(const char *text, const char *part) { return text && part && std::strstr(text, part) != nullptr; }

// Case-blind "contains".
bool ContainsNoCase(const char *text, const char *part)
{
    // A null on either side counts as not found, so callers can pass a device's strings on
    // unchecked.
    if (!text || !part)
        return false;
    // Both sides are copied because they are folded to lower case in place and the caller's text
    // must stay as it is.
    std::string t(text), p(part);
    // The cast to unsigned char matters: tolower is undefined for the negative values that bytes
    // above 127 have where char is signed.
    for (auto &c : t)
        c = char(std::tolower((unsigned char)c));
    for (auto &c : p)
        c = char(std::tolower((unsigned char)c));
    return t.find(p) != std::string::npos;
}

// Copies `from` into a field of `size` bytes, cut to fit, always ended.
void Copy(char *to, size_t size, const char *from)
{
    if (!to || !size)
        return;
    // The scan stops at size - 1, which leaves one byte for the end mark: a field of 9 takes at
    // most 8 characters. A null source gives an empty string.
    size_t n = from ? strnlen(from, size - 1) : 0;
    if (n)
        std::memcpy(to, from, n);
    to[n] = 0;
}
}  // namespace

// ------------------------------------------------------------ device table

SDevice *FileSystem::DeviceForVolume(int id) const
{
    // The lookup takes two steps, from the volume to its device ID and from there into the device
    // table. The result is null when there is no such volume or its device ID is negative, and
    // callers must test for that.
    FileVolume *v = Volume(id);
    if (!v || v->DeviceID() < 0)
        return nullptr;
    return Device(unsigned(v->DeviceID()));
}

// Returns the slot used, zero or above, or a negated error code, so one int carries both and
// callers must test the sign.
int FileSystem::AddImageDevice(const char *imagePath)
{
    RTXSemaphoreBlock hold(SyncSem());
    int slot = devices.NextSlot();
    // The range is tested before the cast to unsigned, which would turn a negative slot into a
    // huge index. The slot must also be empty, so that Put does not displace a device that volumes
    // may still point to.
    if (!imagePath || slot < 0 || slot >= kNumDevices || devices.At(unsigned(slot)))
        return -err::NoSCSIDevice;
    SDevice *d = new (std::nothrow) DiskDevice(unsigned(slot), imagePath);
    if (!d)
        return -err::NoMemory;
    // The device is initialized before Put makes it reachable through the table.
    d->Initialize();
    devices.Put(slot, d);
    return slot;
}

// Builds the device for `path` in the next slot. Unlike AddImageDevice it reports only a code, not
// the slot, and each failure is logged with the reason.
err::Code FileSystem::AddRawDevice(const char *path)
{
    // Hot plug calls in from the device layer's watcher holding no lock of
    // its own, so the file system semaphore is safe to take here.
    RTXSemaphoreBlock hold(SyncSem());
    int slot = devices.NextSlot();
    if (slot < 0 || slot >= kNumDevices) {
        RTXDebug::Printf("SCAN: ERROR: No free device ID for '%s'", path ? path : "");
        return err::NoSCSIDevice;
    }
    // The slot offered is checked against the table as well, so that a device already there is not
    // overwritten.
    if (devices.At(unsigned(slot))) {
        RTXDebug::Printf("SCAN: ERROR: There is already a device ID %d", slot);
        return err::NoSCSIDevice;
    }
    SDevice *d = SDevice::CreateDevice(unsigned(slot), path);
    if (!d) {
        RTXDebug::Printf("SCAN: ERROR: Can't create device ID %d at '%s'", slot, path ? path : "");
        return err::NoSCSIDevice;
    }
    devices.Put(slot, d);
    return err::NoError;
}

// Takes the device out under the semaphore: volumes let go of it first, then the table drops it.
// The caller must not use the pointer afterwards. A null device is ignored.
void FileSystem::RemoveRawDevice(SDevice *d)
{
    if (!d)
        return;
    RTXSemaphoreBlock hold(SyncSem());
    // The slot is looked up while the device is still in the table. If it is not found, the log
    // line falls back on the device's own ID.
    int slot = devices.SlotOf(d);
    RTXDebug::Printf("SCAN: Device ID %d invalid", slot >= 0 ? slot : int(d->ID()));
    // Every volume on the device loses it, the drive bays' and the retired
    // objects' too: none may keep a pointer to the deleted device.
    volumes.DetachDevice(d);
    devices.Remove(d);
}

// Writes the driver path of the volume's device. The buffer must hold 256 bytes. It is left
// untouched when the ID is out of range or no device is bound, so callers should set it to
// something known first.
void FileSystem::GetDeviceName(int id, char *path) const
{
    if (!path || id < kFloppyID || id >= kNumVolumes)
        return;
    if (SDevice *d = DeviceForVolume(id))
        Copy(path, 256, d->DriverString());
}

// The reverse of GetDeviceName. The search runs on after a hit, so of several volumes on one
// device the highest ID is returned. Zero comes back for a null path or when nothing matches.
int FileSystem::GetDeviceID(const char *path) const
{
    int found = 0;
    for (int id = kFloppyID; path && id < kNumVolumes; id++) {
        SDevice *d = DeviceForVolume(id);
        if (d && std::strcmp(d->DriverString(), path) == 0)
            found = id;
    }
    return found;
}

err::Code FileSystem::GetDeviceSize(int id, unsigned long *count, unsigned long *size, int *deviceID)
{
    SDevice *d = DeviceForVolume(id);
    // The device ID is reported even if the call fails later, with -1 for no device. The count and
    // size are written only on success.
    if (deviceID)
        *deviceID = d ? int(d->ID()) : -1;
    if (!d || !d->IsRWDrive())
        return err::NoSCSIDevice;
    unsigned long c = 0, s = 0;
    err::Code rc = d->GetDriveSize(&c, &s);
    // A rewritable disc never formatted has no blocks yet: its size is the
    // one its format gives, as the drive reports it.
    if ((rc != err::NoError || s == 0) && id == kDVDID && d->GetUnformattedSize(&c, &s) == err::NoError)
        rc = err::NoError;
    if (rc != err::NoError)
        return rc;
    // Only sectors of 512 and 2048 bytes are accepted. A size of 0 reported as a success also ends
    // here, unless the unformatted size replaced it above.
    if (s != 512 && s != 2048)
        return err::SectorSize;
    if (count)
        *count = c;
    if (size)
        *size = s;
    return err::NoError;
}

err::Code FileSystem::ConfigureRAID(int id, int mode, int *result)
{
    SDevice *d = DeviceForVolume(id);
    if (!d)
        return err::NoSCSIDevice;
    return SCSI::ConfigureRAID(d->ID(), mode, result);
}

// ------------------------------------------------------------ device lists

void FileSystem::ScanDevices(CDList<CStorageDeviceData> &list, const ScanOptions &options)
{
    // The names are bound to the members of ScanOptions by position, so a change in the order of
    // that struct must be repeated here, or the options silently swap meaning.
    const auto &[system, host, floppy, network, web, optical, disks, unmounted, rescan, tapes] = options;
    // Without a rescan the rows are added to whatever the list already holds, and AddDevice does
    // not look for duplicates, so the caller must pass a list that suits.
    if (rescan) {
        DeleteDevices(list);
        MountAllHostVolumes(0);
    }
    for (int id = 0; id < kNumVolumes; id++) {
        FileVolume *v = Volume(id);
        if (!v)
            continue;
        bool valid = v->IsValid();
        // With `unmounted` set, a volume above the network one passes as valid if it merely has a
        // device, even though no file system was recognized on it. Network scans do not get this
        // widening.
        if (!valid && !network && unmounted && id > kNetworkID)
            valid = v->DeviceID() != -1;
        bool listed;
        // The first matching test decides. A SCSI slot is therefore never judged by the host
        // option, the floppy is listed on its option alone, and the optical drive needs a device
        // but no readable disc.
        if (IsSCSI(id))
            // The audio disks are reached through the SCSI layer, not bound
            // to host volumes: a disk standing behind the slot is listed.
            listed = disks && (valid || v->DeviceID() != -1);
        else if (id == kFloppyID)
            listed = floppy;
        else if (id == kDVDID)
            listed = optical && v->DeviceID() != -1;
        else if (id == kOpSysID)
            listed = system && systemVolumeID == kOpSysID && valid;
        else if (id == kArchiveID)
            listed = system && valid;
        else if (id == kNetworkID)
            listed = network && (valid || (netSettings && netSettings->ValidDataFlag()));
        else
            listed = (host && valid) || (tapes && IsTape(id));
        if (!listed)
            continue;
        char name[kNameSize];
        v->GetVolumeName(name);
        // A tape drive's slot holds no file system: the drive names it.
        if (tapes && !IsSCSI(id) && IsTape(id))
            if (SDevice *d = DeviceForVolume(id); d && d->Product()[0]) {
                // The SCSI standard pads the product field with blanks to 16 characters, so at
                // most 16 are taken and the padding is cut from the end: "ABC" followed by 13
                // blanks becomes "ABC".
                std::snprintf(name, sizeof name, "%.16s", d->Product());
                for (size_t n = std::strlen(name); n > 0 && name[n - 1] == ' '; --n)
                    name[n - 1] = 0;
            }
        char label[8], shortName[16];
        // The precision in each format cuts the text below the buffer size: 5 characters for the
        // label and 14 for the short name. The full name goes into the row separately.
        std::snprintf(label, sizeof label, "%.5s", v->DriveLabel());
        std::snprintf(shortName, sizeof shortName, "%.14s", name);
        AddDevice(list, id, label, shortName, name);
    }
    // The web row comes last and only if the list is still short enough. The count is taken before
    // the row is added, so the list may end one row above the limit.
    if (web && list.numberOfItems() <= kMaxListRowsForWeb)
        AddDevice(list, kWebID, "WEB", WebServiceAddress(), WebServiceAddress());
}

// Adds one row and keeps the list sorted by label. This relies on the rows already there being in
// order.
void FileSystem::AddDevice(CDList<CStorageDeviceData> &list, int id, const char *label, const char *shortName,
                           const char *name)
{
    // The value -1 stays for IDs outside the volume range, which have no drive letter to ask the
    // capacity by.
    long long capacity = -1;
    if (id >= 0 && id < kNumVolumes) {
        char drive[3] = {VolumeToLetter(id), ':', 0};
        capacity = Capacity(drive);
    }
    auto *row = new (std::nothrow) CStorageDeviceData(id, label, shortName, capacity, name);
    if (!row) {
        RTXDebug::Printf("Device list not found");
        return;
    }
    CStorageDeviceData *last = list.peekTail();
    // Volumes often arrive in label order, so the tail is tried first. An equal label also goes
    // behind the last row, which keeps rows with the same label in the order they were added.
    if (!last || std::strcmp(row->Label(), last->Label()) >= 0) {
        list.addToTail(row);
        return;
    }
    // Otherwise the row goes before the first label greater than its own: with "C:" and "E:"
    // listed, "D:" lands before "E:".
    for (CStorageDeviceData *r = list.peekHead(); r; r = list.next(r)) {
        if (std::strcmp(r->Label(), row->Label()) > 0) {
            list.addBefore(row, r);
            return;
        }
    }
    list.addToTail(row);
}

// Returns the first row with this ID, or null. The row still belongs to the list, so the pointer
// is good only until that row is removed.
CStorageDeviceData *FileSystem::GetStorageDeviceData(const CDList<CStorageDeviceData> &list, int id)
{
    for (CStorageDeviceData *r = list.peekHead(); r; r = list.next(r))
        if (r->ID() == id)
            return r;
    return nullptr;
}

bool FileSystem::IsListed(const CDList<CStorageDeviceData> &list, int id)
{
    return GetStorageDeviceData(list, id) != nullptr;
}

void FileSystem::RemoveDevice(CDList<CStorageDeviceData> &list, int id)
{
    // The search starts afresh after each removal, because the deleted row cannot lead to the
    // next. The loop ends when no row with the ID is left, so duplicates go too.
    while (CStorageDeviceData *r = GetStorageDeviceData(list, id))
        delete list.remove(r);
}

void FileSystem::DeleteDevices(CDList<CStorageDeviceData> &list) { list.empty(); }

// ------------------------------------------------------------ description texts

err::Code FileSystem::GetDeviceInfo(int id, char *vendor, char *product, char *revision, char *serial, char *name)
{
    SDevice *d = DeviceForVolume(id);
    if (!d)
        return err::NoSCSIDevice;
    // Copy ignores a null target, so callers may pass null for texts they don't need. The others
    // must have room for 9, 17, 9 and 40 bytes, and `name` for 30.
    Copy(vendor, 9, d->Vendor());
    Copy(product, 17, d->Product());
    Copy(revision, 9, d->Rev());
    Copy(serial, 40, d->Serial());
    if (name) {
        char full[kNameSize] = "";
        // The volume cannot be missing here, since DeviceForVolume found the device through it.
        // The full name needs its own buffer because `name` is shorter than kNameSize.
        Volume(id)->GetVolumeName(full);
        std::snprintf(name, 30, "%.29s", full);
    }
    return err::NoError;
}

// Fills one row per volume, grouped by device, and closes with a zeroed row. The result leaves out
// that end row, so with maxRows of 1 it is 0 and only the end row is written.
int FileSystem::GetDiskDeviceInfo(DiskDeviceInfo *rows, int maxRows)
{
    if (!rows || maxRows <= 0)
        return 0;
    RTXSemaphoreBlock hold(SyncSem());
    // The last place is kept for the end row.
    int room = maxRows - 1;
    // `n` is the index of the row being filled and counts it only once it is finished. Every limit
    // test compares it with `room`.
    int n = 0;
    // Prepares the row at the current `n`, which is captured by reference. The kind stays "NONE"
    // unless a volume is found for the row.
    auto start = [&](const char *description, const char *vendorProduct) {
        DiskDeviceInfo &r = rows[n];
        std::memset(&r, 0, sizeof r);
        Copy(r.description, sizeof r.description, description);
        for (char *c = r.description; *c; c++)
            *c = char(std::toupper((unsigned char)*c));
        Copy(r.vendorProduct, sizeof r.vendorProduct, vendorProduct);
        std::snprintf(r.kind, sizeof r.kind, "NONE");
    };
    // Devices are counted apart from rows, as kMaxDiskDeviceRows limits the devices while one
    // device may take several rows.
    int deviceRows = 0;
    for (int dev = 0; dev < devices.Count() && n < room && deviceRows < kMaxDiskDeviceRows; dev++) {
        SDevice *d = devices.At(unsigned(dev));
        if (!d)
            continue;
        char vp[64];
        std::snprintf(vp, sizeof vp, "%s%s", d->Vendor(), d->Product());
        start(d->Description(), vp);
        bool first = true;
        // The first volume shares the row that describes the device, and each further one gets a
        // row with an empty description. A device with two volumes starting at row 0 fills rows 0
        // and 1, leaving `n` at 2 and `deviceRows` at 1.
        for (int id = 0; id < kNumVolumes && n < room; id++) {
            FileVolume *v = Volume(id);
            if (!v || v->Device() != d)
                continue;
            if (!first) {
                // The increment finishes the previous volume's row. If that was the last one with
                // room, the loop stops before a new row is started, and the test after the loop
                // then does not count it twice.
                if (++n >= room)
                    break;
                start("", "");
            }
            first = false;
            DiskDeviceInfo &r = rows[n];
            // The audio test comes first, so a volume that is both audio and protected shows as
            // "AUDIO".
            std::snprintf(r.kind, sizeof r.kind, "%s",
                          v->IsAudioVolume() ? "AUDIO"
                          : IsProtected(id)  ? "SYSTEM"
                                             : "GENERAL");
            std::snprintf(r.driveLabel, sizeof r.driveLabel, "%s", v->DriveLabel());
            v->GetVolumeName(r.volumeName);
            r.size = v->Capacity();
            r.freeSpace = v->FreeBytes();
        }
        // Counts the row still open: the last volume's, or the device's own if no volume is on it.
        if (n < room) {
            n++;
            deviceRows++;
        }
    }
    // A second pass over the slots below the first host device adds a row for each, named by its
    // slot, such as "SCSI 3", and without volume data.
    int firstHost = Storage::FirstHostDevice();
    for (int dev = 0; dev < firstHost && dev < kNumDevices && n < room; dev++) {
        SDevice *d = devices.At(unsigned(dev));
        if (!d)
            continue;
        char description[17];
        std::snprintf(description, sizeof description, "SCSI %d", dev);
        start(description, d->Product());
        n++;
    }
    // `n` never exceeds `room`, which is maxRows - 1, so the end row always fits.
    std::memset(&rows[n], 0, sizeof rows[n]);
    return n;
}

// Describes the drive's state or its disc in words. An empty or busy drive is no error: it returns
// NoError with a text such as "no disk". `label` must hold 8 bytes and `name` kNameSize.
err::Code FileSystem::GetOpticalDiscInfo(SDevice *d, char *label, char *name)
{
    if (!d) {
        RTXDebug::Printf("No optical disc device");
        return err::NoSCSIDevice;
    }
    char drive = VolumeToLetter(kDVDID);
    const char *kind = Contains(d->Product(), "BD-MLT") ? "BD" : "DVD";
    Copy(label, 8, kind);
    // Starting at -1 makes a medium that is not reported miss the CD codes below and reach the DVD
    // and BD tests.
    int medium = -1;
    int status = d->GetMediaStatus(5000, &medium);
    const char *text = nullptr;
    // A burn in progress outranks whatever status the drive gives.
    if (DVD_status > 0) {
        RTXDebug::Printf("Drive %c: is burning", drive);
        text = "burning...";
    } else if (status == err::FormatError) {
        RTXDebug::Printf("Drive %c: is formatting", drive);
        text = "formatting...";
    } else if (status == err::WaitingForTapeOrDisk) {
        RTXDebug::Printf("Drive %c: is empty", drive);
        text = "no disk";
    } else if (status != 0) {
        RTXDebug::Printf("Drive %c: is not ready", drive);
        text = "not ready";
    }
    // A state text replaces any name already in the buffer, while the disc texts further down only
    // fill an empty one.
    if (text) {
        Copy(name, kNameSize, text);
        return err::NoError;
    }
    RTXDebug::Printf("Drive %c: has media code %x", drive, unsigned(medium));
    Copy(label, 8, "CD");
    // The order of these tests matters, because the open codes lie inside the blank ranges: 18 is
    // caught as "CD-R open" before the range 16 to 24, where 17 gives "CD-R blank". The codes 34
    // and 35 stand the same way within 32 to 40.
    if (medium == 2) {
        RTXDebug::Printf("Drive %c: has CD-DA disk type %x", drive, unsigned(medium));
        text = "CD-DA ";
    } else if (medium == 1 || medium == 3 || medium == 4) {
        RTXDebug::Printf("Drive %c: has CD-ROM disk type %x", drive, unsigned(medium));
        text = "CD-ROM ";
    } else if (medium == 18 || medium == 19) {
        RTXDebug::Printf("Drive %c: has orange book CD-R disk type %x", drive, unsigned(medium));
        text = "CD-R open";
    } else if (medium >= 16 && medium <= 24) {
        RTXDebug::Printf("Drive %c: has CD-R disk type %x", drive, unsigned(medium));
        text = "CD-R blank";
    } else if (medium == 34 || medium == 35) {
        RTXDebug::Printf("Drive %c: has orange book CD-RW disk type %x", drive, unsigned(medium));
        text = "CD-RW open";
    } else if (medium >= 32 && medium <= 40) {
        RTXDebug::Printf("Drive %c: has CD-RW disk type %x", drive, unsigned(medium));
        text = "CD-RW blank";
    } else {
        // Not a CD code, so the label goes back from "CD" to the drive's kind and the device is
        // asked for the disc type. If no type answers, `text` stays null and the name is left
        // alone.
        Copy(label, 8, kind);
        if (d->IsDVD_R()) {
            RTXDebug::Printf("Drive %c: has DVD-R", drive);
            text = "DVD-R blank";
        } else if (d->IsDVD_RW()) {
            RTXDebug::Printf("Drive %c: has DVD-RW", drive);
            text = "DVD-RW blank";
        } else if (d->IsDVD_PLUS_R()) {
            RTXDebug::Printf("DVD+R is invalid");
            text = "DVD+R invalid ";
        } else if (d->IsDVD_PLUS_RW()) {
            RTXDebug::Printf("DVD+RW is invalid");
            text = "DVD+RW invalid";
        } else if (d->IsDVD_RAM()) {
            RTXDebug::Printf("Drive %c: has DVD-RAM", drive);
            text = "DVD-RAM blank";
        } else if (d->IsBD_RE()) {
            RTXDebug::Printf("Drive %c: has BD-RE disk", drive);
            text = "BD-RE blank";
        }
    }
    // A disc the host mounted keeps its volume name.
    if (text && name && !name[0])
        Copy(name, kNameSize, text);
    return err::NoError;
}

err::Code FileSystem::GetTapeInfo(SDevice *d, char *label, char *)
{
    if (!label)
        return err::NoError;
    const char *kind = "";
    // Product names are tried before the vendor, so an EXABYTE drive whose product contains "VXA"
    // is labelled "TAPE VXA". With no match or no device, the label is "TAPE " alone.
    if (d && Contains(d->Product(), "VXA"))
        kind = "VXA";
    else if (d && (Contains(d->Product(), "AIT") || Contains(d->Product(), "SDX")))
        kind = "AIT";
    else if (d && Contains(d->Vendor(), "EXABYTE"))
        kind = "EXABYTE";
    std::snprintf(label, 16, "TAPE %s", kind);
    return err::NoError;
}

// ------------------------------------------------------------ medium tests

bool FileSystem::IsDVD_RAM(int id) const
{
    SDevice *d = DeviceForVolume(id);
    return d && d->IsDVD_RAM();
}

bool FileSystem::IsDVD_PLUS_RW(int id) const
{
    SDevice *d = DeviceForVolume(id);
    return d && d->IsDVD_PLUS_RW();
}

bool FileSystem::IsBD_RE(int id) const
{
    SDevice *d = DeviceForVolume(id);
    return d && d->IsBD_RE();
}

bool FileSystem::IsDoorOpen(int id) const
{
    SDevice *d = DeviceForVolume(id);
    // Any nonzero answer counts as open. A volume without a device reports false, as in the other
    // tests of this group.
    return d && d->IsDoorOpen() != 0;
}

bool FileSystem::IsReadOnlyDisk(int id) const
{
    SDevice *d = DeviceForVolume(id);
    return d && d->IsReadOnlyDisk();
}

bool FileSystem::IsWriteableDisk(int id) const
{
    SDevice *d = DeviceForVolume(id);
    return d && d->IsWriteableDisk();
}

bool FileSystem::IsBurnableDisk(int id) const
{
    SDevice *d = DeviceForVolume(id);
    if (!d || !d->IsBurnableDisk())
        return false;
    FileVolume *v = Volume(id);
    // A valid volume means that the disc already holds a file system, so it is refused even though
    // the drive calls it burnable.
    if (v && v->IsValid()) {
        char name[kNameSize];
        v->GetVolumeName(name);
        RTXDebug::Printf("%c:%s has already been burned", VolumeToLetter(id), name);
        return false;
    }
    return true;
}

bool FileSystem::IsOpenCD_DA(int id) const
{
    SDevice *d = DeviceForVolume(id);
    if (!d)
        return false;
    FileVolume *v = Volume(id);
    // A valid volume is only logged here. Unlike IsBurnableDisk, the answer still comes from the
    // device alone.
    if (id == kDVDID && v && v->IsValid()) {
        char name[kNameSize];
        v->GetVolumeName(name);
        RTXDebug::Printf("%c:%s  is not open!", VolumeToLetter(id), name);
    }
    return d->IsCD_DA();
}

bool FileSystem::IsBlankCD_R(int id) const
{
    SDevice *d = DeviceForVolume(id);
    return d && d->IsCD_R();
}

bool FileSystem::IsBlankCD_RW(int id) const
{
    SDevice *d = DeviceForVolume(id);
    return d && d->IsCD_RW();
}

bool FileSystem::IsBlankDVD_R(int id) const
{
    SDevice *d = DeviceForVolume(id);
    return d && d->IsDVD_R();
}

bool FileSystem::IsBlankDVD_RW(int id) const
{
    SDevice *d = DeviceForVolume(id);
    return d && d->IsDVD_RW();
}

bool FileSystem::RequiresFormatting(int id) const
{
    if (id != kDVDID)
        return false;
    SDevice *d = DeviceForVolume(id);
    // The tests run from left to right and stop early: a disc that passes CheckDrive with 0 is not
    // asked about its format. Only a disc that fails it, is unformatted and can be written needs
    // formatting.
    return d && d->CheckDrive(nullptr, nullptr, nullptr, nullptr) != 0 && !d->IsFormatted() && d->IsWriteableDisk();
}

bool FileSystem::IsEmpty(int id) const
{
    // The floppy is judged by its explorer and volume, not by a device. It counts as empty if
    // either is missing or not valid.
    if (id == kFloppyID) {
        MorvaDirExplorer *e = volumes.Explorer(id);
        if (!e || e->VolumeID() < 0)
            return true;
        FileVolume *v = Volume(id);
        return !v || !v->IsValid();
    }
    SDevice *d = DeviceForVolume(id);
    // Without a device this returns false, so "not empty" does not prove that a disc is present.
    return d && d->IsEmpty() != 0;
}

bool FileSystem::IsDisk(int id) const
{
    SDevice *d = DeviceForVolume(id);
    return d && d->IsDisk();
}

bool FileSystem::IsHDMasqueradingAsDVD(int id) const
{
    SDevice *d = DeviceForVolume(id);
    // These comparisons heed case, unlike those in LockJazCartridge, so the vendor must read
    // exactly "Iomega".
    return d && d->IsDVD() && Contains(d->Vendor(), "Iomega") && Contains(d->Product(), "RRD");
}

bool FileSystem::IsTape(int id) const
{
    SDevice *d = DeviceForVolume(id);
    return d && d->IsTape();
}

bool FileSystem::IsWriteProtected(int id) const
{
    SDevice *d = DeviceForVolume(id);
    return d && d->IsWriteProtected() != 0;
}

bool FileSystem::ValidBackRestMedia(int id)
{
    int type = GetFileSystemType(id);
    return type == kAudioVolume || type == kFat32Volume || type == kHostVolume;
}

bool FileSystem::ValidImportMedia(int id)
{
    int type = GetFileSystemType(id);
    // This range test depends on the order of the volume kinds: a kind inserted between
    // kAudioVolume and kHostVolume becomes importable without a change here.
    return type >= kAudioVolume && type <= kHostVolume;
}

bool FileSystem::ValidExportMedia(int id)
{
    int type = GetFileSystemType(id);
    return type == kAudioVolume || type == kFat32Volume || type == kHfsVolume || type == kHostVolume;
}

// ------------------------------------------------------------ tape commands

int FileSystem::TapeStatus(int id)
{
    SDevice *d = DeviceForVolume(id);
    // Zero is also the answer for a missing device, so it does not by itself say anything about a
    // tape.
    if (!d)
        return 0;
    // The status is polled: its command lines stay out of the debug log.
    int level = FILESYS_DebugFlag;
    // The flag is global, so it must be put back after the call. A return added between the two
    // assignments would leave the log one level lower.
    FILESYS_DebugFlag = level - 1;
    int status = d->GetTapeStatus();
    FILESYS_DebugFlag = level;
    return status;
}

int FileSystem::IsTapePartitionable(int id)
{
    SDevice *d = DeviceForVolume(id);
    return d ? d->IsTapePartitionable() : 0;
}

int FileSystem::IsTapePartitioned(int id)
{
    SDevice *d = DeviceForVolume(id);
    return d ? d->IsTapePartitioned() : 0;
}

// Expands to a declaration and a return, so it must end the function body, and the function must
// have a parameter named `id`. A missing device gives NoSCSIDevice, otherwise the device's own
// code is returned.
#define MORVA_TAPE_PASS(call)                                                                                          \
    SDevice *d = DeviceForVolume(id);                                                                                  \
    return d ? d->call : err::NoSCSIDevice

err::Code FileSystem::EraseTape(int id) { MORVA_TAPE_PASS(EraseTape()); }
err::Code FileSystem::RewindTape(int id, int immediate) { MORVA_TAPE_PASS(RewindTape(immediate)); }
err::Code FileSystem::SkipBlocks(int id, int count) { MORVA_TAPE_PASS(SkipBlocks(count)); }
err::Code FileSystem::SkipEOD(int id) { MORVA_TAPE_PASS(SkipEOD()); }
err::Code FileSystem::LocateTape(int id, unsigned long block, int partition, unsigned char flags, int immediate)
{
    MORVA_TAPE_PASS(LocateTape(block, partition, flags, immediate));
}
err::Code FileSystem::CreateTapePartition(int id, int size) { MORVA_TAPE_PASS(CreateTapePartition(size)); }
err::Code FileSystem::GetTapePosition(int id, unsigned char *partition, unsigned long *block, int *eop)
{
    MORVA_TAPE_PASS(GetTapePosition(partition, block, eop));
}
err::Code FileSystem::GetTapeKBytesLeft(int id, long *left, int a, int b)
{
    MORVA_TAPE_PASS(GetTapeKBytesLeft(left, a, b));
}
err::Code FileSystem::ReadTapeBuffer(int id, unsigned char *buffer, unsigned long size)
{
    MORVA_TAPE_PASS(ReadTapeBuffer(buffer, size));
}
err::Code FileSystem::WriteTapeBuffer(int id, const unsigned char *buffer, unsigned long size)
{
    MORVA_TAPE_PASS(WriteTapeBuffer(buffer, size));
}

#undef MORVA_TAPE_PASS

// ------------------------------------------------------------ medium commands

err::Code FileSystem::Lock(int id, int *alreadyLocked)
{
    RTXSemaphoreBlock hold(SyncSem());
    SDevice *d = DeviceForVolume(id);
    if (!d)
        return err::NoSCSIDevice;
    // A caller that passes the flag learns that the device was locked before and must not be
    // unlocked on its behalf. The flag is only ever set to 1 here, so it must be cleared
    // beforehand. With a null pointer the lock command is sent in either case.
    if (alreadyLocked && d->LockedFlag()) {
        *alreadyLocked = 1;
        return err::NoError;
    }
    return d->Lock(0);
}

err::Code FileSystem::Unlock(int id, int eject, int wait)
{
    RTXSemaphoreBlock hold(SyncSem());
    SDevice *d = DeviceForVolume(id);
    return d ? d->Unlock(eject, wait) : err::NoSCSIDevice;
}

// Returns 0 when the command went through, 1 for no device, 2 for a drive that is not an Iomega
// Jaz and 3 when the command failed.
int FileSystem::LockJazCartridge(int id, int lock)
{
    RTXSemaphoreBlock hold(SyncSem());
    SDevice *d = DeviceForVolume(id);
    if (!d)
        return 1;
    // The model is checked before anything is sent, so that other drives never receive this
    // command.
    if (!ContainsNoCase(d->Vendor(), "iomega") || !ContainsNoCase(d->Product(), "jaz"))
        return 2;
    SCSICommand6 command;
    command.Opcode(0x0C);
    // Byte 1 of the command block carries the request: 2 to lock and 0 to unlock.
    command.CmdDescBlock()[1] = lock ? 2 : 0;
    return SCSI::Do(d->ID(), &command) != 0 ? 3 : 0;
}

err::Code FileSystem::GetMediaStatus(int id, int wait)
{
    RTXSemaphoreBlock hold(SyncSem());
    SDevice *d = DeviceForVolume(id);
    // The flag `wait` selects a time limit of 30000 or none at all. The medium code is not wanted
    // here, hence the null.
    return d ? d->GetMediaStatus(wait ? 30000 : 0, nullptr) : err::NoSCSIDevice;
}

err::Code FileSystem::LoadMedia(int id)
{
    RTXSemaphoreBlock hold(SyncSem());
    SDevice *d = DeviceForVolume(id);
    if (!d)
        return err::NoSCSIDevice;
    // A locked device is reported as busy rather than loaded. EjectMedia keeps the same rule, so
    // Unlock must come first.
    if (d->LockedFlag())
        return err::SCSIDeviceBusy;
    return d->LoadMedia();
}

err::Code FileSystem::EjectMedia(int id, int a, int b)
{
    RTXSemaphoreBlock hold(SyncSem());
    SDevice *d = DeviceForVolume(id);
    if (!d)
        return err::NoSCSIDevice;
    if (d->LockedFlag())
        return err::SCSIDeviceBusy;
    return d->Eject(a, b);
}

err::Code FileSystem::SetDVDBurnRate(unsigned id, unsigned rate)
{
    RTXSemaphoreBlock hold(SyncSem());
    SDevice *d = DeviceForVolume(int(id));
    if (!d)
        return err::NoSCSIDevice;
    // Discs other than a blank DVD-R keep their rate and the call still succeeds, so NoError does
    // not prove that a rate was set.
    if (!IsBlankDVD_R(int(id)))
        return err::NoError;
    return SCSI::SetDVDBurnRate(d->ID(), rate);
}

// ------------------------------------------------------------ ATAPI settings

namespace {
// The leading blank is where the '#' goes when the entry is switched off, so that no letter of it
// is lost.
constexpr char kNoDMA[] = " matchdevices { match { } use { nodma } }";
constexpr size_t kMaxSettings = 10240;

// Writes the text to a fresh file beside `path` and renames it over the
// old one, so a failed write leaves the old settings whole.
err::Code WriteSettings(const std::string &path, const std::string &text)
{
    // A new unit has no driver settings folder yet.
    if (const size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0)
        (void)platform::MakeFolders(path.substr(0, slash));
    std::string temp = path + ".new";
    // A folder that could not be made shows up here as a failed open, which is why its result is
    // ignored above.
    FILE *f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return err::FileOpenError;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // too, because buffered bytes may reach the disk only then.
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return err::FileWriteError;
    }
    return err::NoError;
}
}  // namespace

// Mode 1 puts the "nodma" entry in force and mode 0 turns it into a comment with '#'. Other modes
// do nothing. The file is read whole, edited as text and written back through WriteSettings.
err::Code FileSystem::ATAPIDriverSettings(int mode)
{
    if (mode != 0 && mode != 1)
        return err::NoError;
    std::string path = platform::MapPath(kATAPISettingsPath);
    std::string text;
    bool exists = false;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        exists = true;
        char buffer[kMaxSettings + 1];
        size_t n = std::fread(buffer, 1, kMaxSettings, f);
        std::fclose(f);
        text.assign(buffer, n);
        RTXDebug::Printf("atapi settings: %s", text.c_str());
        // In expert mode the text read is replaced by the bare entry, and the mode is then applied
        // to that.
        if (MORVA_expertFlag) {
            text = kNoDMA;
            RTXDebug::Printf("reset atapi settings: %s", text.c_str());
        }
    }
    // Without a file there is no entry to switch off, so none is created.
    if (mode == 0 && !exists)
        return err::NoError;
    size_t at = text.find("nodma");
    // The start of the line that holds "nodma".
    size_t line = 0;
    if (at != std::string::npos) {
        // If no newline comes before the entry, it stands on the first line, which starts at 0.
        size_t newline = text.rfind('\n', at);
        line = newline == std::string::npos ? 0 : newline + 1;
    }
    if (mode == 1) {
        if (!exists) {
            text = kNoDMA;
        } else if (at != std::string::npos) {
            // Each '#' is overwritten with a blank, not erased, so the positions stay valid:
            // "#matchdevices" becomes " matchdevices". Only the part before "nodma" is changed.
            for (size_t i = line; i < at; i++)
                if (text[i] == '#')
                    text[i] = ' ';
        } else {
            // The newline gives the entry a line of its own even if the old text does not end with
            // one, where it might otherwise join a comment.
            text += std::string("\n") + kNoDMA;
        }
    } else if (at != std::string::npos) {
        // A '#' before "nodma" means that the line is already off. One found after it, or none at
        // all, which gives npos, passes the test, and the first character of the line becomes '#'.
        if (text.find('#', line) >= at)
            text[line] = '#';
    }
    err::Code rc = WriteSettings(path, text);
    RTXDebug::Printf("new atapi settings: %s", text.c_str());
    return rc;
}

// ------------------------------------------------------------ SCSI pass-throughs

int FileSystem::LastSenseData(int *id, int *key, int *code, int *qualifier)
{
    // The values are cut to one byte each. The qualifier is both returned and stored, and null
    // pointers are skipped, so a caller may ask for just the parts it needs.
    int q = SCSI::LastSenseQualifier() & 0xFF;
    if (id)
        *id = SCSI::LastSenseID() & 0xFF;
    if (key)
        *key = SCSI::LastSenseKey() & 0xFF;
    if (code)
        *code = SCSI::LastSenseCode() & 0xFF;
    if (qualifier)
        *qualifier = q;
    return q;
}

err::Code FileSystem::ZeroMemory() { return SCSI::ZeroMemory(); }

err::Code FileSystem::ZeroClusters(const ClusterID *clusters, int count) { return SCSI::ZeroClusters(clusters, count); }

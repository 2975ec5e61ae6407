// Host volume registration: which slot each volume of the host's roster
// belongs in, the volume scan, and mounting and unmounting host volumes
// with the host's tools (platform::MountService). A tool's failure is not
// told by its exit status: the roster is asked again afterwards. No host
// process is ever killed to free a volume.
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "file/NetServer.h"
#include "file/NetVolume.h"
#include "filelib/CFTManager.h"
#include "platform/MountService.h"
#include "platform/VolumeRoster.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTask.h"
#include "scsi/SCSI.h"
#include "settings/MorvaGlobals.h"
#include "volume/FileVolume.h"
#include "volume/VolumeKind.h"

namespace {
void RealWait(int ms) { RTXTask::Sleepus((long long)ms * 1000); }
void RealRescan() { SCSI::Scan(); }

std::atomic<FileSystem::WaitFunction> gWait{RealWait};
std::atomic<FileSystem::RescanFunction> gRescan{RealRescan};

void Wait(int ms) { gWait.load()(ms); }

// Polls a running tool every 200 ms until it has ended. Nothing is left
// to settle after that: both mount services show the tool's work in the
// volume roster the moment the tool ends (the simulated one changes it
// before the start returns; the host's mount and umount return after the
// kernel's mount table has changed), so a fixed wait after the end would
// only hold up start-up and quit.
void WaitForTool(pid_t handle)
{
    platform::MountService &service = platform::MountService::Current();
    while (handle > 0 && service.Running(handle))
        Wait(200);
}

// The host folders the recorder's own mount tool mounted (what was not
// mounted before the tool ran and is after): the only ones the sweep of
// every host volume unmounts, so the host's own mounts are never touched.
// The lock is a leaf lock.
struct OwnHostMounts {
    std::mutex lock;
    std::vector<std::string> folders;  // under lock
};
OwnHostMounts &OwnMounts()
{
    static OwnHostMounts own;
    return own;
}

std::string NameOf(const BVolume &v)
{
    char name[256] = "";
    if (v.GetName(name) != err::NoError)
        return "";
    return name;
}

// Copies a text into a label field of 9 bytes.
void Label(char *label, const char *text) { std::snprintf(label, 9, "%.8s", text ? text : ""); }

// The device layer's raw disks live under "/dev/disk/": only such a host
// device path can name one of our devices.
bool IsRawDevicePath(const std::string &path) { return path.compare(0, 10, "/dev/disk/") == 0; }
}  // namespace

void FileSystem::HostWaits(WaitFunction wait, RescanFunction rescan)
{
    gWait = wait ? wait : RealWait;
    gRescan = rescan ? rescan : RealRescan;
}

// ------------------------------------------------------------ host volume tests

bool FileSystem::IsBootVolume(const BVolume &v) const
{
    return NameOf(v) == bootVolumeName && v.Device() == bootDevice;
}

bool FileSystem::IsArchiveVolume(const BVolume &v)
{
    std::string name = NameOf(v);
    return name == "Archive" || name == "ARCHIVE" || name == "archive";
}

bool FileSystem::IsFloppyVolume(const BVolume &v) { return v.Capacity() == 1457664LL; }

bool FileSystem::IsOpticalVolume(const BVolume &v) const
{
    SDevice *optical = devices.At(unsigned(devices.Optical()));
    return !v.DevicePath().empty() && optical && optical->Matches(v.DevicePath().c_str());
}

bool FileSystem::IsNetworkVolume(const BVolume &v)
{
    return v.IsShared() || v.FileSystemName() == "ftp" || v.FileSystemName() == "cifs";
}

bool FileSystem::IsUnsupportedOSVolume(const BVolume &v) { return v.FileSystemName() == "ext2"; }

// ------------------------------------------------------------ registration

bool FileSystem::NetworkVolumeName(char *name) const
{
    ::NetVolume *net = NetVolume(0);
    NetServer *server = net ? net->Server() : nullptr;
    if (!server || !server->ValidDataFlag())
        return false;
    // FTP and the other protocols name the server; protocol 0 names the
    // share.
    std::snprintf(name, kNameSize, "%s", server->Protocol() != 0 ? server->ServerName() : server->ShareName());
    return true;
}

int FileSystem::GetIDForVolume(const BVolume &v, char *name, int *deviceID, char *label, char *description)
{
    char scratchName[kNameSize], scratchLabel[9], scratchDescription[10];
    name = name ? name : scratchName;
    label = label ? label : scratchLabel;
    description = description ? description : scratchDescription;
    label[0] = description[0] = 0;
    if (deviceID)
        *deviceID = -1;
    if (v.GetName(name) != err::NoError || !name[0])
        return kNoID;
    if (IsRawDevicePath(v.DevicePath())) {
        int dev = devices.Find(v.DevicePath().c_str());
        SDevice *d = devices.At(unsigned(dev));
        if (!d)
            return kNoID;
        if (deviceID)
            *deviceID = dev;
        Label(label, d->Label());
        std::snprintf(description, 10, "%.9s", d->Description());
        if (int count = devices.AddVolume(dev); count >= 2) {
            // The suffix stays inside the 9-byte label field.
            char text[32];
            std::snprintf(text, sizeof text, "%s-%d", d->Label(), count);
            Label(label, text);
        }
    }
    if (IsBootVolume(v)) {
        Label(label, "0");
        if (systemVolumeID < 0)
            SetSystemVolume(kOpSysID, name);
        return kOpSysID;
    }
    if (IsArchiveVolume(v)) {
        if (systemVolumeID == kArchiveID)
            return 0;
        Label(label, "0");
        SetSystemVolume(kArchiveID, name);
        return kArchiveID;
    }
    if (IsFloppyVolume(v) || v.DevicePath().find("floppy") != std::string::npos) {
        Label(label, "A");
        std::string old = name;
        std::snprintf(name, kNameSize, "FLOPPY %.240s", old.c_str());
        return kFloppyID;
    }
    if (IsOpticalVolume(v)) {
        int optical = devices.Optical();
        int count = devices.VolumeCount(optical);
        char discLabel[8] = "";
        // A drive without a disc still gets its label; the name says why.
        (void)GetOpticalDiscInfo(devices.At(unsigned(optical)), discLabel, name);  // see above
        if (count >= 2) {
            char text[32];
            std::snprintf(text, sizeof text, "%s-%d", discLabel, count);
            Label(label, text);
        } else {
            Label(label, discLabel);
        }
        return count > 1 ? 0 : kDVDID;
    }
    if (IsNetworkVolume(v)) {
        Label(label, "N");
        NetworkVolumeName(name);
        return kNetworkID;
    }
    if (IsUnsupportedOSVolume(v)) {
        RTXDebug::Printf("***Ignoring Unsupported OS on '%s'", name);
        return kNoID;
    }
    if (IsSDCardVolume(v) || label[0] == '6')
        Label(label, "SD");
    return 0;
}

// ------------------------------------------------------------ volume scan

// What one volume scan has found so far: the ids the host's roster still
// shows, the next host id to hand out and how many volumes were added.
struct FileSystem::VolumeScan {
    bool seen[kNumVolumes] = {};
    int nextFree = kFirstHostID;
    int added = 0;

    // The next host id whose slot holds no valid volume and was not given
    // out in this scan, or -1.
    int FreeID(const VolumeTable &table)
    {
        while (nextFree < kNumVolumes && (seen[nextFree] || (table.At(nextFree) && table.At(nextFree)->IsValid())))
            nextFree++;
        return nextFree < kNumVolumes ? nextFree++ : -1;
    }
};

int FileSystem::ScanVolumes(int rescanDevices)
{
    VolumeScan scan;
    {
        RTXSemaphoreBlock hold(SyncSem());
        devices.ClearVolumeCounts();
    }
    gRescan.load()();
    if (rescanDevices) {
        RTXSemaphoreBlock hold(SyncSem());
        ScanRescanDevices();
    }
    ScanRosterVolumes(scan);
    ScanDropVanishedVolumes(scan);
    ScanCoverBareDevices(scan);
    ScanLogVolumes();
    ScanCheckArchive();
    return scan.added;
}

// The device table is scanned again; the host volumes lose their devices
// until the roster gives them back.
void FileSystem::ScanRescanDevices()
{
    RescanDevices();
    for (int id = kFloppyID; id < kNumVolumes; id++) {
        FileVolume *v = volumes.At(id);
        if (!IsReserved(id) && v) {
            v->DeviceID(-1, nullptr);
            v->BeID(-1);
        }
    }
}

// Every volume of the host's roster: one already in a slot is noted, a new
// one gets a slot.
void FileSystem::ScanRosterVolumes(VolumeScan &scan)
{
    BVolumeRoster roster;
    BVolume host;
    while (roster.GetNextVolume(&host) == err::NoError) {
        int assigned = -1;
        for (int id = kFloppyID; id < kNumVolumes && assigned < 0; id++)
            if (FileVolume *v = volumes.At(id); v && v->BeID() == host.Device())
                assigned = id;
        if (assigned >= 0)
            ScanNoteKnownVolume(scan, host, assigned);
        else
            ScanAddRosterVolume(scan, host);
    }
}

void FileSystem::ScanNoteKnownVolume(VolumeScan &scan, const BVolume &host, int id)
{
    scan.seen[id] = true;
    // The boot volume holds its slot from the start: it becomes the system
    // volume here unless one is set.
    if (IsBootVolume(host) && systemVolumeID < 0)
        SetSystemVolume(kOpSysID, bootVolumeName);
    FileVolume *v = volumes.At(id);
    if (!v->MountPath()[0]) {
        if (err::Code rc = v->SetMountPath())
            RTXDebug::Printf("SCAN: No mount path for volume %d [%s]", id, ErrorText(rc));
        // The boot volume's browser is pointed at the recorder's folder
        // when the volume is first seen.
        if (id == kOpSysID)
            ResetExplorer(kOpSysID);
    }
    RTXSemaphoreBlock hold(SyncSem());
    devices.AddVolume(v->DeviceID());
}

void FileSystem::ScanAddRosterVolume(VolumeScan &scan, BVolume &host)
{
    char name[kNameSize] = "", label[9] = "", description[10] = "";
    int deviceID = -1;
    int id;
    {
        RTXSemaphoreBlock hold(SyncSem());
        id = GetIDForVolume(host, name, &deviceID, label, description);
    }
    if (id < 0)
        return;
    if (id == 0) {
        id = scan.FreeID(volumes);
        if (id < 0) {
            RTXDebug::Printf("SCAN: ***No free volume ID for '%s'", name);
            return;
        }
    }
    FileVolume *v = ResetVolume(id, deviceID, host.Device(), kUnknownVolume);
    if (!v)
        return;
    // A volume without a device of ours stands on none: the slot may have
    // covered a bare device before (a tape drive), which must not stay
    // behind it, or that device would be listed twice.
    if (deviceID < 0 && v->DeviceID() != -1)
        v->DeviceID(-1, nullptr);
    v->DriveLabel(label);
    v->BeVol(&host);
    // A size the host cannot tell stays unknown (-1).
    (void)v->GetCapacity();  // see above
    v->SetVolumeName(name);
    if (err::Code rc = v->SetMountPath())
        RTXDebug::Printf("SCAN: No mount path for volume %d [%s]", id, ErrorText(rc));
    ResetExplorer(id);
    scan.seen[id] = true;
    scan.added++;
    RTXDebug::Printf("SCAN: Added Volume %d (BeID=%d)", id, host.Device());
}

// A volume the roster no longer shows loses its device and host number.
void FileSystem::ScanDropVanishedVolumes(const VolumeScan &scan)
{
    for (int id = kFloppyID; id < kNumVolumes; id++) {
        FileVolume *v = volumes.At(id);
        if (!scan.seen[id] && v && v->IsValid()) {
            RTXDebug::Printf("SCAN: Removed Volume %d (BeID=%d)", id, v->BeID());
            v->DeviceID(-1, nullptr);
            v->BeID(-1);
        }
    }
}

// A device without a mounted volume still gets a slot: the optical drive
// its own (with the disc's state as its name), any other a free host id
// with an "unknown" volume.
void FileSystem::ScanCoverBareDevices(VolumeScan &scan)
{
    for (int dev = 0; dev < devices.Count() && dev < kNumDevices; dev++) {
        SDevice *d = devices.At(unsigned(dev));
        bool bare;
        {
            RTXSemaphoreBlock hold(SyncSem());
            bare = d && devices.VolumeCount(dev) == 0;
        }
        if (!bare)
            continue;
        RTXDebug::Printf("SCAN: No Volume Mounted for Device %d (%s%s)", dev, d->Vendor(), d->Product());
        if (dev == devices.Optical()) {
            char label[8] = "DVD", name[kNameSize] = "";
            (void)GetOpticalDiscInfo(d, label, name);  // a drive without a disc keeps the default label
            FileVolume *v = ResetVolume(kDVDID, dev, -1, kUnknownVolume);
            // A rewritable disc (DVD-RAM, BD-RE) holding a FAT volume the
            // host left alone is read by the recorder's own FAT code, as
            // a disk in a bay is; anything else stays the host's.
            if (v && d->IsWriteableDisk()) {
                const int kind = GetFileSystemType(kDVDID);
                if (kind == kFat32Volume || kind == kAudioVolume)
                    v = ResetVolume(kDVDID, dev, -1, kind);
            }
            if (v) {
                v->DriveLabel(label);
                v->SetVolumeName(name);
                ResetExplorer(kDVDID);
            }
            continue;
        }
        // The slot that covered the device in an earlier scan keeps it (the
        // archiver may hold that id); any other slot still naming the device
        // lets it go, so that the device is listed once.
        int id = -1;
        for (int k = kFirstHostID; k < kNumVolumes; k++) {
            FileVolume *v = volumes.At(k);
            if (!v || scan.seen[k] || v->IsValid() || v->DeviceID() != dev)
                continue;
            if (id < 0) {
                id = k;
            } else {
                RTXDebug::Printf("SCAN: Volume %d no longer covers device %d", k, dev);
                v->DeviceID(-1, nullptr);
            }
        }
        if (id < 0)
            id = scan.FreeID(volumes);
        if (id < 0)
            continue;
        scan.seen[id] = true;
        char label[9];
        Label(label, d->Label()[0] == '6' ? "SD" : d->Label());
        if (FileVolume *v = ResetVolume(id, dev, -1, kHostVolume)) {
            v->DriveLabel(label);
            v->SetVolumeName("unknown");
            ResetExplorer(id);
        }
    }
}

// One log line per host slot in use, with what it holds.
void FileSystem::ScanLogVolumes()
{
    for (int id = kFloppyID; id < kNumVolumes; id++) {
        FileVolume *v = volumes.At(id);
        if (!v)
            continue;
        char name[kNameSize] = "", status[kNameSize + 16] = "";
        v->GetVolumeName(name);
        if (v->IsValid()) {
            std::snprintf(status, sizeof status, "Mounted at '%.240s'", v->MountPath());
        } else if (id == kFloppyID) {
            std::snprintf(name, sizeof name, "FLOPPY no disk");
            std::snprintf(status, sizeof status, "WRAPPER");
        } else if (id == kDVDID) {
            std::snprintf(status, sizeof status, "WRAPPER");
        } else if (id == kNetworkID) {
            if (!NetworkVolumeName(name))
                name[0] = 0;
            std::snprintf(status, sizeof status, "WRAPPER");
        } else if (v->DeviceID() != -1) {
            std::snprintf(name, sizeof name, "unknown");
            std::snprintf(status, sizeof status, "UNKNOWN");
        }
        if (status[0])
            RTXDebug::Printf("SCAN: Volume ID=%02d (%c:) BeID=%d DevID=%d   %s:'%s' (%s)", id, VolumeToLetter(id),
                             v->BeID(), v->DeviceID(), v->DriveLabel(), name, status);
    }
}

// Without an Archive partition the record-recovery task has nowhere to
// keep its files: it is switched off.
void FileSystem::ScanCheckArchive()
{
    if (MORVA_useCFTFlag && systemVolumeID != kArchiveID) {
        RTXDebug::Printf("SCAN: ***No Archive partition--turning off CFT");
        CFTManager::SwitchOff();
    }
}

// ------------------------------------------------------------ mount and unmount

void FileSystem::MountHostVolume(int id)
{
    std::string argument;
    if (id == -1) {
        RTXDebug::Printf("Mounting all host volumes...");
        argument = "-all";
    } else {
        FileVolume *v = Volume(id);
        if (!v)
            return;
        for (const platform::HostVolumeInfo &info : platform::ListHostVolumes()) {
            BVolume host(info.device);
            if (info.device == v->BeID() && !IsNetworkVolume(host)) {
                argument = "/" + info.name;
                break;
            }
        }
        if (argument.empty())
            return;
        RTXDebug::Printf("Mounting host volume %d...", id);
    }
    auto folders = [] {
        std::vector<std::string> out;
        for (const platform::HostVolumeInfo &info : platform::ListHostVolumes())
            out.push_back(info.mountFolder);
        return out;
    };
    std::vector<std::string> before = folders();
    WaitForTool(platform::MountService::Current().StartMount(argument));
    OwnHostMounts &own = OwnMounts();
    std::lock_guard<std::mutex> hold(own.lock);
    for (const std::string &folder : folders())
        if (std::find(before.begin(), before.end(), folder) == before.end() &&
            std::find(own.folders.begin(), own.folders.end(), folder) == own.folders.end())
            own.folders.push_back(folder);
    RTXDebug::Printf("Done!");
}

void FileSystem::MountAllHostVolumes(int resetDVD)
{
    MountHostVolume(-1);
    ScanVolumes(0);
    if (resetDVD) {
        if (MorvaDirExplorer *e = volumes.Explorer(kDVDID)) {
            e->InitClear();
            (void)e->InitRestore(volumes.At(kDVDID));  // the browser's place only: it logs a failure
        }
    }
}

err::Code FileSystem::UnmountHostVolume(int id, int opticalOnly)
{
    platform::MountService &service = platform::MountService::Current();
    WaitForTool(service.StartSync());
    int beID = id >= 0 && Volume(id) ? Volume(id)->BeID() : -1;
    if (id >= 0 && beID < 0)
        return err::NoError;

    // The host volumes the call is about: the sweep of every volume takes
    // only those the recorder mounted, never the host's own mounts.
    auto own = [&](const platform::HostVolumeInfo &info) {
        OwnHostMounts &mine = OwnMounts();
        std::lock_guard<std::mutex> hold(mine.lock);
        return std::find(mine.folders.begin(), mine.folders.end(), info.mountFolder) != mine.folders.end();
    };
    auto selected = [&]() {
        std::vector<platform::HostVolumeInfo> out;
        for (const platform::HostVolumeInfo &info : platform::ListHostVolumes()) {
            BVolume host(info.device);
            if (info.name.empty() || IsBootVolume(host) || IsNetworkVolume(host))
                continue;
            if (id == -1 && !opticalOnly && !own(info))
                continue;
            if (id >= 0 ? info.device == beID : (!opticalOnly || IsOpticalVolume(host)))
                out.push_back(info);
        }
        return out;
    };
    auto unmount = [&](const platform::HostVolumeInfo &info, const char *prefix) {
        std::string path;
        for (int id = kFloppyID; id < kNumVolumes; id++) {
            FileVolume *v = volumes.At(id);
            if (v && v->BeID() == info.device) {
                v->DeInitFindFirst(nullptr);
                if (MorvaDirExplorer *e = volumes.Explorer(id))
                    (void)e->Unmount();  // the host has the volume gone already
                if (v->MountPath()[0])
                    path = v->MountPath();
            }
        }
        Wait(500);
        RTXDebug::Printf("%sUnmounting host volume '%s' (mounted at '%s')...", prefix, info.name.c_str(), path.c_str());
        WaitForTool(service.StartUnmount(path.empty() ? "/" + info.name : path));
        RTXDebug::Printf("Done!");
    };

    for (const platform::HostVolumeInfo &info : selected())
        unmount(info, "");
    if (!(id == -1 && !opticalOnly)) {
        for (const platform::HostVolumeInfo &info : selected()) {
            RTXDebug::Printf("Error unmounting '%s'", info.name.c_str());
            unmount(info, "Retry: ");
        }
        // Whatever still holds its volume is left alone: no process is
        // killed to free it.
        for (const platform::HostVolumeInfo &info : selected())
            RTXDebug::Printf("Host volume '%s' is busy, left mounted", info.name.c_str());
    }

    // A folder no longer mounted is no longer the recorder's.
    std::vector<platform::HostVolumeInfo> still = platform::ListHostVolumes();
    {
        OwnHostMounts &mine = OwnMounts();
        std::lock_guard<std::mutex> hold(mine.lock);
        std::erase_if(mine.folders, [&](const std::string &folder) {
            return std::none_of(still.begin(), still.end(),
                                [&](const platform::HostVolumeInfo &info) { return info.mountFolder == folder; });
        });
    }

    err::Code result = err::NoError;
    if ((id == kDVDID || opticalOnly) && DeviceForVolume(kDVDID)) {
        char label[8] = "DVD", name[kNameSize] = "";
        result = GetOpticalDiscInfo(DeviceForVolume(kDVDID), label, name);
        FileVolume *dvd = volumes.At(kDVDID);
        dvd->DriveLabel(label);
        dvd->SetVolumeName(name);
        dvd->Capacity(-1);
    }
    return result;
}

void FileSystem::UnmountAllHostVolumes(int opticalOnly)
{
    // The result is the optical drive's refreshed disc label: a drive left
    // without a disc is no failure of the unmount.
    (void)UnmountHostVolume(-1, opticalOnly);  // see above
}

err::Code FileSystem::UnMountRemovableVolume(int id)
{
    FileVolume *v = Volume(id);
    if (!v)
        return err::NoVolume;
    if (v->IsMounted()) {
        // The medium leaves either way; a failed write-back is logged.
        if (err::Code rc = v->Unmount(1))
            RTXDebug::Printf("UNMOUNT: Volume %d not written back [%s]", id, ErrorText(rc));
        v->ClearFileListEntries();
    }
    // A medium that cannot be unlocked is still unmounted by the host.
    (void)Unlock(id, 0, 0);  // see above
    err::Code rc = UnmountHostVolume(id, 0);
    v = Volume(id);
    if (rc == 0 && v && v->IsValid()) {
        RTXDebug::Printf("UNMOUNT: Removed Volume %d (BeID=%d)", id, v->BeID());
        v->BeID(-1);
    }
    return rc;
}

void FileSystem::UnMountFloppy(int remount)
{
    FileVolume *v = Volume(kFloppyID);
    if (!v)
        return;
    if (MorvaDirExplorer *e = volumes.Explorer(kFloppyID))
        (void)e->Unmount();  // the host has the volume gone already
    if (err::Code rc = v->Unmount(1))
        RTXDebug::Printf("UNMOUNT: Floppy not unmounted [%s]", ErrorText(rc));
    if (remount)
        if (err::Code rc = v->Mount(0))
            RTXDebug::Printf("MOUNT: Floppy not mounted [%s]", ErrorText(rc));
}

#include "shell/DriveBays.h"

#include <string>

#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "filelib/BootSector.h"
#include "rtx/RTXDebug.h"
#include "scsi/SDevice.h"
#include "volume/FileVolume.h"
#include "volume/VolumeKind.h"

namespace drivebays {

namespace {

constexpr int kBays = 10;

// A Mac disk in a bay: its name, size and free room, and for HFS the items
// of its top folder, listed through the volume as a browser lists them.
// The look mounts and unmounts it again.
void ReportMac(FileVolume *v, char letter)
{
    if (v->Mount(0) != 0 || !v->IsMounted()) {
        RTXDebug::Notice("Disk %c: Mac volume that does not mount\n", letter);
        return;
    }
    char name[256] = "";
    v->GetVolumeName(name);
    const bool plus = v->FileSysType() == kHfsPlusVolume;
    RTXDebug::Notice("Disk %c: %s volume '%s', %lld MB, %lld MB free\n", letter, plus ? "HFS+" : "HFS", name,
                     v->Capacity() / (1024 * 1024), v->FreeBytes() / (1024 * 1024));
    if (!plus && v->InitFindFirst("*.*", 0) == 0) {
        std::string items;
        char item[256];
        unsigned long count = 0;
        for (err::Code rc = v->SelectFirstFile(item, 0, &count); rc == 0;
             rc = v->SelectNextFile(item, 0, &count, false))
            items += std::string(items.empty() ? "" : ", ") + item;
        RTXDebug::Notice("Disk %c: top folder: %s\n", letter, items.empty() ? "(empty)" : items.c_str());
    }
    (void)v->Unmount(0);  // only looked at; the engine logs a failed write-back
}

std::string Label(FileVolume *v)
{
    std::string label = v->BootSector() ? v->BootSector()->VolumeLabel() : std::string();
    label.erase(label.find_last_not_of(' ') + 1);
    return label;
}

}  // namespace

void Attach()
{
    FileSystem *fs = theFileSystem;
    if (!fs)
        return;
    for (int id = 0; id < kBays; ++id) {
        SDevice *d = fs->Device(unsigned(id));
        FileVolume *v = fs->Volume(id);
        if (!d || !d->IsDisk() || !v || v->DeviceID() >= 0)
            continue;
        v->DeviceID(id, d);
        // The slot takes the kind of volume on the disk now, so that the
        // label stays with the object the engine mounts.
        int kind = fs->GetFileSystemType(id);
        if (kind != kUnknownVolume)
            v = fs->ResetVolume(id, -1, -1, kind);
        if (v)
            v->DriveLabel(d->Label());
        // A Mac disk is named in the log at once: the engine passes it over.
        if (v && (kind == kHfsVolume || kind == kHfsPlusVolume))
            ReportMac(v, FileSystem::VolumeToLetter(id));
    }
}

void Report()
{
    FileSystem *fs = theFileSystem;
    if (!fs)
        return;
    for (int id = 0; id < kBays; ++id) {
        if (!fs->DeviceForVolume(id))
            continue;
        const char letter = FileSystem::VolumeToLetter(id);
        FileVolume *v = theRI8 ? theRI8->Volume(id) : nullptr;
        const bool recording = v && v->IsMounted();
        if (!recording) {
            FileVolume *mac = fs->Volume(id);
            if (mac && (mac->FileSysType() == kHfsVolume || mac->FileSysType() == kHfsPlusVolume)) {
                ReportMac(mac, letter);
                continue;
            }
        }
        bool looked = false;
        if (!recording) {
            v = fs->Volume(id);
            looked = v && !v->IsMounted() && v->FileSysType() != -1 && v->Mount(0) == 0 && v->IsMounted();
        }
        if (v && v->IsMounted() && v->IsAudioVolume()) {
            const long long mb = v->Capacity() / (1024 * 1024);
            const unsigned long freeMB = v->FreeKBytes(1) / 1024;
            RTXDebug::Notice("Disk %c: audio volume '%s', %lld MB, %lu MB free%s\n", letter, Label(v).c_str(), mb,
                             freeMB, recording ? ", recording disk" : "");
        } else if (const char *why = v ? v->MountRefusal() : nullptr) {
            RTXDebug::Notice("Disk %c: no audio volume: %s\n", letter, why);
        } else {
            RTXDebug::Notice("Disk %c: no audio volume\n", letter);
        }
        // The volume was only looked at: nothing to write back.
        if (looked)
            (void)v->Unmount(0);  // see above
    }
}

}  // namespace drivebays

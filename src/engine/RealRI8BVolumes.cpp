// RealRI8B: the audio volume of disk group 0, its held audio folder, and
// the volume and folder accessors.
#include <cstdint>

#include "control/Controller.h"
#include "engine/RealRI8B.h"
#include "volume/DirMatch.h"
#include "file/FileSystem.h"
#include "volume/FileVolume.h"
#include "filelib/BootSector.h"
#include "filelib/Directory.h"
#include "model/Prefs.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"
#include "storage/Storage.h"

namespace {

constexpr int kTracksPerDisk = 24;
constexpr char kAudioPattern[] = "\\AUDIO\\*.SND";

// The disk slot the preferences name for recording; -1 without them.
int PreferredDiskID()
{
    const Prefs *prefs = theController ? theController->Prefs() : nullptr;
    return prefs ? prefs->SingleDiskConfigID() : -1;
}

// Drive size in kilobytes from the boot sector.
long DriveKBytes(FileVolume *volume)
{
    const BootSector *bs = volume->BootSector();
    if (!bs || bs->BytesPerSector() == 0)
        return 0;
    unsigned long perSector = bs->BytesPerSector();
    unsigned long long total = bs->TotalSectors();
    unsigned long long kb = perSector <= 1024 ? total / (1024 / perSector) : total * (perSector / 1024);
    return long(kb);
}

// The mount's result: the codes the controller acts on pass, every other
// failure is 1.
int MountResult(int status)
{
    switch (status) {
    case err::NoError:
    case err::WrongOpSystem:
    case err::DiskInWrongIDSlot:
    case err::ProjectCountsDiffer:
    case err::AudioFilesNotWritten: return status;
    default: return err::UnknownError;
    }
}

}  // namespace

void RealRI8B::ClearGroup(int group)
{
    DiskGroup &g = groups[group];
    g.installed = 0;
    g.diskTotal = 0;
    g.diskFree = 0;
    g.currentVolume = -1;
    g.mask = PhysicalChannelMask();
}

void RealRI8B::JoinGroup0(int id, FileVolume *volume)
{
    DiskGroup &g = groups[0];
    g.installed = 1;
    volumes[id] = volume;
    long size = DriveKBytes(volume);
    g.diskTotal = g.diskTotal.Load() + size;
    Printf("           Drive size = %ld, Group total = %ld\n", size, g.diskTotal.Load());
    long reserve = long(ReservedDiskSpace(volume));
    long freeKb = long(volume->FreeKBytes(1)) - reserve;
    g.diskFree = g.diskFree.Load() + (freeKb > 0 ? freeKb : 0);
    int current = g.currentVolume;
    if (current == -1 || (ValidVolumeID(current) && volumes[current] &&
                          long(volumes[current]->FreeKBytes(1)) < long(ReservedDiskSpace(volumes[current]))))
        g.currentVolume = id;
    int perDisk = TracksPerDisk();
    PhysicalChannelMask mask;
    for (int t = 0; t < perDisk && t < kTracks; ++t)
        mask.SetTrack(t);
    g.mask = mask;
    Printf("TracksPerDisk=%06lx %06lx\n", mask.Mask(0), mask.Mask(1));
}

void RealRI8B::ReleaseAudioFolder(int id)
{
    if (Directory *dir = audioDirs[id]) {
        dir->AnAudioDir(0);
        dir->DecLockCount();
        audioDirs[id] = nullptr;
    }
}

int RealRI8B::HoldAudioFolders()
{
    int status = err::NoError;
    for (int id = 0; id < kVolumeIDs && status == err::NoError; ++id) {
        if (!volumes[id])
            continue;
        ReleaseAudioFolder(id);
        DirMatch match;
        status = volumes[id]->InitFindFirst(&match, kAudioPattern, 0);
        if (status == err::NoError && !match.Dir())
            status = err::DirectoryNotFound;
        if (status != err::NoError) {
            Printf("Can't find %d:%s dir [%s]\n", id, kAudioPattern, ErrorText(status));
            break;
        }
        audioDirs[id] = match.Dir();
        audioDirs[id]->IncLockCount();
        audioDirs[id]->AnAudioDir(1);
    }
    return status;
}

int RealRI8B::Mount()
{
    int status = err::NoError;
    for (int g = 0; g < kGroups; ++g)
        ClearGroup(g);
    TracksPerDisk(kTracksPerDisk);
    MORVA_stressTracks = kTracksPerDisk;

    int count = 0;
    int wanted = PreferredDiskID();
    if (theStorage && theStorage->NumTracks() != 0 && theFileSystem && ValidVolumeID(wanted)) {
        if (FileVolume *volume = theFileSystem->MountVolume(wanted, MORVA_readOnlyFlag, 0)) {
            JoinGroup0(wanted, volume);
            ++count;
        }
    }

    if (theFileSystem) {
        opSysVolume = theFileSystem->Volume(FileSystem::OpSysVolume());
        if (opSysVolume && !opSysVolume->IsMounted()) {
            Printf("Mount op sys volume\n");
            opSysVolume->Mount(0);
        }
    }

    if (ValidVolumeID(wanted) && volumes[wanted]) {
        saveVolume = volumes[wanted];
        if (theStorage)
            theStorage->CurrentAudioDeviceID(saveVolume->DeviceID());
        Printf("Save volume: %s\n", saveVolume->DriveLabel());
        SetAllTracksMask();
    } else {
        status = err::NoVolume;
        if (theStorage)
            theStorage->CurrentAudioDeviceID(0);
        Printf("No save volume found\n");
    }

    if (status == err::NoError)
        status = HoldAudioFolders();
    RI8::Mount();
    if (status == err::NoError && count == 0)
        status = err::NoVolume;
    return MountResult(status);
}

int RealRI8B::Unmount(int eject)
{
    for (int id = 0; id < kVolumeIDs; ++id) {
        ReleaseAudioFolder(id);
        if (FileVolume *volume = volumes[id]) {
            volume->EjectFlag(eject);
            volume->Unmount(0);
            volumes[id] = nullptr;
        }
    }
    for (int g = 0; g < kGroups; ++g)
        ClearGroup(g);
    SetAllTracksMask();
    return RI8::Unmount(eject);
}

FileVolume *RealRI8B::Volume(int volume) const { return ValidVolumeID(volume) ? volumes[volume] : nullptr; }

Directory *RealRI8B::AudioDir(int volume) const { return ValidVolumeID(volume) ? audioDirs[volume] : nullptr; }

int RealRI8B::IsMountedAudioVolume(int volume) const
{
    if (!ValidVolumeID(volume) || !theFileSystem || !volumes[volume])
        return 0;
    FileVolume *known = theFileSystem->Volume(volume);
    return known && known == volumes[volume] && known->IsAudioVolume() ? 1 : 0;
}

bool RealRI8B::CurrentAudioDir(FileVolume **volume, Directory **dir) const
{
    int id = groups[0].currentVolume;
    *volume = Volume(id);
    *dir = AudioDir(id);
    return *volume && *dir;
}

DirEntry *RealRI8B::GetEntry(Directory *dir, int index) const
{
    if (!dir || index <= 1 || index >= dir->EntryCount())
        return nullptr;
    DirEntry *e = dir->Entry(index);
    if (!e || e->IsEmpty() || e->IsLongFilename())
        return nullptr;
    return e;
}

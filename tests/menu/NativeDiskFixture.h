// A native audio volume of another unit as the simulated unit's second
// disk, formatted and filled through the volume, and entries of it damaged
// as a disk damaged elsewhere holds them: the python peer
// tests/menu/scripts/break_chain.py cuts an entry's cluster chain after
// its first cluster in the image. Fixtures add NativeDiskUnitLines() to
// the unit, then format, fill and damage the disk in their SetUp.
#pragma once

#include <fstream>
#include <initializer_list>
#include <string>

#include "file/FileSystem.h"
#include "platform/Folders.h"
#include "rtx/ErrorCodes.h"
#include "support/Process.h"
#include "volume/FileBuffer.h"
#include "volume/FileVolume.h"

namespace morva::test {

constexpr const char *kNativeDiskPath = "/dev/disk/scsi/0/0/0/raw";

inline std::string NativeDiskImage() { return platform::FolderPath(platform::Folder::Devices) + "/native.img"; }

// The unit's lines for the disk; its image starts empty and sparse.
inline std::string NativeDiskUnitLines()
{
    platform::MakeFolders(platform::FolderPath(platform::Folder::Devices));
    std::ofstream(NativeDiskImage()).put('\0');
    return "disk_count = 1\ndisk0_image = native.img\ndisk0_size_mb = 2253\ndisk0_bus = 0\n"
           "disk0_target = 0\n";
}

// The disk formatted as volume `id` (named "OTHER", with metaclusters) and
// mounted; nullptr when the disk is missing or either step fails (the log
// says why).
inline FileVolume *FormatNativeDisk(int id)
{
    FileSystem *fsm = theFileSystem;
    int disk = -1;
    for (unsigned i = 0; i < 36; i++)
        if (fsm->Device(i) && std::string(fsm->Device(i)->DriverString()) == kNativeDiskPath)
            disk = int(i);
    if (disk < 0)
        return nullptr;
    fsm->Volume(id)->DeviceID(disk, fsm->Device(unsigned(disk)));
    if (fsm->InitializeVolume(id, FileSystem::kFormatDisk, 0, 131072, "OTHER", nullptr, 0, 0, 4) != err::NoError)
        return nullptr;
    FileVolume *volume = fsm->Volume(id);
    if (!volume->IsMounted() && volume->Mount(0) != err::NoError)
        return nullptr;
    return volume;
}

// A file of `bytes` written through the volume.
inline err::Code PutNativeFile(FileVolume *volume, const std::string &path, const std::string &bytes)
{
    FileBuffer *file = nullptr;
    err::Code st = volume->FileOpen(&file, path.c_str(), FileBuffer::kWrite, false, false);
    if (st != err::NoError)
        return st;
    int done = 0;
    st = file->Write(bytes.data(), int(bytes.size()), &done);
    const err::Code closed = volume->FileClose(file);
    return st != err::NoError ? st : closed;
}

// The volume written out and unmounted, the chain of each entry (short
// names from the root joined by "/", e.g. "XFER/ROCK") cut in the image,
// and the volume mounted again: "" when all went well, else what failed.
inline std::string DamageNativeEntries(FileVolume *volume, std::initializer_list<const char *> entries)
{
    if (volume->Update(1) != err::NoError || volume->Unmount(1) != err::NoError)
        return "the volume did not unmount";
    for (const char *entry : entries) {
        int status = 0;
        const std::string out = Shell("/usr/bin/python3 " MORVA_SOURCE_DIR "/tests/menu/scripts/break_chain.py '" +
                                          NativeDiskImage() + "' mbr " + entry + " 2>&1",
                                      &status);
        if (status != 0)
            return out;
    }
    return volume->Mount(0) == err::NoError ? "" : "the volume did not mount again";
}

}  // namespace morva::test

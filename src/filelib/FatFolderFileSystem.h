// The host's FAT driver for the simulated unit: the file system "dos" of
// the mount service's device mounts (the floppy). A mount copies every
// file and folder of the medium into the mount folder; the unmount makes
// the folder's tree the medium's whole content again. Both go through the
// recorder's own FAT code on a volume object of their own, so the medium
// stays a plain FAT12/16 volume any peer reads. The reserved sectors (a
// boot loader) and the volume label are kept.
#pragma once

#include "platform/MountService.h"

class FatFolderFileSystem : public platform::FolderFileSystem {
public:
    static constexpr const char *kFileSystem = "dos";

    // Serves "dos" with the one instance (again after a test withdrew it).
    static void Register();

    // err::BadData for a medium that is no FAT volume or whose tree is
    // damaged (a folder linked back into the tree, files larger than the
    // data area together), err::IOError for one that cannot be read or a
    // host file that cannot be written.
    status_t Load(const std::string &device, const std::string &folder, platform::SimulatedVolume *volume) override;
    // err::BadData for a medium that is no FAT volume, err::IOError when a
    // host file cannot be read or the medium cannot be written (a full
    // medium among them).
    status_t Store(const std::string &device, const std::string &folder) override;
};

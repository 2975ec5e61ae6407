// What a tape hands the restore: the input is the tape's first partition
// (read directly, as GNU tar would). It is restored as a saved folder
// (its DIR.CAT checked and parsed) and then read as tar entries, each
// header checked and restored, into a folder of a small FAT volume
// reached through the simulated SCSI layer and the streaming engine.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "FuzzTape.h"
#include "file/FileSystem.h"
#include "file/TarHeader.h"
#include "filelib/Directory.h"
#include "filelib/Fat32Volume.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/RTXDebug.h"
#include "scsi/SCSI.h"
#include "scsi/SDevice.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "volume/FileVolume.h"

namespace {

constexpr unsigned kDisk = 3;
int kTape = 0;
constexpr const char *kDiskPath = "/dev/disk/scsi/0/0/0/raw";
constexpr const char *kTapePath = "/dev/disk/scsi/2/0/0/raw";

struct Rig {
    std::string image;
    std::unique_ptr<fuzz::TapeRig> tape;
    std::unique_ptr<Storage> storage;
    std::unique_ptr<DiskDevice> disk;
    std::unique_ptr<Fat32Volume> volume;
    std::unique_ptr<Directory> user;
};

Rig *MakeRig()
{
    auto *rig = new Rig;
    std::string dir = platform::FolderPath(platform::Folder::Devices);
    platform::MakeFolders(dir);
    rig->image = dir + "/a.img";
    // A FAT16 volume of 4 KiB clusters at sector 32, its data area on a
    // cluster boundary of the disk.
    std::string make = "truncate -s 32M " + rig->image + " && echo 'start=32, type=6' | sfdisk -q " + rig->image +
                       " && mkfs.fat -F 16 -s 8 --offset 32 " + rig->image + " 32752 > /dev/null";
    if (std::system(make.c_str()) != 0)
        std::abort();
    std::ofstream(platform::UnitConfigPath()) << "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = 1\n"
                                                 "disk0_image = a.img\ndisk0_size_mb = 32\ndisk0_bus = 0\n"
                                                 "disk0_target = 0\n";
    if (sim::Unit::Build([](const std::string &) {}) != 1)
        std::abort();
    rig->tape = std::make_unique<fuzz::TapeRig>(kTapePath, "tape");
    rig->storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
    if (rig->storage->InitializeID(kDisk, kDiskPath) != err::NoError ||
        rig->storage->SetClusterSize(kDisk, 8, 0, 1) != err::NoError)
        std::abort();
    SCSI::Init();
    SCSI::InitFlag(1);
    rig->disk = std::make_unique<DiskDevice>(kDisk, rig->image.c_str());
    rig->disk->Initialize();
    rig->volume = std::make_unique<Fat32Volume>(kDisk, 1);
    rig->volume->DeviceID(kDisk, rig->disk.get());
    if (rig->volume->Mount(0) != 0)
        std::abort();
    rig->tape->Attach();
    kTape = rig->tape->Volume();
    Directory *root = rig->volume->RootDir();
    DirEntry *e = root->CreateEntry("USER", DirEntry::kSubdir);
    rig->user = std::make_unique<Directory>(rig->volume.get(), e, root, 0);
    (void)rig->user->Initialize(0, 0);
    root->SetDirty(e);
    (void)rig->user->Write();
    (void)root->Write();
    return rig;
}

// Every plain file of the folder goes, so the volume never fills.
void Empty(Directory *d)
{
    for (int i = 0; i < d->EntryCount(); ++i)
        if (DirEntry *e = d->Entry(i); e && !e->IsEmpty() && !e->IsLongFilename() && !e->IsSubdir())
            (void)d->RemoveEntry(e, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    static Rig *rig = MakeRig();
    rig->tape->Load(data, size);
    (void)rig->user->Restore(kTape, nullptr);
    Empty(rig->user.get());

    (void)rig->tape->Tape()->RewindTape(0);
    for (int n = 0; n < 16; ++n) {
        TarHeader h;
        if (h.Read(kTape) != 0 || h.IsBlank())
            break;
        h.Dump();
        if (!h.IsValid())
            break;
        if (h.Restore(kTape, rig->user.get(), nullptr) != 0)
            break;
    }
    Empty(rig->user.get());
    (void)rig->volume->Update(0);
    return 0;
}

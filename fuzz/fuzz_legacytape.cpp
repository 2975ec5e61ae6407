// A tape of the recorder's earlier software generation: the input is the
// cartridge's partition 0 (read directly, as the drive hands it out). Its
// first block is read as the legacy header, then directories are read one
// after the other while they read; each is compressed and asked for its
// disk group and every file's block offset.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "archiver/OldTapeDirectory.h"
#include "archiver/OldTapeHeader.h"
#include "file/FileSystem.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "scsi/SCSI.h"
#include "scsi/SDevice.h"
#include "sim/DeviceTable.h"
#include "sim/SimTapeDrive.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "volume/FileVolume.h"

namespace {

constexpr const char *kTapePath = "/dev/disk/scsi/2/0/0/raw";

struct Rig {
    std::string tapeFolder;
    std::unique_ptr<Storage> storage;
    SDevice *tape = nullptr;  // the manager's
    int volume = -1;
};

Rig *MakeRig()
{
    auto *rig = new Rig;
    platform::MakeFolders(platform::FolderPath(platform::Folder::Devices));
    std::ofstream(platform::UnitConfigPath()) << "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = 0\n";
    (void)sim::Unit::Build([](const std::string &) {});
    sim::TapeConfig tc;
    tc.folder = fuzz::Home() + "/legacytape";
    rig->tapeFolder = tc.folder;
    auto drive = std::make_shared<sim::SimTapeDrive>(tc);
    drive->Load();
    sim::DeviceTable::Instance().Register(kTapePath, drive);
    rig->storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
    SCSI::Init();
    SCSI::InitFlag(1);
    if (theFileSystem->AddRawDevice(kTapePath) != 0)
        std::abort();
    for (int id = 0; id < SDevice::kMaxDevices && !rig->tape; ++id)
        if (SDevice *d = theFileSystem->Device(unsigned(id)); d && d->Matches(kTapePath))
            rig->tape = d;
    if (!rig->tape)
        std::abort();
    rig->volume = int(rig->tape->ID());
    theFileSystem->Volume(rig->volume)->DeviceID(rig->volume, rig->tape);
    return rig;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    static Rig *rig = MakeRig();
    {
        std::ofstream out(rig->tapeFolder + "/part0.raw", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
        std::string pad((512 - size % 512) % 512, '\0');
        out.write(pad.data(), std::streamsize(pad.size()));
    }
    ::unlink((rig->tapeFolder + "/part0.idx").c_str());
    auto drive = std::dynamic_pointer_cast<sim::SimTapeDrive>(sim::DeviceTable::Instance().Find(kTapePath));
    drive->Load();
    (void)rig->tape->RewindTape(0);

    OldTapeHeader header;
    if (header.Restore(rig->volume) != err::NoError)
        return 0;
    (void)header.IsValid();
    (void)header.IsAlpha();
    (void)header.BlockCount();
    (void)header.DateTime();
    for (int n = 0; n < 8; ++n) {
        OldTapeDirectory dir;
        if (dir.Read(rig->volume) != err::NoError)
            break;
        dir.Compress();
        (void)dir.GroupID();
        for (int i = 0; i <= dir.EntryCount(); ++i)
            (void)dir.BlockOffset(i);
        (void)dir.BlockCount();
    }
    return 0;
}

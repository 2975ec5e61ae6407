// A tape of the recorder's earlier software generation: the input is the
// cartridge's partition 0 (read directly, as the drive hands it out). Its
// first block is read as the legacy header, then directories are read one
// after the other while they read; each is compressed and asked for its
// disk group and every file's block offset.
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "FuzzTape.h"
#include "archiver/OldTapeDirectory.h"
#include "archiver/OldTapeHeader.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "scsi/SCSI.h"
#include "sim/Unit.h"
#include "storage/Storage.h"

namespace {

constexpr const char *kTapePath = "/dev/disk/scsi/2/0/0/raw";

struct Rig {
    std::unique_ptr<fuzz::TapeRig> tape;
    std::unique_ptr<Storage> storage;
};

Rig *MakeRig()
{
    auto *rig = new Rig;
    platform::MakeFolders(platform::FolderPath(platform::Folder::Devices));
    std::ofstream(platform::UnitConfigPath()) << "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = 0\n";
    (void)sim::Unit::Build([](const std::string &) {});
    rig->tape = std::make_unique<fuzz::TapeRig>(kTapePath, "legacytape");
    rig->storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
    SCSI::Init();
    SCSI::InitFlag(1);
    rig->tape->Attach();
    return rig;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    static Rig *rig = MakeRig();
    rig->tape->Load(data, size);
    const int volume = rig->tape->Volume();

    OldTapeHeader header;
    if (header.Restore(volume) != err::NoError)
        return 0;
    (void)header.IsValid();
    (void)header.IsAlpha();
    (void)header.BlockCount();
    (void)header.DateTime();
    for (int n = 0; n < 8; ++n) {
        OldTapeDirectory dir;
        if (dir.Read(volume) != err::NoError)
            break;
        dir.Compress();
        (void)dir.GroupID();
        for (int i = 0; i <= dir.EntryCount(); ++i)
            (void)dir.BlockOffset(i);
        (void)dir.BlockCount();
    }
    return 0;
}

// The volume table on its own: drive characters, the object made for each
// volume kind, the slots it starts with, installing and retiring objects,
// and detaching a device from every object that works on it.
#include "file/VolumeTable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <typeinfo>

#include "file/MorvaDirExplorer.h"
#include "filelib/Fat32Volume.h"
#include "filelib/FloppyFat32Volume.h"
#include "filelib/HostVolume.h"
#include "scsi/SDevice.h"
#include "support/TempHome.h"
#include "volume/VolumeKind.h"

namespace {

TEST(VolumeTable, LettersAndIdsGoBothWays)
{
    for (int id = 0; id < VolumeTable::kNumVolumes; id++) {
        char c = VolumeTable::VolumeToLetter(id);
        EXPECT_EQ(VolumeTable::LetterToVolume(c), id) << id;
        if (id >= 10) {
            EXPECT_EQ(VolumeTable::LetterToVolume(char(c | 0x20)), id) << "lower case " << c;
        }
    }
    struct Case {
        int id;
        char letter;
    } const ids[] = {{0, '0'}, {9, '9'}, {10, 'A'}, {12, 'C'}, {14, 'E'}, {35, 'Z'}, {36, '?'}, {-1, '?'}};
    for (const Case &c : ids)
        EXPECT_EQ(VolumeTable::VolumeToLetter(c.id), c.letter) << c.id;
    // What names no drive falls to the floppy.
    for (char c : {':', '/', ' ', '@', '['})
        EXPECT_EQ(VolumeTable::LetterToVolume(c), VolumeTable::kFloppyID) << c;
}

TEST(VolumeTable, EachKindGetsItsObject)
{
    struct Case {
        const char *name;
        int id, kind;
        const std::type_info &type;
        int audio;
    } const cases[] = {
        {"native audio", 3, kAudioVolume, typeid(Fat32Volume), 1},
        {"interchange FAT", 3, kFat32Volume, typeid(Fat32Volume), 0},
        {"UDF disc", 11, kUdfVolume, typeid(Fat32Volume), 0},
        {"host", 20, kHostVolume, typeid(HostVolume), 0},
        {"unknown", 20, kUnknownVolume, typeid(HostVolume), 0},
        {"floppy, whatever the kind", 10, kHostVolume, typeid(FloppyFat32Volume), 0},
    };
    for (const Case &c : cases) {
        std::unique_ptr<FileVolume> v(VolumeTable::Make(c.id, c.kind));
        ASSERT_TRUE(v) << c.name;
        const FileVolume &made = *v;
        EXPECT_EQ(typeid(made), c.type) << c.name;
        EXPECT_EQ(v->IsAudioVolume(), c.audio) << c.name;
    }
    EXPECT_EQ(VolumeTable::Make(36, kHostVolume), nullptr);
    EXPECT_EQ(VolumeTable::Make(-1, kHostVolume), nullptr);

    std::unique_ptr<MorvaDirExplorer> native(VolumeTable::MakeExplorer(3, kAudioVolume));
    std::unique_ptr<MorvaDirExplorer> fat(VolumeTable::MakeExplorer(3, kFat32Volume));
    std::unique_ptr<MorvaDirExplorer> host(VolumeTable::MakeExplorer(20, kHostVolume));
    EXPECT_NE(dynamic_cast<MorvaDirExplorerSCSI *>(native.get()), nullptr);
    EXPECT_NE(dynamic_cast<MorvaDirExplorerSCSI *>(fat.get()), nullptr);
    EXPECT_EQ(dynamic_cast<MorvaDirExplorerSCSI *>(host.get()), nullptr);
}

TEST(VolumeTable, StartsWithANamedObjectAndABrowserInEverySlot)
{
    VolumeTable table;
    for (int id = 0; id < VolumeTable::kNumVolumes; id++) {
        FileVolume *v = table.At(id);
        ASSERT_NE(v, nullptr) << id;
        EXPECT_EQ(v->DriveLetter(), VolumeTable::VolumeToLetter(id)) << id;
        EXPECT_EQ(v->FileSysType(), kUnknownVolume) << id;
        EXPECT_EQ(v->IsReadOnly(), id == VolumeTable::kOpSysID ? 1 : 0) << id;
        MorvaDirExplorer *e = table.Explorer(id);
        ASSERT_NE(e, nullptr) << id;
        EXPECT_EQ(dynamic_cast<MorvaDirExplorerSCSI *>(e) != nullptr, VolumeTable::IsSCSI(id)) << id;
        // Only the drive bays and the reserved ids are in use before a scan.
        EXPECT_EQ(e->VolumeID(), id < VolumeTable::kFirstHostID ? id : -1) << id;
    }
    EXPECT_EQ(table.At(36), nullptr);
    EXPECT_EQ(table.At(-1), nullptr);
    EXPECT_EQ(table.Explorer(36), nullptr);
    EXPECT_EQ(table.RetiredCount(), 0);
}

TEST(VolumeTable, AReplacedObjectIsKeptUntilShutDown)
{
    VolumeTable table;
    FileVolume *first = table.At(20);
    auto *made = new HostVolume(20, kHostVolume);
    EXPECT_EQ(table.Install(20, made), first);
    EXPECT_EQ(table.At(20), made);
    EXPECT_EQ(made->DriveLetter(), 'K');
    table.Retire(first);
    EXPECT_EQ(table.RetiredCount(), 1);
    // An object still in a slot, or none, is not retired.
    table.Retire(made);
    table.Retire(nullptr);
    EXPECT_EQ(table.RetiredCount(), 1);

    // The boot volume's slot makes whatever it holds read-only.
    auto *boot = new HostVolume(VolumeTable::kOpSysID, kHostVolume);
    table.Retire(table.Install(VolumeTable::kOpSysID, boot));
    EXPECT_EQ(boot->IsReadOnly(), 1);
    EXPECT_EQ(table.RetiredCount(), 2);

    // Outside the table nothing is taken: the object stays the caller's.
    HostVolume outside(20, kHostVolume);
    char letter = outside.DriveLetter();
    EXPECT_EQ(table.Install(36, &outside), nullptr);
    EXPECT_EQ(outside.DriveLetter(), letter);

    // A browser replaced in its slot is kept as well (deleted with the
    // table, which ASan's leak check holds us to).
    auto *browser = new MorvaDirExplorer(20);
    table.InstallExplorer(20, browser);
    EXPECT_EQ(table.Explorer(20), browser);
}

TEST(VolumeTable, DetachingADeviceReachesSlotsAndRetiredObjects)
{
    morva::test::TempDir dir;
    std::string image = dir / "disk.img";
    std::ofstream(image).put('\0');
    DiskDevice disk(0, image.c_str()), other(1, image.c_str());

    VolumeTable table;
    FileVolume *bay = table.At(2);
    FileVolume *host = table.At(15);
    FileVolume *elsewhere = table.At(16);
    bay->DeviceID(0, &disk);
    host->DeviceID(0, &disk);
    host->BeID(7);
    elsewhere->DeviceID(1, &other);
    elsewhere->BeID(8);
    FileVolume *old = table.At(17);
    old->DeviceID(0, &disk);
    table.Retire(table.Install(17, new HostVolume(17, kHostVolume)));

    table.DetachDevice(&disk);
    for (FileVolume *v : {bay, host, old}) {
        EXPECT_EQ(v->Device(), nullptr);
        EXPECT_EQ(v->DeviceID(), -1);
    }
    EXPECT_EQ(host->BeID(), -1);
    EXPECT_EQ(elsewhere->Device(), &other);
    EXPECT_EQ(elsewhere->BeID(), 8);
}

}  // namespace

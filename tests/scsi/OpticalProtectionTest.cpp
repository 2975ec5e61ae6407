// Optical media against the simulated CD/DVD/BD drive: the write-protection
// test of each drive model (vendor and product from the unit
// configuration) and the medium-type query's resend on an empty answer.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/Tovel.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/ErrorCodes.h"
#include "scsi/SCSI.h"
#include "scsi/SCSICommands.h"
#include "scsi/SDevice.h"
#include "sim/DeviceTable.h"
#include "sim/DiskImageDevice.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

namespace {

// Each test writes the configuration of one simulated drive, builds the unit and opens storage and
// the SCSI layer on it. It then compares the results of SCSI calls with the commands the drive
// recorded, since the number and order of sends matter as much as the answer. The drive is reached
// by id through the static SCSI calls, and through a device object that the registry hands out for
// the same id. Open has to run before anything touches the drive, and the command record is
// cleared after it so that setup traffic is not counted.
class OneDevice : public RawDeviceRegistry {
public:
    SDevice *Device(unsigned int id) override { return device && device->ID() == id ? device : nullptr; }
    err::Code AddRawDevice(const char *) override { return err::NoSCSIDevice; }
    void RemoveRawDevice(SDevice *) override {}
    // Borrowed from the fixture, which owns the object; Open sets it before the registry is
    // installed.
    SDevice *device = nullptr;
};

class OpticalDriveTest : public ::testing::Test {
protected:
    static constexpr unsigned kDrive = 3;
    static constexpr const char *kPath = "/dev/disk/scsi/0/1/0/raw";

    void TearDown() override { Close(); }

    // A unit with one DVD drive of this vendor and product.
    void Open(const std::string &vendor, const std::string &product)
    {
        // Lets a test open one model after another: the previous unit is taken down before its
        // configuration is overwritten.
        Close();
        std::string dir = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(dir);
        // One byte only brings the image file into being; the drive's size comes from
        // disk0_size_mb.
        std::ofstream(dir + "/dvd.img").put('\0');
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before Build needs it.
        std::ofstream(platform::UnitConfigPath())
            << "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = 1\n"
               "disk0_image = dvd.img\ndisk0_size_mb = 4\ndisk0_bus = 0\ndisk0_target = 1\ndisk0_type = 5\n"
               "disk0_removable = 1\ndisk0_sector_size = 2048\ndisk0_vendor = "
            << vendor << "\ndisk0_product = " << product << "\n";
        ASSERT_EQ(sim::Unit::Build([](const std::string &) {}), 1);
        drive = std::dynamic_pointer_cast<sim::DiskImageDevice>(sim::DeviceTable::Instance().Find(kPath));
        ASSERT_TRUE(drive);
        cardCount = 1;
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        ASSERT_EQ(storage->InitializeID(kDrive, kPath), 0);
        SCSI::Init();
        SCSI::InitFlag(1);
        device = std::make_unique<RemovableDiskDevice>(kDrive, kPath, SDevice::kTypeDVD);
        // The same strings as in the configuration, so that the device object and the simulated
        // drive name the same model.
        device->Vendor(vendor.c_str());
        device->Product(product.c_str());
        registry.device = device.get();
        SDevice::Registry(&registry);
    }
    void Close()
    {
        // Storage doubles as the mark that there is something to close. A second Close, or a
        // TearDown without Open, does nothing.
        if (!storage)
            return;
        // Teardown runs from the users down to what they use: the registry lets go of the device
        // object before it is destroyed, and the SCSI layer quits while storage and the unit still
        // exist.
        SDevice::Registry(nullptr);
        device.reset();
        SCSI::Quit();
        storage.reset();
        sim::Unit::Remove();
        drive.reset();
    }
    // The READ DISC STRUCTURE commands sent: media type (0 DVD, 1 BD) and
    // format.
    std::vector<std::pair<int, int>> Structures() const
    {
        std::vector<std::pair<int, int>> out;
        for (auto &c : drive->Commands())
            if (c.Opcode() == 0xAD)
                out.emplace_back(c.cdb[1] & 0x0F, c.cdb[7]);
        return out;
    }
    int Count(uint8_t opcode) const
    {
        int n = 0;
        for (auto &c : drive->Commands())
            n += c.Opcode() == opcode;
        return n;
    }

    // Members are destroyed in reverse order, so the home outlives all that is declared below it.
    morva::test::ScopedUnitHome home;
    std::shared_ptr<sim::DiskImageDevice> drive;
    std::unique_ptr<Storage> storage;
    std::unique_ptr<RemovableDiskDevice> device;
    OneDevice registry;
};

sim::OpticalDisc DvdRam(uint8_t protection, bool outOfCartridge = false)
{
    sim::OpticalDisc d;
    // Only the DVD side is filled in. A disc left at its defaults answers neither DVD nor BD
    // reads, as the "neither disc" row shows.
    d.dvdBookType = 1;
    d.writeProtection = protection;
    d.outOfCartridge = outOfCartridge;
    return d;
}

sim::OpticalDisc Bd(uint8_t protection)
{
    sim::OpticalDisc d;
    // With no DVD book type set, DVD structure reads of this disc fail, which drives the Hitachi
    // failure row and the Panasonic fallback to BD.
    d.bdDiscType = "BDW";
    d.writeProtection = protection;
    return d;
}

TEST_F(OpticalDriveTest, WriteProtectionByDriveModel)
{
    using Asked = std::vector<std::pair<int, int>>;
    struct Row {
        const char *name, *vendor, *product;
        sim::OpticalDisc disc;
        bool headerProtected;  // the drive's mode header says write-protected
        // Not a plain yes or no: for the listed models it carries bits of the disc's protection
        // byte. The Hitachi row with 03h expects 02h, so bit 0 is dropped there. A failed read
        // gives 0.
        int answer;
        // Hitachi makes one failing read, hence 2 sends. LG and Panasonic try the DVD read twice,
        // hence 2 x 2 = 4. Panasonic then turns to BD: 4 + 1 = 5 sends if that works, 4 + 4 = 8 if
        // it fails too.
        Asked asked;  // disc structures read, in order (each failure resent once by the layer)
        // 0 for the models tested by disc structure, 1 for the others, which are asked for their
        // mode header instead.
        int modeSense10;
        const char *logged;
    } rows[] = {
        {"Hitachi DVD-RAM", "HITACHI", "DVD-RAM GF-2050", DvdRam(0x04), false, 0x04, {{0, 0xC0}}, 0, nullptr},
        {"Hitachi, persistent protection",
         "HITACHI",
         "DVD-RAM GF-2050",
         DvdRam(0x03),
         false,
         0x02,
         {{0, 0xC0}},
         0,
         nullptr},
        {"Hitachi without a DVD",
         "HITACHI",
         "DVD-RAM GF-2050",
         Bd(0x04),
         false,
         0,
         {{0, 0xC0}, {0, 0xC0}},
         0,
         "Can't get disk structure"},
        {"LG DVD-RAM", "HL-DT-ST", "DVD-RAM GSA-H55N", DvdRam(0x0A), false, 0x0A, {{0, 0x09}}, 0, nullptr},
        {"LG with a DVD-R",
         "HL-DT-ST",
         "DVD-RAM GSA-H55N",
         sim::OpticalDisc{0, 2, "", false, 0x0E, false},
         false,
         0,
         {{0, 0x09}, {0, 0x09}, {0, 0x09}, {0, 0x09}},
         0,
         "Can't get DVD structure"},
        {"Panasonic DVD-RAM out of its cartridge",
         "MATSHITA",
         "SW-5584",
         DvdRam(0x02, true),
         false,
         0x02,
         {{0, 0x09}},
         0,
         "DVD disk was previously removed from cartridge"},
        {"Panasonic BD, the DVD read failing twice",
         "MATSHITA",
         "BD-MLT UJ-220",
         Bd(0x08),
         false,
         0x08,
         {{0, 0x09}, {0, 0x09}, {0, 0x09}, {0, 0x09}, {1, 0xC0}},
         0,
         nullptr},
        {"Panasonic, neither disc",
         "MATSHITA",
         "BD-MLT UJ-220",
         sim::OpticalDisc{},
         false,
         0,
         {{0, 0x09}, {0, 0x09}, {0, 0x09}, {0, 0x09}, {1, 0xC0}, {1, 0xC0}, {1, 0xC0}, {1, 0xC0}},
         0,
         "Can't get BD structure"},
        {"outside the table, header protected", "MORVA", "SIMDVD", DvdRam(0x0E), true, 0, {}, 1, nullptr},
        {"a listed vendor, another product", "HL-DT-ST", "DVD-RW GH22", DvdRam(0x0E), true, 0, {}, 1, nullptr},
    };
    for (const Row &r : rows) {
        Open(r.vendor, r.product);
        drive->SetDisc(r.disc);
        drive->SetWriteProtected(r.headerProtected);
        // Drops what Open sent. The log capture likewise starts only now, so messages from setup
        // do not count.
        drive->ClearCommands();
        morva::test::LogCapture log;
        EXPECT_EQ(SCSI::IsTapeWriteProtected(kDrive), r.answer) << r.name;
        EXPECT_EQ(Structures(), r.asked) << r.name;
        EXPECT_EQ(Count(0x5A), r.modeSense10) << r.name;
        EXPECT_EQ(Count(0x1A), 0) << r.name;
        if (r.logged) {
            // Read before the device object repeats the test below, which could log the message
            // again.
            EXPECT_EQ(log.Count(r.logged), 1) << r.name << "\n" << log.Text();
        }
        // The device object's test is the same.
        EXPECT_EQ(device->IsWriteProtected(), r.answer) << r.name;
    }
}

TEST_F(OpticalDriveTest, HostDrivenModeSenseAsksAllPagesAndTheHeaderCarriesTheBit)
{
    Open("MORVA", "SIMDVD");
    drive->SetWriteProtected(true);
    drive->ClearCommands();
    EXPECT_EQ(SCSI::IsTapeWriteProtected(kDrive), 0);
    auto sent = drive->Commands();
    ASSERT_EQ(sent.size(), 1u);
    // The low six bits of byte 2 are the page code, and 3Fh asks for all pages; the mask leaves
    // out the page control bits.
    EXPECT_EQ(sent[0].cdb[2] & 0x3F, 0x3F);
    // The allocation length is big-endian in bytes 7 and 8: 04h 00h is 1024.
    EXPECT_EQ((sent[0].cdb[7] << 8) | sent[0].cdb[8], 1024);
    // The drive's answer does carry the bit; the layer does not take it.
    ModeSenseSCSI_MMC2 sense(-1, 1024 - 12);
    ASSERT_EQ(SCSI::Do(kDrive, &sense), 0);
    // In the ten-byte form's header the device-specific byte is byte 3, and its bit 7 is write
    // protection.
    EXPECT_TRUE(sense.Header()[3] & 0x80);
    drive->SetWriteProtected(false);
    ASSERT_EQ(SCSI::Do(kDrive, &sense), 0);
    EXPECT_FALSE(sense.Header()[3] & 0x80);
}

TEST_F(OpticalDriveTest, EmptyAnswersAreAskedTwice)
{
    Open("MORVA", "SIMDVD");
    sim::OpticalDisc disc;
    disc.mediumType = 0x10;
    disc.bdDiscType = "BDW";
    drive->SetDisc(disc);
    struct Row {
        const char *name;
        // How many answers in a row come back empty. One is cured by the resend; with two, both
        // sends are spent and the output keeps its starting value, so a row never expects more
        // than 2 sends.
        int emptyModes, emptyStructures;
        int medium, bd;
        int modeSenses, structures;
    } rows[] = {
        {"answers at once", 0, 0, 0x10, 1, 1, 1},
        {"one empty mode answer", 1, 0, 0x10, 1, 2, 1},
        {"two empty mode answers leave the medium type", 2, 0, -1, 1, 2, 1},
        {"one empty structure", 0, 1, 0x10, 1, 1, 2},
        {"two empty structures leave the BD flag", 0, 2, 0x10, -1, 1, 2},
    };
    for (const Row &r : rows) {
        // Armed anew for each row. No row asks for more empty answers than the sends it expects,
        // so none is left over for the next.
        drive->AnswerEmpty(0x5A, r.emptyModes);
        drive->AnswerEmpty(0xAD, r.emptyStructures);
        drive->ClearCommands();
        // -1 marks an output that was not written. The call returns 0 even then, so only the value
        // tells the caller that no answer came.
        int medium = -1, bd = -1;
        EXPECT_EQ(SCSI::GetMediaType(kDrive, &medium, nullptr, &bd), 0) << r.name;
        EXPECT_EQ(medium, r.medium) << r.name;
        EXPECT_EQ(bd, r.bd) << r.name;
        EXPECT_EQ(Count(0x5A), r.modeSenses) << r.name;
        EXPECT_EQ(Count(0xAD), r.structures) << r.name;
    }
}

}  // namespace

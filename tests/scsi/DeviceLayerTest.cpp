// The device layer on the simulated unit: the scan of "/dev/disk", bus
// labels and identity, sector transfers in requests, the drive check,
// removable media and USB hot plug.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/Tovel.h"
#include "model/FileID.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/ErrorCodes.h"
#include "scsi/SCSI.h"
#include "scsi/SCSICommands.h"
#include "scsi/SDevice.h"
#include "sim/DeviceTable.h"
#include "sim/DiskImageDevice.h"
#include "sim/SimUsbBus.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

namespace {

// The device table of the file system manager, as a test keeps it.
class TestRegistry : public RawDeviceRegistry {
public:
    // The id is the index into the table. Being unsigned it needs only the upper bound, and an id
    // of 36 or more gives null, as an empty slot does.
    SDevice *Device(unsigned int id) override { return id < 36 ? table[id] : nullptr; }
    // The first empty slot decides the id of the new device. The path goes into added even when
    // CreateDevice gives null; the slot then stays empty and the next call tries the same id
    // again. A full table gives the same error code as a failed creation, but records no path.
    err::Code AddRawDevice(const char *path) override
    {
        for (unsigned id = 0; id < 36; ++id)
            if (!table[id]) {
                table[id] = SDevice::CreateDevice(id, path);
                added.push_back(path);
                return table[id] ? err::NoError : err::NoSCSIDevice;
            }
        return err::NoSCSIDevice;
    }
    void RemoveRawDevice(SDevice *device) override
    {
        // The slot is emptied and the driver string read before DeleteDevice, because the pointer
        // must not be used, nor be found in the table, once the object is gone.
        for (auto &slot : table)
            if (slot == device)
                slot = nullptr;
        removed.push_back(device->DriverString());
        SDevice::DeleteDevice(device);
    }
    // Empties the table without adding to removed, so a test can tell its own cleanup from
    // removals that the device layer asked for.
    void Clear()
    {
        for (auto &slot : table) {
            SDevice::DeleteDevice(slot);
            slot = nullptr;
        }
    }
    SDevice *table[36] = {};
    // Driver paths in the order of the calls. Tests compare their sizes to prove that a USB event
    // did or did not reach the registry.
    std::vector<std::string> added, removed;
};

// Each test gets a freshly built unit with a floppy and six disks, already scanned into the
// registry. Tests look up a device by its raw path twice: ByPath gives the device layer's object,
// Sim the simulated drive behind it, whose request log, commands and sector size can be read or
// changed.
class DeviceLayerTest : public ::testing::Test {
protected:
    // The order matters: image files and configuration must exist before the unit is built from
    // them, and the registry and storage must be in place before Init and the scan. InitComplete
    // comes after the scan has filled the table.
    void SetUp() override
    {
        std::string dir = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(dir);
        // Each image starts as a single zero byte; the disk sizes come from the configuration. The
        // temporary stream closes at the end of its statement, so the file is on disk before the
        // unit is built.
        for (const char *image : {"ide.img", "scsi.img", "usb.img", "rem.img", "odd.img", "mo.img"})
            std::ofstream(dir + "/" + image).put('\0');
        std::ofstream(platform::UnitConfigPath())
            << "card_count = 0\nsync_card = 0\nhost_bus = 1\nfloppy = 1\ndisk_count = 6\n"
               "disk0_image = ide.img\ndisk0_size_mb = 8\ndisk0_bus = 2\ndisk0_target = 1\n"
               "disk0_vendor = WDC\ndisk0_product = WD800JB\ndisk0_revision = 05.0\ndisk0_serial = WMAM1234\n"
               "disk1_image = scsi.img\ndisk1_size_mb = 8\ndisk1_bus = 5\ndisk1_target = 3\n"
               "disk2_image = usb.img\ndisk2_size_mb = 8\ndisk2_bus = 6\ndisk2_target = 0\n"
               "disk3_image = rem.img\ndisk3_size_mb = 8\ndisk3_bus = 0\ndisk3_target = 0\ndisk3_removable = 1\n"
               "disk4_image = odd.img\ndisk4_size_mb = 8\ndisk4_bus = 0\ndisk4_target = 1\ndisk4_type = 3\n"
               "disk5_image = mo.img\ndisk5_size_mb = 8\ndisk5_bus = 5\ndisk5_target = 4\ndisk5_type = 7\n"
               "disk5_removable = 1\ndisk5_sector_size = 2048\n";
        // Seven is the floppy plus the six configured disks.
        ASSERT_EQ(sim::Unit::Build([](const std::string &) {}), 7);
        cardCount = 1;
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        SDevice::Registry(&registry);
        SDevice::Init();
        count = SDevice::ScanDevices(registry.table);
        SDevice::InitComplete(1);
    }
    // Takes things down from the outside in: the device objects go while the registry, storage and
    // simulated unit still exist, then the device layer quits, and the unit is removed last.
    void TearDown() override
    {
        registry.Clear();
        SDevice::Registry(nullptr);
        SDevice::Quit();
        sim::SimUsbBus::Instance().Clear();
        storage.reset();
        sim::Unit::Remove();
    }
    // Gives the first device whose driver string equals the path, or null. Null is an expected
    // result for paths that make no object, so tests that go on to use the device assert it first.
    SDevice *ByPath(const std::string &path)
    {
        for (SDevice *d : registry.table)
            if (d && path == d->DriverString())
                return d;
        return nullptr;
    }
    // The result is empty when the path is not in the table or when the entry is not a disk image
    // device, since the cast then fails. The shared pointer keeps the drive alive while the test
    // holds it.
    std::shared_ptr<sim::DiskImageDevice> Sim(const std::string &path)
    {
        return std::dynamic_pointer_cast<sim::DiskImageDevice>(sim::DeviceTable::Instance().Find(path));
    }

    // Declared first, so it is constructed before the other members and destroyed after them; the
    // folders used by SetUp lie inside it.
    morva::test::ScopedUnitHome home;
    TestRegistry registry;
    std::unique_ptr<Storage> storage;
    int count = 0;
};

}  // namespace

TEST_F(DeviceLayerTest, ScanMakesObjectsWithBusLabelsAndIdentity)
{
    // The count covers paths, not objects: seven raw paths less the floppy's is six, while the
    // table holds five devices.
    EXPECT_EQ(count, 6);  // every raw path but the floppy's; the type-3 one makes no object
    struct Row {
        const char *path, *label, *description;
        int bus, usbIndex;
    } rows[] = {
        {"/dev/disk/scsi/2/1/0/raw", "6", "IDE SLAVE", SDevice::BusATA, -1},
        {"/dev/disk/scsi/5/3/0/raw", "S3", "SCSI 3", SDevice::BusSCSI, -1},
        {"/dev/disk/scsi/6/0/0/raw", "U1", "USB 1", SDevice::BusUSB, 0},
        {"/dev/disk/scsi/0/0/0/raw", "1", "SATA 1", SDevice::BusATA, -1},
    };
    for (const Row &r : rows) {
        SDevice *d = ByPath(r.path);
        ASSERT_NE(d, nullptr) << r.path;
        EXPECT_STREQ(d->Label(), r.label);
        EXPECT_STREQ(d->Description(), r.description);
        EXPECT_EQ(d->Bus(), r.bus);
        EXPECT_EQ(d->UsbIndex(), r.usbIndex);
    }
    EXPECT_EQ(ByPath("/dev/disk/scsi/0/1/0/raw"), nullptr);  // type 3
    SDevice *ide = ByPath("/dev/disk/scsi/2/1/0/raw");
    // The inquiry fields keep their fixed widths, padded with spaces: 8 characters for the vendor,
    // 16 for the product and 4 for the revision. The serial number comes back without padding.
    EXPECT_STREQ(ide->Vendor(), "WDC     ");
    EXPECT_STREQ(ide->Product(), "WD800JB         ");
    EXPECT_STREQ(ide->Rev(), "05.0");
    EXPECT_STREQ(ide->Serial(), "WMAM1234");
    SDevice *rem = ByPath("/dev/disk/scsi/0/0/0/raw");
    EXPECT_NE(dynamic_cast<DiskDevice *>(rem), nullptr);
    // Being configured as removable is not enough to set the flag: this disk on bus 0 has
    // removable = 1 and still becomes a plain DiskDevice. The type 7 drive below gets the
    // removable class and the flag.
    EXPECT_EQ(rem->RemovableFlag(), 0);
    EXPECT_TRUE(rem->IsRWDrive());
    SDevice *mo = ByPath("/dev/disk/scsi/5/4/0/raw");
    EXPECT_NE(dynamic_cast<RemovableDiskDevice *>(mo), nullptr);
    EXPECT_EQ(mo->RemovableFlag(), 1);
    EXPECT_FALSE(mo->IsWriteableDisk());
}

// Every bus and target gives its own label (the label names the drive to
// the user), and a description of 10 characters is kept whole.
TEST(DeviceLabels, EveryBusAndTargetHasItsOwnLabel)
{
    // On buses 0 to 2 the label is 2 x bus + target + 1, so bus 2 target 1 gives 4 + 1 + 1 = 6.
    // USB labels count from target + 1, and SCSI labels use the target number as it is.
    struct Row {
        int bus, target;
        const char *label, *description;
    } rows[] = {
        {0, 0, "1", "SATA 1"},     {0, 1, "2", "SATA 2"},    {1, 0, "3", "SATA 3"}, {1, 1, "4", "SATA 4"},
        {2, 0, "5", "IDE MASTER"}, {2, 1, "6", "IDE SLAVE"}, {4, 0, "U1", "USB 1"}, {4, 1, "U2", "USB 2"},
        {5, 0, "S0", "SCSI 0"},    {5, 1, "S1", "SCSI 1"},   {6, 0, "U1", "USB 1"}, {6, 1, "U2", "USB 2"},
    };
    std::set<std::string> labels;
    for (const Row &r : rows) {
        std::string path = "/dev/disk/scsi/" + std::to_string(r.bus) + "/" + std::to_string(r.target) + "/0/raw";
        // The device is built directly, without a unit or a scan, so the path is the one thing
        // that differs from row to row and the label must come from it.
        SDevice d(0, path.c_str(), 0, 0);
        d.SetDeviceBusInfo();
        EXPECT_STREQ(d.Label(), r.label) << path;
        EXPECT_STREQ(d.Description(), r.description) << path;
        // USB buses 4 and 6 number one set of slots between them.
        if (r.bus != 6) {
            // The insert reports false when an earlier row already gave this label. Bus 6 is left
            // out because its rows repeat U1 and U2 of bus 4 by design.
            EXPECT_TRUE(labels.insert(d.Label()).second) << path << " shares label " << d.Label();
        }
    }
}

namespace {
// Records the chunks of positioned transfers the image device saw.
std::vector<size_t> Chunks(const std::shared_ptr<sim::DiskImageDevice> &d, sim::DeviceRequest::Kind kind)
{
    // Lengths are in bytes and keep the order of the log. Clear the log before the transfer under
    // test, or earlier requests are counted too.
    std::vector<size_t> sizes;
    for (auto &r : d->Log().Requests())
        if (r.kind == kind)
            sizes.push_back(r.length);
    return sizes;
}

// A device whose next sector transfers end in the check conditions given.
class ScriptedDevice : public StorageDevice {
public:
    explicit ScriptedDevice(int id) : StorageDevice(id) {}
    // No data moves: the buffer stays as it was and just the scripted outcome is returned.
    err::Code ReadSectors(unsigned char, unsigned long, unsigned short, unsigned char *, unsigned char *sense,
                          unsigned short, int) override
    {
        return Next(sense);
    }
    err::Code WriteSectors(unsigned char, unsigned long, unsigned short, unsigned char *, unsigned char *sense,
                           unsigned short, int) override
    {
        return Next(sense);
    }
    // The request is recorded before the comparison, so failZeroAt counts from 1 and the failing
    // request is itself in the list. The default of 0 never matches, as the size is then at least
    // 1.
    err::Code ZeroClusters(ClusterID *, unsigned short count, unsigned char *, int) override
    {
        zeroRequests.push_back(count);
        return zeroRequests.size() == failZeroAt ? err::SCSIError : err::NoError;
    }
    std::vector<std::array<unsigned char, 3>> script;  // key, ASC, ASCQ per call; empty: success
    int calls = 0;
    std::vector<int> zeroRequests;
    size_t failZeroAt = 0;

private:
    // Uses up one script entry per call, for reads and writes alike, and succeeds once the script
    // is empty. The entry is laid out as fixed format sense data: key in byte 2, ASC in byte 12,
    // ASCQ in byte 13. The caller's sense buffer must hold at least 32 bytes.
    err::Code Next(unsigned char *sense)
    {
        ++calls;
        if (script.empty())
            return err::NoError;
        auto s = script.front();
        script.erase(script.begin());
        std::memset(sense, 0, 32);
        sense[2] = s[0], sense[12] = s[1], sense[13] = s[2];
        return err::SCSICheckCondition;
    }
};
}  // namespace

TEST_F(DeviceLayerTest, SectorTransfersGoInRequestsAndLandOnTheImage)
{
    SDevice *d = ByPath("/dev/disk/scsi/5/3/0/raw");
    ASSERT_NE(d, nullptr);
    auto sim = Sim("/dev/disk/scsi/5/3/0/raw");
    std::vector<unsigned char> data(600 * 512);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (unsigned char)(i * 13 + 7);
    sim->Log().Clear();
    ASSERT_EQ(d->WriteSectors(data.data(), 40, 512, 600), 0);
    // A request carries at most 128 KiB, whatever the sector size. With 512-byte sectors that is
    // 256, so 600 splits into 256 + 256 + 88; with 2048-byte sectors it is 64, so 100 splits into
    // 64 + 36.
    EXPECT_EQ(Chunks(sim, sim::DeviceRequest::WritePos), (std::vector<size_t>{256 * 512, 256 * 512, 88 * 512}));
    std::vector<unsigned char> back(data.size());
    sim->Log().Clear();
    // Sector 10 of 2048 bytes is byte 20480, the same place as sector 40 of 512 bytes. This read
    // serves the chunk sizes; the next one fills the whole buffer again for the comparison.
    ASSERT_EQ(d->ReadSectors(back.data(), 10, 2048, 100), 0);
    EXPECT_EQ(Chunks(sim, sim::DeviceRequest::ReadPos), (std::vector<size_t>{64 * 2048, 36 * 2048}));
    ASSERT_EQ(d->ReadSectors(back.data(), 40, 512, 600), 0);
    EXPECT_EQ(back, data);

    // An independent reader finds the bytes at lba x sector size of the image.
    std::string image = platform::FolderPath(platform::Folder::Devices) + "/scsi.img";
    // Reads the first four bytes of the last sector written, at 20480 + 306688 = 327168, without
    // going through the device layer. They print as eight hex digits, which is why the line is cut
    // to 8 characters below.
    std::string cmd = "/usr/bin/python3 -c \"import sys; f=open(sys.argv[1],'rb'); f.seek(40*512+599*512); "
                      "print(f.read(4).hex())\" " +
                      image;
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[64] = {};
    ASSERT_NE(fgets(line, sizeof line, p), nullptr);
    pclose(p);
    char expected[16];
    std::snprintf(expected, sizeof expected, "%02x%02x%02x%02x", data[599 * 512], data[599 * 512 + 1],
                  data[599 * 512 + 2], data[599 * 512 + 3]);
    EXPECT_EQ(std::string(line).substr(0, 8), expected);
}

TEST_F(DeviceLayerTest, CheckConditionsOfSectorChunks)
{
    auto owned = std::make_unique<ScriptedDevice>(20);
    // Storage takes ownership, so the plain pointer is kept for scripting the device and is valid
    // as long as storage holds it.
    ScriptedDevice *dev = owned.get();
    storage->SetDevice(20, std::move(owned));
    // 300 sectors go as two chunks, 256 and 44, which explains the call counts. A corrected error
    // counts as done, so 2 calls. A medium change repeats the first chunk before the second
    // follows, so 3. A second medium change ends the read after 2 calls, and the unfiltered error
    // after 1.
    std::vector<unsigned char> buffer(512 * 300);
    struct Row {
        const char *name;
        std::vector<std::array<unsigned char, 3>> script;
        int read, calls;
    } rows[] = {
        {"a corrected error completes", {{1, 0x17, 0x00}}, 0, 2},
        {"a medium change is sent again", {{6, 0x28, 0x00}}, 0, 3},
        {"a medium change twice fails", {{6, 0x28, 0x00}, {6, 0x28, 0x00}}, 18, 2},
        {"an unfiltered check condition fails", {{3, 0x11, 0x00}}, 18, 1},
    };
    for (const Row &r : rows) {
        dev->script = r.script;
        dev->calls = 0;
        auto before = SCSI::Stats();
        EXPECT_EQ(SCSI::ReadSectors(20, buffer.data(), 0, 512, 300), r.read) << r.name;
        EXPECT_EQ(dev->calls, r.calls) << r.name;
        // The error counter rises for each row, including the two whose read succeeds in the end.
        EXPECT_GT(SCSI::Stats().readError, before.readError) << r.name;
    }
    EXPECT_EQ(SCSI::LastSenseCode(), 0x11);
    dev->script = {{6, 0x28, 0x00}, {6, 0x28, 0x00}};
    // One sector is one chunk, so the two script entries are the first try and its repeat. A
    // failed write returns 19 where a failed read returns 18.
    EXPECT_EQ(SCSI::WriteSectors(20, buffer.data(), 0, 512, 1), 19);
    EXPECT_EQ(SCSI::LastSenseCode(), 0x28);
    EXPECT_EQ(SCSI::LastSenseKey(), 6);
}

TEST_F(DeviceLayerTest, ZeroingSplitsAndStopsAtTheFirstFailure)
{
    auto owned = std::make_unique<ScriptedDevice>(2);
    ScriptedDevice *dev = owned.get();
    storage->SetDevice(2, std::move(owned));
    std::vector<ClusterID> clusters;
    for (unsigned i = 0; i < 80; ++i)
        clusters.emplace_back(2, 100 + i);
    ASSERT_EQ(SCSI::ZeroClusters(clusters.data(), int(clusters.size())), 0);
    EXPECT_EQ(dev->zeroRequests.size(), 80u);  // one device request per entry, on its own disk
    // The list must be emptied first: failZeroAt is compared with its size, which would otherwise
    // go on from 80 and never equal 40.
    dev->zeroRequests.clear();
    dev->failZeroAt = 40;
    EXPECT_EQ(SCSI::ZeroClusters(clusters.data(), int(clusters.size())), 19);
    EXPECT_EQ(dev->zeroRequests.size(), 40u);  // the engine request of 32 that failed, and nothing after
}

TEST_F(DeviceLayerTest, ClusterCopiesAndZeroingFallBackThroughBuffers)
{
    SDevice *d = ByPath("/dev/disk/scsi/5/3/0/raw");
    unsigned id = d->ID();
    // With 16 sectors of 512 bytes per cluster, cluster n starts at sector n x 16: cluster 5 at 80
    // and cluster 9 at 144. The raw sector transfers below rely on this to check the cluster
    // calls.
    ASSERT_EQ(storage->SetClusterSize(int(id), 16, 0, 1), 0);  // 8 KiB clusters
    std::vector<unsigned char> data(8192, 0xA5), back(8192);
    ASSERT_EQ(SCSI::WriteSectors(id, data.data(), 5 * 16, 512, 16), 0);
    ClusterID from(id, 5), to(id, 9);
    ASSERT_EQ(SCSI::CopyClusters(&from, &to, 1), 0);
    ASSERT_EQ(SCSI::ReadSectors(id, back.data(), 9 * 16, 512, 16), 0);
    EXPECT_EQ(back, data);
    ASSERT_EQ(SCSI::ZeroClusters(&to, 1), 0);
    // The buffer still holds 0xA5 from the previous read, so the zeros expected next can only come
    // from the disk.
    ASSERT_EQ(SCSI::ReadSectors(id, back.data(), 9 * 16, 512, 16), 0);
    EXPECT_EQ(back, std::vector<unsigned char>(8192, 0));
}

TEST_F(DeviceLayerTest, DriveCheckAndRemovableMedia)
{
    SDevice *disk = ByPath("/dev/disk/scsi/5/3/0/raw");
    SDevice *mo = ByPath("/dev/disk/scsi/5/4/0/raw");
    unsigned long blocks = 0, size = 0;
    int type = -1, tagged = -1;
    ASSERT_EQ(SCSI::CheckDrive(disk->ID(), &blocks, &size, &type, &tagged), 0);
    EXPECT_EQ(size, 512u);
    EXPECT_EQ(blocks, 8u * 2048);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(SCSI::CheckDrive(mo->ID(), &blocks, &size, &type, &tagged), 0);
    EXPECT_EQ(size, 2048u);
    EXPECT_EQ(type, 7);
    auto sim = Sim("/dev/disk/scsi/5/3/0/raw");
    sim->SetSectorSize(2048);
    // The type 0 disk is refused with 22 at 2048 and at 4096 bytes per sector, although the type 7
    // drive has just passed with 2048. The size is set back to 512 before the disk is used
    // further.
    EXPECT_EQ(SCSI::CheckDrive(disk->ID(), &blocks, &size, &type, &tagged), 22);
    sim->SetSectorSize(4096);
    EXPECT_EQ(SCSI::CheckDrive(disk->ID(), &blocks, &size, &type, &tagged), 22);
    sim->SetSectorSize(512);

    // Unlocking a fixed disk only asks it.
    sim->ClearCommands();
    EXPECT_EQ(SCSI::UnlockDisk(disk->ID(), -1), 0);
    auto log = sim->Commands();
    // The single command is 0x12, INQUIRY; no command to allow removal is sent to a fixed disk.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].Opcode(), 0x12);
    // The RAID mode 3 reads the pages and sends no RAID command.
    sim->ClearCommands();
    int status = -1;
    (void)SCSI::ConfigureRAID(disk->ID(), 3, &status);
    EXPECT_EQ(status, 0);
    for (auto &c : sim->Commands())
        EXPECT_NE(c.Opcode(), 0x38);

    // A removable drive locks, ejects (the door opens) and loads again.
    auto moSim = Sim("/dev/disk/scsi/5/4/0/raw");
    int removable = -1;
    EXPECT_EQ(SCSI::LockDisk(mo->ID(), &removable, 0), 0);
    EXPECT_EQ(removable, 1);
    // The lock is checked on both sides: the flag kept by the device object and the state of the
    // simulated drive.
    EXPECT_EQ(mo->LockedFlag(), 1);
    EXPECT_TRUE(moSim->RemovalPrevented());
    EXPECT_EQ(SCSI::UnlockDisk(mo->ID(), -1), 0);
    EXPECT_EQ(mo->LockedFlag(), 0);
    EXPECT_EQ(mo->Unlock(1, 0), 0);
    EXPECT_EQ(mo->IsDoorOpen(), 1);
    EXPECT_EQ(mo->IsEmpty(), 1);
    EXPECT_EQ(mo->LoadMedia(), 0);
    EXPECT_EQ(mo->IsDoorOpen(), 0);
    EXPECT_EQ(mo->IsEmpty(), 0);

    int cylinders = 0, heads = 0, sectors = 0;
    unsigned char bios = 0;
    EXPECT_EQ(disk->GetBIOSParameters(&cylinders, &heads, &sectors, &bios), 0);
    EXPECT_EQ(heads, 255);
    EXPECT_EQ(bios, 0x83);
}

TEST_F(DeviceLayerTest, UsbHotPlugRegistersAndRemoves)
{
    // The scanned USB disk goes away first: the bus's slot 0 is free.
    SDevice *scanned = ByPath("/dev/disk/scsi/6/0/0/raw");
    ASSERT_NE(scanned, nullptr);
    // Done by hand instead of through RemoveRawDevice, so that removed stays empty for the checks
    // further down.
    registry.table[scanned->ID()] = nullptr;
    SDevice::DeleteDevice(scanned);
    // The path must be free in the device table as well, since the stick plugged in below appears
    // under the same one.
    sim::DeviceTable::Instance().Unregister("/dev/disk/scsi/6/0/0/raw");

    auto &bus = sim::SimUsbBus::Instance();
    sim::DiskConfig stick;
    stick.image = platform::FolderPath(platform::Folder::Devices) + "/usb.img";
    stick.sizeBytes = 8 << 20;
    stick.removable = true;
    platform::UsbDevice usb;
    // Device class 0 leaves the class to the interface; 8 with subclass 6 is mass storage with
    // SCSI commands.
    usb.deviceClass = 0;
    usb.interfaceClass = 8;
    usb.interfaceSubclass = 6;
    usb.manufacturer = "SanDisk";
    usb.product = "Cruzer";
    usb.serial = "0001";
    usb.location = "/usb/1/2";
    int slot = SDevice::UsbCurrentDevice();
    EXPECT_EQ(slot, 0);
    bus.Plug(usb, &stick, 1);  // the test's disk appears at target 1: slot 0 finds no folder
    EXPECT_TRUE(registry.added.empty());
    // Frees the slot for the next plug. Nothing was registered for this stick, so its removal does
    // not reach the registry either.
    bus.Unplug("/usb/1/2");

    bus.Plug(usb, &stick, 0);
    ASSERT_EQ(registry.added.size(), 1u);
    EXPECT_EQ(registry.added[0], "/dev/disk/scsi/6/0/0/raw");
    SDevice *added = ByPath("/dev/disk/scsi/6/0/0/raw");
    ASSERT_NE(added, nullptr);
    // The name is the manufacturer string of the USB device, without the padding to 8 characters
    // that inquiry fields have.
    EXPECT_STREQ(added->Vendor(), "SanDisk");
    EXPECT_EQ(SDevice::UsbSlotDevice(0), added);
    EXPECT_GE(storage->DriverID(int(added->ID())), 0);
    // The id is saved now because the unplug deletes the device, after which added must not be
    // used.
    unsigned addedId = added->ID();

    // A hub and a keyboard are ignored; an unknown location changes nothing.
    platform::UsbDevice hub;
    hub.deviceClass = 9;
    hub.hub = true;
    hub.location = "/usb/1";
    bus.Plug(hub);
    EXPECT_EQ(registry.added.size(), 1u);
    bus.Unplug("/usb/9/9");
    EXPECT_TRUE(registry.removed.empty());

    // Removal has to clear three places: the registry's table, the driver in storage, whose id
    // turns negative, and the USB slot, which becomes 0 again.
    bus.Unplug("/usb/1/2");
    ASSERT_EQ(registry.removed.size(), 1u);
    EXPECT_EQ(registry.table[addedId], nullptr);
    EXPECT_LT(storage->DriverID(int(addedId)), 0);
    EXPECT_EQ(SDevice::UsbCurrentDevice(), 0);
}

TEST_F(DeviceLayerTest, DevicesPresentAtStartTakeSlotsWithoutRegistering)
{
    // Shuts down what SetUp started, so that the device is already on the bus when Init runs. Its
    // slot is taken, which moves the next free one to 1, but the registry is not called.
    registry.Clear();
    SDevice::Quit();
    platform::UsbDevice usb;
    usb.deviceClass = 8;
    usb.location = "/usb/2/1";
    sim::SimUsbBus::Instance().Plug(usb);
    SDevice::Init();
    EXPECT_TRUE(SDevice::UsbSlotUsed(0));
    EXPECT_EQ(SDevice::UsbCurrentDevice(), 1);
    EXPECT_TRUE(registry.added.empty());
    SDevice::InitComplete(1);
}

TEST_F(DeviceLayerTest, BadInputMakesNoDevice)
{
    // The path is a valid disk, so the refusal is due to the id alone: 35 is the highest.
    EXPECT_EQ(SDevice::CreateDevice(36, "/dev/disk/scsi/5/3/0/raw"), nullptr);
    EXPECT_EQ(SDevice::CreateDevice(30, "/dev/disk/scsi/7/7/0/raw"), nullptr);  // no such device
    // A failed creation must leave no driver behind in storage under the id it was given.
    EXPECT_LT(storage->DriverID(30), 0);
    EXPECT_EQ(SDevice::CreateDevice(31, "/dev/disk/scsi/0/1/0/raw"), nullptr);  // type 3
    EXPECT_LT(storage->DriverID(31), 0);

    // More than 36 raw paths: the scan stops there with a line.
    char paths[36][256];
    morva::test::LogCapture log;
    // Starting at 34 leaves room for two paths, fewer than the unit has. The result is the total
    // including the starting count, so 36 and not 2.
    EXPECT_EQ(SDevice::SearchForDevices("/dev/disk", paths, 34, 36, true), 36);
    EXPECT_GE(log.Count("More than 36 devices"), 1);
}

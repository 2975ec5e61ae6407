// The SCSI command layer against a simulated target: identification, the
// filtering of sense data, readiness, mode pages and the semaphore choice.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <string>

#include "ScsiFixture.h"
#include "file/FileSystem.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXSemaphore.h"
#include "scsi/SCSICommands.h"
#include "scsi/SensePage.h"
#include "support/LogCapture.h"

namespace {
int CountOpcode(const std::vector<sim::ScsiCommandRecord> &log, uint8_t opcode)
{
    int n = 0;
    for (auto &c : log)
        n += c.Opcode() == opcode;
    return n;
}
}  // namespace

TEST_F(ScsiTest, DeviceTypeGivesTheConfiguredIdentity)
{
    unsigned type = 99;
    char vendor[9], product[17], revision[5], serial[40];
    int tagged = -1, removableFlag = -1;
    ASSERT_EQ(SCSI::GetDeviceType(kDisk, &type, vendor, product, revision, serial, &tagged, &removableFlag), 0);
    EXPECT_EQ(type, 0u);
    EXPECT_STREQ(vendor, "SEAGATE ");
    EXPECT_STREQ(product, "ST39236LW       ");
    EXPECT_STREQ(revision, "0004");
    EXPECT_STREQ(serial, "3JA0XYZ");  // right-aligned on the wire: the leading blanks are gone
    EXPECT_EQ(tagged, 2);
    EXPECT_EQ(removableFlag, 0);

    ASSERT_EQ(SCSI::GetDeviceType(kRemovable, &type, nullptr, nullptr, nullptr, nullptr, nullptr, &removableFlag), 0);
    EXPECT_EQ(removableFlag, 1);

    // Without page 80h in the supported list the serial stays empty.
    disk->SetSerialPage(false);
    disk->ClearCommands();
    std::strcpy(serial, "stale");
    ASSERT_EQ(SCSI::GetDeviceType(kDisk, &type, nullptr, nullptr, nullptr, serial, nullptr, nullptr), 0);
    EXPECT_STREQ(serial, "");
    int vpd80 = 0;
    for (auto &c : disk->Commands())
        vpd80 += c.Opcode() == 0x12 && (c.cdb[1] & 1) && c.cdb[2] == 0x80;
    EXPECT_EQ(vpd80, 0);
}

// A failed inquiry (or a type whose serial is not read) empties the
// caller's serial buffer, which the debug line then shows: a buffer of
// stale bytes without a terminator is never read past its end.
TEST_F(ScsiTest, SerialBufferIsEmptiedForEveryType)
{
    char serial[40];
    std::memset(serial, 'x', sizeof serial);
    unsigned type = 0;
    FILESYS_DebugFlag = 1;
    (void)SCSI::GetDeviceType(kHighId + 3, &type, nullptr, nullptr, nullptr, serial, nullptr, nullptr);
    FILESYS_DebugFlag = 0;
    EXPECT_STREQ(serial, "");
}

TEST_F(ScsiTest, SenseFilteringRetryAndMapping)
{
    struct Row {
        const char *name;
        sim::ScsiFault fault;
        int expected;
        int sends;
    } rows[] = {
        {"recovered error 1/17h", {sim::ScsiFault::CheckCondition, 1, 0x17, 0x01}, 0, 1},
        {"recovered error 1/18h", {sim::ScsiFault::CheckCondition, 1, 0x18, 0x00}, 0, 1},
        {"medium changed 6/28h", {sim::ScsiFault::CheckCondition, 6, 0x28, 0x00}, 0, 1},
        {"power-on reset 6/29h/01h, twice", {sim::ScsiFault::CheckCondition, 6, 0x29, 0x01, -1, 2}, 14, 2},
        {"power-on reset once: the retry works", {sim::ScsiFault::CheckCondition, 6, 0x29, 0x01}, 0, 2},
        {"end of data 00h/05h", {sim::ScsiFault::CheckCondition, 8, 0x00, 0x05}, 27, 1},
        {"write protected 27h/00h", {sim::ScsiFault::CheckCondition, 7, 0x27, 0x00}, 17, 1},
        {"busy", {sim::ScsiFault::Busy}, 15, 1},
    };
    for (const Row &row : rows) {
        disk->ClearCommands();
        disk->InjectFault(row.fault);
        TestUnitReadySCSI tur;
        EXPECT_EQ(SCSI::Do(kDisk, &tur), row.expected) << row.name;
        EXPECT_EQ(int(disk->Commands().size()), row.sends) << row.name;
    }
    // Negotiation of an unknown type: 12, nothing sent.
    disk->ClearCommands();
    EXPECT_EQ(SCSI::DoNegotiate(kDisk, 2, 25, 0, 0), 12);
    EXPECT_TRUE(disk->Commands().empty());
}

TEST_F(ScsiTest, LastSenseRecordsTheDeviceBit)
{
    disk->InjectFault({sim::ScsiFault::CheckCondition, 5, 0x24, 0x00});
    TestUnitReadySCSI tur;
    EXPECT_EQ(SCSI::DoOnce(kDisk, &tur), 14);
    EXPECT_EQ(SCSI::LastSenseID(), 1u << kDisk);
    EXPECT_EQ(SCSI::LastSenseKey(), 5);
    EXPECT_EQ(SCSI::LastSenseCode(), 0x24);
    disk->InjectFault({sim::ScsiFault::CheckCondition, 3, 0x11, 0x00, -1, 2});  // retried inside, fails twice
    EXPECT_EQ(SCSI::DoOnce(kHighId, &tur), 14);
    EXPECT_EQ(SCSI::LastSenseID(), 0);  // ids of 8 and up record no bit
    EXPECT_EQ(SCSI::LastSenseCode(), 0x11);
}

TEST_F(ScsiTest, WaitForDeviceSendsThreeAndStartsOnlyANotReadyUnit)
{
    disk->ClearCommands();
    EXPECT_EQ(SCSI::WaitForDevice(kDisk, 0, 0), 0);
    EXPECT_EQ(CountOpcode(disk->Commands(), 0x00), 3);

    disk->SetUnitState(sim::UnitState::FormatInProgress);
    disk->ClearCommands();
    EXPECT_EQ(SCSI::WaitForDevice(kDisk, 0, 1), 29);
    EXPECT_EQ(CountOpcode(disk->Commands(), 0x1B), 0);

    disk->SetUnitState(sim::UnitState::NoMedium);
    disk->ClearCommands();
    EXPECT_EQ(SCSI::WaitForDevice(kDisk, 0, 1), 65);
    EXPECT_EQ(CountOpcode(disk->Commands(), 0x1B), 0);
    EXPECT_EQ(SCSI::TestUnitReady(kDisk), 65);

    disk->SetUnitState(sim::UnitState::NotReady, 0x02);
    EXPECT_EQ(SCSI::TestUnitReady(kDisk), 15);
    disk->ClearCommands();
    EXPECT_EQ(SCSI::WaitForDevice(kDisk, 0, 1), 0);
    EXPECT_EQ(CountOpcode(disk->Commands(), 0x1B), 1);
    EXPECT_EQ(disk->GetUnitState(), sim::UnitState::Ready);
    // Without the start flag a unit that is not ready stays so.
    disk->SetUnitState(sim::UnitState::NotReady, 0x01);
    EXPECT_EQ(SCSI::WaitForDevice(kDisk, 0, 0), 14);
}

TEST_F(ScsiTest, DeviceInterfaceFormsAndRetries)
{
    disk->ClearCommands();
    TestUnitReadySCSI tur;
    ASSERT_EQ(SCSI::Do(kDisk, &tur), 0);
    auto log = disk->Commands();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].length, 12);  // a 6-byte command goes out padded to 12

    // Key 4 is retried once by the device interface.
    disk->ClearCommands();
    disk->InjectFault({sim::ScsiFault::CheckCondition, 4, 0x44, 0x00});
    EXPECT_EQ(SCSI::DoOnce(kDisk, &tur), 0);
    EXPECT_EQ(disk->Commands().size(), 2u);

    // Empty sense: REQUEST SENSE fetches it; key 5 comes back as it is.
    disk->ClearCommands();
    disk->InjectFault({sim::ScsiFault::EmptySense, 5, 0x24, 0x00});
    EXPECT_EQ(SCSI::DoOnce(kDisk, &tur), 14);
    EXPECT_EQ(tur.SenseKey(), 5);
    EXPECT_EQ(tur.SenseCode(), 0x24);
    EXPECT_EQ(CountOpcode(disk->Commands(), 0x03), 1);

    // A negotiation is not sent to a host device.
    disk->ClearCommands();
    unsigned char message[6] = {0x01, 0x03, 0x01, 25, 0};
    unsigned char scratch[32], sense[32];
    EXPECT_EQ(storage->DoSCSI(kDisk, message, 0, scratch, sense, 60, 1), 0);
    EXPECT_TRUE(disk->Commands().empty());
}

TEST_F(ScsiTest, SensePageUsesTheTenByteFormsOnHostDevices)
{
    SensePage page(0x01, 10);
    disk->ClearCommands();
    ASSERT_EQ(page.Read(kDisk), 0);
    auto log = disk->Commands();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].Opcode(), 0x5A);
    EXPECT_EQ(log[0].cdb[2], 0x01);
    auto kept = disk->ModePage(0x01);
    // The page comes from byte 8 of the answer; the drive's longer page is
    // cut to the 10 bytes asked for.
    EXPECT_EQ(page.Data()[0], 0x01);
    EXPECT_EQ(page.Length(), 8);
    EXPECT_EQ(std::vector<uint8_t>(page.Data() + 2, page.Data() + 10),
              std::vector<uint8_t>(kept.begin() + 2, kept.begin() + 10));

    // A save on a write-protected medium goes without SP.
    disk->SetWriteProtected(true);
    ASSERT_EQ(page.Read(kDisk), 0);
    disk->ClearCommands();
    ASSERT_EQ(page.Write(kDisk, 1), 0);
    log = disk->Commands();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].Opcode(), 0x55);
    EXPECT_EQ(log[0].cdb[1], 0x10);  // PF, no SP
    EXPECT_FALSE(disk->PageSaved(0x01));
}

TEST_F(ScsiTest, ResetDeviceSetsThePagesOnTheDrive)
{
    unsigned type = 99;
    int tagged = -1;
    ASSERT_EQ(SCSI::ResetDevice(kDisk, &type, &tagged), 0);
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(disk->ModePage(0x01)[2], 0xC0);
    EXPECT_TRUE(disk->PageSaved(0x01));
    EXPECT_EQ(disk->ModePage(0x0A)[3] & 0xF0, 0);
    // A second reset finds nothing to change.
    disk->ClearCommands();
    ASSERT_EQ(SCSI::ResetDevice(kDisk, &type, &tagged), 0);
    EXPECT_EQ(CountOpcode(disk->Commands(), 0x55), 0);
}

TEST_F(ScsiTest, SemaphoreFollowsTheCardCount)
{
    RTXSemaphore *first = SCSI::Semaphore(0);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->Name(), "SCSISem");
    struct Row {
        int cards;
        long id;
        const char *name;
    } rows[] = {
        {1, 0, "SCSISem"},  {1, 1, "SCSISem"},  {1, 35, "SCSISem"}, {2, 0, "SCSISem"},
        {2, 1, "SCSISem1"}, {2, 4, "SCSISem"},  {2, 7, "SCSISem1"}, {3, 0, "SCSISem"},
        {3, 1, "SCSISem1"}, {3, 2, "SCSISem1"}, {3, 3, "SCSISem"},  {3, -1, "SCSISem1"},
    };
    for (const Row &r : rows) {
        cardCount = r.cards;
        EXPECT_STREQ(SCSI::Semaphore(r.id)->Name(), r.name) << r.cards << " cards, id " << r.id;
    }
}

TEST_F(ScsiTest, SenseBytesDecodeAlikeInAnIndependentTool)
{
    const char *keys[16] = {"No Sense",       "Recovered Error", "Not Ready",      "Medium Error",
                            "Hardware Error", "Illegal Request", "Unit Attention", "Data Protect",
                            "Blank Check",    "Vendor specific", "Copy Aborted",   "Aborted Command",
                            "Equal",          "Volume overflow", "Miscompare",     "Completed"};
    for (uint8_t key : {2, 3, 4, 5, 11}) {
        int times = key == 3 || key == 4 ? 2 : 1;  // the device interface retries these once
        disk->InjectFault({sim::ScsiFault::CheckCondition, key, uint8_t(0xC0 + key), uint8_t(0x70 + key), -1, times});
        TestUnitReadySCSI tur;
        ASSERT_EQ(SCSI::DoOnce(kDisk, &tur), 14);
        std::string cmd = "sg_decode_sense";
        for (int i = 0; i < 18; ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", tur.SenseBuffer()[i]);
            cmd += hex;
        }
        FILE *p = popen((cmd + " 2>&1").c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[256];
        while (fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
        EXPECT_NE(out.find(std::string("Sense key: ") + keys[tur.SenseKey()]), std::string::npos) << out;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(out, m, std::regex("ASC=([0-9a-f]{2}), ASCQ=([0-9a-f]{2})"))) << out;
        EXPECT_EQ(std::stoi(m[1].str(), nullptr, 16), tur.SenseCode());
        EXPECT_EQ(std::stoi(m[2].str(), nullptr, 16), tur.SenseQualifier());
        EXPECT_EQ(tur.SenseKey(), key);
    }
}

TEST_F(ScsiTest, BadInputGivesCodesAndStaysOnTheImage)
{
    // A device id nobody opened.
    TestUnitReadySCSI tur;
    EXPECT_EQ(SCSI::DoOnce(20, &tur), 13);
    // A missing image: no device at that path, the id stays closed.
    EXPECT_LT(storage->InitializeID(21, "/dev/disk/scsi/0/5/0/raw"), 0);
    EXPECT_EQ(SCSI::DoOnce(21, &tur), 13);
    // Not initialised: 16.
    SCSI::InitFlag(0);
    EXPECT_EQ(SCSI::Do(kDisk, &tur), 16);
    SCSI::InitFlag(1);

    // A transfer past the end of the image.
    morva::test::LogCapture log;
    std::vector<unsigned char> buffer(4096, 0x5A);
    unsigned long lastSector = (4ul << 20) / 512;
    EXPECT_EQ(storage->ReadSectors(kDisk, lastSector - 4, 8, buffer.data(), nullptr, 512, 45), 12);
    EXPECT_EQ(log.Count("ReadSectors: Read error at sector"), 1);
    EXPECT_EQ(storage->WriteSectors(kDisk, lastSector, 1, buffer.data(), nullptr, 512, 45), 12);
    EXPECT_EQ(log.Count("WriteSectors: Write error at sector"), 1);
    std::string image = platform::FolderPath(platform::Folder::Devices) + "/a.img";
    std::ifstream in(image, std::ios::binary | std::ios::ate);
    EXPECT_EQ(static_cast<long long>(in.tellg()), 4ll << 20);
    // A transfer inside the image works.
    EXPECT_EQ(storage->WriteSectors(kDisk, 10, 8, buffer.data(), nullptr, 512, 45), 0);
    std::vector<unsigned char> back(4096);
    EXPECT_EQ(storage->ReadSectors(kDisk, 10, 8, back.data(), nullptr, 512, 45), 0);
    EXPECT_EQ(back, buffer);
}

// The sync card driver against the simulated sync cards: detection, the
// FPGA download, register fields, the interrupt thread, serial port blocks
// and the MADI card.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "SyncCardFixture.h"
#include "audio/ConfigureXilinx.h"
#include "audio/Olfin.h"
#include "audio/SyncProcInterface.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDriver.h"
#include "sim/DeviceTable.h"
#include "sim/SyncCard.h"
#include "sim/Unit.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"

namespace {

using namespace synctest;

class SyncCardTest : public SyncCardUnit {};

}  // namespace

TEST_F(SyncCardTest, DetectionOfTheModels)
{
    {
        morva::test::LogCapture log;
        int rc = -1;
        SyncProcInterface *spc = Start(0, &rc);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(spc->IsSPC_Installed(), 0);
        EXPECT_EQ(log.Count("SPC: No SPC found\n"), 1);
        EXPECT_EQ(log.Count("SPC: Found MADI Card (Type: 01h Version: 1.02.03)\n"), 1);
        TearDown();
    }
    {
        morva::test::LogCapture log;
        int rc = -1;
        SyncProcInterface *spc = Start(2, &rc);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(spc->IsSPC_Installed(), SyncProcInterface::TB7);
        EXPECT_EQ(log.Count("SPC: Found Sync Processor 2 Card (TB7)\n"), 1);
        auto card = Card(SyncProcInterface::kTB7Device);
        auto writes = card->Writes();
        auto wrote = [&](uint32_t reg) {
            for (auto &w : writes)
                if (w.first == reg)
                    return true;
            return false;
        };
        // Register 303 lands at 15; the dual-port memory keeps its address.
        EXPECT_TRUE(wrote(15));
        EXPECT_FALSE(wrote(303));
        EXPECT_TRUE(wrote(4096));
        EXPECT_EQ(card->DualPortClears(), 1024);
        int value = 0;
        card->SetRegister(303, 0x42);
        EXPECT_EQ(spc->ReadSPC(303, &value), 0);  // unchanged address
        EXPECT_EQ(value, 0x42);
        TearDown();
    }
}

TEST_F(SyncCardTest, ModelOneDownloadsTheFPGAAndSetsTheFeatures)
{
    WriteImage("schip.bin", Schip(64, 64));
    morva::test::LogCapture log;
    int rc = -1;
    SyncProcInterface *spc = Start(1, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(log.Count("SPC: SCHIP type XC5215-6PQ208C\n"), 1);
    EXPECT_EQ(log.Count("XLNX: Xilinx Chip is now configured.\n"), 1);
    auto card = Card(SyncProcInterface::kSPCDevice);
    EXPECT_TRUE(card->Configured());
    EXPECT_EQ(card->LengthCount(), 65u * 16);
    EXPECT_EQ(spc->IsSMPTEIn_Installed(), 1);
    EXPECT_EQ(spc->IsMTCIn_Installed(), 1);
    EXPECT_EQ(spc->IsBiPhaseInFree_Installed(), 1);
    EXPECT_EQ(spc->IsMultiConfig_Enabled(), 0);
    EXPECT_EQ(spc->IsSMPTEInFreewheel_Enabled(), 1);
    // The registers after the boot: control 0 with the free-wheel reset
    // released and the timecode source on.
    EXPECT_EQ(card->Register(288) & 0x10, 0u);
    EXPECT_EQ(card->Register(301), 0x80u);
}

TEST_F(SyncCardTest, BadImagesAndFaultsFailTheDownload)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> image;
        int earlyDone, initLow;
        const char *message;
        bool touched;  // registers written before the refusal
    } cases[] = {
        {"word count does not match", Schip(64, 63), -1, -1, "XLNX: Invalid Xilinx word stream\n", false},
        {"empty image", {}, -1, -1, "XLNX: Can't load", false},
        {"DONE before the end", Schip(64, 64), 40, -1,
         "XLNX: DONE is high during download, must be an early end-of-file\n", true},
        {"INIT- low during the download", Schip(64, 64), -1, 30,
         "XLNX: !INIT is low during download, must be an error\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteImage("schip.bin", c.image);
        Build(1);
        auto card = Card(SyncProcInterface::kSPCDevice);
        card->EarlyDoneAt(c.earlyDone);
        card->InitLowAt(c.initLow);
        morva::test::LogCapture log;
        auto *spc = SyncProcInterface::Create();
        size_t before = card->Writes().size();
        int rc = spc->Initialize();
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(log.Count(c.message), 1);
        EXPECT_EQ(spc->IsSMPTEIn_Installed(), 0);
        if (!c.touched) {
            // Nothing reached the FPGA's ports: no PROG- pulse, no data.
            for (size_t i = before; i < card->Writes().size(); ++i)
                EXPECT_NE(card->Writes()[i].first, 319u);
        }
        TearDown();
        SetUp();
    }
}

TEST_F(SyncCardTest, LengthCountIsFixedIntoTheStream)
{
    Build(1);
    int fd = RTXDriver::Open(SyncProcInterface::kSPCDevice, 2, 0, 0);
    ASSERT_GE(fd, 0);
    ConfigureXilinx x(fd, {FakeNow, FakeSleep});
    std::vector<unsigned short> words(16, 0);
    words[0] = 15;
    // Without PROG- control the sim's INIT- is low until a reset, so the
    // download stops after fixing the length count.
    EXPECT_NE(x.ProgramXilinx("none.bin", {.statusPort = 319, .dataPort = 288}), err::NoError);
    EXPECT_EQ(x.ProgramChip(words.data(), 16), 1);
    EXPECT_EQ(words[2], 1);
    EXPECT_EQ(words[3], 0x00FF);
    RTXDriver::Close(fd);
}

// The download's options decide what reaches the ports: the PROG- pulse on
// its port before any data, and each image byte on the data port, bit-reversed
// or as stored.
TEST_F(SyncCardTest, DownloadOptionsDriveThePorts)
{
    struct {
        bool reverseBits;
        unsigned char secondByte;  // the low byte of word 1 (0x20) as sent
    } rows[] = {{true, 0x04}, {false, 0x20}};
    for (auto row : rows) {
        Build(1);
        WriteImage("schip.bin", Schip(64, 64));
        int fd = RTXDriver::Open(SyncProcInterface::kSPCDevice, 2, 0, 0);
        ASSERT_GE(fd, 0);
        auto card = Card(SyncProcInterface::kSPCDevice);
        size_t before = card->Writes().size();
        ConfigureXilinx x(fd, {FakeNow, FakeSleep});
        (void)x.ProgramXilinx("schip.bin", {.statusPort = 319,
                                            .dataPort = 288,
                                            .reverseBits = row.reverseBits,
                                            .pulsePROG = true,
                                            .resetPROGPort = 319,
                                            .setPROGPort = 319});
        RTXDriver::Close(fd);
        auto all = card->Writes();
        std::vector<std::pair<uint32_t, uint32_t>> writes(all.begin() + long(before), all.end());
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.front().first, 319u) << "PROG- is pulsed before any data";
        std::vector<uint32_t> data;
        for (auto &w : writes)
            if (w.first == 288)
                data.push_back(w.second);
        // Four fill bytes, then word 1 high byte first.
        ASSERT_GE(data.size(), 6u);
        EXPECT_EQ(data[4], 0xFFu);
        EXPECT_EQ(data[5], row.secondByte) << "reverseBits " << row.reverseBits;
        TearDown();
        SetUp();
    }
}

// The chip's settle times in a download. With its ready line each settle
// ends once the chip reads ready; without the line, or on a chip that
// never reads ready, each runs its full data-sheet time (PROG- held low,
// its release and the eight fill bytes 66 ms each, 100 ms after INIT-,
// 33 ms before DONE), and the chip is configured either way. PROG- held
// low is timed in every case. Times are on the test's virtual clock.
TEST_F(SyncCardTest, TheDownloadsSettlesEndAtTheChipsReadyLine)
{
    constexpr long long kProgLow = 66000;
    constexpr long long kFullSettles = 66000 * 10 + 100000 + 33000;
    constexpr int kSettles = 11;  // the release, 8 fill bytes, INIT- up, DONE
    const struct {
        const char *name;
        unsigned char readyMask;
        bool chipReadsReady;
        bool short_;
    } rows[] = {
        {"the chip's ready line read", 4, true, true},
        {"no ready line", 0, true, false},
        {"a chip that never reads ready", 4, false, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Build(1);
        WriteImage("schip.bin", Schip(64, 64));
        auto card = Card(SyncProcInterface::kSPCDevice);
        card->ReportsReady(row.chipReadsReady);
        int fd = RTXDriver::Open(SyncProcInterface::kSPCDevice, 2, 0, 0);
        ASSERT_GE(fd, 0);
        ConfigureXilinx x(fd, {FakeNow, FakeSleep});
        const long long start = FakeNow();
        EXPECT_EQ(x.ProgramXilinx("schip.bin", {.statusPort = 319,
                                                .dataPort = 288,
                                                .readyMask = row.readyMask,
                                                .pulsePROG = true,
                                                .resetPROGPort = 319,
                                                .setPROGPort = 319}),
                  err::NoError);
        const long long took = FakeNow() - start;
        RTXDriver::Close(fd);
        EXPECT_TRUE(card->Configured());
        EXPECT_GE(took, kProgLow);
        if (row.short_) {
            // A few 1 ms looks at the ready line per settle.
            EXPECT_LE(took, kProgLow + kSettles * (sim::SyncCard::kBusyReads + 1) * 1000) << took;
        } else {
            EXPECT_GE(took, kFullSettles) << took;
        }
        TearDown();
        SetUp();
    }
}

TEST_F(SyncCardTest, ModelOneWithoutTheLargerFPGAStaysUnbooted)
{
    Build(0);
    sim::DeviceTable::Instance().Register(SyncProcInterface::kSPCDevice,
                                          std::make_shared<sim::SyncCard>(sim::CardDevice::SyncProcessor, 1));
    morva::test::LogCapture log;
    auto *spc = SyncProcInterface::Create();
    EXPECT_EQ(spc->Initialize(), 1);
    EXPECT_EQ(log.Count("SPC: SCHIP type XC5210-6PQ208C\n"), 1);
    EXPECT_EQ(log.Count("XLNX:"), 0);
    spc->Shutdown();
    sim::DeviceTable::Instance().Unregister(SyncProcInterface::kSPCDevice);
}

// The chain link roles on the simulated card (model 1): the ends of a chain
// terminate and pull up the link lines and drive both UARTs, a unit in the
// middle passes the lines through and drives UART A only; each role routes
// the transceivers its own way and turns the automatic transmit on.
TEST_F(SyncCardTest, ChainLinkRolesWriteTheirRegisters)
{
    WriteImage("schip.bin", Schip(64, 64));
    SyncProcInterface *spc = Start(1);
    auto card = Card(SyncProcInterface::kSPCDevice);
    ASSERT_TRUE(card->Configured());
    constexpr uint32_t kEnd = 0x40 | 0x02 | 0x04 | 0x01 | 0x08;  // pull-ups, pins to C, terminations
    constexpr uint32_t kAuto = 0x80 | 0x20, kOff = 0x40;         // drivers and pipeline
    struct Row {
        const char *role;
        void (SyncProcInterface::*set)();
        uint32_t lines, routing, uartA, uartB;
    } rows[] = {
        {"configuration", &SyncProcInterface::SetROVAZUrizToConfiguration, kEnd, 6, kAuto, kAuto},
        {"master first", &SyncProcInterface::SetROVAZUrizToMasterFirstInChain, kEnd, 6, kAuto, kAuto},
        {"master middle", &SyncProcInterface::SetROVAZUrizToMasterMiddleOfChain, 0, 7, kAuto, kOff | 0x20},
        {"master last", &SyncProcInterface::SetROVAZUrizToMasterLastInChain, kEnd, 7, kAuto, kAuto},
        {"slave first", &SyncProcInterface::SetROVAZUrizToSlaveFirstInChain, kEnd, 4, kAuto, kAuto},
        {"slave middle", &SyncProcInterface::SetROVAZUrizToSlaveMiddleOfChain, 0, 4, kAuto, kOff | 0x20},
        {"slave last", &SyncProcInterface::SetROVAZUrizToSlaveLastInChain, kEnd, 6, kAuto, kAuto},
    };
    // Each role from the other extreme, so every field is seen to change.
    for (const Row &r : rows) {
        for (bool fromMiddle : {true, false}) {
            if (fromMiddle)
                spc->SetROVAZUrizToMasterMiddleOfChain();
            else
                spc->SetROVAZUrizToMasterLastInChain();
            (spc->*r.set)();
            EXPECT_EQ(card->Register(303) & kEnd, r.lines) << r.role;
            EXPECT_EQ(card->Register(302) & 0x07, r.routing) << r.role;
            EXPECT_EQ(card->Register(297) & 0xE0, r.uartA) << r.role;
            EXPECT_EQ(card->Register(299) & 0xE0, r.uartB) << r.role;
            // Both dividers carry the automatic transmit's rate (2059).
            EXPECT_EQ(card->Register(296) | (card->Register(297) & 0x0F) << 8, 2059u) << r.role;
            EXPECT_EQ(card->Register(298) | (card->Register(299) & 0x0F) << 8, 2059u) << r.role;
        }
    }
}

TEST_F(SyncCardTest, RegisterFields)
{
    SyncProcInterface *spc = Start(2);
    auto card = Card(SyncProcInterface::kTB7Device);
    // Initial values (TB7).
    EXPECT_EQ(spc->Shadow(301), 0x84);
    size_t before = card->Writes().size();
    spc->SetFreewheelType(3);
    EXPECT_EQ(card->Writes().size(), before);
    int fastStart = spc->Shadow(288) & 0x08;
    spc->SetFreewheelType(2);
    EXPECT_EQ(spc->Shadow(288) & 0x0C, 0x0C);
    spc->SetFreewheelType(1);
    EXPECT_EQ(spc->Shadow(288) & 0x0C, 0x04);
    (void)fastStart;
    // Routing: the whole three-bit field follows the last setter.
    spc->SetROVAZUrizTransTo_RxBD_TxAC();
    EXPECT_EQ(spc->Shadow(302) & 7, 7);
    spc->SetROVAZUrizTransTo_RxAC_Tx0();
    EXPECT_EQ(spc->Shadow(302) & 7, 0);
    // Drivers off writes the same as on.
    spc->SetROVAZUrizTxUartADriversToOff();
    EXPECT_EQ(spc->Shadow(297) & 0xC0, 0x40);
    spc->SetROVAZUrizAutoTxUartADivider(0xABC);
    EXPECT_EQ(spc->Shadow(296), 0xBC);
    EXPECT_EQ(spc->Shadow(297) & 0x0F, 0x0A);
    // MADI: 96 kHz has no rate code; emphasis code 5 reads as 3.
    spc->SetMADISampleRate(96000);
    EXPECT_EQ((spc->MADIShadow(8) >> 6) & 3, 0u);
    spc->SetMADISampleRate(44056);
    EXPECT_EQ((spc->MADIShadow(8) >> 6) & 3, 1u);
    auto madi = Card(SyncProcInterface::kMADIDevice);
    madi->SetRegister(8, 5u << 2);
    int emphasis = -1;
    EXPECT_EQ(spc->GetMADIEmphasis(&emphasis), err::NoError);
    EXPECT_EQ(emphasis, 3);
    unsigned long rate = 1;
    EXPECT_EQ(spc->GetMADISampleRate(&rate), err::NoError);
    EXPECT_EQ(rate, 0ul);
}

// Every named link routing after every other (and after itself), on both
// card models: the card's routing register ends with the last one's code in
// bits 0-2 (the whole field is written, so a code with bit 2 clear follows
// one with it set) and the link reset, driver and pull-up bits above it as
// they were. On the TB7 the register sits 288 lower.
TEST_F(SyncCardTest, EveryNamedRoutingAfterEveryOtherLeavesItsCode)
{
    using Set = void (SyncProcInterface::*)();
    const struct {
        const char *name;
        Set set;
        uint32_t code;
    } routings[] = {
        {"RxAC_Tx0", &SyncProcInterface::SetROVAZUrizTransTo_RxAC_Tx0, 0},
        {"RxBC_Tx0", &SyncProcInterface::SetROVAZUrizTransTo_RxBC_Tx0, 1},
        {"RxAD_Tx0", &SyncProcInterface::SetROVAZUrizTransTo_RxAD_Tx0, 2},
        {"RxBD_Tx0", &SyncProcInterface::SetROVAZUrizTransTo_RxBD_Tx0, 3},
        {"RxAC_TxBD", &SyncProcInterface::SetROVAZUrizTransTo_RxAC_TxBD, 4},
        {"RxBC_TxAD", &SyncProcInterface::SetROVAZUrizTransTo_RxBC_TxAD, 5},
        {"RxAD_TxBC", &SyncProcInterface::SetROVAZUrizTransTo_RxAD_TxBC, 6},
        {"RxBD_TxAC", &SyncProcInterface::SetROVAZUrizTransTo_RxBD_TxAC, 7},
    };
    const struct {
        int model;
        const char *device;
        uint32_t address;
        uint32_t above[2];  // bits 3-7 with the low pattern, the high one
    } cards[] = {{1, SyncProcInterface::kSPCDevice, 302, {0x20, 0x10}},
                 // The TB7's pull-ups are bits 4-7 of the same register.
                 {2, SyncProcInterface::kTB7Device, 302 - 288, {0x00, 0xF0}}};
    for (const auto &c : cards) {
        SCOPED_TRACE(c.model);
        if (c.model == 1)
            WriteImage("schip.bin", Schip(64, 64));
        SyncProcInterface *spc = Start(c.model);
        auto card = Card(c.device);
        ASSERT_TRUE(card);
        // The bits above the field in two patterns, so a setter that
        // touched any of them would show.
        for (bool high : {false, true}) {
            if (high) {
                spc->EnableROVAZUrizRESET();
                spc->DisableROVAZUrizRstClkDriver();
                spc->EnablePullupsPulldowns();
            } else {
                spc->DisableROVAZUrizRESET();
                spc->EnableROVAZUrizRstClkDriver();
                spc->DisablePullupsPulldowns();
            }
            const uint32_t above = card->Register(c.address) & ~0x07u;
            EXPECT_EQ(above, c.above[high]);
            for (const auto &first : routings)
                for (const auto &second : routings) {
                    (spc->*first.set)();
                    EXPECT_EQ(card->Register(c.address), above | first.code) << first.name;
                    (spc->*second.set)();
                    const uint32_t now = card->Register(c.address);
                    EXPECT_EQ(now & 0x07, second.code) << first.name << " then " << second.name;
                    EXPECT_EQ(now & ~0x07u, above) << first.name << " then " << second.name;
                    EXPECT_EQ(uint32_t(spc->Shadow(302)), now) << first.name << " then " << second.name;
                }
        }
        TearDown();
    }
}

TEST_F(SyncCardTest, FreewheelResetEndsNoSoonerThan15msAfterItsBlock)
{
    SyncProcInterface *spc = Start(2);
    auto card = Card(SyncProcInterface::kTB7Device);
    size_t before = card->Writes().size();
    long long start = RTXSystem::Time();
    spc->RestartFreewheel(1, 1);
    EXPECT_GE(RTXSystem::Time() - start, 15000);
    auto writes = card->Writes();
    // The last write to control 0 (at 0 on the TB7) releases the reset.
    int lastControl0 = -1;
    for (size_t i = before; i < writes.size(); ++i)
        if (writes[i].first == 0)
            lastControl0 = int(i);
    ASSERT_GE(lastControl0, 0);
    EXPECT_EQ(writes[size_t(lastControl0)].second & 0x10, 0u);
    EXPECT_EQ(spc->IsMTCInFreewheel_Enabled(), 1);
    EXPECT_EQ(spc->IsSMPTEInFreewheel_Enabled(), 0);
}

TEST_F(SyncCardTest, InterruptRecordsReachTheChipInOrder)
{
    Olfin::Create();
    SyncProcInterface *spc = Start(2);
    auto card = Card(SyncProcInterface::kTB7Device);
    for (uint32_t i = 0; i < 5; ++i)
        card->PostInterrupt({0x20u | i, 1000 + i, 0, 0, 0, (0xA0u + i) << 16});
    ASSERT_TRUE(morva::test::WaitUntil([&] { return theOlfin->Interrupts().size() == 5; }));
    auto got = theOlfin->Interrupts();
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(got[i].source, 0x20u | i);
        EXPECT_EQ(got[i].time, 1000 + i);
        EXPECT_EQ(got[i].value, 0xA0 + i);
    }
    // A failing wait is not dispatched; the thread backs off each time. (The
    // wait in progress takes one more record first: the thread must be back
    // in its sixth wait before waits start failing.)
    ASSERT_TRUE(morva::test::WaitUntil([&] { return card->InterruptRequests() >= 6; }));
    card->FailInterruptWaits(true);
    card->PostInterrupt({0x40, 2000, 0, 0, 0, 0});
    ASSERT_TRUE(morva::test::WaitUntil([&] { return gBackoffs.load() >= 20; }));
    EXPECT_EQ(theOlfin->Interrupts().size(), 6u);
    // Shut-down ends the thread.
    morva::test::LogCapture log;
    card->FailInterruptWaits(false);
    spc->Shutdown();
    // Every failed request was followed by one back-off (the last requests
    // may have met the quit request instead).
    EXPECT_LE(card->InterruptRequests() - 6, gBackoffs.load() + 2);
    EXPECT_EQ(log.Count("SPC: Exiting SPCHandleInterrupt thread\n"), 1);
    EXPECT_EQ(log.Count("SPC: Driver closed\n"), 1);
}

TEST_F(SyncCardTest, PortBlocksGoInPiecesOf250)
{
    SyncProcInterface *spc = Start(2);
    auto card = Card(SyncProcInterface::kTB7Device);
    std::vector<unsigned char> bytes(300, 0x55);
    card->Log().Clear();
    EXPECT_EQ(spc->PortSendBytes(5, -1, 300, bytes.data()), 0);
    // Only the block sends: the interrupt thread's wait may be logged too.
    std::vector<sim::DeviceRequest> requests;
    for (const auto &r : card->Log().Requests())
        if (r.command != SyncProcInterface::kWaitInterrupt)
            requests.push_back(r);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].command, 51u);
    EXPECT_EQ(requests[1].command, 51u);
    EXPECT_EQ(requests[0].length, 254u);
    EXPECT_EQ(requests[1].length, 54u);
}

TEST_F(SyncCardTest, MADICodeFiles)
{
    SyncProcInterface *spc = Start(0);
    auto madi = Card(SyncProcInterface::kMADIDevice);
    std::vector<uint8_t> code(SyncProcInterface::kMaxMADIBytes);
    for (size_t i = 0; i < code.size(); ++i)
        code[i] = uint8_t(i * 7);
    WriteImage("madi.bin", code);
    EXPECT_EQ(spc->ProgramMADICard("madi.bin"), 0);
    auto loaded = madi->MADICode();
    ASSERT_EQ(loaded.size(), code.size() / 4);
    EXPECT_EQ(std::memcmp(loaded.data(), code.data(), code.size()), 0);
    // Plain names only.
    morva::test::LogCapture log;
    for (const char *bad : {"../x", "a/b", "..", ""})
        EXPECT_NE(spc->ProgramMADICard(bad), 0) << bad;
    EXPECT_NE(spc->ReadMADIData("../x", 16), 0);
    EXPECT_EQ(madi->MADICode().size(), loaded.size());
    // Data back from the card into a file.
    madi->SetMADIData({0x64636261, 0x68676665});
    EXPECT_EQ(spc->ReadMADIData("dump.bin", 6), 0);
    std::ifstream in(platform::FolderPath(platform::Folder::Drivers) + "/dump.bin", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "abcdef");
    EXPECT_EQ(spc->ProgramMADIStatus(), 0);
}

namespace {

// A model-1 card whose feature switches the test sets: whether it can
// change its configuration and whether its timecode input is in.
class SwitchableSPC : public SyncProcInterface {
public:
    int IsMultiConfig_Enabled() override { return multi; }
    int IsSMPTEIn_Installed() override { return smpteInput; }
    int multi = 0, smpteInput = 1;
};

// PROG- pulses (a write of 0 to register 319): one per FPGA download.
int Downloads(const sim::SyncCard &card)
{
    int n = 0;
    for (auto &w : card.Writes())
        n += w.first == SyncProcInterface::FPGAControl && w.second == 0;
    return n;
}

}  // namespace

TEST_F(SyncCardTest, StartingTimecodeInputLoadsTheConfigurationThatReadsIt)
{
    WriteImage("schip.bin", Schip(64, 64));
    Build(1);
    auto *spc = new SwitchableSPC();
    ASSERT_EQ(spc->Initialize(), 0);
    Olfin::Create();
    auto card = Card(SyncProcInterface::kSPCDevice);
    ASSERT_EQ(Downloads(*card), 1);
    struct Case {
        const char *name;
        int multi, smpteInput;
        int downloads;
    } cases[] = {
        {"switchable, no timecode input", 1, 0, 1},
        {"switchable, timecode input in", 1, 1, 0},
        {"fixed configuration, no timecode input", 0, 0, 0},
        {"fixed configuration, timecode input in", 0, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        spc->multi = c.multi;
        spc->smpteInput = c.smpteInput;
        int before = Downloads(*card);
        morva::test::LogCapture log;
        theOlfin->StartSMPTEIn();
        EXPECT_EQ(Downloads(*card) - before, c.downloads);
        EXPECT_EQ(log.Count("XLNX: Xilinx Chip is now configured.\n"), c.downloads);
        EXPECT_TRUE(card->Configured());
    }
}

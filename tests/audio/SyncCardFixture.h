// A simulated unit with a sync card (and optionally a MADI card) and the
// card driver on it: a virtual runtime clock driven by the test's thread,
// whose sleeps pass at once, so the FPGA download's settle times and the
// free-wheel reset's 15 ms cost nothing and are counted exactly, and a
// synthetic "schip.bin".
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/ConfigureXilinx.h"
#include "audio/Olfin.h"
#include "audio/RTXUart.h"
#include "audio/SyncProcInterface.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXCommPort.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXSystem.h"
#include "rtx/RTXTask.h"
#include "rtx/RTXTimer.h"
#include "sim/DeviceTable.h"
#include "sim/SyncCard.h"
#include "sim/SyncCardUart.h"
#include "sim/Unit.h"
#include "support/TempHome.h"

namespace synctest {

inline std::atomic<int> gBackoffs{0};
inline long long FakeNow() { return RTXSystem::Time(); }
inline void FakeSleep(long long us) { RTXTask::Sleepus(us); }
inline void CountBackoff(long long) { ++gBackoffs; }

// An image of n 16-bit words whose first word claims `claimed` words.
inline std::vector<uint8_t> Schip(uint16_t n, uint16_t claimed)
{
    std::vector<uint16_t> w = {claimed, 0xFF20, 0, 0xFF};
    for (uint16_t i = 3; i < n; ++i)
        w.push_back(uint16_t(0x1234 + i));
    std::vector<uint8_t> bytes(w.size() * 2);
    std::memcpy(bytes.data(), w.data(), bytes.size());
    return bytes;
}

class SyncCardUnit : public ::testing::Test {
protected:
    void SetUp() override
    {
        RTXClock::Virtual(true, 0);
        RTXClock::DriverThread(RTXTask::ActiveID());
        gBackoffs = 0;
        SyncProcInterface::interruptBackoff = CountBackoff;
        ConfigureXilinx::imageFolder = "/boot/home/config/add-ons/kernel/drivers";
        SyncProcInterface::imageFolder = "/boot/home/config/add-ons/kernel/drivers";
    }
    void TearDown() override
    {
        delete theSPC;
        delete theOlfin;
        sim::Unit::Remove();
        RTXClock::Virtual(false);
        ConfigureXilinx::imageFolder = "drivers";
        SyncProcInterface::imageFolder = "/boot/home/morva/drivers";
    }
    void Build(int syncCard, int madi = 0)
    {
        platform::MakeFolders(platform::UnitRoot());
        std::ofstream(platform::UnitConfigPath())
            << "card_count = 0\ndisk_count = 0\nsync_card = " << syncCard << "\nmadi_card = " << madi << "\n";
        sim::Unit::Build([](const std::string &) {});
    }
    void WriteImage(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        std::string dir = platform::FolderPath(platform::Folder::Drivers);
        platform::MakeFolders(dir);
        std::ofstream(dir + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::shared_ptr<sim::SyncCard> Card(const char *path)
    {
        return std::dynamic_pointer_cast<sim::SyncCard>(sim::DeviceTable::Instance().Find(path));
    }
    SyncProcInterface *Start(int syncCard, int *result = nullptr)
    {
        Build(syncCard, 1);
        auto *spc = SyncProcInterface::Create();
        int rc = spc->Initialize();
        if (result)
            *result = rc;
        return spc;
    }

    morva::test::ScopedUnitHome home;
};

// A started sync card serving the runtime's serial ports 4 to 7, as the
// running unit has them: the runtime up to its ports and one port opened
// 8N1 at a rate. TearDown ends every UART's peer and fault injection and
// takes the runtime down again; a subclass releases what uses the port
// before it calls this TearDown.
class SyncCardPorts : public SyncCardUnit {
protected:
    RTXCommPort *OpenPort(RTXCommPort::PortNumType number, RTXCommPort::BaudRateType baud)
    {
        RTXSemaphore::Init();
        RTXEvent::Init();
        RTXQueue::Init();
        RTXTask::Init();
        RTXTimer::Init();
        RTXUART_InstallHooks();
        RTXCommPort::Init();
        WriteImage("schip.bin", Schip(64, 64));
        int rc = -1;
        Start(1, &rc);
        EXPECT_EQ(rc, 0);
        RTXCommPort *port =
            RTXCommPort::GetPort(number, baud, RTXCommPort::Bits8, RTXCommPort::NoParity, RTXCommPort::OneStopBit);
        if (port)
            port->Reset();
        return port;
    }
    void TearDown() override
    {
        for (int i = 0; i < sim::SyncCardUart::kUarts; ++i) {
            sim::SyncCardUart::Uart(i).SetPeer(nullptr);
            sim::SyncCardUart::Uart(i).InjectErrors(0, 0);
        }
        // The card first: its interrupt thread hands received bytes to the
        // ports, so they go only once it has ended.
        SyncCardUnit::TearDown();
        RTXCommPort::Quit();
        RTXTask::StopAll(0);
        RTXTimer::Quit();
        RTXTask::Quit();
        RTXQueue::Quit();
        RTXEvent::Quit();
        RTXSemaphore::Quit();
    }
};

}  // namespace synctest

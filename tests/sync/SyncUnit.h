// A simulated unit for the sync masters: one DSP card with its interface
// chip, the TB7 sync card (timecode in and out, the MIDI port) and the MADI
// card beside it, the chip driver brought up on them, and the synchroniser
// whose settings the masters read. The runtime clock is virtual and driven
// by the test's thread, so the chip's settle sleeps cost nothing and time
// moves only when a test moves it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "audio/Olfin.h"
#include "audio/SyncProcInterface.h"
#include "audio/Tovel.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXDriver.h"
#include "rtx/RTXTask.h"
#include "sim/DeviceTable.h"
#include "sim/DspCard.h"
#include "sim/SyncCard.h"
#include "sim/Unit.h"
#include "support/ChipUnit.h"
#include "support/TempHome.h"
#include "sync/SyncMaster.h"
#include "sync/Synchronize.h"

namespace synctest {

// The synchroniser without the interface chip Create would make: the test
// brings its own chip on the simulated unit (or none).
class ChiplessSynchronizer : public Synchronize {
public:
    ChiplessSynchronizer() = default;
};

class SyncUnit : public ::testing::Test {
protected:
    void SetUp() override
    {
        SyncMaster::ResetPLLLog();
        sync = new ChiplessSynchronizer;
        ASSERT_EQ(sync, theSynchronizer);
        sync->SetSampleRate(48000);
        sync->SetIOSampleRate(48000);
        sync->SetPlaySpeed(48000);
    }
    void TearDown() override
    {
        Synchronize::Destroy();
        if (theOlfin)
            morva::test::RemoveChipUnit();
        if (virtualClock)
            RTXClock::Virtual(false);
    }
    // The unit with the DSP card described by `cards` (unit.conf lines), and
    // the MADI card unless `madi` is 0.
    void Bring(const std::string &cards = "card_kind = classic\ncard_count = 1\ncard_tdif = 8\ncard_aes = 24\n",
               int madi = 1)
    {
        RTXClock::Virtual(true, 5'000'000);
        RTXClock::DriverThread(RTXTask::ActiveID());
        virtualClock = true;
        ASSERT_NO_FATAL_FAILURE(morva::test::BringChipUnit(
            cards + "sync_card = 2\nmadi_card = " + std::to_string(madi) + "\ndisk_count = 0\n"));
    }
    std::shared_ptr<sim::DspCard> Dsp()
    {
        return std::dynamic_pointer_cast<sim::DspCard>(sim::DeviceTable::Instance().Find("/dev/misc/morva/tovel/1"));
    }
    std::shared_ptr<sim::SyncCard> Tb7()
    {
        return std::dynamic_pointer_cast<sim::SyncCard>(
            sim::DeviceTable::Instance().Find(SyncProcInterface::kTB7Device));
    }
    std::shared_ptr<sim::SyncCard> Madi()
    {
        return std::dynamic_pointer_cast<sim::SyncCard>(
            sim::DeviceTable::Instance().Find(SyncProcInterface::kMADIDevice));
    }
    // Reads the chip's PLL until it reports lock (the simulated PLL settles
    // after a few reads); false when it never does.
    static bool SettlePLL()
    {
        for (int i = 0; i < 20; ++i)
            if (theOlfin->PLLIsLocked())
                return true;
        return false;
    }

    Synchronize *sync = nullptr;
    bool virtualClock = false;
    morva::test::ScopedUnitHome home;
};

}  // namespace synctest

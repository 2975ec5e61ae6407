// A simulated unit for whole-path tests: one stepped card (audio-only or
// Pro) on the host bus and one disk image "a.img", the card driver, the
// streaming engine's storage for host-driven disks, and the audio thread
// with AudioPellucor's transfer.
//
// The card only moves when stepped. StepPeriod moves its clock by one
// period and waits until the audio thread has taken the period's records,
// is back in its interrupt wait, and no cluster transfer is outstanding, so
// every period is run to the end before the next.
//
// Set-up order is the test's: BuildUnit (configuration, unit, driver, the
// storage object), then what the test needs of the storage (an opened
// disk, cluster size, its thread), then StartAudio. TearDown stops the
// audio thread first, then the storage, the driver and the unit; a test
// that owns engines or file systems ends them first and then calls it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "audio/AudioPellucor.h"
#include "audio/Tovel.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/RTXDriver.h"
#include "sim/DeviceTable.h"
#include "sim/DspCard.h"
#include "sim/ProCard.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "storage/StreamTestSupport.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"

namespace steppedcard {

class SteppedCardUnit : public ::testing::Test {
protected:
    void TearDown() override
    {
        StopAudio();
        storage.reset();
        for (int &fd : Tovel::tovelDriver) {
            if (fd >= 0)
                RTXDriver::Close(fd);
            fd = -1;
        }
        delete theTovel;
        sim::Unit::Remove();
        Tovel::imageFolder = "drivers";
    }

    // The disk image's path; the folder exists once this is called.
    std::string ImagePath()
    {
        std::string dir = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(dir);
        return dir + "/a.img";
    }
    // The unit with one stepped card of `kind` ("ao" or "pro") and the disk
    // image of `diskMB` (already written), the card driver initialised, and
    // a storage object for host-driven disks.
    void BuildUnit(const std::string &kind, int diskMB)
    {
        image = ImagePath();
        std::ofstream(platform::UnitConfigPath())
            << "card_kind = " << kind << "\ncard_count = 1\ncard_clock = stepped\nsync_card = 0\n"
            << "host_bus = 1\ndisk_count = 1\ndisk0_image = a.img\ndisk0_size_mb = " << diskMB
            << "\ndisk0_bus = 0\ndisk0_target = 0\n";
        ASSERT_GT(sim::Unit::Build([](const std::string &) {}), 0);
        Tovel::imageFolder = "/boot/home/config/add-ons/kernel/drivers";
        cardCount = 1;
        ASSERT_NE(Tovel::Create(1), nullptr);
        ASSERT_EQ(theTovel->Initialize(0), 0);
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
    }
    // The storage reads and writes the image in clusters of `clusterBytes`
    // and its thread runs.
    void OpenDisk(int clusterBytes)
    {
        ASSERT_EQ(storage->InitializeID(0, "/dev/disk/scsi/0/0/0/raw"), 0);
        EXPECT_EQ(storage->SetClusterSize(0, clusterBytes / 512, 0, 1), err::NoError);
        EXPECT_EQ(storage->InitializeThread(), err::NoError);
    }
    // The audio thread, waiting for the card's first interrupt.
    void StartAudio()
    {
        audio = new AudioPellucor();
        ASSERT_EQ(audio->Initialize(), 0);
        ASSERT_TRUE(morva::test::WaitUntil([&] { return Waiters() == 1; }));
    }
    void StopAudio()
    {
        if (!audio)
            return;
        Audio::ShutdownThread();
        delete audio;
        audio = nullptr;
    }

    std::shared_ptr<sim::DspCard> Card()
    {
        return std::dynamic_pointer_cast<sim::DspCard>(sim::DeviceTable::Instance().Find("/dev/misc/morva/tovel/1"));
    }
    std::shared_ptr<sim::ProCard> Pro()
    {
        return std::dynamic_pointer_cast<sim::ProCard>(
            sim::DeviceTable::Instance().Find("/dev/misc/morva/pellucorpro/1"));
    }
    int Waiters() { return Card() ? Card()->InterruptWaiters() : Pro()->InterruptWaiters(); }
    uint64_t Periods() { return Card() ? Card()->Periods() : Pro()->Periods(); }
    uint64_t Taken() { return Card() ? Card()->RecordsTaken() : Pro()->RecordsTaken(); }

    // One period of `samples` on the card's clock, run to the end by the
    // host; false when the card would not step or the host did not finish.
    bool StepPeriod(int samples)
    {
        const uint64_t before = Periods();
        if (!(Card() ? Card()->Step(samples) : Pro()->Step(samples)))
            return false;
        if (!morva::test::WaitUntil([&] { return Periods() > before; }))
            return false;
        return HostCaughtUp();
    }
    // The audio thread took every period's records and waits again, and
    // the storage has no transfer outstanding.
    bool HostCaughtUp()
    {
        if (!morva::test::WaitUntil([&] { return Taken() == Periods() && Waiters() == 1; }, std::chrono::seconds(20))) {
            ADD_FAILURE() << Taken() << " taken of " << Periods() << ", waiters " << Waiters();
            return false;
        }
        return morva::test::TransfersDone(*storage);
    }

    morva::test::ScopedUnitHome home;
    std::string image;
    std::unique_ptr<Storage> storage;
    AudioPellucor *audio = nullptr;
};

}  // namespace steppedcard
